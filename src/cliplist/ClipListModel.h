#pragma once
// The clip list as a two-level item model for a QTreeView: the shared list's items on top (sorted
// by the chosen column; only the top level sorts), each clip's alerts below it in their own order.
// The model keeps a snapshot taken at each reload, so rows stay put between reloads while device
// threads add alerts; reload() takes a new one. Main thread only.
//
// Columns: the warning badge, Name and Reel (editable: Name renames the file, Reel rewrites the
// movie's reel), source, record format, start, end and duration ("--:--:--:--" until finished).

#include "cliplist/ClipListItem.h"

#include <QAbstractItemModel>

#include <vector>

class ClipListController;

class ClipListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { Warning, Name, Reel, SourceName, RecordFormat, StartTime, EndTime, Duration, ColumnCount };
    static inline const char* const kNoTime = "--:--:--:--";

    explicit ClipListModel(ClipListController& list, QObject* parent = nullptr);

    // The column identifiers of the list ("Warning", "Name", "Reel", "sourceName", ...).
    static QString columnIdentifier(int column);

    void reload();
    // Redraws the cells of the row showing `item` (nothing when it is not shown); rows stay put.
    void itemChanged(const ClipListItem* item);
    // The item a row shows (a clip, still or alert), null for an invalid index.
    ClipListItem::Ptr itemForIndex(const QModelIndex& index) const;
    // The row showing `item` (top level or an alert of a top-level clip), invalid when not shown.
    QModelIndex indexOfItem(const ClipListItem* item, int column = 0) const;
    int reloadCount() const { return m_reloads; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;
    QStringList mimeTypes() const override;
    // Dragged rows carry their items' files.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    struct Row {
        ClipListItem::Ptr item;
        std::vector<std::shared_ptr<AlertItem>> alerts;
    };
    void takeSnapshot();
    // The text a column shows for an item.
    static QString textOf(const ClipListItem& item, int column);

    ClipListController& m_list;
    std::vector<Row> m_rows;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_reloads = 0;
};
