// The clip list view and window: columns, edits, selection through a sorted and expanded list,
// the export panel through scripted presenters, the list/grid state, trash of an unfinished clip,
// and notices from other threads coalescing into one reload on the main thread.

#include "ClipListTestFixtures.h"

#include "cliplist/ClipListController.h"
#include "cliplist/ClipListExportPanel.h"
#include "cliplist/ClipListModel.h"
#include "cliplist/ClipListViewController.h"
#include "cliplist/ClipListWindowController.h"
#include "controls/DarkTheme.h"
#include "controls/KTDarkTableView.h"
#include "controls/ThumbGrid.h"
#include "platform/NotificationCenter.h"
#include "platform/ScriptedAlertPresenter.h"
#include "platform/UserDefaults.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include <thread>

using namespace cliplisttest;

namespace {

// Drives the clip list view and window without a user: a scripted save panel and alert presenter
// answer in place of dialogs, and the tests then look at the model, the selection, the grid and
// the files written. Clips enter through the shared controller, whose change notices queue a
// reload of the view, so a test has to run the event loop before it reads rows. List and grid show
// the same clips but count them differently, one by its sorted rows and the other by position in
// the shared list. The last tests cover notices from other threads and reloads held back during an
// edit.
class ScriptedSavePanel : public ExportSavePanelPresenter {
public:
    std::optional<ExportSaveChoice> answer;
    QStringList offeredTitles;
    std::optional<ExportSaveChoice> runSavePanel(const QStringList& titles, const QString&, QWidget*) override
    {
        offeredTitles = titles;
        return answer;
    }
};

class ClipListViewTest : public ::testing::Test {
protected:
    // Both presenters are process-wide, so they go in before each test acts on the view, and
    // TearDown removes them so that later tests do not get this one's answers.
    void SetUp() override
    {
        orvane::AlertPresenter::setCurrent(alerts);
        ExportSavePanelPresenter::setCurrent(savePanel);
    }
    void TearDown() override
    {
        orvane::AlertPresenter::setCurrent(nullptr);
        ExportSavePanelPresenter::setCurrent(nullptr);
    }
    // The clip gets a path in the temporary folder, but no file is made there. Tests that rename
    // or trash must create it themselves.
    std::shared_ptr<ClipItem> addClip(const QString& name, bool finished = true)
    {
        auto clip = recordedClip(name, dir.path() + QLatin1Char('/') + name + QStringLiteral(".mov"), tc(1, 0, 0, 0),
                                 tc(1, 0, 5, 0));
        clip->setFinishedRecording(finished);
        list.addClip(clip, false);
        return clip;
    }
    void settle()
    {
        // Queued reloads run from the event loop.
        QCoreApplication::processEvents();
        // The second pass picks up work that was queued while the first one ran.
        QCoreApplication::processEvents();
    }
    // Reads through the model, so rows count in the order the list is sorted at that moment. With
    // a clip's index as parent, the rows are that clip's alerts.
    QString cell(int row, int column, const QModelIndex& parent = {})
    {
        return view.model()->data(view.model()->index(row, column, parent), Qt::DisplayRole).toString();
    }

    QTemporaryDir dir;
    orvane::UserDefaults defaults{dir.path() + QStringLiteral("/defaults.plist")};
    // The view holds a pointer to the list and the list one to the defaults, so this order of
    // declaration makes the view go first when the fixture is destroyed.
    ClipListController list{&defaults};
    ClipListViewController view{&list};
    std::shared_ptr<orvane::ScriptedAlertPresenter> alerts = std::make_shared<orvane::ScriptedAlertPresenter>();
    std::shared_ptr<ScriptedSavePanel> savePanel = std::make_shared<ScriptedSavePanel>();
};

} // namespace

