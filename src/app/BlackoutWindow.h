#pragma once
// Blackout: a black window over every display with the application's own windows floating above
// it, so nothing but the scopes is seen. The menu bar and panel hiding of other desktops has no
// counterpart here; the black window covers them where the window manager lets it.

#include <QList>
#include <QRect>
#include <QWidget>

class BlackoutWindow : public QWidget {
    Q_OBJECT
public:
    explicit BlackoutWindow(const QRect& frame);

    // Shows the window, fading the black in over a quarter of a second where the window system
    // can change a window's opacity (X11); elsewhere it is black at once.
    void showFadingIn();
    static bool platformFadesWindows();
    static constexpr int kFadeMilliseconds = 250;

    // The union of the screens' frames: one rectangle covering all displays.
    static QRect unionOfScreens(const QList<QRect>& screens);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

namespace Blackout {

// Every top-level window of the application but `except` at the floating level (on top) or back
// at the normal level; visible windows stay visible.
void setApplicationWindowsFloating(bool floating, const QWidget* except = nullptr);

} // namespace Blackout
