// The recorder as a sidebar host: its rows, menus and enabled states, the monitors it adds, and its
// settings saved in a source file and restored into a new recorder of the same source.

#include "RecordingTestSupport.h"

#include "support/Waiting.h"

#include "recording/Recorder.h"
#include "recording/SleepInhibitor.h"

#include "controls/GroupSideBarItems.h"
#include "controls/KTDarkButton.h"
#include "controls/KTDarkMenuButton.h"
#include "controls/KTDarkPopUpButton.h"
#include "controls/PathSourceListSideBarItems.h"
#include "controls/SideBarKeys.h"
#include "controls/SideBarKinds.h"
#include "controls/TimeCodeFieldSideBarItem.h"
#include "controls/ValueSideBarItems.h"
#include "controls/KTDarkTextField.h"
#include "foundation/FourCC.h"
#include "platform/NotificationCenter.h"
#include "sources/KTVideoSourceController.h"
#include "sources/SavedSourceFiles.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoSource.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace recordingtest;

namespace {

// A monitor that registers one control inside "Record Alerts" and keeps a level as its state.
class FakeMonitor : public RecordingAlertMonitor {
public:
    // The id is unique within the process because the counter is incremented for each monitor
    // made, giving "monitor-1", then "monitor-2". Tests should therefore read the id from the
    // monitor and not assume a number.
    explicit FakeMonitor(QString kind) : kind(std::move(kind)), id(QStringLiteral("monitor-%1").arg(++made)) {}
    void setSource(VideoSource*) override {}
    // The host is remembered even when it is null, in which case nothing is registered. The id
    // goes in as the represented object, which is the handle for taking the control out again
    // through deregisterParametersWithRepresentedObject.
    void registerControls(SideBarHost* recorder) override
    {
        host = recorder;
        if (recorder)
            recorder->registerParameterOfType(QStringLiteral("TextFieldItem"),
                                              {{SideBarItemNameKey, QStringLiteral("Label")},
                                               {GroupName, QStringLiteral("Record Alerts")},
                                               {SideBarItemRepresentedObject, id}});
    }
    void resetAlert() override {}
    // The kind is saved next to the level because restoring has to make a new monitor of that kind
    // first; only then can setStateFromDict give it the level.
    QVariantMap getStateAsDict() const override { return {{"alertType", kind}, {"level", level}}; }
    void setStateFromDict(const QVariantMap& state) override { level = state.value("level").toInt(); }

    static inline int made = 0;
    QString kind, id;
    SideBarHost* host = nullptr;
    int level = 0;
};

// Stands in for the clip list. Only the alert monitor methods do real work; the others return null
// or a fixed result, or do nothing.
class MonitorServices : public ClipListServices {
public:
    std::shared_ptr<RecordedClip> makeClip() override { return nullptr; }
    void addClip(const std::shared_ptr<RecordedClip>&, bool) override {}
    void reloadClipList() override {}
    std::shared_ptr<AlertItem> makeAlert(const QString&, const std::shared_ptr<KTMFVideoDescription>&) override
    {
        return nullptr;
    }
    void setAlertFileStart(const std::shared_ptr<AlertItem>&, uint64_t, const std::shared_ptr<KTMFTimeCodeDescription>&) override {}
    bool isAlertFinished(const std::shared_ptr<AlertItem>&) const override { return false; }
    bool exportAlerts(int32_t, const std::shared_ptr<RecordedClip>&, const QString&) override { return true; }
    QStringList alertMonitorKinds() const override { return {"Luma", "Chroma"}; }
    // The services own the monitor and the caller gets a plain pointer, valid as long as the
    // services live. An unknown kind returns null and leaves the list unchanged, so the list size
    // also tells how many monitors were really made.
    RecordingAlertMonitor* makeAlertMonitor(const QString& kind, VideoSource*) override
    {
        if (!alertMonitorKinds().contains(kind))
            return nullptr;
        monitors.push_back(std::make_unique<FakeMonitor>(kind));
        return monitors.back().get();
    }

