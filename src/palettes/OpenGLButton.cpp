/*
 * Draws one of two pictures and turns a press, its drags and the release into at most one call to
 * the delegate. The press stores its point in accumulator_, drags move that point, and the release
 * counts as a click only if it ends inside the bounds. State and enabled flag are atomics, the
 * pictures sit behind a lock, and changes to them lead to a redraw.
 */
#include "palettes/OpenGLButton.h"

#include <QPainter>

OpenGLButton::OpenGLButton()
{
    setOpacity(1.0f);
    setResizePrefs(KTResizePrefs{});
    forceRedraw();
}

void OpenGLButton::setEnabled(bool enabled)
{
    // The exchange returns the old value in the same step, so setting an unchanged value costs no
    // redraw.
    if (enabled_.exchange(enabled) != enabled)
        forceRedraw();
}

void OpenGLButton::setState(int32_t state)
{
    if (state_.exchange(state) != state)
        forceRedraw();
}

void OpenGLButton::storeImage(QImage& slot, const QImage& image)
{
    {
        std::lock_guard guard(imageLock_);
        slot = image;
    }
    // Called after the lock is released, since no other lock may be taken under imageLock_.
    forceRedraw();
}

QImage OpenGLButton::upStateImage() const
{
    std::lock_guard guard(imageLock_);
    return upStateImage_;
}

void OpenGLButton::setUpStateImage(const QImage& image)
{
    storeImage(upStateImage_, image);
}

QImage OpenGLButton::downStateImage() const
{
    std::lock_guard guard(imageLock_);
    return downStateImage_;
}

void OpenGLButton::setDownStateImage(const QImage& image)
{
    storeImage(downStateImage_, image);
}

QImage OpenGLButton::selectedStateImage() const
{
    std::lock_guard guard(imageLock_);
    return selectedStateImage_;
}

void OpenGLButton::setSelectedStateImage(const QImage& image)
{
    storeImage(selectedStateImage_, image);
}

void OpenGLButton::drawContents(QPainter& painter, const QRectF& rect, int)
{
    std::lock_guard guard(imageLock_);
    const QImage& image = showsPressed() ? downStateImage_ : upStateImage_;
    if (image.isNull())
        return;
    painter.save();
    // Source mode replaces the pixels, alpha included, so transparent parts of the picture do not
    // blend with what was there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(rect, image);
    painter.restore();
}

bool OpenGLButton::accumulatorInside() const
{
    return accumulator_.x() >= 0 && accumulator_.y() >= 0 && accumulator_.x() <= width() &&
           accumulator_.y() <= height();
}

std::shared_ptr<OrvanePaletteInterface> OpenGLButton::trapMouseDown(const QPointF& point)
{
    if (!enabled())
        return nullptr;
    setState(1);
    // The point must be relative to the button's own corner, because accumulatorInside() compares
    // it with 0 and the size, edges included.
    accumulator_ = point;
    return shared_from_this();
}

void OpenGLButton::mouseDrag(const QPointF& delta)
{
    // Vertical deltas run opposite to the accumulator's axis: at height 40, a press at y = 30 and
    // a delta of -15 give 45, outside, so the button is released; +15 brings it back and presses
    // it again.
    accumulator_ += QPointF(delta.x(), -delta.y());
    setState(accumulatorInside() ? 1 : 0);
}

void OpenGLButton::mouseUp(const QPointF&)
{
    // The delegate is called before the state is cleared, so it still sees the button pressed.
    if (accumulatorInside() && delegate_)
        delegate_->buttonAction(this);
    setState(0);
    accumulator_ = QPointF(0, 0);
}
