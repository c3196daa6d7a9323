/*
 * Stacks a data source's row widgets vertically, paints behind them and turns mouse drags into
 * reorder, remove or drop calls on the data source. reloadList fetches the rows and restack places
 * them; a row's later size change goes to restack alone. Layout, painting and hit testing all take
 * their geometry from stack, hit testing without the drag gap. A row drag runs from beginRowDrag
 * through dragOver and performDrop to endRowDrag, sharing m_draggingView and m_dragInsertIndex.
 * m_reloading is held while the list resizes its rows or itself, so those changes start no further
 * pass.
 */
#include "controls/ListView.h"

#include "controls/KTAnimationManager.h"

#include "controls/DarkTheme.h"
#include "controls/UniqueId.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

void ListViewDataSource::listViewBeginningDragForRow(ListView*, int, QMimeData*) {}
void ListViewDataSource::listViewRemoveRow(ListView*, int) {}
void ListViewDataSource::listViewDragReorderDidMoveRow(ListView*, int, int) {}
bool ListViewDataSource::listViewPerformDragOperation(ListView*, const QMimeData*, int) { return false; }

namespace {

// Half-open containment, so a point on the boundary between two rows belongs to the lower one.
bool within(const QPointF& p, qreal x, qreal y, qreal w, qreal h)
{
    return p.x() >= x && p.x() < x + w && p.y() >= y && p.y() < y + h;
}

} // namespace

ListView::ListView(QWidget* parent)
    : RowView(parent),
      m_customInternalDragType(QStringLiteral("application/x-com.kestova.listview.internal.%1").arg(nextUniqueId()))
{
    setAcceptDrops(true);
}

ListView::~ListView()
{
    // Disconnected first, so that detaching cannot call back into a list being destroyed. The rows
    // must then leave before QWidget's destructor runs, since it deletes the remaining children.
    for (const QMetaObject::Connection& c : m_rowConnections)
        disconnect(c);
    for (const QPointer<RowView>& view : m_itemViews)
        if (view)
            detach(view);
}

void ListView::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    update();
}

void ListView::detach(RowView* view)
{
    view->hide();
    view->setOriginOwnedByList(false);
    view->setParent(nullptr);
}

void ListView::reloadList()
{
    // Stays set until the end of restack; meanwhile onRowFrameChanged and resizeEvent do not react
    // to the resizing done here.
    m_reloading = true;
    for (const QMetaObject::Connection& c : m_rowConnections)
        disconnect(c);
    m_rowConnections.clear();

    QList<QPointer<RowView>> rows;
    const int count = m_dataSource ? m_dataSource->numberOfRowsInListView(this) : 0;
    for (int row = 0; row < count; ++row) {
        ListViewDataItem* item = m_dataSource->listViewObjectValueForListRow(this, row);
        RowView* view = item ? item->view() : nullptr;
        // A skipped row leaves no empty place, so indexes in m_itemViews count the rows shown.
        if (!view)
            continue;
        rows.append(view);
    }
    // Leaves alone a row that another parent has taken over in the meantime.
    for (const QPointer<RowView>& old : m_itemViews)
        if (old && !rows.contains(old) && old->parentWidget() == this)
            detach(old);
    m_itemViews = rows;

    for (const QPointer<RowView>& view : m_itemViews) {
        if (view->parentWidget() != this)
            view->setParent(this);
        view->setOriginOwnedByList(true);
        if (view->isWidthSizable())
            view->setFrameSize(QSizeF(width(), view->height()));
        m_rowConnections.append(connect(view, &RowView::frameChanged, this, &ListView::onRowFrameChanged));
    }
    restack();
}

void ListView::restack()
{
    if (m_expandToFitContents) {
        // Both callers set m_reloading first, so a resizeEvent caused here starts no reload.
        setFrameSize(QSizeF(width(), contentHeight()));
        updateGeometry();
    }
    layoutRows();
    m_reloading = false;
    update();
}

void ListView::onRowFrameChanged()
{
    if (m_reloading)
        return;
    // A row changed its size (a row animation runs this every frame): restack the rows already
    // here; the data source is asked again only by reloadList.
    m_reloading = true;
    restack();
}

int ListView::contentHeight() const
{
    qreal total = 0;
    for (int i = 0; i < m_itemViews.size(); ++i) {
        const RowView* view = m_itemViews[i];
        // Three rows of 40 give 40 + 2 + 40 + 2 + 40 = 124. A deleted row counts as 0 high but
        // keeps its divider, and a row being dragged is still counted.
        total = std::trunc(total + (view ? view->height() : 0));
        if (i + 1 < m_itemViews.size())
            total += rowDividerHeight();
    }
    return int(total);
}

QSize ListView::sizeHint() const
{
    return m_expandToFitContents ? QSize(width(), contentHeight()) : RowView::sizeHint();
}

QSize ListView::minimumSizeHint() const
{
    return m_expandToFitContents ? QSize(0, contentHeight()) : RowView::minimumSizeHint();
}