    // Holding each monitor through its own pointer keeps the addresses handed out valid when the
    // vector grows.
    std::vector<std::unique_ptr<FakeMonitor>> monitors;
};

// Counts sidebar update notifications from its construction to its destruction, so it is created
// just before the step to be measured.
struct UpdateCounter {
    UpdateCounter()
    {
        // The callback captures this, so the counter must stay at one address while it is
        // registered, and the destructor must remove the observer.
        id = orvane::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(UpdatedSideBarParametersNotification), nullptr,
            [this](const orvane::Notification&) { ++posts; });
    }
    ~UpdateCounter() { orvane::NotificationCenter::defaultCenter().removeObserver(id); }
    orvane::NotificationCenter::ObserverId id = 0;
    int posts = 0;
};

// Provides one source and one set of services for the recorders of a test.
class RecorderSidebarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Done before any recorder is made, so that the row kinds are known by the time rows are
        // built.
        registerBuiltinSideBarKinds();
        services = std::make_shared<MonitorServices>();
        setClipListServices(services);
    }
    void TearDown() override
    {
        // The source holds plain pointers to monitors that the services own, so they are taken off
        // it before the services are let go.
        for (VideoSourceAlertMonitor* monitor : source.alertMonitorDelegates())
            source.removeAlertMonitorFromDelegates(monitor);
        // The dialog, the folder chooser and the services are process-wide settings. Without
        // resetting them, a later test would call into objects or lambdas of a finished one.
        KTMFCompressionDialogPresenter::setCurrent(nullptr);
        Recorder::setFolderChooser({});
        setClipListServices(nullptr);
    }

    // Builds a recorder with a fake writer on the fixture's source. It is not added to the
    // source's own recorder list, so a test that saves the source must call addRecorder as well.
    std::shared_ptr<Recorder> makeRecorder()
    {
        auto recorder = std::make_shared<Recorder>();
        recorder->setFileWriter(std::make_shared<FakeWriter>(recorder.get(), true));
        recorder->setSource(&source);
        return recorder;
    }

    // An index past the end gives a null item, and so a null result, just like a row of another
    // type.
    static CheckBoxGroupSideBarItem* group(const QList<SideBarItemPtr>& items, int index)
    {
        return dynamic_cast<CheckBoxGroupSideBarItem*>(items.value(index).get());
    }

    // The source is declared after the services and is therefore destroyed first, while the
    // monitors it may point to still exist.
    std::shared_ptr<MonitorServices> services;
    VideoSource source;
};

// An entry without a name adds an empty string, so the positions in the list still match the menu.
QStringList menuNames(const QVariantList& items)
{
    QStringList names;
    for (const QVariant& item : items)
        names << item.toMap().value(ItemName).toString();
    return names;
}

} // namespace

