/*
 * Lays out two views with a divider between them and keeps the divider's place through resizes and
 * mouse drags. m_position is the clamped whole-pixel place that layoutViews() uses, while the
 * cached position and ratio are what the resize rule restores from. Mouse events of the divider
 * and the views come through the event filter, are mapped into this widget and share handleMouse()
 * with its own events. m_lock is taken again by nested calls on the same thread, so it has to be
 * recursive.
 */
#include "controls/KTSplitView.h"

#include "controls/DarkTheme.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

KTSplitViewDivider::KTSplitViewDivider(QWidget* parent) : QWidget(parent), m_color(darkWhite(0.3))
{
    updateCursor();
}

void KTSplitViewDivider::setUserDraggable(bool draggable)
{
    m_userDraggable = draggable;
    updateCursor();
}

void KTSplitViewDivider::setBarIsHorizontal(bool horizontal)
{
    m_horizontal = horizontal;
    updateCursor();
}

// A horizontal bar moves up and down, hence the vertical split cursor. When dragging is off, the
// divider falls back to its parent's cursor.
void KTSplitViewDivider::updateCursor()
{
    if (m_userDraggable)
        setCursor(m_horizontal ? Qt::SplitVCursor : Qt::SplitHCursor);
    else
        unsetCursor();
}

void KTSplitViewDivider::setDividerColor(const QColor& color)
{
    m_color = color;
    update();
}

void KTSplitViewDivider::setOpacity(qreal opacity)
{
    QColor c = m_color;
    // The opacity lives in the colour's alpha, so a later setDividerColor() replaces it as well.
    c.setAlphaF(std::clamp(opacity, 0.0, 1.0));
    setDividerColor(c);
}

void KTSplitViewDivider::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_color);
}

KTSplitView::KTSplitView(bool stacked, QWidget* view1, QWidget* view2, QWidget* parent)
    : QWidget(parent), m_stacked(stacked), m_view1(view1), m_view2(view2), m_divider(new KTSplitViewDivider(this))
{
    m_divider->setBarIsHorizontal(stacked);
    for (QWidget* view : {view1, view2}) {
        if (!view)
            continue;
        view->setParent(this);
        // Presses on the content views near the divider belong to the divider.
        view->installEventFilter(this);
    }
    m_divider->installEventFilter(this);
    // The views were reparented after the divider was created and would otherwise lie above it.
    m_divider->raise();
    setMouseTracking(true);
    layoutViews();
}

int KTSplitView::extent() const { return m_stacked ? height() : width(); }

void KTSplitView::setDividerThickness(int thickness)
{
    const QMutexLocker lock(&m_lock);
    m_thickness = std::max(0, thickness);
    m_position = clampedPosition(float(m_position));
    layoutViews();
}

int KTSplitView::clampedPosition(float position) const
{
    // In a view smaller than the divider the upper bound would turn negative, and std::clamp needs
    // its bounds in order.
    const int high = std::max(0, extent() - m_thickness);
    return std::clamp(int(std::floor(position)), 0, high);
}

float KTSplitView::position() const
{
    const QMutexLocker lock(&m_lock);
    return float(m_position);
}

float KTSplitView::positionRatio() const
{
    const QMutexLocker lock(&m_lock);
    // The ratio is taken of the full extent, divider included, so with a thickness of 1 the far
    // end of 300 is 299 / 300, just below 1.
    return m_position == 0 || extent() == 0 ? 0.f : float(m_position) / float(extent());
}

void KTSplitView::setPosition(float position)
{
    {
        const QMutexLocker lock(&m_lock);
        m_position = clampedPosition(position);
        // The cache keeps the requested position, not the clamped one. With KeepPosition and a
        // thickness of 1, asking for 150 in an extent of 101 puts the divider at 100; once the
        // extent grows to 201, it goes to 150.
        m_cachedPosition = m_resizeRule == KeepDistanceToHighEdge ? float(extent()) - position : position;
        layoutViews();
        m_cachedPositionRatio = positionRatio();
    }
    emit positionChanged();
}

void KTSplitView::setPositionRatio(float ratio)
{
    const QMutexLocker lock(&m_lock);
    setPosition(ratio * float(extent()));
}

void KTSplitView::recomputeCachedPosition()
{
    const QMutexLocker lock(&m_lock);
    m_cachedPosition = m_resizeRule == KeepDistanceToHighEdge ? float(extent() - m_position) : float(m_position);
    m_cachedPositionRatio = positionRatio();
}

void KTSplitView::setResizeRule(int rule)
{
    if (rule == m_resizeRule)
        return;
    m_resizeRule = rule;
    // Setting the same position again rewrites the cache in the new rule's terms: 80 of 300 is
    // cached as 220 under KeepDistanceToHighEdge.
    setPosition(position());
}

void KTSplitView::adoptLoadedPosition()
{
    // A divider loaded in the upper half collapses toward the high end on a double click; see
    // endDrag().
    if (positionRatio() > 0.5f)
        m_collapseDirection = 1;
}

