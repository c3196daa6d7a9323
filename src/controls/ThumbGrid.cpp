/*
 * Draws photos as a grid of thumbnails with titles and badges, and handles selecting, dragging,
 * removing and renaming them. Photos and selection come from the widget's own lists when those are
 * set, otherwise from the delegate. Painting recomputes columns, rows and height from the width;
 * other geometry calls use ensureLayout so that a first layout exists. A mouse gesture runs from
 * press through moves to release, sharing m_mouseDown, m_potentialDragDrop and m_dragSelected. Key
 * moves, clicks and a finished rubber band pass their result to setSelectionIndexes, which informs
 * the delegate when it holds the selection and repaints the changed cells.
 */
#include "controls/ThumbGrid.h"

#include "controls/DarkTheme.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QDrag>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// The tick is longer than the settle time. After a change at 0 s the tick at 2 s ends the period;
// a further change at 1.5 s is just 0.5 s old at that tick, so the period lasts until the tick at
// 4 s.
constexpr int kPhotoResizeTickMs = 2000;
constexpr double kPhotoResizeSettleSeconds = 1.0;
constexpr int kAutoscrollMs = 200;
constexpr int kTitlePixels = 11;
constexpr int kBadgeCountPixels = 14;

double steadySeconds()
{
    // Counts from the first call on an elapsed timer, so just differences between two readings
    // mean something.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

QRectF alignedToPixels(const QRectF& r)
{
    return QRectF(std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height()));
}

QAbstractScrollArea* enclosingScrollArea(const QWidget* widget)
{
    // The grid counts as scrolled when its parent is the viewport of a scroll area. A grid nested
    // deeper, or used without one, gives null, and callers then skip the scrolling.
    QWidget* viewport = widget->parentWidget();
    auto* area = viewport ? qobject_cast<QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
    return area && area->viewport() == viewport ? area : nullptr;
}

} // namespace

ThumbGrid::ThumbGrid(QWidget* parent)
    : QWidget(parent),
      m_borderOutlineColor(darkWhite(0.5)),
      m_selectionBorderColor(palette().color(QPalette::Highlight)),
      m_clock(steadySeconds)
{
    // Promises Qt that painting covers the whole exposed area; the background fill at the start of
    // paintEvent keeps that promise.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundColor(palette().color(QPalette::Mid));
    // Must follow setBackgroundColor, which picks a shadow colour from the background's brightness
    // and would overwrite this one.
    m_shadowBoxColor = QColor(0, 0, 0, 128);
    m_photoResizeTime = m_clock();
    m_autoscrollTimer.setInterval(kAutoscrollMs);
    connect(&m_autoscrollTimer, &QTimer::timeout, this, &ThumbGrid::autoscroll);
    m_photoResizeTimer.setInterval(kPhotoResizeTickMs);
    connect(&m_photoResizeTimer, &QTimer::timeout, this, &ThumbGrid::updatePhotoResizing);
}

ThumbGrid::~ThumbGrid() = default;

// ---- properties ---------------------------------------------------------------------------------

void ThumbGrid::setPhotosArray(std::optional<QList<QImage>> photos)
{
    // Compares image cache keys, not pixels. Passing the same images again changes nothing and
    // keeps the scroll position and the reduced copies; equal pictures loaded separately count as
    // different.
    auto sameKeys = [](const QList<QImage>& a, const QList<QImage>& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](const QImage& x, const QImage& y) {
                   return x.cacheKey() == y.cacheKey();
               });
    };
    if (photos.has_value() == m_photos.has_value() && (!photos || sameKeys(*photos, *m_photos)))
        return;
    m_photos = std::move(photos);
    // One empty slot for each photo, filled by fastPhotoAtIndex on demand. The two lists must keep
    // the same length and order, as an index is used for both.
    m_fastPhotos = QList<QImage>(m_photos ? m_photos->size() : 0);
    if (QAbstractScrollArea* area = enclosingScrollArea(this))
        area->verticalScrollBar()->setValue(0);
    update();
}

void ThumbGrid::setSelectedPhotoIndexes(std::optional<IndexSet> indexes)
{
    if (indexes == m_selectedPhotoIndexes)
        return;
    // Does not repaint; setSelectionIndexes marks the changed cells itself after calling this.
    m_selectedPhotoIndexes = std::move(indexes);
}

void ThumbGrid::setPhotoSize(float size)
{
    m_photoSize = size;
    emit photoSizeChanged();
    update();
}

void ThumbGrid::setPhotoVerticalSpacing(float spacing)
{
    m_verticalSpacing = spacing;
    update();
    startPhotoResizingPeriod();
}

void ThumbGrid::setPhotoHorizontalSpacing(float spacing)
{
    m_horizontalSpacing = spacing;
    update();
    startPhotoResizingPeriod();
}

void ThumbGrid::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    emit backgroundColorChanged();
    // The mean of the three channels picks a contrasting selection box: a grey of 160 gives 160 /
    // 255 = 0.63 and half-transparent black, a grey of 64 gives 0.25 and half-transparent white.
    // An invalid colour counts as dark.
    const qreal brightness = color.isValid() ? (color.redF() + color.greenF() + color.blueF()) / 3 : 0;
    setShadowBoxColor(brightness < 0.5 ? QColor::fromRgbF(1, 1, 1, 0.5) : QColor::fromRgbF(0, 0, 0, 0.5));
}

