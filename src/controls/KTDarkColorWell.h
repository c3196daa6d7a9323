#pragma once
// Dark colour well: a swatch that opens the one shared colour dialog. While the dialog is open for
// it the well is active (drawn with a light frame) and follows the dialog's colour continuously;
// "value" signals those user changes only.

#include <QAbstractButton>
#include <QColor>

class QColorDialog;

class KTDarkColorWell : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QColor value READ color WRITE setColor NOTIFY valueEdited)
public:
    explicit KTDarkColorWell(QWidget* parent = nullptr);
    ~KTDarkColorWell() override;

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    bool isActive() const;

    // Opens the shared dialog for this well (what a click does).
    void activate();
    void deactivate();

    // The dialog shared by all wells (non-native, so it looks the same everywhere).
    static QColorDialog* sharedColorDialog();

    QSize sizeHint() const override { return QSize(20, 20); }

signals:
    void valueEdited();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color = Qt::white;
};
