#pragma once
// The glossy round buttons of the source HUDs, each drawing a white symbol in proportion to its
// rectangle: play/pause, fast forward, rewind, still grab, record (a padlock while locked to the
// camera) and stop.

#include "palettes/OpenGLButton.h"

#include <QPainterPath>

class KTHUDButton : public OpenGLButton {
    Q_OBJECT
public:
    // The background; members draw their symbol over it with drawTemplatePath.
    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using OpenGLButton::drawContents;
    // Fills a symbol (y-up path in the rectangle) in the HUD style: white at 0.4 (0.1 disabled),
    // with a cyan glow while pressed.
    void drawTemplatePath(QPainter& painter, const QPainterPath& path, const QRectF& bounds,
                          const QColor& fill = QColor(), const QColor& glow = QColor());
    // The member's symbol in a y-up rectangle (empty for the plain background).
    virtual QPainterPath symbolPath(const QRectF& rect) const { (void)rect; return {}; }
    // The symbol's fill and pressed glow; invalid colours take the template's.
    virtual QColor symbolFill() const { return {}; }
    virtual QColor symbolGlow() const { return {}; }
};

class KTHUDPlayButton : public KTHUDButton {
    Q_OBJECT
public:
    bool isPlaying() const { return isPlaying_.load(); }
    void setIsPlaying(bool playing);
    QPainterPath symbolPath(const QRectF& rect) const override;

private:
    std::atomic<bool> isPlaying_{false};
};

class KTHUDFastForwardButton : public KTHUDButton {
    Q_OBJECT
public:
    QPainterPath symbolPath(const QRectF& rect) const override;
};

class KTHUDRewindButton : public KTHUDButton {
    Q_OBJECT
public:
    QPainterPath symbolPath(const QRectF& rect) const override;
};

class KTHUDStillGrabButton : public KTHUDButton {
    Q_OBJECT
public:
    QPainterPath symbolPath(const QRectF& rect) const override;
};

class KTHUDRecordButton : public KTHUDButton {
    Q_OBJECT
public:
    bool isRecording() const { return isRecording_.load(); }
    void setIsRecording(bool recording);
    bool isLocked() const { return isLocked_.load(); }
    void setIsLocked(bool locked);
    QPainterPath symbolPath(const QRectF& rect) const override;
    // Red while recording; the pressed glow is red.
    QColor symbolFill() const override;
    QColor symbolGlow() const override { return QColor::fromRgbF(0.8f, 0.0f, 0.0f, 0.7f); }

private:
    std::atomic<bool> isRecording_{false};
    std::atomic<bool> isLocked_{false};
};

class KTHUDStopButton : public KTHUDButton {
    Q_OBJECT
public:
    QPainterPath symbolPath(const QRectF& rect) const override;
};

// A HUD button of a kind with its tag, reporting to `delegate`, added as the next child of `parent`.
template <typename Button>
std::shared_ptr<Button> makeHUDButton(int32_t tag, OpenGLButtonDelegate* delegate, OrvanePalette& parent)
{
    auto button = std::make_shared<Button>();
    button->setTag(tag);
    button->setDelegate(delegate);
    parent.addObjectToSubPalettes(button);
    return button;
}