void KTSplitView::setFrameSize(const QSize& size)
{
    resize(size);
    // resize() may deliver its event later, for example while the widget is hidden, so the rule is
    // applied here too. If the event has already done it, the size check in applyResizeRule()
    // makes this call do nothing.
    applyResizeRule();
}

void KTSplitView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyResizeRule();
}

void KTSplitView::applyResizeRule()
{
    const QMutexLocker lock(&m_lock);
    if (size() == m_laidOutSize)
        return;
    m_laidOutSize = size();
    switch (m_resizeRule) {
    case KeepPosition:
        setPosition(m_cachedPosition);
        break;
    case KeepDistanceToHighEdge:
        // With 220 cached, growing from 300 to 400 moves the divider from 80 to 180.
        setPosition(float(extent()) - m_cachedPosition);
        break;
    default:
        setPositionRatio(m_cachedPositionRatio);
        break;
    }
}

void KTSplitView::layoutViews()
{
    const int w = width();
    const int h = height();
    const int p = m_position;
    const int t = m_thickness;
    // Example: height 200, position 50 and thickness 1 put view1 at y 150 with height 50, the
    // divider at y 149, and view2 above it with height 149.
    if (m_stacked) {
        // y-up: view1 spans [0, p], the divider [p, p + t], view2 [p + t, h].
        if (m_view1)
            m_view1->setGeometry(0, h - p, w, p);
        m_divider->setGeometry(0, h - p - t, w, t);
        if (m_view2)
            m_view2->setGeometry(0, 0, w, std::max(0, h - p - t));
    } else {
        // Side by side the views swap places: view2 takes the low end, on the left, and view1 the
        // rest.
        if (m_view2)
            m_view2->setGeometry(0, 0, p, h);
        m_divider->setGeometry(p, 0, t, h);
        if (m_view1)
            m_view1->setGeometry(p + t, 0, std::max(0, w - p - t), h);
    }
}

bool KTSplitView::beginDrag(const QPointF& point)
{
    const QRectF zone = QRectF(m_divider->geometry()).adjusted(-kGrabZone, -kGrabZone, kGrabZone, kGrabZone);
    if (!zone.contains(point))
        return false;
    // The mouse is trapped even when the divider cannot be dragged, so that a double click can
    // still collapse it; dragTo() checks for draggability itself.
    m_trapped = true;
    m_doubleClicked = false;
    return true;
}

void KTSplitView::dragTo(const QPointF& point)
{
    if (!m_trapped || !m_divider->userDraggable())
        return;
    const QMutexLocker lock(&m_lock);
    // The pointer's coordinate along the axis, y-up when stacked; no notification while dragging.
    const qreal along = m_stacked ? height() - point.y() : point.x();
    m_position = clampedPosition(float(along));
    m_divider->setInDrag(true);
    layoutViews();
}

void KTSplitView::endDrag(bool doubleClick)
{
    if (!m_trapped)
        return;
    m_trapped = false;
    m_divider->setInDrag(false);
    // A direction of 1 asks for the full extent, which clamping lowers by the thickness, so the
    // divider stays visible: 299 of 300 at a thickness of 1.
    if (doubleClick && m_divider->doubleClickCollapses())
        setPositionRatio(float(m_collapseDirection));
    // dragTo() changes only m_position; without this the next resize would put the divider back
    // where it was before the drag.
    recomputeCachedPosition();
}

bool KTSplitView::handleMouse(QMouseEvent* event, const QPointF& point)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return event->button() == Qt::LeftButton && beginDrag(point);
    case QEvent::MouseButtonDblClick:
        if (event->button() == Qt::LeftButton && beginDrag(point)) {
            // This has to follow beginDrag(), which clears the flag. The collapse itself waits for
            // the release.
            m_doubleClicked = true;
            return true;
        }
        return false;
    case QEvent::MouseMove:
        if (!m_trapped)
            return false;
        dragTo(point);
        return true;
    case QEvent::MouseButtonRelease:
        if (!m_trapped)
            return false;
        endDrag(m_doubleClicked);
        return true;
    default:
        return false;
    }
}

bool KTSplitView::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
                   event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Returning true keeps a claimed event from the view under the pointer; the others reach
        // it as usual.
        if (handleMouse(mouse, widget->mapTo(this, mouse->position())))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void KTSplitView::mousePressEvent(QMouseEvent* event)
{
    if (!handleMouse(event, event->position()))
        QWidget::mousePressEvent(event);
}

void KTSplitView::mouseMoveEvent(QMouseEvent* event)
{
    if (!handleMouse(event, event->position()))
        QWidget::mouseMoveEvent(event);
}

void KTSplitView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!handleMouse(event, event->position()))
        QWidget::mouseReleaseEvent(event);
}

// Qt sends this event in place of the second press, so it has to trap the mouse itself for the
// closing release to count.
void KTSplitView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!handleMouse(event, event->position()))
        QWidget::mouseDoubleClickEvent(event);
}