void ThumbGrid::setShadowBoxColor(const QColor& color)
{
    m_shadowBoxColor = color;
    update();
}

void ThumbGrid::setUseShadowSelection(bool use)
{
    m_useShadowSelection = use;
    emit optionsChanged();
    update();
}

void ThumbGrid::setUseBorderSelection(bool use)
{
    m_useBorderSelection = use;
    emit optionsChanged();
    update();
}

void ThumbGrid::setUseShadowBorder(bool use)
{
    m_useShadowBorder = use;
    update();
}

void ThumbGrid::setUseOutlineBorder(bool use)
{
    m_useOutlineBorder = use;
    update();
}

// ---- the photo-resizing period and live resizes -------------------------------------------------

void ThumbGrid::startPhotoResizingPeriod()
{
    // A further change moves the start time but leaves a running timer alone, so a steady stream
    // of changes still gets its regular ticks.
    m_photoResizeTime = m_clock();
    m_isDonePhotoResizing = false;
    if (!m_photoResizeTimer.isActive())
        m_photoResizeTimer.start();
}

void ThumbGrid::updatePhotoResizing()
{
    if (m_clock() - m_photoResizeTime > kPhotoResizeSettleSeconds) {
        m_isDonePhotoResizing = true;
        m_photoResizeTimer.stop();
    }
    // The tick that ends the period repaints too, now with the full photos.
    update();
}

// True while a resize is open or the spacing changed recently; paintEvent then draws the reduced
// copies.
bool ThumbGrid::inLiveResize() const { return m_liveResizes > 0 || !m_isDonePhotoResizing; }

// Counted, so that overlapping resizes end with the last endLiveResize.
void ThumbGrid::beginLiveResize() { ++m_liveResizes; }

void ThumbGrid::endLiveResize()
{
    // An end without a begin stays at 0 instead of going negative and cancelling the next begin.
    m_liveResizes = std::max(0, m_liveResizes - 1);
    if (m_liveResizes == 0)
        update(); // full quality again
}

// ---- photo sources ------------------------------------------------------------------------------

quint32 ThumbGrid::photoCount() const
{
    // An own list wins over the delegate even when it is empty. The const_cast is needed because
    // the delegate methods take a non-const grid.
    if (m_photos)
        return quint32(m_photos->size());
    return m_delegate ? m_delegate->photoCountForPhotoView(const_cast<ThumbGrid*>(this)) : 0;
}

QImage ThumbGrid::photoAtIndex(quint32 index) const
{
    if (m_photos)
        return index < quint32(m_photos->size()) ? m_photos->at(qsizetype(index)) : QImage();
    // The delegate is not asked for an index outside its own count; such an index gives a null
    // image, as it does with the own list.
    if (m_delegate && index < photoCount())
        return m_delegate->photoAtIndex(const_cast<ThumbGrid*>(this), index);
    return QImage();
}

QString ThumbGrid::photoTitleAtIndex(quint32 index) const
{
    if (m_delegate && index < photoCount())
        return m_delegate->photoTitleAtIndex(const_cast<ThumbGrid*>(this), index);
    return QString();
}

QImage ThumbGrid::fastPhotoAtIndex(quint32 index)
{
    QImage fast;
    if (m_photos && index < quint32(m_photos->size())) {
        // A reference into the cache, so the reduced copy made below is stored and reused by the
        // next paint. A null photo leaves the slot empty and is tried again next time.
        QImage& cached = m_fastPhotos[qsizetype(index)];
        if (cached.isNull()) {
            const QImage photo = m_photos->at(qsizetype(index));
            if (!photo.isNull())
                cached = photo.scaled(QSize(kFastPhotoSide, kFastPhotoSide), Qt::KeepAspectRatio,
                                      Qt::SmoothTransformation);
        }
        fast = cached;
    } else if (m_delegate) {
        fast = m_delegate->fastPhotoAtIndex(this, index);
    }
    // Falls back to the full photo when no reduced one could be had, for instance from a delegate
    // that returns none.
    return fast.isNull() ? photoAtIndex(index) : fast;
}

// ---- geometry -----------------------------------------------------------------------------------

void ThumbGrid::updateGridAndFrame()
{
    // A cell is the photo size plus the spacing. With size 100, both spacings 20 and a width of
    // 500, a cell is 120 x 120 and 500 / 120 gives 4 columns; 10 photos then need 10 / 4 = 2 full
    // rows plus 1, so the height is 360.
    m_gridSize = QSizeF(m_photoSize + m_horizontalSpacing, m_photoSize + m_verticalSpacing);
    const quint32 n = photoCount();
    if (n == 0 || m_gridSize.width() <= 0 || m_gridSize.height() <= 0)
        return;
    // At least one column, even when the widget is narrower than a cell, because the column count
    // is a divisor.
    m_columns = std::max<quint32>(1, quint32(std::max(0.0, width() / m_gridSize.width())));
    m_rows = n / m_columns + (n % m_columns ? 1 : 0);
    int height = int(std::ceil(m_rows * m_gridSize.height()));
    // Fills the viewport when there are few photos, so that the empty space below them still
    // belongs to the grid and takes clicks.
    if (QAbstractScrollArea* area = enclosingScrollArea(this))
        height = std::max(height, area->viewport()->height());
    // Resized just on a real difference: paintEvent calls this, and a resize on each paint would
    // not settle.
    if (height != this->height())
        resize(width(), height);
}