TEST_F(RecorderSidebarTest, TenRowsWithTheirGroupsAndMenus)
{
    auto recorder = makeRecorder();
    // The session number is arbitrary; the next line checks that the recorder keeps it.
    const QList<SideBarItemPtr> items = recorder->parameterSideBarControlsForDisplaySession(7);
    EXPECT_EQ(recorder->displaySession(), 7u);
    ASSERT_EQ(items.size(), 10);
    EXPECT_TRUE(dynamic_cast<GroupSideBarItem*>(items[0].get()));
    EXPECT_TRUE(dynamic_cast<PathFieldSideBarItem*>(items[1].get()));
    EXPECT_TRUE(dynamic_cast<CheckBoxSideBarItem*>(items[2].get()));
    EXPECT_TRUE(dynamic_cast<TimeCodeFieldSideBarItem*>(items[3].get()));
    // Rows 4 and 9 are left out of these checks because they are groups with a check box, fetched
    // with group() below.
    EXPECT_TRUE(dynamic_cast<GroupSideBarItem*>(items[5].get()));
    for (int track : {6, 7, 8})
        EXPECT_TRUE(dynamic_cast<CheckBoxSideBarItem*>(items[track].get())) << track;
    CheckBoxGroupSideBarItem* transcoding = group(items, 4);
    CheckBoxGroupSideBarItem* alerts = group(items, 9);
    ASSERT_TRUE(transcoding && alerts);
    EXPECT_EQ(transcoding->groupName(), "Transcoding");
    EXPECT_EQ(alerts->groupName(), "Record Alerts");
    // The transcoding group holds the format menu followed by the "Advanced" button, and later
    // steps rely on the menu being first.
    ASSERT_EQ(transcoding->nestedItems().size(), 2);
    EXPECT_TRUE(dynamic_cast<PopupSideBarItem*>(transcoding->nestedItems()[0].get()));
    EXPECT_TRUE(dynamic_cast<ButtonSideBarItem*>(transcoding->nestedItems()[1].get()));
    ASSERT_EQ(alerts->nestedItems().size(), 2);
    // The last item in the group is the button that offers new monitors. Its menu must list the
    // kinds reported by the services, in the same order.
    auto* addAlert = dynamic_cast<ButtonMenuGroupSideBarItem*>(alerts->nestedItems()[1].get());
    ASSERT_TRUE(addAlert);
    QStringList offered;
    for (QAction* action : addAlert->menuButton()->offeredActions())
        offered << action->text();
    EXPECT_EQ(offered, QStringList({"Luma", "Chroma"}));

    // Format menu: every entry in order; "None" and "Custom..." always enabled, the others as
    // their encoder is installed.
    const QVariantList format = Recorder::formatMenuItems();
    // "None", fifteen formats and "Custom...": a new format changes this count.
    ASSERT_EQ(format.size(), 17);
    EXPECT_EQ(format.first().toMap().value(ItemName), "None");
    EXPECT_EQ(format.last().toMap().value(ItemName), "Custom...");
    EXPECT_EQ(format.last().toMap().value(ItemTag).toUInt(), Recorder::kCustomCodec);
    EXPECT_TRUE(format.first().toMap().value(ItemEnabled).toBool());
    EXPECT_TRUE(format.last().toMap().value(ItemEnabled).toBool());
    for (const QVariant& entry : format) {
        const QVariantMap item = entry.toMap();
        // The expectation is asked from the recorder, so the test holds both with and without the
        // encoder installed.
        if (item.value(ItemName) == "Apple ProRes 422")
            EXPECT_EQ(item.value(ItemEnabled).toBool(), Recorder::supportsCodecType(FourCC("apcn")));
        if (item.value(ItemName) == "DV")
            EXPECT_EQ(item.value(ItemEnabled).toBool(), Recorder::supportsCodecType(FourCC("dvc ")));
    }
    EXPECT_EQ(menuNames(Recorder::alertFormatMenuItems()),
              QStringList({"None", "CSV", "Final Cut Pro X", "Final Cut Pro 7", "HTML", "Avid Marker"}));
    EXPECT_EQ(Recorder::alertFormatMenuItems().first().toMap().value(ItemTag).toInt(), Recorder::kAlertFormatNone);
    // The popup's tag writes the codec through the binding.
    auto* popUp = static_cast<PopupSideBarItem*>(transcoding->nestedItems()[0].get())->popUp();
    popUp->setSelectedTag(int(FourCC("apcn")));
    // Emitted by hand because the tag was set in code, where a user's choice in the menu would
    // count as an edit.
    emit popUp->selectionEdited();
    EXPECT_EQ(recorder->transcodeCodec(), FourCC("apcn"));
}

