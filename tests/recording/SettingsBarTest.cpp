// The recorder's bar: fields along the clip table's columns, abbreviated timecodes, and the status
// icon a grab shows.

#include "RecordingTestSupport.h"

#include "support/Waiting.h"

#include "recording/Recorder.h"
#include "recording/RecorderSettingsBar.h"

#include "controls/KTDarkTextField.h"
#include "controls/KTSidebarFloater.h"
#include "controls/SideBarKeys.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace recordingtest;

// The frames give way to dashes, but the separator before them still tells the two rates apart.
// The timecodes differ only in the last argument: 5 gives the semicolon, 4 the colon.
TEST(SettingsBarTest, TimecodesAreAbbreviatedToTheSecond)
{
    EXPECT_EQ(RecorderSettingsBar::abbreviatedStringForTimeCode(*KTMFTimeCodeDescription::timecodeWithHours(1, 2, 3, 4, 5)),
              QStringLiteral("01:02:03;--"));
    EXPECT_EQ(RecorderSettingsBar::abbreviatedStringForTimeCode(*KTMFTimeCodeDescription::timecodeWithHours(1, 2, 3, 4, 4)),
              QStringLiteral("01:02:03:--"));
}

TEST(SettingsBarTest, FieldsFollowTheColumnsAndAnUnknownColumnLeavesAGap)
{
    // No rows are needed: the bar reads only the header. Columns are recognised by the id stored
    // under the user role, not by the title on show.
    QStandardItemModel model(0, 4);
    const char* ids[] = {"Name", "Warning", "Reel", "startTime"};
    for (int c = 0; c < 4; ++c)
        model.setHeaderData(c, Qt::Horizontal, QString::fromLatin1(ids[c]), Qt::UserRole);
    QTableView table;
    table.setModel(&model);
    QHeaderView* header = table.horizontalHeader();
    // The columns begin at 0, 100, 150 and 230. "Warning" has no field in the bar, so its 50
    // points stay empty.
    const int widths[] = {100, 50, 80, 90};
    for (int c = 0; c < 4; ++c)
        header->resizeSection(c, widths[c]);
    RecorderSettingsBar bar(std::make_shared<Recorder>());
    bar.linkToTable(header);
    auto span = [&](RecorderSettingsBar::Field f) {
        return std::pair(bar.field(f)->x(), bar.field(f)->width());
    };
    // A field stands 5 points inside its column on either side. Reel, for example, begins at 150 +
    // 5 = 155 and is 80 - 10 = 70 wide.
    EXPECT_EQ(span(RecorderSettingsBar::NameField), std::pair(5, 90));
    EXPECT_EQ(span(RecorderSettingsBar::ReelField), std::pair(155, 70));
    EXPECT_EQ(span(RecorderSettingsBar::StartField), std::pair(235, 80));
    // The table has no column for the end time.
    EXPECT_TRUE(bar.field(RecorderSettingsBar::EndField)->isHidden());
    header->resizeSection(0, 120); // re-laid at once
    // The name column grew by 20, which moves the reel from 155 to 175 and leaves its width alone.
    EXPECT_EQ(span(RecorderSettingsBar::ReelField), std::pair(175, 70));
    // Moves the reel column to the front as the user sees it; its index in the model stays 2. Its
    // field must follow the visible order, to 0 + 5.
    header->moveSection(2, 0);
    EXPECT_EQ(span(RecorderSettingsBar::ReelField), std::pair(5, 70));
}

