#pragma once
// The clip list view: one recorder bar per recorder of every source on top, and below it the
// shared clip list either as an outline list with columns (QTreeView on ClipListModel) or as a
// thumbnail grid. From it the user renames clips and reels, opens, reveals, removes and trashes
// items, and exports them through the export panel.
//
// Threads: "ClipListChanged", "ClipDataChanged", "AlertDataChanged", "SourceListChanged" and the
// list's clipsChanged may come from any thread (alerts grow on device threads). Each handler only
// marks the work and, when none is pending yet, queues one call to the main thread, so a storm of
// notices becomes one reload and nothing on a device thread waits for the main thread.
//
// Selections map rows to items through the view and its model, so sorting and expanded alert
// rows never pick the wrong clips; the grid's indexes are positions in the shared list.

#include "cliplist/ClipListItem.h"
#include "controls/ListView.h"
#include "controls/ThumbGrid.h"
#include "platform/NotificationCenter.h"

#include <QVariantMap>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ClipListController;
class ClipListModel;
class QScrollArea;
class QStackedWidget;
class QTreeView;
class VideoSourceRecorder;

// The recorder bar of a recorder, linked to the list's columns. The recording subsystem provides
// it; until a maker is installed the view shows no bars.
using RecorderBarMaker =
    std::function<std::unique_ptr<ListViewDataItem>(const std::shared_ptr<VideoSourceRecorder>&, QTreeView* table)>;

class ClipListViewController : public QWidget, public ThumbGridDelegate, public ListViewDataSource {
    Q_OBJECT
    Q_PROPERTY(bool hasClips READ hasClips NOTIFY hasClipsChanged)
    Q_PROPERTY(bool showClipsAsList READ showClipsAsList WRITE setShowClipsAsList)

public:
    // Menu and context-menu actions, for validateAction.
    enum class Action {
        OpenAsSource, OpenInPlayer, RevealInFileManager, MoveToTrash, RemoveFromList,
        ExportSelected, ExportAll, ThumbnailSmall, ThumbnailMedium, ThumbnailLarge
    };

    static void setRecorderBarMaker(RecorderBarMaker maker);

    // The view of `list` (the shared one unless a test gives its own).
    explicit ClipListViewController(ClipListController* list = nullptr, QWidget* parent = nullptr);
    ~ClipListViewController() override;

    QVariantMap getStateAsDict() const;
    void setStateFromDict(const QVariantMap& state);

    bool hasClips() const { return m_hasClips; }
    bool showClipsAsList() const { return m_showClipsAsList; }
    void setShowClipsAsList(bool asList);
    void clipListIconToggle() { setShowClipsAsList(!m_showClipsAsList); }

    QTreeView* clipList() const { return m_tree; }
    ThumbGrid* clipPhotoView() const { return m_grid; }
    // The scroll view holding the grid (what the holder shows in grid mode).
    QScrollArea* clipThumbView() const { return m_gridScroll; }
    ListView* recorderList() const { return m_recorderList; }
    ClipListModel* model() const { return m_model; }

    // The items of the selected rows, in row order from the top (clips, stills and alerts).
    std::vector<ClipListItem::Ptr> selectedItems() const;
    // The row context menu for a click on `row` (an index of the view, invalid outside any row):
    // with nothing selected the clicked row becomes the selection; a selection stays as it is.
    std::unique_ptr<QMenu> menuForRow(const QModelIndex& row);
    bool validateAction(Action action) const;
    // The header menu's choice: hides a column, or shows it again as the last one.
    void setColumnShown(int column, bool shown);

    // Actions over the selected rows.
    void openAsSource();
    void openInPlayer();
    void revealInFileManager();
    void removeFromList();
    // Finished clips and stills go to the trash (and leave the list); one still being recorded
    // only beeps. Alert rows are ignored.
    void moveToTrash();
    void exportSelected();
    void exportAll();
    // Animates the grid's photo size (75, 100, 150).
    void animateThumbSizeTo(int size);

    // Rebuilds the recorder bars from the sources' recorders.
    void redrawLoggingBars();
    int recorderBarCount() const { return int(m_recorderListArray.size()); }

    // ThumbGridDelegate (indexes are positions in the shared list).
    quint32 photoCountForPhotoView(ThumbGrid*) override;
    QImage photoAtIndex(ThumbGrid*, quint32 index) override;
    QImage badgeForPhotoAtIndex(ThumbGrid*, quint32 index) override;
    QString photoTitleAtIndex(ThumbGrid*, quint32 index) override;
    void setObjectValueForIndex(ThumbGrid*, const QString& title, quint32 index) override;
    IndexSet selectionIndexesForPhotoView(ThumbGrid*) override;
    void didSetSelectionIndexes(ThumbGrid*, const IndexSet& indexes) override;
    void doubleClickOnPhotoAtIndex(ThumbGrid*, quint32) override;
    std::unique_ptr<QMenu> displayCMMforSelection(ThumbGrid*, const IndexSet& indexes) override;

    // ListViewDataSource (the recorder bars).
    int numberOfRowsInListView(ListView*) override;
    ListViewDataItem* listViewObjectValueForListRow(ListView*, int row) override;
    void listViewRemoveRow(ListView*, int row) override;

signals:
    void hasClipsChanged(bool hasClips);
    // After each reload on the main thread (tests count them).
    void reloaded();

private:
    void reloadClipList();
    void scheduleReload();
    // A changed item's cells redraw (any thread); the rows stay, so an open editor stays open.
    void scheduleRedraw(const void* item);
    void redrawChangedItems();
    bool isEditing() const;
    void scheduleBarRebuild();
    void setHasClips(bool hasClips);
    void addActionItems(QMenu& menu);
    // Clips and stills among the selected rows.
    std::vector<ClipListItem::Ptr> selectedClipsAndStills() const;
    void showHeaderMenu(const QPoint& position);

    ClipListController& m_list;
    ClipListModel* m_model = nullptr;
    ListView* m_recorderList = nullptr;
    QStackedWidget* m_holder = nullptr;
    QTreeView* m_tree = nullptr;
    ThumbGrid* m_grid = nullptr;
    QScrollArea* m_gridScroll = nullptr;
    bool m_hasClips = false;
    bool m_showClipsAsList = true;
    std::atomic<bool> m_reloadPending{false};
    std::atomic<bool> m_barsPending{false};
    // A reload that came while an editor was open runs when it closes.
    bool m_reloadAfterEdit = false;
    std::mutex m_redrawLock;
    std::vector<const void*> m_redrawItems;
    // The grid's title edit, applied once when its editor closes (the file is renamed once).
    std::optional<std::pair<quint32, QString>> m_pendingTitle;
    std::vector<std::shared_ptr<VideoSourceRecorder>> m_recorderListArray;
    std::map<const VideoSourceRecorder*, std::unique_ptr<ListViewDataItem>> m_sourceRecorderLookup;
    std::vector<orvane::ObserverRegistration> m_observers;
};
