/*
 * Gives windows a dark palette, lets their background drag them, and keeps them within the
 * available area of the screen. Placement is worked out by functions on plain rectangles,
 * centerWindowNiceRect() and frameInsideRect(); their window counterparts read the frame, call
 * them and apply the result through setFrame(). An event filter on the application runs
 * keepWindowOnScreen() after a window is shown, and after moves and resizes that follow closely.
 */
#include "controls/KTDarkWindow.h"

#include "controls/DarkTheme.h"
#include "controls/KTDarkTableView.h"
#include "controls/ThumbGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

constexpr qreal kWindowBackground = 0.08;
constexpr qreal kScreenMargin = 20;

} // namespace

QColor KTDarkWindow::backgroundColor() { return darkWhite(kWindowBackground); }

void KTDarkWindow::applyDarkWindowLook(QWidget* window)
{
    QPalette p = window->palette();
    p.setColor(QPalette::Window, backgroundColor());
    p.setColor(QPalette::WindowText, KTDarkTextColor());
    p.setColor(QPalette::Text, KTDarkTextColor());
    p.setColor(QPalette::Base, darkWhite(0.1));
    p.setColor(QPalette::Highlight, KTDarkHighlightColor());
    window->setPalette(p);
    window->setAutoFillBackground(true);
}

KTDarkWindow::KTDarkWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    applyDarkWindowLook(this);
}