// Checks the icon by its pixels. grab() paints the bar into an image, so no window has to be
// shown.
TEST(SettingsBarTest, GrabShowsTheLampWhileRecordingAndTheCautionSignAfterADrop)
{
    QTemporaryDir folder;
    auto recorder = std::make_shared<Recorder>();
    recorder->setFileWriter(std::make_shared<FakeWriter>(recorder.get(), true));
    recorder->setCaptureFolder(folder.path());
    RecorderSettingsBar bar(recorder);
    // A fixed size, because the points sampled below are counted from the bar's corner.
    bar.resize(400, 29);
    // The lamp's centre: icon at (6 + 3, 3), lamp 8 points into it, 7 wide.
    const QPoint lamp(20, 14);
    // Ranges instead of exact colours, so shading inside the icon does not upset the check.
    auto isRed = [](QColor c) { return c.red() > 150 && c.green() < 60 && c.blue() < 60; };
    auto isYellow = [](QColor c) { return c.red() > 180 && c.green() > 140 && c.blue() < 100; };
    EXPECT_FALSE(isRed(bar.grab().toImage().pixelColor(lamp)));
    recorder->startRecording();
    EXPECT_TRUE(isRed(bar.grab().toImage().pixelColor(lamp)));
    // Has to come after the start: a recorder that is idle does not count a lost frame.
    recorder->writerLostFrame(smallFrameInfo());
    const QImage caution = bar.grab().toImage();
    bool anyYellow = false;
    // Searches the icon's whole square, 23 points each way from (9, 3), since one yellow pixel
    // anywhere in it is enough.
    for (int x = 9; x < 32; ++x)
        for (int y = 3; y < 26; ++y)
            anyYellow = anyYellow || isYellow(caution.pixelColor(x, y));
    EXPECT_TRUE(anyYellow);
    // The caution sign takes the lamp's place and is not drawn beside it.
    EXPECT_FALSE(isRed(caution.pixelColor(lamp)));
    recorder->stopRecording();
    ASSERT_TRUE(orvane::test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !recorder->isRecording();
    }));
    // After the recording the time fields are blank again.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.fieldText(RecorderSettingsBar::StartField), QStringLiteral("--:--:--:--"));
}

TEST(SettingsBarTest, TypedNameAndReelNameTheNextRecordingAndLockWhileItRuns)
{
    QTemporaryDir folder;
    auto recorder = std::make_shared<Recorder>();
    recorder->setFileWriter(std::make_shared<FakeWriter>(recorder.get(), true));
    recorder->setCaptureFolder(folder.path());
    RecorderSettingsBar bar(recorder);
    // Selecting everything first makes the typed text replace the old instead of adding to it, and
    // Return commits the edit.
    auto type = [](KTDarkTextField* field, const QString& text) {
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    };
    type(bar.nameField(), QStringLiteral("Interview"));
    type(bar.reelField(), QStringLiteral("A001"));
    EXPECT_EQ(recorder->baseName(), QStringLiteral("Interview"));
    EXPECT_EQ(recorder->reelName(), QStringLiteral("A001"));
    // A writer change keeps the typed reel (it no longer falls back to the source's name).
    recorder->setFileWriter(std::make_shared<FakeWriter>(recorder.get(), true));
    EXPECT_EQ(recorder->reelName(), QStringLiteral("A001"));

    recorder->startRecording();
    // Lets any queued update of the bar run before the locks are checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar.nameField()->isReadOnly());
    EXPECT_TRUE(bar.reelField()->isReadOnly());
    EXPECT_EQ(QFileInfo(recorder->outputMoviePath()).fileName(), QStringLiteral("Interview.mov"));
    // The same typing that worked before the start must now change nothing.
    type(bar.reelField(), QStringLiteral("B002"));
    EXPECT_EQ(recorder->reelName(), QStringLiteral("A001"));
    recorder->stopRecording();
    ASSERT_TRUE(orvane::test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !recorder->isRecording();
    }));
    // The wait above ends as soon as the recorder reports that it has stopped; the bar's own
    // update may still be queued then.
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar.nameField()->isReadOnly());
    // The next recording's name is the base made unique.
    EXPECT_EQ(bar.fieldText(RecorderSettingsBar::NameField), QStringLiteral("Interview-1"));
}

namespace {

// Sends a left click to the middle of the widget. The events go straight to it, so it need not be
// shown, and they are handled before sendEvent() returns, which is why they can live on the stack.
void clickOn(QWidget& widget)
{
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The release names the left button as its cause but lists no button as held, because it is
    // already up.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    QCoreApplication::sendEvent(&widget, &release);
}

// A separator becomes "--", so one list comparison checks the entries, their order and their
// grouping.
QStringList titles(const QMenu& menu)
{
    QStringList list;
    for (QAction* action : menu.actions())
        list << (action->isSeparator() ? QStringLiteral("--") : action->text());
    return list;
}

} // namespace

