/*
 * Keeps one clip list on screen as a tree and as a thumbnail grid, under a stack of recorder bars.
 * The tree's selection model is the one store of the selection: the grid reads and writes it
 * through its delegate calls, so menus and actions work alike in both modes. Change notices go
 * through the schedule functions, which queue a pass on the view's thread to refresh the model,
 * the grid or the bars. A full reload waits while a name is being edited and puts expansion and
 * selection back afterwards.
 */
#include "cliplist/ClipListViewController.h"

#include "cliplist/ClipListController.h"
#include "cliplist/ClipListExportPanel.h"
#include "cliplist/ClipListModel.h"
#include "controls/DarkTheme.h"
#include "controls/KTAnimationManager.h"
#include "controls/KTDarkTableView.h"
#include "foundation/KTLogging.h"
#include "platform/AlertPresenter.h"
#include "platform/FileManagerItems.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <QHeaderView>
#include <QMenu>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace {

std::mutex& barMakerLock()
{
    // Built on first use, as is the maker below, so a maker can be installed before any view
    // exists, even during static initialization.
    static std::mutex lock;
    return lock;
}

RecorderBarMaker& barMaker()
{
    static RecorderBarMaker maker;
    return maker;
}

// "--" stands for the separator.
const char* const kRowMenuTitles[] = {"Open as Source", "Open in Player", "Reveal in File Manager", "--", "Remove",
                                      "Move To Trash"};

// The list's outline view; it tells whether a cell editor is open.
// The dark outline (its look, and the dark editor when a name is edited) that says when it edits.
class LoggingTable : public KTDarkOutlineView {
public:
    // state() is protected in QAbstractItemView, so it takes a subclass to publish it; the
    // controller's isEditing() casts the tree back to this type.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
};

} // namespace

// Rebuilds no bars by itself. A view that already exists asks the new maker at its next
// redrawLoggingBars(), and keeps the bars it has.
void ClipListViewController::setRecorderBarMaker(RecorderBarMaker maker)
{
    std::lock_guard lock(barMakerLock());
    barMaker() = std::move(maker);
}