// windowHandle() is null for a widget without a native window of its own, and startSystemMove()
// returns false where the platform cannot do it. Both cases fall back to the default handling.
void KTDarkWindow::mousePressEvent(QMouseEvent* event)
{
    // Only presses no child took reach here: the background moves the window.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

KTDarkStyledWindow::KTDarkStyledWindow(QWidget* parent, Qt::WindowFlags flags) : KTDarkWindow(parent, flags) {}

bool KTDarkStyledWindow::usesDarkFieldEditor(const QObject* object)
{
    return qobject_cast<const KTDarkTableView*>(object) || qobject_cast<const KTDarkOutlineView*>(object) ||
           qobject_cast<const ThumbGrid*>(object);
}

// Null means the object gets no dark editor, and a null object is answered the same way. Otherwise
// each call makes a new editor, which belongs to the parent.
QLineEdit* KTDarkStyledWindow::fieldEditorForObject(QObject* object, QWidget* parent)
{
    if (!usesDarkFieldEditor(object))
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette p = editor->palette();
    p.setColor(QPalette::Text, Qt::white);        // text and caret
    p.setColor(QPalette::Base, Qt::transparent);  // no background
    p.setColor(QPalette::Highlight, KTDarkHighlightColor());
    editor->setPalette(p);
    editor->setAutoFillBackground(false);
    return editor;
}

// Centres across and leaves a tenth of the spare height above. In an area of 1920 by 1080 at the
// origin, a window of 800 by 600 goes to x 560 and y 48. One 2000 wide is cut to 1900 and starts
// at x 10.
QRectF centerWindowNiceRect(const QRectF& available, const QRectF& window)
{
    qreal width = window.width();
    qreal height = window.height();
    if (width - kScreenMargin > available.width())
        width = available.width() - kScreenMargin;
    if (height - kScreenMargin > available.height())
        height = available.height() - kScreenMargin;
    const qreal x = available.x() + (available.width() - width) * 0.5;
    const qreal top = available.y() + (available.height() - height) * 0.1;
    return QRectF(x, top, width, height);
}

namespace {

// Can still be null when there is no screen at all, so callers check the result.
QScreen* screenOf(QWidget* window)
{
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// Gives a top-level window the frame `placed` (title bar included). resize() takes the client size,
// so the frame's margins come off first, or each placing would grow the window by its title bar;
// move() places the frame's top left corner.
void setFrame(QWidget* window, const QRectF& placed)
{
    const QRect frame = window->frameGeometry();
    // Read before the resize, while both sizes belong to the same state. With a frame of 800 by
    // 628 around a client of 800 by 600, the margins are 0 by 28, and a wanted frame of 700 by 500
    // resizes the client to 700 by 472.
    const QSize margins = frame.size() - window->geometry().size();
    if (placed.size() != QSizeF(frame.size()))
        window->resize(placed.size().toSize() - margins);
    window->move(placed.topLeft().toPoint());
}

} // namespace

void centerWindowNice(QWidget* window)
{
    QScreen* screen = window ? screenOf(window) : nullptr;
    if (!screen)
        return;
    // Measured and set as the frame, so a second centring leaves the window as it is.
    setFrame(window, centerWindowNiceRect(QRectF(screen->availableGeometry()), QRectF(window->frameGeometry())));
}

// Shrinks first, so that the moves after it can satisfy both opposite edges. In an area of 1000 by
// 700 at the origin, a frame of 400 by 300 at (900, -30) keeps its size and moves to (600, 0).
QRectF frameInsideRect(const QRectF& available, const QRectF& frame)
{
    QRectF placed = frame;
    placed.setWidth(std::min(frame.width(), available.width()));
    placed.setHeight(std::min(frame.height(), available.height()));
    if (placed.right() > available.right())
        placed.moveRight(available.right());
    if (placed.bottom() > available.bottom())
        placed.moveBottom(available.bottom());
    if (placed.left() < available.left())
        placed.moveLeft(available.left());
    if (placed.top() < available.top())
        placed.moveTop(available.top());
    return placed;
}

void keepWindowOnScreen(QWidget* window)
{
    // Runs from timers too, so the window may have been destroyed or hidden since the check was
    // asked for. A full-screen window is meant to cover the whole screen and is left alone.
    if (!window || !window->isWindow() || !window->isVisible() || window->isFullScreen())
        return;
    QScreen* screen = screenOf(window);
    if (!screen)
        return;
    const QRectF frame(window->frameGeometry());
    const QRectF placed = frameInsideRect(QRectF(screen->availableGeometry()), frame);
    // Moving the window sends new events to the filter; a frame that already fits is not touched,
    // so the checks they cause leave it in place.
    if (placed != frame)
        setFrame(window, placed);
}

namespace {

// Sees the events of every object in the GUI thread, so the cheap tests on type come first. It
// returns false on all paths, so no event is held back.
class ShownWindowsOnScreen : public QObject {
public:
    explicit ShownWindowsOnScreen(QObject* parent) : QObject(parent) { m_clock.start(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Resize && type != QEvent::Move) || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow())
            return false;
        // Popups and tooltips are top-level windows too, so they have to be ruled out by kind.
        const Qt::WindowType kind = widget->windowType();
        if (kind == Qt::Popup || kind == Qt::ToolTip || kind == Qt::Desktop || kind == Qt::SplashScreen)
            return false;
        // Each show stamps the window with the filter's clock, which starts the settle time anew.
        // For a window shown at 1200 ms, a move at 1650 is still checked and one at 1800 is not. A
        // window without a stamp is ignored.
        const qint64 now = m_clock.elapsed();
        if (type == QEvent::Show)
            widget->setProperty(kShownAt, now);
        else if (!widget->property(kShownAt).isValid() || now - widget->property(kShownAt).toLongLong() > kSettleMs)
            return false; // a move or resize by the user, later on: theirs to make
        // Checked once the event is done: the window manager frames and places a window after it is
        // mapped, and a window's layout may still grow it to its minimum size.
        QPointer<QWidget> window(widget);
        QTimer::singleShot(0, widget, [window] { keepWindowOnScreen(window); });
        // The second check, at the end of the settle time, catches a late placement.
        if (type == QEvent::Show)
            QTimer::singleShot(kSettleMs, widget, [window] { keepWindowOnScreen(window); });
        return false;
    }

private:
    static constexpr int kSettleMs = 500;
    static constexpr const char* kShownAt = "orvaneShownAtMs";
    QElapsedTimer m_clock;
};

} // namespace

void keepShownWindowsOnScreen()
{
    // Makes repeated calls install one filter only. A call made before the application object
    // exists does nothing and can be made again later.
    static ShownWindowsOnScreen* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new ShownWindowsOnScreen(qApp);
    qApp->installEventFilter(filter);
}
