#pragma once
// The About window, also the start-up splash: a borderless, rounded, translucent panel above other
// windows with the program's logo (the "OrvaneLogo" image, fitted) and its name and version
// ("<executable> <version>"). A click, a key or losing the focus hides it; it is hidden, not
// destroyed, so it can be shown again.

#include <QImage>
#include <QTimer>
#include <QWidget>

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    // "<executable> <version>".
    static QString appDescription();
    // Shows it centred, and hides it again `milliseconds` later (the splash).
    void showAsSplash(int milliseconds);
    // Shows it centred and gives it the focus (the About menu item).
    void showWindow();

    // Where the logo is drawn in a view of `size` for an image of `image` size: the view's size cut
    // to the image's aspect, placed at the origin, then inset by 30 on every side.
    static QRectF logoRect(const QSizeF& size, const QSizeF& image);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    QImage m_logo;
    QTimer m_splashEnd; // the splash's close, 3 s after it showed
};