// A null list means the shared one. The view keeps a reference, not ownership, and its destructor
// still uses it, so the list must outlive the view.
ClipListViewController::ClipListViewController(ClipListController* list, QWidget* parent)
    : QWidget(parent), m_list(list ? *list : ClipListController::sharedClipList())
{
    m_model = new ClipListModel(m_list, this);

    m_recorderList = new ListView(this);
    m_recorderList->setDataSource(this);
    m_recorderList->setExpandToFitContents(true);
    m_recorderList->setBackgroundColor(Qt::black);

    m_tree = new LoggingTable;
    m_tree->setObjectName(QStringLiteral("LoggingTable"));
    m_tree->setModel(m_model);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Turning sorting on sorts at once by the header's current section, so the call with -1 has to
    // come after it to get list order back.
    m_tree->setSortingEnabled(true);
    m_tree->sortByColumn(-1, Qt::AscendingOrder); // list order until the user picks a column
    m_tree->setDragEnabled(true);
    m_tree->setDragDropMode(QAbstractItemView::DragOnly);
    m_tree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        // An item view reports this position in viewport coordinates, hence the mapping through
        // viewport(). A click outside the rows gives an empty menu, and nothing pops up.
        if (auto menu = menuForRow(m_tree->indexAt(position)); menu && !menu->isEmpty())
            menu->exec(m_tree->viewport()->mapToGlobal(position));
    });
    m_tree->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree->header(), &QWidget::customContextMenuRequested, this, &ClipListViewController::showHeaderMenu);
    // Header sections exist once a model is set, so this width has to be given after setModel.
    m_tree->header()->resizeSection(ClipListModel::Warning, 24);

    m_grid = new ThumbGrid;
    m_grid->setObjectName(QStringLiteral("clipPhotoView"));
    m_grid->setDelegate(this);
    m_grid->setPhotoSize(100);
    m_grid->setBackgroundColor(QColor::fromRgbF(0.05f, 0.05f, 0.05f, 1.0f));
    m_grid->setUseShadowSelection(true);
    m_grid->setUseBorderSelection(false);
    m_grid->setShadowBoxColor(KTDarkHighlightColor());

    m_holder = new QStackedWidget(this);
    m_holder->setObjectName(QStringLiteral("clipviewsuper"));
    // The grid sets its own height from its rows; a scroll area shows it over the whole holder.
    m_gridScroll = new QScrollArea;
    m_gridScroll->setObjectName(QStringLiteral("clipThumbView"));
    m_gridScroll->setWidgetResizable(true);
    m_gridScroll->setFrameShape(QFrame::NoFrame);
    QPalette dark = m_gridScroll->palette();
    dark.setColor(QPalette::Window, m_grid->backgroundColor());
    m_gridScroll->setPalette(dark);
    m_gridScroll->setAutoFillBackground(true);
    // setWidget and addWidget take ownership, which is why the grid, the scroll area and the tree
    // are made without a parent.
    m_gridScroll->setWidget(m_grid);
    // The first page added becomes the current one, so the tree starts on top, in line with
    // m_showClipsAsList being true.
    m_holder->addWidget(m_tree);
    m_holder->addWidget(m_gridScroll);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_recorderList);
    layout->addWidget(m_holder, 1);

    auto& center = orvane::NotificationCenter::defaultCenter();
    auto reload = [this](const orvane::Notification&) { scheduleReload(); };
    m_observers.emplace_back(center, center.addObserver(QString::fromLatin1(ClipListController::kClipListChanged),
                                                        nullptr, reload));
    for (const char* name : {ClipListItem::kClipDataChanged, ClipListItem::kAlertDataChanged})
        m_observers.emplace_back(center, center.addObserver(QString::fromLatin1(name), nullptr,
                                                            [this](const orvane::Notification& note) {
                                                                scheduleRedraw(note.object);
                                                            }));
    m_observers.emplace_back(center, center.addObserver(QString::fromLatin1(ClipListController::kResetClipList), nullptr,
                                                        [this](const orvane::Notification&) {
                                                            // Without a connection type this runs at once when
                                                            // the notice comes on the view's thread, and is
                                                            // queued from any other. The list is emptied before
                                                            // the rows are read again.
                                                            QMetaObject::invokeMethod(this, [this] {
                                                                m_list.resetClipList();
                                                                reloadClipList();
                                                            });
                                                        }));
    m_observers.emplace_back(center, center.addObserver(QString::fromLatin1(VideoSource::kSourceListChanged), nullptr,
                                                        [this](const orvane::Notification&) { scheduleBarRebuild(); }));
    // Direct, so the pending flag is tested on the emitting thread. An automatic connection would
    // post one event per signal from another thread, and a burst would fill the event queue before
    // the flag could merge it.
    connect(&m_list, &ClipListController::clipsChanged, this, [this] { scheduleReload(); }, Qt::DirectConnection);

    // The reload is queued, not run here, because the tree may still report its editing state
    // while this signal is handled, and reloadClipList would then put the reload off again.
    connect(m_tree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        if (m_reloadAfterEdit)
            scheduleReload();
    });
    connect(m_grid, &ThumbGrid::titleEditingEnded, this, [this] {
        // The title is taken out before use, so one edit is applied at most once. With no
        // keystroke there is nothing pending, and a title left blank after trimming is dropped, so
        // the old name stays. The reload that follows is asked for in each case.
        if (const auto pending = std::exchange(m_pendingTitle, std::nullopt); pending && !pending->second.isEmpty())
            if (const auto item = m_list.objectInClipsAtIndex(int(pending->first)))
                item->setName(pending->second);
        scheduleReload();
    });

    // The first read comes after the observers are in place, so a change landing in between still
    // queues a pass instead of being missed.
    redrawLoggingBars();
    setHasClips(m_list.countOfClips() > 0);
}

ClipListViewController::~ClipListViewController()
{
    // Removing the observers waits for handlers in flight; queued calls die with this object.
    m_observers.clear();
    // The handler of this connection can run on another thread, so it is cut while the members it
    // uses still exist.
    disconnect(&m_list, nullptr, this, nullptr);
    // The grid and the recorder list are child widgets that the QWidget destructor deletes after
    // this class's members and overrides are gone, so both must drop their pointer to it first.
    m_grid->setDelegate(nullptr);
    m_recorderList->setDataSource(nullptr);
}

// --- state

QVariantMap ClipListViewController::getStateAsDict() const
{
    return {{QStringLiteral("showClipsAsList"), m_showClipsAsList}};
}

void ClipListViewController::setStateFromDict(const QVariantMap& state)
{
    // A missing key would read as false and switch to the grid, so without it the current mode
    // stays.
    if (state.contains(QStringLiteral("showClipsAsList")))
        setShowClipsAsList(state.value(QStringLiteral("showClipsAsList")).toBool());
}

