#pragma once
// The window of the main and single-palette windows: a dark styled window that can cover its whole
// screen through the window manager's own full-screen state (X11 managers clamp a title bar pushed
// above the screen, and without a manager there is no title bar at all). In full screen it cannot
// be moved (not even by its background), and every frame change the application asks for goes
// through setFrame, which ignores requests while the window already covers the screen. Leaving
// restores exactly the frame the window had before.

#include "controls/KTDarkWindow.h"

#include <QRect>

class FullScreenWindow : public KTDarkStyledWindow {
    Q_OBJECT
public:
    explicit FullScreenWindow(QWidget* parent = nullptr);

    bool fullScreen() const { return m_isFullScreen; }
    // Entering remembers the frame; leaving restores it. A repeated request changes nothing.
    void setFullScreen(bool fullScreen);
    // The application's frame changes; ignored in full screen once the window covers the screen.
    void setFrame(const QRect& frame);
    QRect oldFrame() const { return m_oldFrame; }

    // The screen's frame made one title bar (frame height less content height) taller at the top:
    // the content then covers the screen exactly. No screen: the zero rectangle. Y down, so the
    // origin moves up by the title bar.
    static QRect getFullscreenRect(const QRect& screenFrame, int frameHeight, int contentHeight);
    QRect getFullscreenRect() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_isFullScreen = false;
    QRect m_oldFrame;
};