TEST_F(ClipListViewTest, EmptyListDisablesExportAndSelectionActions)
{
    EXPECT_FALSE(view.hasClips());
    using A = ClipListViewController::Action;
    // Each of these needs either a selection or at least one clip. The thumbnail size below
    // depends on neither and stays enabled.
    for (A action : {A::OpenAsSource, A::OpenInPlayer, A::RevealInFileManager, A::MoveToTrash, A::RemoveFromList,
                     A::ExportSelected, A::ExportAll})
        EXPECT_FALSE(view.validateAction(action));
    EXPECT_TRUE(view.validateAction(A::ThumbnailLarge));
    EXPECT_EQ(view.photoCountForPhotoView(view.clipPhotoView()), 0u);
    // The list is the dark outline (its look and its dark name editor); the grid's shadow box is the
    // dark highlight.
    EXPECT_NE(qobject_cast<KTDarkOutlineView*>(view.clipList()), nullptr);
    EXPECT_EQ(view.clipPhotoView()->shadowBoxColor(), KTDarkHighlightColor());
    view.exportAll(); // nothing to export: no panel
    // The scripted panel records the titles it is offered, so an empty list proves that it was
    // never run.
    EXPECT_TRUE(savePanel->offeredTitles.isEmpty());
}

// The grid's context menu checks the size the grid shows (none for a size between the three), and
// choosing one takes the grid there.
TEST_F(ClipListViewTest, ThumbnailSizeMenuChecksTheGridsSize)
{
    ThumbGrid* grid = view.clipPhotoView();
    auto checkedTitles = [&] {
        // The menu is asked for anew on every call, so its check marks belong to the grid's size
        // at that moment.
        const auto menu = view.displayCMMforSelection(grid, {});
        QMenu* sizes = nullptr;
        for (QAction* action : menu->actions())
            if (action->menu() && action->text() == QStringLiteral("Thumbnail Size"))
                sizes = action->menu();
        // A missing submenu gives a marker text and not an empty list. Otherwise the 120 case,
        // which expects nothing checked, would pass with no submenu at all.
        QStringList titles;
        if (!sizes)
            return QStringList{QStringLiteral("no size menu")};
        for (QAction* action : sizes->actions()) {
            EXPECT_TRUE(action->isCheckable());
            if (action->isChecked())
                titles << action->text();
        }
        return titles;
    };
    const std::pair<float, QStringList> cases[] = {{75.0f, {QStringLiteral("Small")}},
                                                   {100.0f, {QStringLiteral("Medium")}},
                                                   {150.0f, {QStringLiteral("Large")}},
                                                   {120.0f, {}}};
    for (const auto& [size, checked] : cases) {
        SCOPED_TRACE(size);
        grid->setPhotoSize(size);
        EXPECT_EQ(checkedTitles(), checked);
    }

    // The action found below is a raw pointer into this menu, so the menu has to be held until the
    // action has been triggered.
    const auto menu = view.displayCMMforSelection(grid, {});
    QAction* large = nullptr;
    for (QAction* action : menu->actions())
        if (action->menu())
            for (QAction* size : action->menu()->actions())
                if (size->text() == QStringLiteral("Large"))
                    large = size;
    ASSERT_TRUE(large);
    large->trigger();
    // The grid need not have reached the new size when trigger returns, so events are run until it
    // has. The deadline turns a size that never arrives into a failed check and not a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (grid->photoSize() != 150.0f && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(grid->photoSize(), 150.0f);
    EXPECT_EQ(checkedTitles(), QStringList{QStringLiteral("Large")});
}