TEST_F(RecorderSidebarTest, RowsFollowWhatTheRecorderAllows)
{
    auto recorder = makeRecorder();
    const QList<SideBarItemPtr> items = recorder->parameterSideBarControlsForDisplaySession(0);
    ASSERT_EQ(items.size(), 10);
    // These casts are unchecked and depend on the row order, so a row that moves must be moved
    // here as well. The test above verifies the same types with dynamic_cast.
    KTDarkCheckBox* lock = static_cast<CheckBoxSideBarItem*>(items[2].get())->checkBox();
    KTDarkTextField* preset = static_cast<TimeCodeFieldSideBarItem*>(items[3].get())->field();
    KTDarkCheckBox* video = static_cast<CheckBoxSideBarItem*>(items[6].get())->checkBox();
    KTDarkTextField* location = static_cast<PathFieldSideBarItem*>(items[1].get())->pathField();

    // A device that cannot tell its record state; no constant-size format reported yet.
    EXPECT_FALSE(lock->isEnabled());
    EXPECT_FALSE(preset->isEnabled());
    EXPECT_TRUE(video->isEnabled());
    // With a constant-size format reported, the preset duration becomes available without the rows
    // being built again.
    recorder->setRecordFormat(FourCC("2vuy"), 720, 486, true);
    EXPECT_TRUE(preset->isEnabled());

    QTemporaryDir folder;
    recorder->setCaptureFolder(folder.path());
    // Only the last path component is compared, so the test does not depend on how the field shows
    // the folders above it.
    EXPECT_TRUE(location->text().endsWith(QFileInfo(folder.path()).fileName())) << qPrintable(location->text());
    // The machine is kept awake while recording where logind gives a lock (none without a bus).
    const bool lockGiven = SleepInhibitor(QStringLiteral("probe")).isHeld();
    recorder->startRecording();
    EXPECT_EQ(recorder->keepsMachineAwake(), lockGiven);
    // Settings that would affect a running recording are locked as soon as it starts.
    for (QWidget* control : {static_cast<QWidget*>(preset), static_cast<QWidget*>(video),
                             static_cast<QWidget*>(location)})
        EXPECT_FALSE(control->isEnabled());
    recorder->stopRecording();
    // Stopping is not finished when stopRecording returns. The wait has to process events itself,
    // because no event loop runs in the test and queued work would otherwise never be delivered.
    ASSERT_TRUE(orvane::test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !recorder->isRecording();
    }));
    EXPECT_TRUE(video->isEnabled());
    EXPECT_FALSE(recorder->keepsMachineAwake());
}

TEST_F(RecorderSidebarTest, RecordLocationStartsInTheDefaultFolderAndAddAlertAddsAMonitor)
{
    auto recorder = makeRecorder();
    QString askedFrom;
    // The chooser refers to a local variable, which is fine because it is replaced further down,
    // before the test ends.
    Recorder::setFolderChooser([&](const QString& start) {
        askedFrom = start;
        return QStringLiteral("/tmp/chosen");
    });
    // Set to a folder that the chooser must not start in, which shows that the start does not come
    // from the current capture folder.
    recorder->setCaptureFolder(QStringLiteral("/somewhere/else"));
    recorder->setRecordLocation(nullptr);
    EXPECT_NE(askedFrom, "/somewhere/else");
    EXPECT_EQ(recorder->captureFolder(), "/tmp/chosen");
    // An empty string is how the chooser reports that the user cancelled.
    Recorder::setFolderChooser([](const QString&) { return QString(); });
    recorder->setRecordLocation(nullptr); // cancelled: unchanged
    EXPECT_EQ(recorder->captureFolder(), "/tmp/chosen");

    // The text of the action is the monitor kind, so "Sparkle", which the services do not offer,
    // must add nothing.
    QAction luma(QStringLiteral("Luma")), unknown(QStringLiteral("Sparkle"));
    recorder->newAlertItemInList(&unknown);
    EXPECT_TRUE(source.alertMonitorDelegates().empty());
    recorder->newAlertItemInList(&luma);
    ASSERT_EQ(source.alertMonitorDelegates().size(), 1u);
    ASSERT_EQ(services->monitors.size(), 1u);
    FakeMonitor& monitor = *services->monitors[0];
    EXPECT_EQ(monitor.host, recorder.get());
    // Fetched again from the recorder after the monitor was added; the group now has its two fixed
    // items and the monitor's one.
    CheckBoxGroupSideBarItem* alerts = group(recorder->sideBarParameters(), 9);
    ASSERT_TRUE(alerts);
    EXPECT_EQ(alerts->nestedItems().size(), 3) << "the monitor's control sits inside Record Alerts";

    // Removing the monitor takes its control out again with one update.
    UpdateCounter updates;
    recorder->deregisterParametersWithRepresentedObject(monitor.id);
    EXPECT_EQ(alerts->nestedItems().size(), 2);
    // The counter was created after the monitor was added, so this covers the removal alone.
    EXPECT_EQ(updates.posts, 1);
}