void ThumbGrid::ensureLayout()
{
    // Columns are 0 until the first layout with photos; every division by them comes after this.
    if (m_columns == 0 && photoCount() > 0)
        updateGridAndFrame();
}

QSizeF ThumbGrid::scaledPhotoSizeForSize(const QSizeF& size) const
{
    const qreal larger = std::max(size.width(), size.height());
    if (larger <= 0)
        return QSizeF();
    // Scales the longer side to the photo size and keeps the proportions: at size 100 a 4000 x
    // 3000 photo becomes 100 x 75. Smaller photos are enlarged in the same way.
    return size * (m_photoSize / larger);
}

QRectF ThumbGrid::rectCenteredInRect(const QRectF& rect, const QSizeF& size)
{
    // Centred across, but with a third of the spare height above and two thirds below, which
    // leaves room for the title. A 100 x 75 photo in a 120 x 120 cell lands at x 10 and y 45 / 3 =
    // 15.
    return QRectF(rect.x() + (rect.width() - size.width()) / 2, rect.y() + (rect.height() - size.height()) / 3,
                  size.width(), size.height());
}

QRectF ThumbGrid::gridRectForIndex(quint32 index)
{
    ensureLayout();
    if (index >= photoCount() || m_columns == 0)
        return QRectF();
    // Cells are numbered row by row: with 4 columns, index 6 is column 2 of row 1.
    const quint32 column = index % m_columns;
    const quint32 row = index / m_columns;
    return QRectF(QPointF(column * m_gridSize.width(), row * m_gridSize.height()), m_gridSize);
}

QRectF ThumbGrid::photoRectForIndex(quint32 index)
{
    if (photoCount() == 0)
        return QRectF();
    const QImage photo = photoAtIndex(index);
    if (photo.isNull())
        return QRectF();
    // Null for an index without an image, so hit tests and the rubber band pass over such cells.
    return rectCenteredInRect(gridRectForIndex(index), scaledPhotoSizeForSize(QSizeF(photo.size())));
}

QRectF ThumbGrid::titleRectForGridRect(const QRectF& grid)
{
    const QRectF inset = grid.adjusted(7, 7, -7, -7);
    // The lowest 20 pixels of the cell after a margin of 7 on each side. In a 120 x 120 cell at
    // the origin the title is at (7, 93) and 106 x 20 in size.
    return QRectF(inset.x(), inset.y() + inset.height() - 20, inset.width(), 20);
}

quint32 ThumbGrid::photoIndexForPoint(const QPointF& point)
{
    ensureLayout();
    if (m_gridSize.width() <= 0 || m_gridSize.height() <= 0)
        return 0;
    // Points left of or above the grid are clamped to 0 before the conversion, as turning a
    // negative double into an unsigned number is undefined. With 120 x 120 cells and 4 columns,
    // the point (250, 130) is row 1, column 2, index 6. The result can lie past the last photo;
    // callers have to check it.
    const quint32 row = quint32(std::max(0.0, point.y() / m_gridSize.height()));
    const quint32 column = quint32(std::max(0.0, point.x() / m_gridSize.width()));
    return row * m_columns + column;
}

std::optional<std::pair<quint32, quint32>> ThumbGrid::photoIndexRangeForRect(const QRectF& rect)
{
    const quint32 n = photoCount();
    if (n == 0)
        return std::nullopt;
    const quint32 first = photoIndexForPoint(rect.topLeft());
    // The range runs in index order from the top left cell to the bottom right one, so it can
    // include cells beside the rectangle. With 4 columns, a rectangle from cell 1 to cell 6 gives
    // 1 to 6, although 3 and 4 lie outside it; callers that need exact hits test the photo
    // rectangles.
    const quint32 last = std::min(photoIndexForPoint(rect.bottomRight()), n - 1);
    // Compared before any subtraction: a rectangle below the last photo covers nothing.
    if (first > last)
        return std::nullopt;
    return std::make_pair(first, last);
}

QPainterPath ThumbGrid::shadowBoxPathForRect(const QRectF& rect)
{
    // The box stands 10 pixels outside the photo. The outline starts at the middle of the top edge
    // and runs clockwise; the four arcs are the corners, and arcTo draws the straight edges
    // between them.
    const QRectF r = rect.adjusted(-10, -10, 10, 10);
    const qreal radius = 5;
    QPainterPath path;
    path.moveTo(r.center().x(), r.top());
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * radius, 2 * radius, 2 * radius), 270, -90);
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    path.closeSubpath();
    return path;
}

QRect ThumbGrid::visibleArea() const { return visibleRegion().boundingRect(); }

// ---- drawing ------------------------------------------------------------------------------------

void ThumbGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), m_backgroundColor);
    if (photoCount() == 0)
        return;
    // Must come before the range and the cell rectangles, which depend on the column count set
    // here.
    updateGridAndFrame();
    const bool live = inLiveResize();
    if (!live && m_useHighQualityResize)
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Limits the drawing to cells near the exposed area, so a long list does not cost a full pass
    // for a small update.
    const auto range = photoIndexRangeForRect(QRectF(event->rect()));
    if (range) {
        QFont titleFont = systemFontOfPixelSize(kTitlePixels);
        painter.setFont(titleFont);
        for (quint32 index = range->first; index <= range->second; ++index) {
            QImage image = live ? fastPhotoAtIndex(index) : QImage();
            if (image.isNull())
                image = photoAtIndex(index);
            // A missing image is drawn as a plain square of the photo size, so the cell still
            // shows its selection, badge and title.
            if (image.isNull()) {
                const int side = std::max(1, int(m_photoSize));
                image = QImage(side, side, QImage::Format_RGB32);
                image.fill(palette().color(QPalette::Mid));
            }
            const QRectF cell = alignedToPixels(gridRectForIndex(index));
            // A fast photo stands for the full one: measure the full photo where there is one.
            const QImage full = live ? photoAtIndex(index) : image;
            // Measuring the full photo keeps the frame the same size when drawing switches between
            // the reduced copy and the full one; rounding in the reduced copy would shift it
            // slightly.
            const QSizeF measured = full.isNull() ? QSizeF(image.size()) : QSizeF(full.size());
            const QRectF photo = alignedToPixels(rectCenteredInRect(cell, scaledPhotoSizeForSize(measured)));
            const bool selected = isPhotoSelectedAtIndex(index);
            if (selected && m_useShadowSelection) {
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(m_shadowBoxColor, 2));
                painter.drawPath(shadowBoxPathForRect(photo));
                painter.restore();
            }
            // Painted before the photo, which covers it except for the strip offset 2 to the right
            // and 3 down.
            if (m_useShadowBorder)
                painter.fillRect(photo.translated(2, 3), QColor::fromRgbF(1, 1, 1, 0.2));
            painter.drawImage(photo, image);
            if (selected && m_useBorderSelection) {
                painter.setPen(QPen(m_selectionBorderColor, m_selectionBorderWidth));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(photo.adjusted(-3, -3, 3, 3));
            } else if (m_useOutlineBorder) {
                painter.setPen(QPen(m_borderOutlineColor, 1));
                painter.setBrush(Qt::NoBrush);
                // Half a pixel inwards, so that the one-pixel line lies inside the photo's edge.
                painter.drawRect(photo.adjusted(0.5, 0.5, -0.5, -0.5));
            }
            if (m_delegate) {
                const QImage badge = m_delegate->badgeForPhotoAtIndex(this, index);
                if (!badge.isNull())
                    painter.drawImage(QRectF(photo.right() - 20, photo.bottom() - 20, kBadgeSide, kBadgeSide), badge);
            }
            const QRectF title = titleRectForGridRect(cell);
            // Shortened in the middle, so that both the start and the end of a long title stay
            // readable.
            const QString text =
                painter.fontMetrics().elidedText(photoTitleAtIndex(index), Qt::ElideMiddle, int(title.width()));
            // The black copy, shifted by 1.5, goes first and forms a shadow under the white text.
            painter.setPen(Qt::black);
            painter.drawText(title.translated(1.5, 1.5), Qt::AlignHCenter | Qt::AlignVCenter, text);
            painter.setPen(Qt::white);
            painter.drawText(title, Qt::AlignHCenter | Qt::AlignVCenter, text);
        }
    }
    // Drawn last, above the photos, and not while the press may still turn into a photo drag.
    if (m_mouseDown && !m_potentialDragDrop) {
        const QRectF band = rubberBand();
        painter.setPen(Qt::white);
        painter.setBrush(QColor::fromRgbF(0.8, 0.8, 0.8, 0.5));
        painter.drawRect(band);
    }
}

QRectF ThumbGrid::rubberBand() const
{
    if (!m_mouseDown)
        return QRectF();
    // Normalized, because the pointer may move up or left of the point where it was pressed.
    return QRectF(m_mouseDownPoint, m_mouseCurrentPoint).normalized();
}

void ThumbGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width can change the number of columns and move the cells. A change of height alone,
    // such as the one updateGridAndFrame makes, does not.
    if (event->oldSize().width() != width())
        update();
}

// ---- selection ----------------------------------------------------------------------------------

IndexSet ThumbGrid::selectionIndexes() const
{
    if (m_selectedPhotoIndexes)
        return *m_selectedPhotoIndexes;
    return m_delegate ? m_delegate->selectionIndexesForPhotoView(const_cast<ThumbGrid*>(this)) : IndexSet();
}

bool ThumbGrid::isPhotoSelectedAtIndex(quint32 index) const
{
    // While a rubber band is open, its provisional set decides what is drawn as selected; the real
    // selection changes on release.
    if (!m_dragSelected.isEmpty())
        return m_dragSelected.contains(index);
    if (m_selectedPhotoIndexes)
        return m_selectedPhotoIndexes->contains(index);
    return m_delegate && m_delegate->selectionIndexesForPhotoView(const_cast<ThumbGrid*>(this)).contains(index);
}

void ThumbGrid::setSelectionIndexes(const IndexSet& indexes)
{
    // Stays empty when neither an own set nor a delegate holds the selection; the whole widget is
    // then repainted.
    std::optional<IndexSet> before;
    std::optional<IndexSet> now = indexes;
    if (m_selectedPhotoIndexes) {
        before = *m_selectedPhotoIndexes;
        setSelectedPhotoIndexes(indexes);
    } else if (m_delegate) {
        IndexSet old;
        const quint32 n = photoCount();
        // The old selection is collected before the delegate is told of the new one, while it
        // still reports the old state.
        for (quint32 i = 0; i < n; ++i)
            if (isPhotoSelectedAtIndex(i))
                old.add(i);
        before = old;
        // The delegate may answer with a different set; that one is passed on and used for the
        // repaint.
        now = m_delegate->willSetSelectionIndexes(this, indexes);
        m_delegate->didSetSelectionIndexes(this, *now);
    }
    dirtyDisplayRectsForNewSelection(now, before);
}