TEST_F(ClipListViewTest, ColumnsAlertsAndEdits)
{
    auto done = addClip(QStringLiteral("done"));
    done->addAlert(alertAt(QStringLiteral("Luma Excursion"), 30, 2, tc(1, 0, 0, 0)));
    // This clip has an end time and a duration like the other one, yet both columns show dashes
    // for as long as it is unfinished.
    addClip(QStringLiteral("recording"), false);
    settle();
    EXPECT_TRUE(view.hasClips());
    ClipListModel& model = *view.model();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 8);
    EXPECT_EQ(ClipListModel::columnIdentifier(ClipListModel::SourceName), QStringLiteral("sourceName"));
    EXPECT_EQ(cell(0, ClipListModel::Name), QStringLiteral("done"));
    EXPECT_EQ(cell(0, ClipListModel::EndTime), QStringLiteral("01:00:05:00"));
    EXPECT_EQ(cell(0, ClipListModel::Duration), QStringLiteral("00:00:05:00"));
    EXPECT_EQ(cell(1, ClipListModel::EndTime), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(cell(1, ClipListModel::Duration), QStringLiteral("--:--:--:--"));
    // The warning icon marks a clip that has alerts; the one without any gets no decoration.
    EXPECT_FALSE(model.data(model.index(0, ClipListModel::Warning), Qt::DecorationRole).isNull());
    EXPECT_TRUE(model.data(model.index(1, ClipListModel::Warning), Qt::DecorationRole).isNull());
    // The clip's alerts are its children.
    ASSERT_EQ(model.rowCount(model.index(0, 0)), 1);
    EXPECT_EQ(cell(0, ClipListModel::Name, model.index(0, 0)), QStringLiteral("Luma Excursion"));
    EXPECT_EQ(cell(0, ClipListModel::StartTime, model.index(0, 0)), QStringLiteral("01:00:01:00"));

    // Name and Reel edit the item; other columns do not.
    EXPECT_TRUE(model.flags(model.index(0, ClipListModel::Name)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, ClipListModel::SourceName)) & Qt::ItemIsEditable);
    // The rename moves a real file, so the movie has to exist first. The typed "a/b" then reaches
    // both the item and the disk as "a-b", since the edit goes through the item's own name rules.
    QFile movie(done->filePath());
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    movie.close();
    EXPECT_TRUE(model.setData(model.index(0, ClipListModel::Name), QStringLiteral("a/b"), Qt::EditRole));
    EXPECT_EQ(done->name(), QStringLiteral("a-b"));
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/a-b.mov")));
    EXPECT_TRUE(model.setData(model.index(0, ClipListModel::Reel), QStringLiteral("R9"), Qt::EditRole));
    EXPECT_EQ(done->reelName(), QStringLiteral("R9"));

    // A column hidden from the header menu and shown again comes back last.
    QHeaderView* header = view.clipList()->header();
    view.setColumnShown(ClipListModel::Reel, false);
    EXPECT_TRUE(header->isSectionHidden(ClipListModel::Reel));
    view.setColumnShown(ClipListModel::Reel, true);
    EXPECT_FALSE(header->isSectionHidden(ClipListModel::Reel));
    // Reel is moved to the end, visual position 7 of 0 to 7, and does not return to its old place.
    EXPECT_EQ(header->visualIndex(ClipListModel::Reel), ClipListModel::ColumnCount - 1);
}