// Selection is kept by zone, and bars in one window share a zone. The first recorder has a bar in
// each window, which shows that selection goes by bar and zone and not by recorder alone.
TEST(SettingsBarTest, AClickSelectsTheRecorderInItsOwnWindowOnly)
{
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    QWidget window, otherWindow;
    // The windows own their bars and delete them at the end of the test.
    auto* a = new RecorderSettingsBar(first, &window);
    auto* b = new RecorderSettingsBar(second, &window);
    auto* elsewhere = new RecorderSettingsBar(first, &otherWindow);
    for (RecorderSettingsBar* bar : {a, b, elsewhere})
        bar->resize(300, 29);
    EXPECT_NE(a->selectionZone(), elsewhere->selectionZone());
    EXPECT_EQ(a->selectionZone(), b->selectionZone());

    QObject* posted = nullptr;
    quint32 postedZone = 0;
    // The lambda writes to locals of this test, so the observer is removed before they go out of
    // scope.
    const auto observer = orvane::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(SelectedObjectChangedNotification), nullptr, [&](const orvane::Notification& note) {
            posted = static_cast<QObject*>(const_cast<void*>(note.object));
            postedZone = note.userInfo.value(QString::fromLatin1(SelectionZoneKey)).toUInt();
        });
    clickOn(*elsewhere);
    clickOn(*a);
    EXPECT_EQ(posted, first.get());
    // The click in the other window posts the same recorder, so only the zone proves that the last
    // notification came from this bar.
    EXPECT_EQ(postedZone, a->selectionZone());
    EXPECT_TRUE(a->isSelected());
    clickOn(*b);
    // Selecting b clears a, because both are in the same zone.
    EXPECT_FALSE(a->isSelected());
    EXPECT_TRUE(b->isSelected());
    EXPECT_TRUE(elsewhere->isSelected()) << "another window keeps its selection";
    orvane::NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST(SettingsBarTest, MenuOffersTheSettingsFloaterOutsideTheMainWindowOnly)
{
    auto recorder = std::make_shared<Recorder>();
    QWidget window;
    window.resize(600, 200);
    auto* bar = new RecorderSettingsBar(recorder, &window);
    bar->setGeometry(0, 0, 500, 29);
    const QStringList clipActions{"Open as Source", "Open in Player", "Reveal in File Manager"};

    // Asked for directly instead of through a right click, so no menu opens and blocks the test.
    auto menu = bar->menuForEvent(QPoint(100, 10));
    EXPECT_EQ(titles(*menu), QStringList({"Show Settings...", "--"}) + clipActions);
    // Without a recording there is no clip to act on.
    EXPECT_FALSE(menu->actions().last()->isEnabled());
    menu->actions().first()->trigger();
    ASSERT_TRUE(bar->settingsFloater());
    EXPECT_EQ(bar->settingsFloater()->side(), 2);
    // The menu is built anew for the second use, and the same first entry now closes the floater.
    bar->menuForEvent(QPoint(100, 10))->actions().first()->trigger();
    EXPECT_FALSE(bar->settingsFloater()) << "the entry toggles the floater";

    // Set on the window, not on the bar. The same bar then gives a different menu, so the property
    // is read each time a menu is built.
    window.setProperty(RecorderSettingsBar::kMainWindowProperty, true);
    EXPECT_EQ(titles(*bar->menuForEvent(QPoint(100, 10))), clipActions);
}

TEST(SettingsBarTest, TheClipListGetsLinkedBarsAndTheLoggingPaneGrowsTheBar)
{
    QStandardItemModel model(0, 1);
    model.setHeaderData(0, Qt::Horizontal, QStringLiteral("Name"), Qt::UserRole);
    QTreeView table;
    table.setModel(&model);
    // The name field's expected width comes from this: 200 - 10 = 190.
    table.header()->resizeSection(0, 200);
    auto recorder = std::make_shared<Recorder>();
    recorder->setBaseName(QStringLiteral("Take"));
    // Without a recorder there is no bar to make, and the answer is null.
    EXPECT_FALSE(makeRecorderBar(nullptr, &table));
    std::unique_ptr<ListViewDataItem> item = makeRecorderBar(recorder, &table);
    ASSERT_TRUE(item);
    auto* bar = static_cast<RecorderSettingsBar*>(item->view());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->recorder(), recorder);
    EXPECT_EQ(bar->field(RecorderSettingsBar::NameField)->width(), 190);

    // Read before logging is switched on, as the base for the growth checked below.
    const qreal height = bar->frame().height();
    recorder->setEnableLogging(true);
    // The bar may reach its new height only after events have run, so the test waits for the full
    // height and does not check at once.
    ASSERT_TRUE(orvane::test::waitUntil([&] {
        QCoreApplication::processEvents();
        return bar->frame().height() == height + RecorderSettingsBar::kLoggingPaneHeight;
    }));
    EXPECT_TRUE(bar->showLoggingPane());
}