void ThumbGrid::dirtyDisplayRectsForNewSelection(const std::optional<IndexSet>& now,
                                                 const std::optional<IndexSet>& before)
{
    if (!now || !before) {
        update();
        return;
    }
    const QRect visible = visibleArea();
    // Just cells whose state changed are marked: going from {1, 2} to {2, 3} repaints 1 and 3.
    for (quint32 index : now->symmetricDifference(*before)) {
        const QRect cell = gridRectForIndex(index).toAlignedRect();
        if (visible.isEmpty() || cell.intersects(visible))
            update(cell);
    }
}

void ThumbGrid::removePhotosAtIndexes(IndexSet indexes)
{
    // The delegate may narrow the set. With an empty answer no photo is removed, but
    // didRemovePhotosAtIndexes is still called, with the empty set.
    if (m_delegate)
        indexes = m_delegate->willRemovePhotosAtIndexes(this, indexes);
    if (!indexes.isEmpty() && m_photos) {
        // From the highest index down, because removing a photo shifts the ones after it: removing
        // 2 before 5 would make 5 point at a different photo. The reduced copies are removed in
        // step.
        for (auto it = indexes.indexes().rbegin(); it != indexes.indexes().rend(); ++it) {
            if (*it < quint32(m_photos->size())) {
                m_photos->removeAt(qsizetype(*it));
                m_fastPhotos.removeAt(qsizetype(*it));
            }
        }
        // Marks the layout as unknown, so that the next geometry call works out columns, rows and
        // height for the new count.
        m_columns = 0;
    }
    if (m_delegate)
        m_delegate->didRemovePhotosAtIndexes(this, indexes);
    IndexSet remaining = selectionIndexes();
    remaining.remove(indexes);
    setSelectionIndexes(remaining);
    update();
}

void ThumbGrid::selectAll()
{
    const quint32 n = photoCount();
    if (n > 0)
        setSelectionIndexes(IndexSet::range(0, n - 1));
}

// ---- keyboard -----------------------------------------------------------------------------------

void ThumbGrid::scrollToCell(quint32 index)
{
    const QRectF cell = gridRectForIndex(index);
    if (QAbstractScrollArea* area = enclosingScrollArea(this)) {
        QScrollBar* bar = area->verticalScrollBar();
        const int viewport = area->viewport()->height();
        // Scrolls as little as needed. With a viewport 300 high at position 0, a cell from 360 to
        // 480 moves the bar to 480 - 300 = 180; a cell already in view moves nothing.
        if (cell.top() < bar->value())
            bar->setValue(int(cell.top()));
        else if (cell.bottom() > bar->value() + viewport)
            bar->setValue(int(cell.bottom()) - viewport);
    }
}

void ThumbGrid::move(Move move)
{
    ensureLayout();
    // 64-bit, so that adding a row to the last index cannot wrap around. The column count is at
    // least 1 here, since it is used as a divisor below.
    const quint64 n = photoCount();
    const quint64 c = std::max<quint32>(1, m_columns);
    // Moves to the left and up start from the first selected index, moves to the right and down
    // from the last one. A case that does not apply leaves next empty, and nothing changes.
    const IndexSet s = selectionIndexes();
    const bool has = !s.isEmpty();
    const quint64 first = has ? *s.first() : 0;
    const quint64 last = has ? *s.last() : 0;
    IndexSet next;
    std::optional<quint64> scrollTo;
    bool scrollTop = false;
    // Replaces the selection with one photo and scrolls to it.
    auto single = [&](quint64 i) {
        next = IndexSet{quint32(i)};
        scrollTo = i;
    };
    // Adds an inclusive range to the present selection and scrolls to the given end of it.
    auto extend = [&](quint64 from, quint64 to, quint64 shown) {
        next = s;
        next.addRange(quint32(from), quint32(to));
        scrollTo = shown;
    };
    switch (move) {
    case Move::Left:
        // Stops when photo 0 is selected, which also keeps first - 1 from going below 0. With
        // nothing selected the move starts at the last photo.
        if (has && !s.contains(0))
            single(first - 1);
        else if (!has && n > 0)
            single(n - 1);
        break;
    case Move::Right:
        if (has && n > 0 && !s.contains(quint32(n - 1)))
            single(last + 1);
        else if (!has && n > 0)
            single(0);
        break;
    case Move::Up:
        if (has && first >= c)
            single(first - c);
        else if (!has && n > 0)
            single(n - 1);
        break;
    case Move::Down:
        // Needs a photo directly below: with 10 photos in 4 columns, 5 moves to 9, while 6 would
        // need index 10 and stays where it is.
        if (has && n > 0 && last + c <= n - 1)
            single(last + c);
        else if (!has && n > 0)
            single(0);
        break;
    case Move::BeginningOfLine:
        // The start of the row: with 4 columns, 6 - 6 % 4 = 4.
        if (has)
            single(first - first % c);
        break;
    case Move::EndOfLine:
        if (has) {
            // The last cell of the row, cut to the last photo: with 10 photos in 4 columns, 9
            // gives 9 - 1 + 4 - 1 = 11, which becomes 9.
            quint64 e = last - last % c + c - 1;
            if (e >= n)
                e = n - 1;
            single(e);
        }
        break;
    case Move::BeginningOfDocument:
        if (n > 0) {
            next = IndexSet{0};
            scrollTop = true;
        }
        break;
    case Move::EndOfDocument:
        if (n > 0)
            single(n - 1);
        break;
    case Move::LeftModify:
        if (has && !s.contains(0))
            extend(first - 1, first - 1, first - 1);
        break;
    case Move::RightModify:
        if (has && n > 0 && !s.contains(quint32(n - 1)))
            extend(last + 1, last + 1, last + 1);
        break;
    case Move::UpModify:
        // Adds the photos from one row above up to the first selected one: with 4 columns and
        // first at 6, the range is 2 to 6.
        if (has && first >= c)
            extend(first - c, first, first - c);
        break;
    case Move::DownModify:
        if (has && n > 0 && last + c <= n - 1)
            extend(last + 1, last + c, last + c);
        break;
    case Move::BeginningOfLineModify:
        if (has) {
            next = s;
            // A selection that already starts at the row's edge has nothing to add; first - 1
            // would then lie in the row above, or below 0 at the very first photo.
            if (first % c)
                next.addRange(quint32(first - first % c), quint32(first - 1));
            scrollTo = first - first % c;
        }
        break;
    case Move::EndOfLineModify:
        if (has) {
            // One past the end of the row, cut to the photo count. With 10 photos in 4 columns,
            // last 5 gives 5 - 1 + 4 = 8 and adds 5 to 7; last 9 gives 12, cut to 10, and adds
            // just 9, which is selected already.
            quint64 d = last - last % c + c;
            if (d >= n)
                d = n;
            extend(last, d - 1, d - 1);
        }
        break;
    case Move::BeginningOfDocumentModify:
        if (has) {
            next = s;
            if (first > 0)
                next.addRange(0, quint32(first - 1));
            scrollTop = true;
        }
        break;
    case Move::EndOfDocumentModify:
        if (has && n > 0)
            extend(last, n - 1, n - 1);
        break;
    }
    if (next.isEmpty())
        return;
    setSelectionIndexes(next);
    if (scrollTop) {
        if (QAbstractScrollArea* area = enclosingScrollArea(this))
            area->verticalScrollBar()->setValue(0);
    } else if (scrollTo) {
        scrollToCell(quint32(*scrollTo));
    }
}

