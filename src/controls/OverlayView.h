#pragma once
// The image drop well: shows one picture aspect-fitted and centred on a dark field with a rounded
// outline, and takes pictures dropped on it: local image files Qt can read and image data. Drags
// that started in the well itself and anything that is not a picture are refused on entry.
//
// A new picture (dropped or set by the program) is always shown; while the well is enabled its
// delegate and then its target are told, while disabled nobody is.

#include "controls/SideBarAction.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class OverlayView;
class QMimeData;

class OverlayViewDelegate {
public:
    virtual ~OverlayViewDelegate() = default;
    virtual void overlayViewImageChanged(OverlayView* view) = 0;
};

class OverlayView : public QWidget {
    Q_OBJECT
public:
    explicit OverlayView(QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    // Shows the picture; a picture equal to the one shown changes nothing and tells nobody.
    void setImage(const QImage& image);

    // Not owned; a QObject that implements OverlayViewDelegate.
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    // Sent with the well as the sender after the delegate.
    void setTarget(const SideBarAction& action) { m_action = action; }

    bool isHighlighted() const { return m_highlighted; }

    // Whether a drag's data holds a picture the well takes.
    static bool canTakeImageFrom(const QMimeData* data);
    // The picture in the data (the first readable local file, else the image data); null if none.
    static QImage imageFrom(const QMimeData* data);
    // Where an image of `imageSize` is drawn inside `bounds`: as large as fits, aspect kept, centred.
    static QRectF fittedRect(const QSizeF& imageSize, const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QImage m_image;
    QPointer<QObject> m_delegate;
    SideBarAction m_action;
    bool m_highlighted = false;
};