void ClipListViewController::setShowClipsAsList(bool asList)
{
    m_showClipsAsList = asList;
    m_holder->setCurrentWidget(asList ? static_cast<QWidget*>(m_tree) : static_cast<QWidget*>(m_gridScroll));
}

// Emits on a real flip alone: a reload that goes from 3 clips to 5 is silent, one that goes from 1
// to 0 is not.
void ClipListViewController::setHasClips(bool hasClips)
{
    if (m_hasClips == hasClips)
        return;
    m_hasClips = hasClips;
    emit hasClipsChanged(hasClips);
}

// --- reloading, from any thread

void ClipListViewController::scheduleReload()
{
    // exchange returns the old value. Of three notices in a row the first gets false and queues
    // the call, the other two get true and leave; reloadClipList clears the flag again.
    if (m_reloadPending.exchange(true))
        return; // one reload is already on its way
    QMetaObject::invokeMethod(this, [this] { reloadClipList(); }, Qt::QueuedConnection);
}

void ClipListViewController::scheduleBarRebuild()
{
    if (m_barsPending.exchange(true))
        return;
    QMetaObject::invokeMethod(this, [this] { redrawLoggingBars(); }, Qt::QueuedConnection);
}

// A non-empty m_redrawItems doubles as the pending flag. For notices A, B, A before the pass runs,
// the first A queues it, B is added, the second A changes nothing, and the pass gets A and B.
void ClipListViewController::scheduleRedraw(const void* item)
{
    {
        std::lock_guard lock(m_redrawLock);
        const bool queued = !m_redrawItems.empty();
        if (std::find(m_redrawItems.begin(), m_redrawItems.end(), item) == m_redrawItems.end())
            m_redrawItems.push_back(item);
        if (queued)
            return; // one redraw is already on its way
    }
    QMetaObject::invokeMethod(this, [this] { redrawChangedItems(); }, Qt::QueuedConnection);
}

void ClipListViewController::redrawChangedItems()
{
    std::vector<const void*> items;
    {
        std::lock_guard lock(m_redrawLock);
        // The swap empties the shared vector under the lock, so the next notice queues a new pass,
        // and the model is updated without the lock, so a notifying thread never waits for drawing
        // work.
        items.swap(m_redrawItems);
    }
    // The pointers are only compared with the rows' items, never followed.
    for (const void* item : items)
        m_model->itemChanged(static_cast<const ClipListItem*>(item));
    m_grid->update();
}

bool ClipListViewController::isEditing() const
{
    // The cast holds because the constructor always creates m_tree as a LoggingTable and nothing
    // replaces it.
    return static_cast<const LoggingTable*>(m_tree)->isEditing() || m_grid->isEditingTitle();
}

void ClipListViewController::reloadClipList()
{
    // Cleared before the list is read, so a change arriving during the reload queues another one.
    // This also holds when an open editor makes the function return early.
    m_reloadPending.store(false);
    // A reload resets the rows, which would close the editor under the user's typing.
    if (isEditing()) {
        m_reloadAfterEdit = true;
        return;
    }
    m_reloadAfterEdit = false;
    // Keep the selected items selected across the reload.
    const auto selected = selectedItems();
    // Indexes don't survive the model's reload, so expansion is remembered by item. Only top-level
    // rows are looked at.
    QList<const ClipListItem*> expanded;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_tree->isExpanded(m_model->index(row, 0)))
            expanded.append(m_model->itemForIndex(m_model->index(row, 0)).get());
    m_model->reload();
    // QTreeView::expand ignores an invalid index, so no check is needed here.
    for (const ClipListItem* item : expanded)
        m_tree->expand(m_model->indexOfItem(item));
    // The selection comes back item by item with Select, which adds to what is there. An item no
    // longer in the model has no valid index and is skipped.
    for (const auto& item : selected) {
        const QModelIndex index = m_model->indexOfItem(item.get());
        if (index.isValid())
            m_tree->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    m_grid->update();
    setHasClips(m_list.countOfClips() > 0);
    emit reloaded();
}

// --- selection and menus

