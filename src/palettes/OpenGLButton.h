#pragma once
// A button inside the palette tree: an image palette showing an "up" or a "down" picture that
// takes the click through the tree's trap and tells its delegate when a click completes inside it.
// It follows the pointer with the drag deltas itself, so the view's coordinates never matter.

#include "palettes/ImageBasedPalette.h"

#include <QImage>

class OpenGLButton;

// Receives completed clicks (not owned; it clears itself from its buttons before it goes).
class OpenGLButtonDelegate {
public:
    virtual ~OpenGLButtonDelegate() = default;
    virtual void buttonAction(OpenGLButton* button) = 0;
};

class OpenGLButton : public ImageBasedPalette {
    Q_OBJECT
public:
    OpenGLButton();

    OpenGLButtonDelegate* delegate() const { return delegate_; }
    void setDelegate(OpenGLButtonDelegate* delegate) { delegate_ = delegate; }
    int32_t tag() const { return tag_; }
    void setTag(int32_t tag) { tag_ = tag; }
    bool enabled() const { return enabled_.load(); }
    void setEnabled(bool enabled);
    int32_t state() const { return state_.load(); }
    void setState(int32_t state);
    QImage upStateImage() const;
    void setUpStateImage(const QImage& image);
    QImage downStateImage() const;
    void setDownStateImage(const QImage& image);
    QImage selectedStateImage() const;
    void setSelectedStateImage(const QImage& image);
    QPointF mouseDragDeltaAccumulator() const { return accumulator_; }
    // Shown pressed: held down, or disabled.
    bool showsPressed() const { return !enabled() || state() != 0; }

    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using ImageBasedPalette::drawContents;
    std::shared_ptr<OrvanePaletteInterface> trapMouseDown(const QPointF& point) override;
    using ImageBasedPalette::trapMouseDown;
    void mouseDrag(const QPointF& delta) override;
    void mouseUp(const QPointF& point) override;
    void setSelected(bool) override {}

private:
    bool accumulatorInside() const;
    void storeImage(QImage& slot, const QImage& image);

    OpenGLButtonDelegate* delegate_ = nullptr;
    int32_t tag_ = 0;
    std::atomic<int32_t> state_{0};
    std::atomic<bool> enabled_{true};
    mutable std::mutex imageLock_; // leaf
    QImage upStateImage_, downStateImage_, selectedStateImage_;
    QPointF accumulator_;
};