QList<ListView::Slot> ListView::stack(bool withGap) const
{
    QList<Slot> stacked;
    const int n = m_itemViews.size();
    stacked.reserve(n + 1);
    int y = 0;
    for (int i = 0; i < n; ++i) {
        // The gap goes before the row at the insert index. With three 40-high rows, row 0 dragged
        // and index 2, row 1 lies at 0, the gap at 42 and row 2 at 84, so the stack still ends at
        // 124.
        if (withGap && i == m_dragInsertIndex && m_draggingView) {
            Slot gap;
            gap.row = -1;
            gap.y = y;
            gap.width = width();
            gap.height = m_draggingView->height();
            gap.dividerBelow = true;
            stacked.append(gap);
            y += gap.height + rowDividerHeight();
        }
        const RowView* view = m_itemViews[i];
        if (!view || view == m_draggingView)
            continue;
        Slot slot;
        slot.row = i;
        slot.y = y;
        slot.width = view->width();
        slot.height = view->height();
        y += slot.height;
        if (i + 1 < n) {
            slot.dividerBelow = true;
            // Foreign drags open no gap; they get a bar over the divider below the row, hence none
            // below the last row.
            slot.insertBarBelow = withGap && i == m_dragInsertIndex && !m_draggingView;
            y += rowDividerHeight();
        }
        stacked.append(slot);
    }
    return stacked;
}

void ListView::layoutRows()
{
    for (const Slot& slot : stack(true)) {
        if (slot.row < 0)
            continue;
        RowView* view = m_itemViews[slot.row];
        view->move(0, slot.y);
        // Restacks run every frame of a row animation: show only the rows not shown yet.
        if (view->isHidden() && view != m_draggingView)
            view->show();
    }
    // The dragged row is only hidden and keeps its place in m_itemViews. One that a reload has
    // dropped is no longer the list's to touch.
    if (m_draggingView && m_itemViews.contains(m_draggingView))
        m_draggingView->hide();
}

void ListView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_backgroundColor.isValid())
        painter.fillRect(rect(), m_backgroundColor);
    for (const Slot& slot : stack(true)) {
        if (m_backgroundColor.isValid())
            painter.fillRect(QRect(0, slot.y, slot.row < 0 ? width() : slot.width, slot.height), m_backgroundColor);
        if (slot.insertBarBelow) {
            const QRectF divider(0, slot.y + slot.height, width(), rowDividerHeight());
            // For a row at 42 with height 40 the divider covers 82 to 84 and the bar 81 to 85,
            // with a corner radius of 2.
            const QRectF bar(divider.x() + 5, divider.y() - 1, divider.width() - 10, divider.height() + 2);
            const qreal radius = std::floor((divider.height() + 2) * 0.5);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette().color(QPalette::Highlight));
            painter.drawRoundedRect(bar, radius, radius);
        }
    }
}

void ListView::resizeEvent(QResizeEvent* event)
{
    RowView::resizeEvent(event);
    bool sized = false;
    for (const QPointer<RowView>& view : m_itemViews)
        if (view && view->isWidthSizable() && view->width() != width())
            sized = true;
    if (sized && !m_reloading)
        reloadList();
}

int ListView::findRowIndexAtPoint(const QPointF& point) const
{
    // Slot heights exclude the dividers, so a point between two rows finds no row.
    for (const Slot& slot : stack(false))
        if (within(point, 0, slot.y, slot.width, slot.height))
            return slot.row;
    return kNotFound;
}

int ListView::findInsertIndexAtPoint(const QPointF& point, bool internalDrag) const
{
    // Measured without the gap, so the answer does not shift with a gap that an earlier dragOver
    // opened.
    for (const Slot& slot : stack(false)) {
        if (!within(point, 0, slot.y, slot.width, slot.height + rowDividerHeight()))
            continue;
        if (internalDrag)
            return slot.row;
        // The divider counts with the row above it. For row 2 at 84 with height 40, y from 84 up
        // to 106 answers 1, and from 106 up to 126 answers 2. In the upper part of row 0 the
        // answer is -1, which performDrop turns into 0.
        return within(point, 0, slot.y, slot.width, rowDividerHeight() + slot.height * 0.5) ? slot.row - 1
                                                                                            : slot.row;
    }
    return kNotFound;
}

bool ListView::isInternal(const QMimeData* data) const
{
    return data && data->hasFormat(m_customInternalDragType);
}

bool ListView::accepts(const QMimeData* data) const
{
    if (isInternal(data))
        return true;
    for (const QString& type : m_registeredTypes)
        if (data && data->hasFormat(type))
            return true;
    return false;
}

QMimeData* ListView::beginRowDrag(int row)
{
    if (row < 0 || row >= m_itemViews.size() || !m_itemViews[row])
        return nullptr;
    // Marks the row as dragged until performDrop or endRowDrag clears it. performDrop identifies
    // the row by this pointer, not by the number stored in the data.
    m_draggingView = m_itemViews[row];
    auto* data = new QMimeData;
    // The row's index: the list only ever reads its own drags back, so the live row needs no copy.
    data->setData(m_customInternalDragType, QByteArray::number(row));
    if (m_dataSource)
        m_dataSource->listViewBeginningDragForRow(this, row, data);
    return data;
}