std::vector<ClipListItem::Ptr> ClipListViewController::selectedItems() const
{
    // selectedRows() returns rows selected across all columns, so code that selects in this tree
    // has to pass the Rows flag; a single selected cell would not count here.
    QModelIndexList rows = m_tree->selectionModel()->selectedRows();
    // Row numbers restart under each parent, so screen position decides. Rows scrolled off above
    // the viewport have negative tops and still sort first; equal tops fall back to the row
    // number.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return m_tree->visualRect(a).top() < m_tree->visualRect(b).top() ||
               (m_tree->visualRect(a).top() == m_tree->visualRect(b).top() && a.row() < b.row());
    });
    std::vector<ClipListItem::Ptr> items;
    for (const QModelIndex& row : rows)
        if (auto item = m_model->itemForIndex(row))
            items.push_back(std::move(item));
    return items;
}

std::vector<ClipListItem::Ptr> ClipListViewController::selectedClipsAndStills() const
{
    std::vector<ClipListItem::Ptr> items;
    for (auto& item : selectedItems())
        if (item->kind() == ClipListItem::Kind::Clip || item->kind() == ClipListItem::Kind::Still)
            items.push_back(std::move(item));
    return items;
}

std::unique_ptr<QMenu> ClipListViewController::menuForRow(const QModelIndex& row)
{
    auto menu = std::make_unique<QMenu>();
    if (!row.isValid())
        return menu;
    // The menu's actions work on the selection, not on the clicked row, so there must be one
    // before the menu opens.
    if (!m_tree->selectionModel()->hasSelection())
        m_tree->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    addActionItems(*menu);
    return menu;
}

void ClipListViewController::addActionItems(QMenu& menu)
{
    // Matched by index with kRowMenuTitles: the empty function at index 3 pairs with "--" and
    // becomes the separator. The loop runs over the titles, so both arrays must keep the same
    // length and order.
    const std::function<void()> actions[] = {[this] { openAsSource(); },   [this] { openInPlayer(); },
                                             [this] { revealInFileManager(); }, {},
                                             [this] { removeFromList(); }, [this] { moveToTrash(); }};
    for (size_t i = 0; i < std::size(kRowMenuTitles); ++i) {
        if (!actions[i]) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(tr(kRowMenuTitles[i]));
        connect(action, &QAction::triggered, this, actions[i]);
    }
}

std::unique_ptr<QMenu> ClipListViewController::displayCMMforSelection(ThumbGrid*, const IndexSet& indexes)
{
    auto menu = std::make_unique<QMenu>();
    // The row actions need a grid selection, which didSetSelectionIndexes mirrors into the tree
    // they read. The size submenu is there even for a click on empty space.
    if (!indexes.isEmpty()) {
        addActionItems(*menu);
    }
    QMenu* sizes = menu->addMenu(tr("Thumbnail Size"));
    const std::pair<const char*, int> sizeItems[] = {{"Small", 75}, {"Medium", 100}, {"Large", 150}};
    for (const auto& [title, size] : sizeItems) {
        QAction* action = sizes->addAction(tr(title));
        action->setCheckable(true);
        // Exact comparison works because 75, 100 and 150 are exact as floats. While an animation
        // is between two sizes, no entry is checked.
        action->setChecked(m_grid->photoSize() == float(size));
        connect(action, &QAction::triggered, this, [this, size = size] { animateThumbSizeTo(size); });
    }
    return menu;
}

// Looks only at whether rows are selected, not at their kind. ExportAll follows m_hasClips, which
// is as fresh as the last reload, and the thumbnail sizes fall to the default and are always
// enabled.
bool ClipListViewController::validateAction(Action action) const
{
    switch (action) {
    case Action::OpenAsSource:
    case Action::OpenInPlayer:
    case Action::RevealInFileManager:
    case Action::MoveToTrash:
    case Action::RemoveFromList:
    case Action::ExportSelected:
        return m_tree->selectionModel()->hasSelection();
    case Action::ExportAll:
        return m_hasClips;
    default:
        return true;
    }
}

void ClipListViewController::showHeaderMenu(const QPoint& position)
{
    QHeaderView* header = m_tree->header();
    QMenu menu;
    for (int column = 0; column < ClipListModel::ColumnCount; ++column) {
        const QString title = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        // A column without a title gets no entry, so this menu can't hide it.
        if (title.isEmpty())
            continue;
        QAction* action = menu.addAction(title);
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(column));
        // Connected after setChecked, because toggled would otherwise fire while the menu is being
        // filled.
        connect(action, &QAction::toggled, this, [this, column](bool shown) { setColumnShown(column, shown); });
    }
    menu.exec(header->mapToGlobal(position));
}

