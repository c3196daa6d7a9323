#pragma once
// A widget that tells its list when its frame changes, synchronously, whether or not it has ever
// been shown (a widget that was never shown gets no resize events, and sidebar rows change height
// inside collapsed groups and floaters not yet on screen). The row animation drives "frame".

#include <QRectF>
#include <QWidget>

class RowView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QRectF frame READ frame WRITE setFrame NOTIFY frameChanged)
public:
    explicit RowView(QWidget* parent = nullptr);

    QRectF frame() const { return QRectF(geometry()); }
    // Applies the frame and emits frameChanged when it differs. Inside a list the list owns the
    // row's origin, so only the size is applied there.
    void setFrame(const QRectF& frame);
    void setFrameSize(const QSizeF& size);

    // Width-sizable rows are stretched to their list's width.
    bool isWidthSizable() const { return m_widthSizable; }
    void setWidthSizable(bool sizable) { m_widthSizable = sizable; }

    // Set by the list that stacks this row.
    void setOriginOwnedByList(bool owned) { m_originOwnedByList = owned; }
    bool originOwnedByList() const { return m_originOwnedByList; }

signals:
    void frameChanged();

private:
    bool m_widthSizable = false;
    bool m_originOwnedByList = false;
};