TEST_F(RecorderSidebarTest, SettingsSurviveASavedSourceFileIntoANewRecorder)
{
    auto device = std::make_unique<TestPatternVideoDevice>();
    source.setVideoDevice(std::move(device));
    auto saved = makeRecorder();
    // Needed for the recorder to appear in the source's saved dictionary.
    source.addRecorder(saved);
    saved->setCaptureFolder(QStringLiteral("/media/capture"));
    saved->setLockToCameraRecord(true);
    // One minute and thirty seconds, read back below as "00:01:30:00".
    saved->setPresetRecordDuration(KTMFTimeCodeDescription::timecodeWithHours(0, 1, 30, 0, 4));
    saved->setEnableTranscode(true);
    saved->setTranscodeCodec(FourCC("apch"));
    saved->setAlertFormat(3);
    saved->setAlertExtension(QStringLiteral("htm")); // not the format's usual extension
    saved->setRecordVideo(true); // the test pattern starts with video off
    saved->setRecordAudio(false);
    saved->setRecordTimecode(false);
    saved->setRecordAlerts(true);
    QAction chroma(QStringLiteral("Chroma"));
    saved->newAlertItemInList(&chroma);
    // Changed on the monitor itself after it was added, so the saved state must be taken from it
    // when the dictionary is built.
    services->monitors[0]->level = 42;

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Bars.ovs"));
    // Going through a real file also checks that the values keep usable types when they are
    // written and read.
    ASSERT_TRUE(SavedSourceFiles::write(path, KTVideoSourceController::savedSourceDictionary(&source)));
    const auto root = SavedSourceFiles::read(path);
    ASSERT_TRUE(root);
    const QVariantList recorders = root->value(QStringLiteral("recorderArray")).toList();
    // Only the recorder passed to addRecorder is saved.
    ASSERT_EQ(recorders.size(), 1);

    // Uses the same source, which still has the first recorder's monitor attached.
    auto restored = makeRecorder();
    restored->setStateFromDict(recorders[0].toMap());
    EXPECT_EQ(restored->captureFolder(), "/media/capture");
    EXPECT_TRUE(restored->lockToCameraRecord());
    ASSERT_TRUE(restored->presetRecordDuration());
    EXPECT_EQ(restored->presetRecordDuration()->timecodeString(), "00:01:30:00");
    EXPECT_TRUE(restored->enableTranscode());
    EXPECT_EQ(restored->transcodeCodec(), FourCC("apch"));
    EXPECT_EQ(restored->alertFormat(), 3);
    EXPECT_EQ(restored->alertExtension(), "htm");
    EXPECT_TRUE(restored->recordVideo());
    EXPECT_FALSE(restored->recordAudio());
    EXPECT_FALSE(restored->recordTimecode());
    EXPECT_TRUE(restored->recordAlerts());
    // The source's monitor is added again, with its controls registered with the new recorder.
    ASSERT_EQ(services->monitors.size(), 2u);
    // Index 0 is the monitor made before saving; the restored one was appended after it.
    const FakeMonitor& again = *services->monitors[1];
    EXPECT_EQ(again.kind, "Chroma");
    EXPECT_EQ(again.level, 42);
    EXPECT_EQ(again.host, restored.get());
    // Restoring adds a monitor and leaves the existing one in place, so the source has both.
    EXPECT_EQ(source.alertMonitorDelegates().size(), 2u);
    // Two fixed items and one control: the first monitor registered its control with the old
    // recorder, so it does not appear here.
    EXPECT_EQ(group(restored->sideBarParameters(), 9)->nestedItems().size(), 3);
}

