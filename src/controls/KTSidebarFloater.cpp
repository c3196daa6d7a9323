/*
 * Places a borderless tool window next to a point of its parent and draws an outlined body around
 * a scroll view of sidebar rows. Placement runs in y-up numbers: screenPoint() and the content
 * size go into floater::geometry, and updateGeometry() flips the result into Qt's y-down frames.
 * updateBackground() then masks or repaints the body from the stored view frame, so the geometry
 * has to be worked out first. Style setters store their value in m_style and refresh the window,
 * while the parent's moves, resizes and hiding arrive through the event filter.
 */
#include "controls/KTSidebarFloater.h"

#include "controls/DarkTheme.h"
#include "controls/FlipGeometry.h"
#include "controls/KTDarkScrollView.h"
#include "controls/SideBarKeys.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QShortcut>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

QScreen* screenOf(const QWidget* widget)
{
    QScreen* screen = widget ? widget->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

// Flips between y-up and y-down screen numbers use this one height whatever screen the window is
// on, so both directions share an origin. It is 0 when there is no screen.
qreal primaryHeight()
{
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0;
}

} // namespace

KTSidebarFloater::KTSidebarFloater(const QList<SideBarItemPtr>& controls, const QPointF& point, QWidget* parentWindow,
                                   int side, qreal distance)
    : QWidget(parentWindow, Qt::Tool | Qt::FramelessWindowHint),
      m_backgroundColor(darkWhite(0.1, 0.75)),
      m_window(parentWindow),
      m_point(point),
      m_side(side),
      m_distance(distance)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_controlList = new ListView;
    m_controlList->setGeometry(0, 0, kSideBarRowWidth, 0);
    m_controlList->setDataSource(this);
    m_controlList->setExpandToFitContents(true);
    // The floater is the list's data source, so the rows have to be in place before reloadList()
    // asks for them.
    m_controlArray = controls;
    m_controlList->reloadList();

    m_view = new KTDarkScrollView(this);
    m_view->setWidget(m_controlList);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette p = m_view->palette();
    p.setColor(QPalette::Window, Qt::black);
    m_view->setPalette(p);
    // contentSize() reads the view's size, so this has to come before the side is chosen and the
    // geometry worked out.
    m_view->resize(kContentWidth, m_controlList->height());
    setMinimumSize(0, 0);

    // An automatic side is settled once here and stored, so later moves of the parent keep it.
    // Without a parent the screen's free area stands in for the parent's frame.
    if (m_side == KTFloaterSideAutomatic) {
        QRectF parentYUp = screenFreeAreaYUp();
        if (m_window)
            parentYUp = flip::screenRect(QRectF(m_window->frameGeometry()), primaryHeight());
        m_side = floater::bestSideForAutomaticPosition(screenFreeAreaYUp(), parentYUp, screenPoint(), contentSize(),
                                                        m_distance, m_style);
    }
    redisplay();

    if (m_window) {
        m_window->installEventFilter(this);
        // Close commands typed in the floater close the window it belongs to.
        auto* close = new QShortcut(QKeySequence::Close, this);
        connect(close, &QShortcut::activated, m_window, &QWidget::close);
    }
}

KTSidebarFloater::~KTSidebarFloater()
{
    // Child widgets are destroyed in the QWidget base destructor, when the rows and the data
    // source part of this object are already gone, so the list has to let go of it here.
    m_controlList->setDataSource(nullptr);
    if (m_window)
        m_window->removeEventFilter(this);
}

// The order matters: the clamps for border width, corner radius and arrow base are given the style
// as it stands at that moment, so the margin is set before them.
void KTSidebarFloater::applyOwnersStyle()
{
    setBorderColor(Qt::white);
    setBackgroundColor(Qt::black);
    setViewMargin(5);
    setBorderWidth(2);
    setCornerRadius(10);
    setHasArrow(true);
    setArrowBaseWidth(20);
    setArrowHeight(10);
}

QSizeF KTSidebarFloater::contentSize() const { return QSizeF(m_view->size()); }

ListViewDataItem* KTSidebarFloater::listViewObjectValueForListRow(ListView*, int row)
{
    // The array keeps ownership of the item; a row outside it gives null.
    return row >= 0 && row < m_controlArray.size() ? m_controlArray[row].get() : nullptr;
}

void KTSidebarFloater::setControlArray(const QList<SideBarItemPtr>& controls)
{
    m_controlArray = controls;
    m_controlList->reloadList();
}

void KTSidebarFloater::setPoint(const QPointF& point, int side)
{
    m_point = point;
    m_side = side;
    updateGeometry();
    updateBackground();
}

// Example: on a primary screen 1080 high, a parent 400 high with its top-left at (100, 200) and
// the point (50, 30) give local (50, 370), global (150, 570) and the y-up result (150, 510).
QPointF KTSidebarFloater::screenPoint() const
{
    if (!m_window)
        return m_point;
    // The parent's y-up point to a Qt global point, then to the y-up screen.
    const QPointF local(m_point.x(), m_window->height() - m_point.y());
    const QPointF global = QPointF(m_window->mapToGlobal(QPoint(0, 0))) + local;
    return QPointF(global.x(), primaryHeight() - global.y());
}

