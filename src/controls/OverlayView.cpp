/*
 * Tests a drag as it enters the well and fetches its picture on the drop; both steps prefer a
 * readable local file to the data's own image. A drop ends in setImage(), the same way in that the
 * program uses, which stores the picture, repaints and then notifies. Painting reads m_image and
 * m_highlighted, so a change to either has to be followed by update().
 */
#include "controls/OverlayView.h"

#include "controls/DarkTheme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace {

constexpr qreal kOutlineRadius = 4;

// Skips remote URLs and files Qt cannot read, so a web link, a text file and a PNG dropped
// together give the PNG's path.
QString readableLocalImage(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return QString();
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        QImageReader reader(path);
        if (reader.canRead())
            return path;
    }
    return QString();
}

} // namespace

OverlayView::OverlayView(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }

void OverlayView::setImage(const QImage& image)
{
    if (image.cacheKey() == m_image.cacheKey() || image == m_image)
        return;
    // Stored before anyone is told, because the delegate and the target may read image() during
    // the call.
    m_image = image;
    update();
    if (!isEnabled())
        return;
    if (auto* delegate = dynamic_cast<OverlayViewDelegate*>(m_delegate.data()))
        delegate->overlayViewImageChanged(this);
    if (m_action.isValid())
        m_action.send(this);
}

bool OverlayView::canTakeImageFrom(const QMimeData* data)
{
    if (!data)
        return false;
    return !readableLocalImage(data).isEmpty() || (data->hasImage() && !data->imageData().value<QImage>().isNull());
}

QImage OverlayView::imageFrom(const QMimeData* data)
{
    const QString path = readableLocalImage(data);
    if (!path.isEmpty()) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        // canRead() does not decode the whole file, so a damaged one can still fail here and falls
        // through to the image data.
        if (!image.isNull())
            return image;
    }
    return data && data->hasImage() ? data->imageData().value<QImage>() : QImage();
}

QRectF OverlayView::fittedRect(const QSizeF& imageSize, const QRectF& bounds)
{
    if (imageSize.isEmpty() || bounds.isEmpty())
        return QRectF();
    // A 400x200 image in 250x90 bounds scales by 0.45, the smaller of 0.625 and 0.45, to 180x90
    // and starts 35 from the left.
    const QSizeF fitted = imageSize.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.x() + (bounds.width() - fitted.width()) / 2,
                  bounds.y() + (bounds.height() - fitted.height()) / 2, fitted.width(), fitted.height());
}

void OverlayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QPainterPath outline = bezierPathWithRoundedRect(bounds, kOutlineRadius);
    painter.fillPath(outline, darkWhite(m_highlighted ? 0.2 : 0.1));
    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.save();
        painter.setClipPath(outline);
        painter.drawImage(fittedRect(QSizeF(m_image.size()), bounds), m_image);
        painter.restore();
    }
    painter.setPen(QPen(darkWhite(0.4), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel puts the 1-wide pen on pixel centres, which keeps the straight edges sharp.
    painter.drawPath(outline.translated(0.5, 0.5));
}

void OverlayView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() == this || !canTakeImageFrom(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_highlighted = true;
    update();
}

void OverlayView::dragLeaveEvent(QDragLeaveEvent*)
{
    m_highlighted = false;
    update();
}

void OverlayView::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight ends here, ahead of the early
    // returns.
    m_highlighted = false;
    update();
    if (event->source() == this) {
        event->ignore();
        return;
    }
    const QImage image = imageFrom(event->mimeData());
    if (image.isNull()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setImage(image);
}
