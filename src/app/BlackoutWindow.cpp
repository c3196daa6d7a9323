#include "app/BlackoutWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

BlackoutWindow::BlackoutWindow(const QRect& frame)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(tr("Blackout"));
    setGeometry(frame);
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
        const bool visible = window->isVisible();
        // Changing the flags hides a shown window: show it again.
        window->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
        if (visible)
            window->show();
    }
}

} // namespace Blackout
