#pragma once
// The About window, also the start-up splash: a borderless, rounded, translucent panel above other
// windows with the program's name and version ("<executable> <version>"). A click or a key hides
// it; it is hidden, not destroyed, so it can be shown again.

#include <QWidget>

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    // "<executable> <version>".
    static QString appDescription();
    // Shows it centred, and hides it again `milliseconds` later (the splash).
    void showAsSplash(int milliseconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