void ClipListViewController::setColumnShown(int column, bool shown)
{
    QHeaderView* header = m_tree->header();
    // Without this return, showing a column that is already visible would still move it to the
    // end. moveSection takes visual positions: of 6 sections, one hidden at position 2 goes to 5.
    if (header->isSectionHidden(column) == !shown)
        return;
    header->setSectionHidden(column, !shown);
    // A column shown again goes last.
    if (shown)
        header->moveSection(header->visualIndex(column), header->count() - 1);
}

// --- actions

void ClipListViewController::openAsSource()
{
    // selectedItems() returns its own vector of shared pointers, so a list or selection change
    // caused by an action doesn't disturb this loop. The other actions rely on the same.
    for (const auto& item : selectedItems())
        item->openAsSource();
}

void ClipListViewController::openInPlayer()
{
    for (const auto& item : selectedItems())
        item->openInPlayer();
}

void ClipListViewController::revealInFileManager()
{
    for (const auto& item : selectedItems())
        item->revealInFileManager();
}

void ClipListViewController::removeFromList()
{
    // The vector keeps each item alive while the list lets go of it.
    for (const auto& item : selectedClipsAndStills())
        m_list.removeClip(item.get());
    m_tree->clearSelection();
}

void ClipListViewController::moveToTrash()
{
    for (const auto& item : selectedClipsAndStills()) {
        // A recording still running is skipped with a beep, and the loop goes on with the other
        // items.
        if (!item->finishedRecording()) {
            orvane::AlertPresenter::current()->beep();
            continue;
        }
        // The checks run left to right, so the file is moved only if it was written and its path
        // is movable. The item leaves the list only after the move succeeds; otherwise its row
        // stays, though no longer selected.
        if (item->wroteFile() && ClipListItem::isMovableFilePath(item->filePath()) &&
            orvane::workspace::moveFileToTrash(item->filePath()))
            m_list.removeClip(item.get());
    }
    m_tree->clearSelection();
}

void ClipListViewController::exportSelected()
{
    std::vector<ClipListItem::Ptr> items;
    // An alert nested under a clip is left out, while an alert with a top-level row of its own is
    // kept. If nothing remains, as when only nested alerts are selected, the whole list is
    // exported; an empty list opens no panel.
    for (auto& item : selectedItems())
        if (item->kind() != ClipListItem::Kind::Alert || !m_model->indexOfItem(item.get()).parent().isValid())
            items.push_back(std::move(item));
    if (items.empty())
        items = m_list.clips();
    if (items.empty())
        return;
    ClipListExportPanel::exportClipArray(items, this);
}

void ClipListViewController::exportAll()
{
    const auto items = m_list.clips();
    if (!items.empty())
        ClipListExportPanel::exportClipArray(items, this);
}

void ClipListViewController::animateThumbSizeTo(int size)
{
    KTAnimationManager::animateObject(m_grid, {{QStringLiteral("photoSize"), float(size)}}, 0.45);
}

// --- recorder bars

void ClipListViewController::redrawLoggingBars()
{
    // Cleared first, so a source change during the rebuild queues another one.
    m_barsPending.store(false);
    std::vector<std::shared_ptr<VideoSourceRecorder>> current;
    for (const auto& source : KTVideoSourceController::sharedVideoSourceController().sources())
        if (source)
            for (auto& recorder : source->recorderDelegates())
                current.push_back(std::move(recorder));
    // Bars of recorders that are gone leave; new recorders get one, in source and recorder order.
    for (auto it = m_recorderListArray.begin(); it != m_recorderListArray.end();) {
        // Surviving bars keep their places and new ones go to the end: with bars A, B, C and
        // recorders C, D, A the result is A, C, D.
        if (std::find(current.begin(), current.end(), *it) == current.end()) {
            // The map entry goes first because its key is read through the array's element. That
            // shared pointer also keeps the recorder alive while its address is a key, so no new
            // recorder can be taken for it.
            m_sourceRecorderLookup.erase(it->get());
            it = m_recorderListArray.erase(it);
        } else {
            ++it;
        }
    }
    RecorderBarMaker maker;
    {
        std::lock_guard lock(barMakerLock());
        // Copied and then called without the lock, which is not recursive: a maker that called
        // setRecorderBarMaker under it would deadlock.
        maker = barMaker();
    }
    if (maker) {
        for (const auto& recorder : current) {
            if (m_sourceRecorderLookup.count(recorder.get()))
                continue;
            auto bar = maker(recorder, m_tree);
            // A recorder refused a bar is not stored, so the next rebuild asks the maker again.
            if (!bar)
                continue;
            m_sourceRecorderLookup[recorder.get()] = std::move(bar);
            m_recorderListArray.push_back(recorder);
        }
    }
    // The list's row calls read the array and the map, so it reloads once both agree.
    m_recorderList->reloadList();
}