TEST_F(ClipListViewTest, SelectionThroughASortedExpandedListExportsTheRightClips)
{
    auto alpha = addClip(QStringLiteral("alpha"));
    alpha->addAlert(alertAt(QStringLiteral("Video Slug"), 3, 0, tc(1, 0, 0, 0)));
    addClip(QStringLiteral("bravo"));
    auto charlie = addClip(QStringLiteral("charlie"));
    settle();
    // Sorting reorders the model's own rows, so afterwards row 0 is charlie and row 2 is alpha,
    // though alpha was added first.
    view.clipList()->sortByColumn(ClipListModel::Name, Qt::DescendingOrder);
    view.clipList()->expandAll();
    // Rows on screen: charlie, bravo, alpha, alpha's alert. Select the first and the alert.
    ClipListModel& model = *view.model();
    const QModelIndex first = model.index(0, 0);
    // The alert's row is 0 under its parent alpha. Code that looks at the row number alone would
    // take it for charlie, also row 0.
    const QModelIndex alert = model.index(0, 0, model.index(2, 0));
    auto* selection = view.clipList()->selectionModel();
    selection->select(first, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(alert, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Selected items come in the order on screen, and an alert row stands for the alert itself and
    // not for its clip.
    const auto selected = view.selectedItems();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0], charlie);
    EXPECT_EQ(selected[1]->name(), QStringLiteral("Video Slug"));

    savePanel->answer = ExportSaveChoice{dir.path() + QStringLiteral("/log"), QStringLiteral("CSV File")};
    view.exportSelected();
    EXPECT_EQ(savePanel->offeredTitles, (QStringList{"FCP XML", "FCPX XML", "HTML log sheet", "CSV File", "Avid Markers"}));
    QFile log(dir.path() + QStringLiteral("/log.csv"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The first field of a CSV line is the clip's name, so the text must open with charlie.
    EXPECT_TRUE(text.startsWith(QStringLiteral("charlie,"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("bravo")));
    EXPECT_FALSE(text.contains(QStringLiteral("alpha"))); // the alert row of alpha is not alpha

    // Right-clicking another row keeps the selection; with none, the clicked row is selected.
    EXPECT_FALSE(view.menuForRow(model.index(1, 0))->isEmpty());
    EXPECT_EQ(view.selectedItems().size(), 2u);
    view.clipList()->clearSelection();
    // Called for its side effect: with nothing selected, asking for a row's menu selects that row.
    view.menuForRow(model.index(1, 0));
    ASSERT_EQ(view.selectedItems().size(), 1u);
    EXPECT_EQ(view.selectedItems()[0]->name(), QStringLiteral("bravo"));
    EXPECT_TRUE(view.menuForRow(QModelIndex())->isEmpty());

    // The grid counts positions in the shared list, whatever the list's order.
    EXPECT_EQ(view.selectionIndexesForPhotoView(view.clipPhotoView()), IndexSet{1});
    // In the shared list, 0 is alpha and 2 is charlie. Read back through the list's descending
    // order, the same pair comes out as charlie, then alpha.
    view.didSetSelectionIndexes(view.clipPhotoView(), IndexSet{0, 2});
    ASSERT_EQ(view.selectedItems().size(), 2u);
    EXPECT_EQ(view.selectedItems()[0], charlie);
    EXPECT_EQ(view.selectedItems()[1], alpha);
}

TEST_F(ClipListViewTest, ExportPanelAppendsTheExtensionAndReportsFailures)
{
    addClip(QStringLiteral("take"));
    settle();
    // The extension is appended whatever was typed, so "log.csv" ends up as "log.csv.csv". Code
    // that looks for the exported file must not assume the typed name.
    const std::pair<const char*, const char*> cases[] = {
        {"log", "log.csv"}, {"log.csv", "log.csv.csv"}};
    for (const auto& [typed, written] : cases) {
        savePanel->answer = ExportSaveChoice{dir.path() + QLatin1Char('/') + QString::fromLatin1(typed), QStringLiteral("CSV File")};
        view.exportAll();
        EXPECT_TRUE(QFile::exists(dir.path() + QLatin1Char('/') + QString::fromLatin1(written))) << written;
    }
    // The chosen format title alone decides the extension, and nothing has to exist on disk to
    // work out the destination.
    EXPECT_EQ(ClipListExportPanel::destinationFor({QStringLiteral("/x/x"), QStringLiteral("FCPX XML")}),
              QStringLiteral("/x/x.fcpxml"));
    EXPECT_EQ(ClipListExportPanel::destinationFor({QStringLiteral("/x/x"), QStringLiteral("HTML log sheet")}),
              QStringLiteral("/x/x.html"));

    // Cancelled: nothing. Failed: the alert with the exporter's message.
    savePanel->answer.reset();
    view.exportAll();
    EXPECT_TRUE(alerts->shown().isEmpty());
    // The folder "missing" does not exist, so the exporter cannot create its file. Its message is
    // placed under a fixed first line in the alert.
    savePanel->answer = ExportSaveChoice{dir.path() + QStringLiteral("/missing/log"), QStringLiteral("FCP XML")};
    view.exportAll();
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_EQ(alerts->shown()[0].messageText, QStringLiteral("Error Exporting"));
    EXPECT_EQ(alerts->shown()[0].informativeText,
              QStringLiteral("The clips you selected could not be exported.\n"
                             "Could not write Final Cut Pro XML to the selected file"));
}

TEST_F(ClipListViewTest, TrashRemoveAndState)
{
    auto recording = addClip(QStringLiteral("recording"), false);
    auto done = addClip(QStringLiteral("done"));
    // Both clips get a real file, so a file that survives shows that the action spared it and not
    // that it was never there.
    for (const auto& clip : {recording, done}) {
        QFile file(clip->filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    settle();
    view.clipList()->selectAll();
    // The selection is handled clip by clip: the unfinished one is skipped with a beep and no
    // alert, and the finished one still goes to the trash and leaves the list.
    view.moveToTrash();
    EXPECT_EQ(alerts->beeps(), 1); // the clip being recorded only beeps
    EXPECT_TRUE(QFile::exists(recording->filePath()));
    EXPECT_FALSE(QFile::exists(done->filePath()));
    ASSERT_EQ(list.countOfClips(), 1);
    settle();
    // The list has been reloaded since the trash, so the remaining clip is selected again. Unlike
    // the trash, removing also accepts an unfinished clip.
    view.clipList()->selectAll();
    view.removeFromList();
    EXPECT_EQ(list.countOfClips(), 0);
    EXPECT_TRUE(QFile::exists(recording->filePath())); // removing keeps the file

    auto* holder = view.findChild<QStackedWidget*>(QStringLiteral("clipviewsuper"));
    ASSERT_TRUE(holder);
    // The holder stacks list and grid and shows one at a time, starting with the list.
    EXPECT_EQ(holder->currentWidget(), view.clipList());
    view.setStateFromDict({{QStringLiteral("showClipsAsList"), false}});
    EXPECT_EQ(holder->currentWidget(), static_cast<QWidget*>(view.clipThumbView()));
    EXPECT_EQ(view.getStateAsDict(), (QVariantMap{{QStringLiteral("showClipsAsList"), false}}));
    view.setStateFromDict({});
    EXPECT_FALSE(view.showClipsAsList()); // a dictionary without the key changes nothing
}

TEST(ClipListWindow, LayoutDictionaryShowsTheGrid)
{
    QTemporaryDir dir;
    orvane::UserDefaults defaults{dir.path() + QStringLiteral("/defaults.plist")};
    ClipListController list{&defaults};
    ClipListWindowController window(&list);
    // The window takes its frame as "{{x, y}, {width, height}}" and hands the nested dictionary on
    // to its clip list controller. State is written back under the same key, so a saved layout can
    // be restored as it is.
    window.setStateFromDict({{QStringLiteral("windowFrame"), QStringLiteral("{{10, 20}, {640, 300}}")},
                             {QStringLiteral("clipListController"), QVariantMap{{QStringLiteral("showClipsAsList"), false}}}});
    EXPECT_FALSE(window.clipListController()->showClipsAsList());
    // Only the size is compared; where the window lands is not checked.
    EXPECT_EQ(window.geometry().size(), QSize(640, 300));
    const QVariantMap state = window.getStateAsDict();
    EXPECT_EQ(state.value(QStringLiteral("clipListController")).toMap(),
              (QVariantMap{{QStringLiteral("showClipsAsList"), false}}));
    EXPECT_TRUE(ClipListWindowController::windows().contains(&window));
}

TEST_F(ClipListViewTest, NoticesFromOtherThreadsCoalesceIntoOneReload)
{
    addClip(QStringLiteral("take"));
    settle();
    int reloads = 0;
    // Connected without a receiver object, so the lambda runs on whichever thread emits the
    // signal. That is what gives the thread check its meaning, and why the plain counter is enough
    // as long as it holds.
    QObject::connect(&view, &ClipListViewController::reloaded, [&] {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++reloads;
    });
    std::vector<std::thread> threads;
    // Four threads post 250 notices each, 1,000 in all, and a single reload has to answer them.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 250; ++i)
                orvane::NotificationCenter::defaultCenter().post(QStringLiteral("ClipListChanged"));
        });
    for (auto& thread : threads)
        thread.join();
    // The main thread has not run its event loop since the posts, so the reload can only be
    // waiting in the queue.
    EXPECT_EQ(reloads, 0); // nothing ran on the posting threads
    ASSERT_TRUE(orvane::test::waitUntil([&] {
        QCoreApplication::processEvents();
        return reloads > 0;
    }));
    // Waiting stops at the first reload, so the queue is run once more to let a surplus second one
    // show itself before the count.
    settle();
    EXPECT_EQ(reloads, 1);
}

TEST_F(ClipListViewTest, RenameEditorsStayOpenWhileAClipChangesAndRenameOnce)
{
    auto take = addClip(QStringLiteral("take"));
    // The temporary QFile closes at the end of the statement and leaves an empty movie behind.
    QFile(take->filePath()).open(QIODevice::WriteOnly); // the file a rename moves
    addClip(QStringLiteral("other"));
    settle();
    view.resize(600, 300);
    view.show();
    QTreeView* tree = view.clipList();
    // The edit key opens the name editor.
    tree->setCurrentIndex(view.model()->index(0, ClipListModel::Name));
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F2);
    // The view reports the open editor as the widget at that index, so null means that no edit is
    // under way.
    auto editorOpen = [&] { return tree->indexWidget(view.model()->index(0, ClipListModel::Name)) != nullptr; };
    ASSERT_TRUE(editorOpen());
    // The spy and the reload count are taken with the editor already open, so that only what
    // happens during the edit is counted.
    QSignalSpy changed(view.model(), &QAbstractItemModel::dataChanged);
    const int reloads = view.model()->reloadCount();
    // An alert growing on a device thread redraws the clip's row and leaves the editor open.
    std::thread([&] { take->setEndSync(99); }).join();
    orvane::NotificationCenter::defaultCenter().post(QStringLiteral("ClipListChanged"));
    settle();
    EXPECT_TRUE(editorOpen());
    ASSERT_GE(changed.count(), 1);
    // Row 0 is the clip that changed; the redraw is aimed at its row and leaves the rest of the
    // model standing.
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 0);
    EXPECT_EQ(view.model()->reloadCount(), reloads);
    // The reload held back runs once the editor closes.
    QTest::keyClick(tree->indexWidget(view.model()->index(0, ClipListModel::Name)), Qt::Key_Escape);
    settle();
    EXPECT_GT(view.model()->reloadCount(), reloads);

    // The grid: F2 edits the selected photo's title; the clip is renamed once, when the editor closes.
    view.setShowClipsAsList(false);
    ThumbGrid* grid = view.clipPhotoView();
    grid->setSelectionIndexes(IndexSet{0});
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_TRUE(grid->isEditingTitle());
    // Selecting the old title first makes the typed text replace it and not add to it.
    grid->titleEditor()->selectAll();
    QTest::keyClicks(grid->titleEditor(), QStringLiteral("renamed"));
    // Typing alone renames nothing. The name, and with it the file on disk, changes only when
    // Return closes the editor, so no half-typed name reaches the item.
    EXPECT_EQ(take->name(), QStringLiteral("take"));
    QTest::keyClick(grid->titleEditor(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(grid->isEditingTitle());
    EXPECT_EQ(take->name(), QStringLiteral("renamed"));
}