void ListView::endRowDrag(Qt::DropAction result)
{
    // performDrop clears m_draggingView for the list's own rows, so a drop inside the list is not
    // taken for a removal here. A drag that went elsewhere had its insert index reset by dragLeft.
    if (m_dragInsertIndex == kNotFound && result == Qt::MoveAction && m_draggingView && m_dataSource) {
        // Looked up now, because a reload during the drag may have moved or dropped the row.
        const int index = m_itemViews.indexOf(m_draggingView);
        if (index >= 0)
            m_dataSource->listViewRemoveRow(this, index);
    }
    m_draggingView = nullptr;
    m_dragInsertIndex = kNotFound;
    layoutRows();
    update();
}

void ListView::dragOver(const QPointF& point, const QMimeData* data)
{
    m_dragInsertIndex = findInsertIndexAtPoint(point, isInternal(data));
    layoutRows();
    update();
}

void ListView::dragLeft()
{
    m_dragInsertIndex = kNotFound;
    layoutRows();
    update();
}

bool ListView::performDrop(const QPointF& point, const QMimeData* data)
{
    const bool internal = isInternal(data);
    int target;
    if (internal) {
        target = findRowIndexAtPoint(point);
    } else {
        // Not-found is tested before adding one: it is the largest int.
        target = findInsertIndexAtPoint(point, false);
        if (target != kNotFound)
            target += 1;
    }
    if (target == kNotFound)
        target = int(m_itemViews.size());

    bool accepted = false;
    if (internal) {
        const int from = m_itemViews.indexOf(m_draggingView);
        if (from >= 0) {
            // Taking the row out shifts the later rows up by one: row 0 dropped on row 2 moves to
            // 1, and dropped below three rows (target 3) it moves to 2. Row 2 dropped on row 0
            // needs no correction.
            if (from < target)
                target -= 1;
            if (m_dataSource)
                m_dataSource->listViewDragReorderDidMoveRow(this, from, target);
            accepted = true;
        }
        // Cleared only after the data source's call, so a reload made there keeps the row hidden;
        // layoutRows below then shows it again.
        m_draggingView = nullptr;
    } else if (m_dataSource) {
        accepted = m_dataSource->listViewPerformDragOperation(this, data, target);
    }
    m_dragInsertIndex = kNotFound;
    layoutRows();
    update();
    return accepted;
}

void ListView::mousePressEvent(QMouseEvent* event)
{
    // The list takes the click so that it receives the drag that may follow.
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPosition = event->position().toPoint();
    event->accept();
}

void ListView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_allowDragReordering || !m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    m_pressed = false;
    // The press position picks the row, since the pointer may have crossed into a neighbour by the
    // time the start distance is reached.
    const int row = findRowIndexAtPoint(m_pressPosition);
    if (row == kNotFound)
        return;
    RowView* view = m_itemViews[row];
    QPixmap image(view->size());
    image.fill(m_backgroundColor.isValid() ? m_backgroundColor : Qt::transparent);
    {
        QPainter painter(&image);
        painter.drawPixmap(0, 0, view->grab());
    }
    QMimeData* data = beginRowDrag(row);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(image);
    // Keeps the image under the pointer at the spot where the row was gripped.
    drag->setHotSpot(m_pressPosition - view->pos());
    // exec returns when the drag is over; the drag events, and performDrop for a drop in this
    // list, run inside it.
    endRowDrag(drag->exec(Qt::MoveAction));
}

void ListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!accepts(event->mimeData())) {
        event->ignore();
        return;
    }
    dragOver(event->position(), event->mimeData());
    event->setDropAction(Qt::MoveAction);
    // Qt delivers the later move and drop events only to a widget that accepted the enter event.
    event->accept();
}

void ListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!accepts(event->mimeData())) {
        event->ignore();
        return;
    }
    dragOver(event->position(), event->mimeData());
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ListView::dragLeaveEvent(QDragLeaveEvent*)
{
    dragLeft();
}

void ListView::dropEvent(QDropEvent* event)
{
    if (!accepts(event->mimeData())) {
        event->ignore();
        return;
    }
    if (performDrop(event->position(), event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

KTAnimationManager* animateRowWithInnerList(RowView* row, const QRectF& rowTarget, RowView* list,
                                            const QRectF& listTarget, QObject* delegate)
{
    constexpr double kSeconds = 0.25;
    // One manager drives both frames, so the row and its inner list start together and share
    // duration and curve.
    auto* animation = new KTAnimationManager(kSeconds, KTAnimationManager::EaseInOut);
    animation->addObjectToAnimate(row, {{QStringLiteral("frame"), rowTarget}});
    animation->addObjectToAnimate(list, {{QStringLiteral("frame"), listTarget}});
    animation->setDelegate(delegate, QVariant());
    animation->startAnimation();
    return animation;
}
