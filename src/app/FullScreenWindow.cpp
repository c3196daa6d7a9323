#include "app/FullScreenWindow.h"

#include <QScreen>
#include <QWidget>

QRect FullScreenWindow::getFullscreenRect(const QRect& screen, int frameHeight, int contentHeight)
{
    if (screen.isEmpty())
        return QRect();
    const int titleBar = std::max(0, frameHeight - contentHeight);
    return QRect(screen.x(), screen.y() - titleBar, screen.width(), screen.height() + titleBar);
}

QRect FullScreenWindow::getFullscreenRect() const
{
    QScreen* screen = m_window->screen();
    return getFullscreenRect(screen ? screen->geometry() : QRect(), m_window->frameGeometry().height(),
                             m_window->geometry().height());
}

void FullScreenWindow::setFullScreen(bool fullScreen)
{
    if (fullScreen == m_isFullScreen)
        return;
    m_isFullScreen = fullScreen;
    if (fullScreen) {
        m_oldFrame = m_window->geometry();
        m_window->showFullScreen();
        // Without a window manager the state alone moves nothing: cover the screen ourselves.
        if (QScreen* screen = m_window->screen())
            m_window->setGeometry(screen->geometry());
    } else {
        m_window->showNormal();
        m_window->setGeometry(m_oldFrame);
    }
}

void FullScreenWindow::setFrame(const QRect& frame)
{
    if (m_isFullScreen)
        return; // the window keeps covering its screen until full screen ends
    m_window->setGeometry(frame);
}