QRectF KTSidebarFloater::screenFreeAreaYUp() const
{
    QScreen* screen = screenOf(m_window);
    if (!screen)
        return QRectF();
    return flip::screenRect(QRectF(screen->availableGeometry()), primaryHeight());
}

void KTSidebarFloater::updateGeometry()
{
    ++m_geometryUpdates;
    const floater::Geometry g = floater::geometry(contentSize(), screenPoint(), m_side, m_distance, m_style);
    m_viewFrame = g.viewFrame;
    const QRectF global = flip::screenRect(g.window, primaryHeight());
    // Rounds outward so that no fraction of the body is cut off: a span from 10.5 to 30.5 becomes
    // 10 to 31.
    setGeometry(global.toAlignedRect());
    // The view's size is both input and result: contentSize() reads it at the start of the next
    // pass.
    m_view->setGeometry(flip::childRect(m_viewFrame, g.window.height()).toRect());
}

QPainterPath KTSidebarFloater::bodyPath() const
{
    // y-up window numbers to widget coordinates.
    QTransform toWidget;
    // QTransform applies the last added step first, so y is negated and then shifted by the
    // height: in a window 100 high, 30 becomes 70.
    toWidget.translate(0, height());
    toWidget.scale(1, -1);
    return toWidget.map(floater::outline(m_viewFrame, m_side, m_style));
}

void KTSidebarFloater::updateBackground()
{
    // Without alpha the corners around the body would show as part of an opaque rectangle, so the
    // mask cuts them away. The check runs at each update, so a mask set earlier is dropped once a
    // compositor is there.
    if (!compositorIsRunning())
        setMask(QRegion(bodyPath().toFillPolygon().toPolygon()));
    else
        clearMask();
    update();
}

void KTSidebarFloater::redisplay()
{
    // setGeometry() in updateGeometry() can deliver a resize event at once, and resizeEvent()
    // calls back here; the flag ends that loop.
    if (m_resizing)
        return;
    m_resizing = true;
    updateGeometry();
    updateBackground();
    m_resizing = false;
}

void KTSidebarFloater::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    redisplay();
}

void KTSidebarFloater::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = bodyPath();
    painter.setClipPath(path);
    painter.fillPath(path, m_backgroundColor);
    if (m_style.borderWidth > 0) {
        // Twice as wide, half of it clipped away: exactly the border width shows inside the body.
        QPen pen(m_borderColor, 2 * m_style.borderWidth);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
}

bool KTSidebarFloater::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // screenPoint() depends on the parent's position and height, so a resize shifts the
            // target point just as a move does.
            updateGeometry();
            break;
        case QEvent::Hide:
            hide();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool KTSidebarFloater::compositorIsRunning()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    // X11: a compositing manager owns the selection _NET_WM_CM_S<screen>. Without one (and on the
    // offscreen platform) windows get no alpha.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const QByteArray name = "_NET_WM_CM_S0";
    // The 1 asks only for an atom that already exists, so the check does not create the name on
    // the server.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    // A failed request gives a null reply, which counts as no compositor; free() accepts null. The
    // replies are allocated by xcb and belong to the caller.
    const bool running = owner && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
    return running;
}

void KTSidebarFloater::setBackgroundColor(const QColor& color)
{
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    updateBackground();
}

void KTSidebarFloater::setBorderColor(const QColor& color)
{
    if (color == m_borderColor)
        return;
    m_borderColor = color;
    // A colour changes neither size nor placement, so no geometry pass is needed.
    updateBackground();
}

void KTSidebarFloater::setBorderWidth(qreal width)
{
    if (width == m_style.borderWidth)
        return;
    m_style.borderWidth = floater::clampedBorderWidth(width, m_style);
    updateBackground();
}

void KTSidebarFloater::setViewMargin(qreal margin)
{
    if (margin == m_style.viewMargin)
        return;
    m_style.viewMargin = floater::clampedViewMargin(margin);
    // Passing the current radius on clamps it again under the new margin; setCornerRadius() does
    // the same for the arrow base, and setArrowBaseWidth() ends the chain with a single
    // redisplay().
    setCornerRadius(m_style.cornerRadius);
}

void KTSidebarFloater::setCornerRadius(qreal radius)
{
    // There is no early return for an equal value, because setViewMargin() relies on an unchanged
    // radius being clamped again.
    m_style.cornerRadius = floater::clampedCornerRadius(radius, m_viewFrame, m_style);
    setArrowBaseWidth(m_style.arrowBaseWidth);
}

void KTSidebarFloater::setArrowBaseWidth(qreal base)
{
    m_style.arrowBaseWidth = floater::clampedArrowBaseWidth(base, m_viewFrame, m_style);
    redisplay();
}

void KTSidebarFloater::setArrowHeight(qreal height)
{
    if (height == m_style.arrowHeight)
        return;
    m_style.arrowHeight = height;
    redisplay();
}

void KTSidebarFloater::setHasArrow(bool hasArrow)
{
    if (hasArrow == m_style.hasArrow)
        return;
    m_style.hasArrow = hasArrow;
    updateBackground();
}

void KTSidebarFloater::setDrawsRoundCornerBesideArrow(bool draws)
{
    if (draws == m_style.drawsRoundCornerBesideArrow)
        return;
    m_style.drawsRoundCornerBesideArrow = draws;
    // The geometry is worked out with the new style before the body is drawn again.
    redisplay();
}