void ThumbGrid::editSelectedTitle()
{
    const IndexSet selection = selectionIndexes();
    if (!m_delegate || selection.isEmpty())
        return;
    const quint32 index = *selection.begin();
    if (index >= m_delegate->photoCountForPhotoView(this))
        return;
    ensureLayout();
    // An open editor is closed first, because beginTitleEditing overwrites m_editor.
    endTitleEditing();
    beginTitleEditing(index, titleRectForGridRect(gridRectForIndex(index)));
}

void ThumbGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F2) {
        editSelectedTitle();
        return;
    }
    if (event->text() == QLatin1String(" ")) {
        doubleClickSelection();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        const IndexSet selection = selectionIndexes();
        // The key is used up even when nothing is selected, so it does not reach the parent
        // widget.
        if (!selection.isEmpty())
            removePhotosAtIndexes(selection);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // Standard keys follow the platform's own shortcuts. The Select entries extend the selection,
    // the Move entries replace it.
    static const std::pair<QKeySequence::StandardKey, Move> kMoves[] = {
        {QKeySequence::MoveToPreviousChar, Move::Left},
        {QKeySequence::MoveToNextChar, Move::Right},
        {QKeySequence::MoveToPreviousLine, Move::Up},
        {QKeySequence::MoveToNextLine, Move::Down},
        {QKeySequence::MoveToStartOfLine, Move::BeginningOfLine},
        {QKeySequence::MoveToEndOfLine, Move::EndOfLine},
        {QKeySequence::MoveToStartOfDocument, Move::BeginningOfDocument},
        {QKeySequence::MoveToEndOfDocument, Move::EndOfDocument},
        {QKeySequence::SelectPreviousChar, Move::LeftModify},
        {QKeySequence::SelectNextChar, Move::RightModify},
        {QKeySequence::SelectPreviousLine, Move::UpModify},
        {QKeySequence::SelectNextLine, Move::DownModify},
        {QKeySequence::SelectStartOfLine, Move::BeginningOfLineModify},
        {QKeySequence::SelectEndOfLine, Move::EndOfLineModify},
        {QKeySequence::SelectStartOfDocument, Move::BeginningOfDocumentModify},
        {QKeySequence::SelectEndOfDocument, Move::EndOfDocumentModify},
    };
    for (const auto& [key, action] : kMoves) {
        if (event->matches(key)) {
            move(action);
            return;
        }
    }
    // Keys not handled here go to the base class, which ignores them so that a parent can react.
    QWidget::keyPressEvent(event);
}

void ThumbGrid::doubleClickSelection()
{
    if (!m_delegate)
        return;
    // Loops over a returned copy, so a delegate that changes the selection in its double-click
    // handler does not disturb the loop.
    for (quint32 index : selectionIndexes())
        m_delegate->doubleClickOnPhotoAtIndex(this, index);
}

// ---- mouse --------------------------------------------------------------------------------------

void ThumbGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    ensureLayout();
    m_mouseDown = true;
    m_clickWasDouble = false;
    m_mouseDownPoint = m_mouseCurrentPoint = event->position();
    const quint32 index = photoIndexForPoint(m_mouseDownPoint);
    const bool inPhoto = photoRectForIndex(index).contains(m_mouseDownPoint);
    const QRectF title = titleRectForGridRect(gridRectForIndex(index));
    const bool inTitle = title.contains(m_mouseDownPoint);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    IndexSet selection = selectionIndexes();
    // Must come before a new title editor may be opened below; the click also ends an edit going
    // on elsewhere in the grid.
    endTitleEditing();
    if (inPhoto) {
        if (modifiers & Qt::ControlModifier) {
            if (selection.contains(index))
                selection.remove(index);
            else
                selection.add(index);
        } else if (modifiers & Qt::ShiftModifier) {
            if (!selection.isEmpty()) {
                // Shift extends from the last selected photo in either direction: with {2, 5}
                // selected, a press on 8 adds 5 to 8 and a press on 1 adds 1 to 5.
                const quint32 lastSelected = *selection.last();
                selection.addRange(std::min(index, lastSelected), std::max(index, lastSelected));
            } else {
                selection.add(index);
            }
        } else if (!isPhotoSelectedAtIndex(index)) {
            // A plain press on an unselected photo selects it alone. A press on a selected photo
            // keeps the whole selection, so that several photos can be dragged together.
            selection = IndexSet{index};
        }
        m_potentialDragDrop = true;
    } else if (inTitle && m_delegate && index < m_delegate->photoCountForPhotoView(this)) {
        beginTitleEditing(index, title);
    } else {
        // A press on empty space clears the selection unless Shift is held, and starts a rubber
        // band instead of a drag.
        if (!(modifiers & Qt::ShiftModifier))
            selection.clear();
        m_potentialDragDrop = false;
    }
    setSelectionIndexes(selection);
}

void ThumbGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends no second press: the double click is that press, and its release sends the messages.
    mousePressEvent(event);
    // Set after the press handler, which resets the flag.
    m_clickWasDouble = event->button() == Qt::LeftButton;
}

void ThumbGrid::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_mouseDown)
        return;
    m_mouseCurrentPoint = event->position();
    // Small movements on both axes still count as a click, so a shaky press starts neither a drag
    // nor a band.
    if (std::abs(m_mouseCurrentPoint.x() - m_mouseDownPoint.x()) < kDragThreshold &&
        std::abs(m_mouseCurrentPoint.y() - m_mouseDownPoint.y()) < kDragThreshold)
        return;
    // A press on a photo becomes a drag just when there is a delegate to supply the data;
    // otherwise the move opens a rubber band.
    if (m_potentialDragDrop && m_delegate) {
        dragPhotos();
        // The drag held the pointer until the drop: the gesture is over.
        m_mouseDown = false;
        m_potentialDragDrop = false;
        update();
        return;
    }
    trackRubberBand(m_mouseCurrentPoint);
}

void ThumbGrid::trackRubberBand(QPointF point)
{
    // With the button held, the pointer can leave the widget; the band stops at its edges.
    point.setX(std::clamp(point.x(), 0.0, qreal(width())));
    point.setY(std::clamp(point.y(), 0.0, qreal(height())));
    m_mouseCurrentPoint = point;
    m_potentialDragDrop = false;
    const QRectF band = rubberBand();
    // Rebuilt from the real selection on each step, so photos the band no longer touches drop out
    // again while earlier selected ones stay.
    m_dragSelected = selectionIndexes();
    if (const auto range = photoIndexRangeForRect(band))
        for (quint32 index = range->first; index <= range->second; ++index)
            if (photoRectForIndex(index).intersects(band))
                m_dragSelected.add(index);
    // The timer keeps the band going while the pointer rests outside the viewport, where no
    // further move events arrive.
    if (!m_autoscrollTimer.isActive())
        m_autoscrollTimer.start();
    update();
}

void ThumbGrid::autoscroll()
{
    QAbstractScrollArea* area = enclosingScrollArea(this);
    if (!m_mouseDown || !area)
        return;
    const QPoint inViewport = area->viewport()->mapFromGlobal(QCursor::pos());
    const int height = area->viewport()->height();
    QScrollBar* bar = area->verticalScrollBar();
    // The further outside the pointer is, the faster it scrolls: 15 pixels below the viewport
    // moves the bar by 15 on each tick.
    if (inViewport.y() < 0)
        bar->setValue(bar->value() + inViewport.y());
    else if (inViewport.y() > height)
        bar->setValue(bar->value() + inViewport.y() - height);
    // The content has moved under the pointer, so the band is extended to the new position even
    // though the mouse stood still.
    trackRubberBand(mapFromGlobal(QCursor::pos()));
}

void ThumbGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (m_clickWasDouble) {
        doubleClickSelection();
    } else if (!m_dragSelected.isEmpty()) {
        const IndexSet chosen = m_dragSelected;
        // Cleared before the call, hence the copy: isPhotoSelectedAtIndex prefers this set, so
        // with a delegate the old selection would look equal to the new one and no cell would be
        // repainted.
        m_dragSelected.clear();
        setSelectionIndexes(chosen);
    }
    m_clickWasDouble = false;
    m_autoscrollTimer.stop();
    m_mouseDown = false;
    update();
}

// ---- dragging photos ----------------------------------------------------------------------------

