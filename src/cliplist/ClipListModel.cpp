/*
 * Presents the clip list to a view as rows of items with their alerts as child rows.
 * takeSnapshot() copies and sorts the list into m_rows, and index(), parent(), rowCount() and
 * itemForIndex() work from that copy alone, with the internal id of an index telling which level
 * it belongs to. Cell texts are read from the items themselves at the time of the call, so
 * itemChanged() can refresh a row without a new snapshot, while new rows or a new order need
 * reload(). Edits go to the item in setData() and lead to a deferred reload.
 */
#include "cliplist/ClipListModel.h"

#include "cliplist/ClipListController.h"

#include <QColor>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// Internal ids: 0 for a top-level row, parent row + 1 for an alert row.
constexpr quintptr kTopLevel = 0;

QString timeText(const ClipListItem::TimeCode& time)
{
    return time ? time->timecodeString() : QString();
}

QPixmap cautionBadge()
{
    // Drawn once, on first use; a QPixmap needs the GUI application to exist by then.
    static const QPixmap badge = [] {
        QPixmap pixmap(14, 14);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(255, 190, 40));
        painter.setPen(Qt::NoPen);
        const QPointF triangle[] = {{7, 1}, {13, 13}, {1, 13}};
        painter.drawPolygon(triangle, 3);
        painter.setPen(QPen(Qt::black, 1.6));
        painter.drawLine(QPointF(7, 5), QPointF(7, 9));
        painter.drawPoint(QPointF(7, 11));
        return pixmap;
    }();
    return badge;
}

} // namespace

ClipListModel::ClipListModel(ClipListController& list, QObject* parent) : QAbstractItemModel(parent), m_list(list)
{
    // Taken without the reset signals, as no view can be attached yet; it does not count as a
    // reload.
    takeSnapshot();
}

QString ClipListModel::columnIdentifier(int column)
{
    // In the order of the Column enum; a column added there needs an entry here and in
    // headerData().
    static const char* const identifiers[] = {"Warning", "Name", "Reel", "sourceName",
                                              "recordFormat", "startTime", "endTime", "duration"};
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(identifiers[column]) : QString();
}

void ClipListModel::takeSnapshot()
{
    auto clips = m_list.clips();
    if (m_sortColumn >= 0) {
        // Times sort by frame count (missing ones first), texts by the locale.
        auto text = [this](const ClipListItem::Ptr& item) {
            auto frames = [](const ClipListItem::TimeCode& time) {
                // The keys are compared as text, so they are padded to equal length. Adding 2^32
                // keeps a real frame 0 ("004294967296") apart from a missing time
                // ("000000000000"), which sorts before it.
                return QString::asprintf("%012lld", time ? (long long)time->frameCount() + (1ll << 32) : 0ll);
            };
            switch (m_sortColumn) {
            case Warning:
                return QString::number(item->alertCount() > 0);
            case StartTime:
                return frames(item->startTime());
            case EndTime:
                return frames(item->endTime());
            case Duration:
                return frames(item->duration());
            default:
                return textOf(*item, m_sortColumn);
            }
        };
        // Items with equal keys keep their list order in both directions, as the comparison is
        // strict either way.
        std::stable_sort(clips.begin(), clips.end(), [&](const auto& a, const auto& b) {
            const int order = QString::localeAwareCompare(text(a), text(b));
            return m_sortOrder == Qt::AscendingOrder ? order < 0 : order > 0;
        });
    }
    m_rows.clear();
    m_rows.reserve(clips.size());
    for (auto& item : clips) {
        Row row;
        // Read before the move below, which leaves `item` null.
        row.alerts = item->alerts();
        row.item = std::move(item);
        m_rows.push_back(std::move(row));
    }
}

void ClipListModel::reload()
{
    beginResetModel();
    // m_rows may change only between the begin and end calls: the reset makes views drop the
    // indexes that refer to the old rows.
    takeSnapshot();
    endResetModel();
    ++m_reloads;
}

void ClipListModel::itemChanged(const ClipListItem* item)
{
    // One signal spans the whole row. Alerts added since the last snapshot, and a changed sort
    // position, show only after reload().
    const QModelIndex first = indexOfItem(item, 0);
    if (first.isValid())
        emit dataChanged(first, first.siblingAtColumn(ColumnCount - 1));
}

ClipListItem::Ptr ClipListModel::itemForIndex(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    if (index.internalId() == kTopLevel)
        return size_t(index.row()) < m_rows.size() ? m_rows[size_t(index.row())].item : nullptr;
    // Undoes the parent row + 1 of the internal id: id 3 is an alert of the clip in row 2. Rows
    // out of range give null.
    const size_t parentRow = size_t(index.internalId() - 1);
    if (parentRow >= m_rows.size() || size_t(index.row()) >= m_rows[parentRow].alerts.size())
        return nullptr;
    return m_rows[parentRow].alerts[size_t(index.row())];
}

