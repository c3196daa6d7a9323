#include "app/BlackoutWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWindow>

BlackoutWindow::BlackoutWindow(const QRect& frame)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(tr("Blackout"));
    setGeometry(frame);
}

bool BlackoutWindow::platformFadesWindows()
{
    // Wayland and the offscreen and minimal platforms ignore a window's opacity (with a warning).
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void BlackoutWindow::showFadingIn()
{
    if (!platformFadesWindows()) {
        show();
        return;
    }
    setWindowOpacity(0.0);
    show();
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(kFadeMilliseconds);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QRect BlackoutWindow::unionOfScreens(const QList<QRect>& screens)
{
    QRect all;
    for (const QRect& screen : screens)
        all = all.united(screen);
    return all;
}

void BlackoutWindow::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void BlackoutWindow::keyPressEvent(QKeyEvent* event)
{
    // Keys pressed while the black window has focus go nowhere.
    event->accept();
}

namespace Blackout {

void setApplicationWindowsFloating(bool floating, const QWidget* except)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == except || !window->isWindow() || window->windowType() == Qt::Popup
            || window->windowType() == Qt::ToolTip || window->windowType() == Qt::Desktop)
            continue;
        if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == floating)
            continue;
        Qt::WindowFlags flags = window->windowFlags();
        flags.setFlag(Qt::WindowStaysOnTopHint, floating);
        // QWidget::setWindowFlags would re-create the native window and with it the OpenGL views'
        // surfaces: the level changes on the existing window instead.
        window->overrideWindowFlags(flags);
        if (QWindow* handle = window->windowHandle())
            handle->setFlags(flags);
    }
}

} // namespace Blackout