QImage ThumbGrid::dragImage(const QImage& photo, qsizetype count) const
{
    // At least 1 x 1, because a painter cannot work on an empty image.
    const QSize size = scaledPhotoSizeForSize(QSizeF(photo.size())).toSize().expandedTo(QSize(1, 1));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(0.5);
    painter.drawImage(QRectF(QPointF(), QSizeF(size)), photo);
    painter.setOpacity(1);
    if (count >= 2) {
        QFont font = systemFontOfPixelSize(kBadgeCountPixels);
        painter.setFont(font);
        const QString text = QString::number(count);
        const QSizeF textSize = painter.fontMetrics().size(Qt::TextSingleLine, text);
        // The circle fits the longer side of the number plus 5. With a text of 16 x 17 the
        // diameter is 22, and on a 100 x 75 image the circle starts at (73, 48).
        const qreal d = std::max(textSize.width(), textSize.height()) + 5;
        // Bottom right, 5 in from both edges.
        const QRectF circle(size.width() - 5 - d, size.height() - 5 - d, d, d);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1.0, 0.1, 0.1, 0.7));
        painter.drawEllipse(circle);
        painter.setPen(Qt::white);
        painter.drawText(circle, Qt::AlignCenter, text);
    }
    return image;
}

void ThumbGrid::dragPhotos()
{
    QImage photo = photoAtIndex(photoIndexForPoint(m_mouseDownPoint));
    // With no image for the pressed photo, a red square stands in as the drag picture.
    if (photo.isNull()) {
        const int side = std::max(1, int(m_photoSize));
        photo = QImage(side, side, QImage::Format_RGB32);
        photo.fill(Qt::red);
    }
    const IndexSet selection = selectionIndexes();
    const QImage image = dragImage(photo, selection.count());
    // Asked before the data object is made, so a delegate that offers no types ends the drag here
    // with nothing to free.
    const std::optional<QStringList> types = m_delegate->pasteboardDragTypesForPhotoView(this);
    if (!types)
        return;
    auto* data = new QMimeData;
    for (quint32 index : selection)
        for (const QString& type : *types) {
            const QByteArray bytes = m_delegate->pasteboardDataForPhotoAtIndex(this, index, type);
            // A null array means no data of this type for the photo; an empty but non-null one is
            // still stored.
            if (!bytes.isNull())
                data->setData(type, bytes);
        }
    startDrag(data, QPixmap::fromImage(image), m_delegate->draggingSourceOperationMask(this, false));
}

void ThumbGrid::startDrag(QMimeData* data, const QPixmap& image, Qt::DropActions actions)
{
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(image);
    drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    // Blocks until the drop. An answer of no actions is taken as a copy, so that the drag can
    // still be dropped.
    drag->exec(actions == Qt::IgnoreAction ? Qt::CopyAction : actions);
}

// ---- titles and the context menu ----------------------------------------------------------------

void ThumbGrid::beginTitleEditing(quint32 index, const QRectF& titleRect)
{
    // Callers must have a delegate and must have closed an earlier editor. The editor is a child
    // of the grid, so its geometry is in grid coordinates and it scrolls along with the photos.
    m_editor = new QPlainTextEdit(this);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setWordWrapMode(QTextOption::WrapAnywhere);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette p = m_editor->palette();
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Base, KTDarkHighlightColor());
    m_editor->setPalette(p);
    m_editor->setFont(systemFontOfPixelSize(kTitlePixels));
    m_editor->setGeometry(titleRect.toAlignedRect());
    m_indexOfEditingTitle = index;
    // Filled before the signal below is connected, so that loading the title is not sent back to
    // the delegate as an edit.
    m_editor->setPlainText(m_delegate->photoTitleAtIndex(this, index));
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // The delegate gets the text on each change, so closing the editor has nothing left to
        // save.
        if (m_delegate && m_editor)
            m_delegate->setObjectValueForIndex(this, m_editor->toPlainText(), m_indexOfEditingTitle);
        update();
    });
    m_editor->installEventFilter(this);
    m_editor->show();
    m_editor->setFocus();
}

void ThumbGrid::endTitleEditing()
{
    if (!m_editor)
        return;
    QPlainTextEdit* editor = m_editor;
    // Cleared before the editor is hidden, because hiding takes the focus away and a nested call
    // must find nothing left to end.
    m_editor = nullptr;
    editor->removeEventFilter(this);
    editor->hide();
    // Deleted later, as this can run from within the editor's own event delivery.
    editor->deleteLater();
    update();
    emit titleEditingEnded(m_indexOfEditingTitle);
}

void ThumbGrid::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_delegate)
        return;
    const quint32 index = photoIndexForPoint(event->pos());
    const IndexSet selection = selectionIndexes();
    // A click inside the selection asks for a menu for the whole selection; a click elsewhere asks
    // for the clicked index alone and leaves the selection as it is. Null means no menu.
    const std::unique_ptr<QMenu> menu =
        m_delegate->displayCMMforSelection(this, selection.contains(index) ? selection : IndexSet{index});
    if (menu)
        menu->exec(event->globalPos());
}

bool ThumbGrid::eventFilter(QObject* watched, QEvent* event)
{
    // The title editor ends when it loses the focus or on Escape; the title was passed on already.
    if (watched == m_editor) {
        const int key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event)->key() : 0;
        // Return ends a title too: a title is one line.
        if (event->type() == QEvent::FocusOut || key == Qt::Key_Escape || key == Qt::Key_Return ||
            key == Qt::Key_Enter) {
            endTitleEditing();
            // The closing key is swallowed, so that Return adds no line break; the loss of focus
            // is passed on, because the editor has to handle it too.
            return event->type() == QEvent::KeyPress;
        }
    }
    return QWidget::eventFilter(watched, event);
}