QModelIndex ClipListModel::indexOfItem(const ClipListItem* item, int column) const
{
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].item.get() == item)
            return createIndex(int(row), column, kTopLevel);
        const auto& alerts = m_rows[row].alerts;
        for (size_t child = 0; child < alerts.size(); ++child)
            if (alerts[child].get() == item)
                return createIndex(int(child), column, quintptr(row + 1));
    }
    return {};
}

QModelIndex ClipListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (!parent.isValid())
        return size_t(row) < m_rows.size() ? createIndex(row, column, kTopLevel) : QModelIndex();
    // An alert row has no children, so the tree ends at the second level.
    if (parent.internalId() != kTopLevel || size_t(parent.row()) >= m_rows.size())
        return {};
    if (size_t(row) >= m_rows[size_t(parent.row())].alerts.size())
        return {};
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex ClipListModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kTopLevel)
        return {};
    // Parents are reported in column 0, the only column for which rowCount() admits children.
    return createIndex(int(child.internalId() - 1), 0, kTopLevel);
}

int ClipListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_rows.size());
    if (parent.internalId() != kTopLevel || parent.column() != 0 || size_t(parent.row()) >= m_rows.size())
        return 0;
    return int(m_rows[size_t(parent.row())].alerts.size());
}

int ClipListModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant ClipListModel::data(const QModelIndex& index, int role) const
{
    const auto item = itemForIndex(index);
    if (!item)
        return {};
    if (role == Qt::DecorationRole && index.column() == Warning)
        return item->alertCount() > 0 ? QVariant(cautionBadge()) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return textOf(*item, index.column());
}

QString ClipListModel::textOf(const ClipListItem& item, int column)
{
    // Until recording has finished, end and duration show the placeholder whatever the item holds.
    // Sorting by these columns uses the stored times and not this text.
    const bool finished = item.finishedRecording();
    switch (column) {
    case Name:
        return item.name();
    case Reel:
        return item.reelName();
    case SourceName:
        return item.sourceName();
    case RecordFormat:
        return item.recordFormat();
    case StartTime:
        return timeText(item.startTime());
    case EndTime:
        return finished ? timeText(item.endTime()) : QString::fromLatin1(kNoTime);
    case Duration:
        return finished ? timeText(item.duration()) : QString::fromLatin1(kNoTime);
    default:
        return QString();
    }
}

// Accepts the same two columns that flags() marks editable. True means the value was passed to the
// item, not that the item took it; the reload then shows what the item holds. Destroying the model
// first cancels that reload, as the timer is bound to it.
bool ClipListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const auto item = itemForIndex(index);
    if (!item || role != Qt::EditRole)
        return false;
    if (index.column() == Name)
        item->setName(value.toString());
    else if (index.column() == Reel)
        item->setReelName(value.toString());
    else
        return false;
    // The whole list reloads after an edit, once the editor has let go of the index.
    QTimer::singleShot(0, this, [this] { reload(); });
    return true;
}

Qt::ItemFlags ClipListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == Name || index.column() == Reel)
        flags |= Qt::ItemIsEditable;
    // Asked of column 0, since rowCount() is 0 for the other columns and would mark their cells
    // childless even when the clip has alerts.
    if (rowCount(index.siblingAtColumn(0)) == 0)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QVariant ClipListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DecorationRole && section == Warning)
        return cautionBadge();
    if (role != Qt::DisplayRole)
        return {};
    static const char* const titles[] = {"", "Name", "Reel", "Source", "Format", "Start", "End", "Duration"};
    return section >= 0 && section < ColumnCount ? tr(titles[section]) : QVariant();
}

void ClipListModel::sort(int column, Qt::SortOrder order)
{
    // Remembered, so later reloads sort the same way; a negative column brings back the list's own
    // order.
    m_sortColumn = column;
    m_sortOrder = order;
    reload();
}

QStringList ClipListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* ClipListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    // A selected row arrives as one index per column, so its file would otherwise be listed up to
    // eight times. The raw pointers stay valid because m_rows holds the items.
    QList<const ClipListItem*> seen;
    for (const QModelIndex& index : indexes) {
        const auto item = itemForIndex(index);
        if (!item || seen.contains(item.get()) || item->filePath().isEmpty())
            continue;
        seen.append(item.get());
        urls.append(QUrl::fromLocalFile(item->filePath()));
    }
    // The caller takes ownership. The object is returned even when no item had a file.
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}
