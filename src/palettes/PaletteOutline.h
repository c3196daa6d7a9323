#pragma once
// The main window's frame: a rounded dark body with a 19-point title bar tinted by the source's
// colour, showing the name, a close button, a row of source dots (or one indicator when they do not
// fit) and a resize corner.

#include "palettes/OpenGLButton.h"
#include "palettes/PaletteNoOutline.h"

class PaletteOutline : public PaletteNoOutline, public OpenGLButtonDelegate {
    Q_OBJECT
public:
    PaletteOutline();

    // A frameless copy: same name, this rectangle less the title bar, every child but the buttons.
    std::shared_ptr<PaletteNoOutline> copyAsPaletteNoOutline() const;
    std::shared_ptr<OpenGLButton> closeButton() const { return closeButton_; }
    bool collapsedSourceButtons() const { return collapsed_.load(); }

    void setBoundsRect(const QRectF& rect) override;
    using PaletteNoOutline::setBoundsRect;
    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using PaletteNoOutline::drawContents;
    std::shared_ptr<OrvanePaletteInterface> trapMouseDown(const QPointF& point, const QMouseEvent& event) override;
    using PaletteNoOutline::trapMouseDown;
    void mouseUp(const QPointF& point) override;
    void buttonAction(OpenGLButton* button) override;

    // The source menu the collapsed indicator opens (kept until the next one).
    QMenu* sourceMenu();

private:
    std::shared_ptr<OpenGLButton> closeButton_;
    std::atomic<bool> collapsed_{false};
};