TEST_F(RecorderSidebarTest, RestoringAMissingOrUnknownEntryGivesTheEmptyValue)
{
    auto recorder = makeRecorder();
    // Given a value first, so that the empty folder checked below shows that a missing entry
    // clears the setting.
    recorder->setCaptureFolder(QStringLiteral("/kept/until/restore"));
    recorder->setEnableTranscode(true);
    auto dialog = std::make_shared<ScriptedCompressionDialog>();
    KTMFCompressionDialogPresenter::setCurrent(dialog);
    // Of the recorder's own settings only the codec and the transcode switch are present, and the
    // single monitor entry names a kind that the services do not know.
    recorder->setStateFromDict({{"transcodeCodec", uint(Recorder::kCustomCodec)},
                                {"enableTranscode", true},
                                {"alertArray", QVariantList{QVariantMap{{"alertType", "Sparkle"}}}}});
    EXPECT_EQ(dialog->asked, 1) << "a custom codec asks for its options at recall";
    EXPECT_EQ(recorder->transcodeCodec(), 0u) << "cancelled, the codec stays what it was";
    EXPECT_EQ(recorder->captureFolder(), "");
    EXPECT_FALSE(recorder->recordVideo());
    EXPECT_EQ(recorder->alertFormat(), 0);
    // The duration is an object holding zero and not a null pointer, even though its entry is
    // missing.
    ASSERT_TRUE(recorder->presetRecordDuration());
    EXPECT_EQ(recorder->presetRecordDuration()->timecodeString(), "00:00:00;00");
    // The unknown kind is skipped without stopping the rest of the restore.
    EXPECT_TRUE(source.alertMonitorDelegates().empty());
}

TEST_F(RecorderSidebarTest, AdvancedAndCustomRunTheCompressionDialogAndHandItsOptionsToTheWriter)
{
    auto recorder = makeRecorder();
    // Replaces the writer made by makeRecorder with one the test keeps hold of, so that it can
    // read the codec and options handed over.
    auto writer = std::make_shared<FakeWriter>(recorder.get(), true);
    recorder->setFileWriter(writer);
    recorder->setEnableTranscode(true);
    auto dialog = std::make_shared<ScriptedCompressionDialog>();
    KTMFCompressionDialogPresenter::setCurrent(dialog);
    recorder->setTranscodeCodec(FourCC("apcn"));
    // The starting point for the cancelled dialog below, which must leave exactly this codec in
    // place.
    ASSERT_EQ(writer->codec, FourCC("apcn"));

    // "Custom..." cancelled: the codec chosen before stays, in the menu and in the writer.
    recorder->setTranscodeCodec(Recorder::kCustomCodec);
    // The dialog has no answer yet, which the recorder treats as cancelled.
    EXPECT_EQ(dialog->asked, 1);
    EXPECT_EQ(dialog->seen.codecType, FourCC("apcn")) << "the dialog starts on the codec in use";
    EXPECT_EQ(recorder->transcodeCodec(), FourCC("apcn"));
    EXPECT_EQ(writer->codec, FourCC("apcn"));
    EXPECT_FALSE(writer->options);

    // "Advanced" answered: the options reach the writer with the custom codec.
    dialog->answer = CompressionOptions{FourCC("apcn"), CompressionOptions::kHighQuality};
    recorder->advancedTranscodeSettings(nullptr);
    // The recorder now reports the custom codec although the options name 'apcn': the real codec
    // type is carried inside the options.
    EXPECT_EQ(recorder->transcodeCodec(), Recorder::kCustomCodec);
    EXPECT_EQ(writer->codec, Recorder::kCustomCodec);
    EXPECT_EQ(writer->options, dialog->answer);
    // Run again, it starts on those options; a plain codec from the menu drops them.
    dialog->answer.reset();
    // The answer was cleared, so this run is cancelled; what matters is which options the dialog
    // was given to start from.
    recorder->advancedTranscodeSettings(nullptr);
    EXPECT_EQ(dialog->seen, (CompressionOptions{FourCC("apcn"), CompressionOptions::kHighQuality}));
    recorder->setTranscodeCodec(FourCC("apch"));
    // Options left over from the custom codec would otherwise be applied to the plain one.
    EXPECT_FALSE(writer->options);
}
