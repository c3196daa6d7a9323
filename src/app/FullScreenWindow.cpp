#include "app/FullScreenWindow.h"

#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

FullScreenWindow::FullScreenWindow(QWidget* parent) : KTDarkStyledWindow(parent) {}

QRect FullScreenWindow::getFullscreenRect(const QRect& screen, int frameHeight, int contentHeight)
{
    if (screen.isEmpty())
        return QRect();
    const int titleBar = std::max(0, frameHeight - contentHeight);
    return QRect(screen.x(), screen.y() - titleBar, screen.width(), screen.height() + titleBar);
}

QRect FullScreenWindow::getFullscreenRect() const
{
    QScreen* shown = screen();
    return getFullscreenRect(shown ? shown->geometry() : QRect(), frameGeometry().height(), geometry().height());
}

void FullScreenWindow::setFullScreen(bool fullScreen)
{
    if (fullScreen == m_isFullScreen)
        return;
    m_isFullScreen = fullScreen;
    if (fullScreen) {
        m_oldFrame = geometry();
        showFullScreen();
        // Without a window manager the state alone moves nothing: cover the screen ourselves.
        if (QScreen* shown = screen())
            setGeometry(shown->geometry());
    } else {
        showNormal();
        setGeometry(m_oldFrame);
    }
}

void FullScreenWindow::setFrame(const QRect& frame)
{
    if (m_isFullScreen)
        return; // the window keeps covering its screen until full screen ends
    setGeometry(frame);
}

void FullScreenWindow::mousePressEvent(QMouseEvent* event)
{
    if (m_isFullScreen) {
        QWidget::mousePressEvent(event); // not movable by its background while it covers the screen
        return;
    }
    KTDarkStyledWindow::mousePressEvent(event);
}
