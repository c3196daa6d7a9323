#pragma once
// The dark tool bar and its buttons. A bar button shows its image while off (state 0), its
// alternate image while on (1) and no image when mixed (-1); it draws no title, and a pair of
// separator lines closes it at the right.

#include <QAbstractButton>
#include <QIcon>
#include <QWidget>

class BarView : public QWidget {
    Q_OBJECT
public:
    explicit BarView(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

class BarButton : public QAbstractButton {
    Q_OBJECT
public:
    enum State { Off = 0, On = 1, Mixed = -1 };

    explicit BarButton(QWidget* parent = nullptr);

    int state() const { return m_state; }
    void setState(int state);
    void setImage(const QIcon& image);
    void setAlternateImage(const QIcon& image);
    QIcon image() const { return m_image; }
    QIcon alternateImage() const { return m_alternate; }

    QSize sizeHint() const override { return QSize(30, 25); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    int m_state = Off;
    QIcon m_image;
    QIcon m_alternate;
};