int ClipListViewController::numberOfRowsInListView(ListView*)
{
    return int(m_recorderListArray.size());
}

// The returned bar is borrowed; m_sourceRecorderLookup owns it until the row is removed or its
// recorder goes.
ListViewDataItem* ClipListViewController::listViewObjectValueForListRow(ListView*, int row)
{
    if (row < 0 || size_t(row) >= m_recorderListArray.size())
        return nullptr;
    const auto found = m_sourceRecorderLookup.find(m_recorderListArray[size_t(row)].get());
    return found == m_sourceRecorderLookup.end() ? nullptr : found->second.get();
}

// Drops the bar and this view's hold on the recorder, but doesn't touch the source. A recorder its
// source still lists gets a new bar at the next rebuild.
void ClipListViewController::listViewRemoveRow(ListView*, int row)
{
    if (row < 0 || size_t(row) >= m_recorderListArray.size())
        return;
    m_sourceRecorderLookup.erase(m_recorderListArray[size_t(row)].get());
    m_recorderListArray.erase(m_recorderListArray.begin() + row);
}

// --- grid (positions in the shared list)

quint32 ClipListViewController::photoCountForPhotoView(ThumbGrid*)
{
    return quint32(m_list.countOfClips());
}

// The list can change before the queued reload runs, so the grid may ask for a position that has
// no item any more; the image, badge and title then come back empty.
QImage ClipListViewController::photoAtIndex(ThumbGrid*, quint32 index)
{
    const auto item = m_list.objectInClipsAtIndex(int(index));
    return item ? item->thumbnailImage() : QImage();
}

QImage ClipListViewController::badgeForPhotoAtIndex(ThumbGrid*, quint32 index)
{
    const auto item = m_list.objectInClipsAtIndex(int(index));
    if (!item || item->alertCount() == 0)
        return {};
    // The badge is the icon of the Warning column's header, so grid and tree mark alerts alike.
    return m_model->headerData(ClipListModel::Warning, Qt::Horizontal, Qt::DecorationRole).value<QPixmap>().toImage();
}

QString ClipListViewController::photoTitleAtIndex(ThumbGrid*, quint32 index)
{
    const auto item = m_list.objectInClipsAtIndex(int(index));
    return item ? item->name() : QString();
}

void ClipListViewController::setObjectValueForIndex(ThumbGrid*, const QString& title, quint32 index)
{
    // The grid passes every keystroke; the name (and the file) changes once, when the editor closes.
    QString name = title;
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Each call replaces the one before, and titleEditingEnded applies the last. Typing " Take\n2
    // " ends up as "Take 2".
    m_pendingTitle = std::pair(index, name.trimmed());
}

IndexSet ClipListViewController::selectionIndexesForPhotoView(ThumbGrid*)
{
    // The grid shows the shared list in its own order: the selected top-level items' positions.
    IndexSet indexes;
    const auto clips = m_list.clips();
    // With the list A, B, C shown sorted as C, A, B, selecting C and B gives positions 2 and 1.
    // Nested alert rows aren't in the list and add nothing.
    for (const auto& item : selectedItems()) {
        const auto found = std::find(clips.begin(), clips.end(), item);
        if (found != clips.end())
            indexes.add(quint32(found - clips.begin()));
    }
    return indexes;
}

void ClipListViewController::didSetSelectionIndexes(ThumbGrid*, const IndexSet& indexes)
{
    QItemSelection selection;
    for (quint32 index : indexes) {
        const auto item = m_list.objectInClipsAtIndex(int(index));
        const QModelIndex row = item ? m_model->indexOfItem(item.get()) : QModelIndex();
        if (row.isValid())
            selection.select(row, row);
    }
    // Applied in one call, so the tree's selection changes once. ClearAndSelect also drops rows
    // the grid can't show, such as nested alerts, and an empty set clears the selection.
    m_tree->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The double-click is only logged; it opens nothing and leaves the selection alone.
void ClipListViewController::doubleClickOnPhotoAtIndex(ThumbGrid*, quint32)
{
    KTLOG(KTLogging::Routine, "User double-clicked on a photo");
}
