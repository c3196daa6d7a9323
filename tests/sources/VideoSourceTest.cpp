// The video source without a screen: the frame road with a fake device, spy palettes, spy recorders
// and the real engines (a recording test kernel), the default recorder, the hand-off to recorders,
// dropped frames, LUT loading, watching and state.
#include "SourceSpies.h"

#include "engine/KTProcessingEngine.h"
#include "controls/GroupSideBarItems.h"
#include "controls/KTDarkButton.h"
#include "controls/PathSourceListSideBarItems.h"
#include "controls/SideBarKeys.h"
#include "controls/SideBarKinds.h"
#include "engine/KernelLocator.h"
#include "platform/NotificationCenter.h"
#include "platform/ScriptedAlertPresenter.h"
#include "platform/UserDefaults.h"
#include "sources/ControlsVideoSourceList.h"
#include "sources/lut/KTLutParser.h"
#include "sources/KTVideoSourceController.h"
#include "sources/StillImageVideoSource.h"
#include "sources/TestPatternVideoDevice.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <condition_variable>
#include <thread>

using namespace sourcetest;

namespace {

// Records, for every pixel, what the main module hands the kernel: x, y, Y, Cb, Cr, R, G, B.
class RecordingOwner : public KTProcessingEngineOutputDelegate {
public:
    // Guards the fields below, because an engine may run its kernel on another thread than the
    // test's. The tests read frames directly only where the engine ran on the delivering thread;
    // words are read through the two accessors.
    std::mutex mutex;
    std::condition_variable ran;
    std::vector<uint32_t> words;
    int frames = 0;

    // Keeps a copy of the kernel's output and overwrites the one before, so a test that compares
    // two frames has to read the first before it delivers the second. The length is in bytes: a 64
    // x 32 frame has 64 * 32 * 8 words of 4 bytes, so 65536 bytes become 16384 words.
    void postProcessOutput(KTProcessingEngineOutput&, uint8_t* ptr, uint32_t length, const KTMFVideoDescription&) override
    {
        std::lock_guard lock(mutex);
        words.assign(reinterpret_cast<const uint32_t*>(ptr), reinterpret_cast<const uint32_t*>(ptr + length));
        ++frames;
        ran.notify_all();
    }
    // Y, Cb, Cr the kernel saw at (x, y) of a frame `width` wide.
    std::array<uint32_t, 3> ycbcr(int x, int y, int width)
    {
        std::lock_guard lock(mutex);
        // Eight words per pixel, row after row. For (90, 100) in a frame 720 wide this is (100 *
        // 720 + 90) * 8 = 576720, so Y, Cb and Cr lie at 576722 to 576724. There is no range
        // check: a frame must have been recorded, and the width must be the one the output was
        // made with.
        const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 8;
        return {words[at + 2], words[at + 3], words[at + 4]};
    }
    // R, G, B the kernel saw at (x, y).
    std::array<uint32_t, 3> rgb(int x, int y, int width)
    {
        std::lock_guard lock(mutex);
        const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 8;
        return {words[at + 5], words[at + 6], words[at + 7]};
    }
    // Waits for a total since the recorder was made, not for that many further frames: a test that
    // has seen one frame asks for 2 to get the next. Returns false when 60 seconds pass first.
    bool waitForFrames(int count)
    {
        std::unique_lock lock(mutex);
        return ran.wait_for(lock, std::chrono::seconds(60), [&] { return frames >= count; });
    }
};

// Makes an output that reports to the owner by raw pointer. The tests therefore call
// deleteKernelsWithDelegate before their recorder goes out of scope.
std::shared_ptr<KTProcessingEngineOutput> recordingOutput(RecordingOwner* owner, int width, int height)
{
    auto output = std::make_shared<KTProcessingEngineOutput>();
    output->setDelegate(owner);
    // The width counts 32-bit words, eight for each pixel, while the buffer size below counts
    // bytes. A 720 x 486 picture gives a width of 5760 and a buffer of 720 * 486 * 8 * 4 =
    // 11197440 bytes.
    output->setWidth(uint32_t(width) * 8);
    output->setHeight(uint32_t(height));
    output->setFormat(KTProcessingEngineOutput::FormatUnsigned32);
    output->generateInternalBuffersOfSize(uint32_t(width * height * 8 * 4));
    return output;
}

// Runs the event loop until the condition holds or the time is up. It does not report which of the
// two ended it, so callers test the condition again afterwards. The 20 is the longest one round
// may take, not a pause.
void processEventsFor(int milliseconds, const std::function<bool()>& until)
{
    QElapsedTimer timer;
    timer.start();
    while (!until() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Gives each test a fresh source with a fake device in it. The notification centre, the user
// defaults and the recorder factory are shared by the whole process, so what a test changes there
// is undone in TearDown.
class VideoSourceTest : public ::testing::Test {
protected:
    // The derived LUT fixture inherits this, so it runs once for each of the two suites.
    static void SetUpTestSuite()
    {
        registerLutParsers();
        KernelLocator::addSearchDirectory(orvane::test::binaryDir() + QStringLiteral("/tests/engine/kernels"));
    }
    void SetUp() override
    {
        auto fake = std::make_unique<FakeDevice>();
        // The raw pointer is taken before the move, since the source owns the device from then on.
        // It is good only until the source gets another device; tests that replace the device use
        // a pointer of their own.
        device = fake.get();
        source.setVideoDevice(std::move(fake));
        listChanges = orvane::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("SourceListChanged"), nullptr, [this](const orvane::Notification&) { ++sourceListChanges; });
        // With the setting off, the first frame makes no recorder. A test that wants the default
        // recorder turns it on itself.
        orvane::UserDefaults::standardUserDefaults().setBool(false, QStringLiteral("EnableDefaultRecorder"));
    }
    void TearDown() override
    {
        // The observer's lambda holds this fixture's address, so it has to go before the fixture
        // does.
        orvane::NotificationCenter::defaultCenter().removeObserver(listChanges);
        // A test's factory captures that test's local variables by reference, and those are gone
        // by now. The source itself is a member and outlives this call.
        VideoSource::setRecorderFactory({});
        orvane::UserDefaults::standardUserDefaults().removeObject(QStringLiteral("EnableDefaultRecorder"));
    }

    VideoSource source;
    FakeDevice* device = nullptr;
    orvane::NotificationCenter::ObserverId listChanges = 0;
    int sourceListChanges = 0;
};

// Follows frames through the alert engine, which works inside deliver(), so every count can be
// read as soon as the call returns. The frames that get through are the first, a second of the
// same format, one with another codec and one after the error is cleared: four in all.
TEST_F(VideoSourceTest, FrameRoadRebuildsOnFormatAndRecompilesOnCodec)
{
    RecordingOwner owner;
    auto alertEngine = KTProcessingEngine::sharedAlertEngineForSource(&source);
    alertEngine->addKernelNamed(QStringLiteral("TestRecord"), recordingOutput(&owner, 64, 32));
    int compiles = 0;
    // The signal stands in for a compile count. It is connected after the kernel was added, so
    // only what the frames set off is counted.
    QObject::connect(alertEngine.get(), &KTProcessingEngine::codeInFlightChanged, [&] { ++compiles; });

    SpyPalette scope, hiddenPreview;
    // The flags choose which calls a palette gets: this one is told through newSourceFormat, the
    // other through new frames and timecodes.
    scope.data = true;
    hiddenPreview.frames = hiddenPreview.tc = true;
    source.addPaletteToDelegates(&scope);
    source.addPaletteToDelegates(&hiddenPreview);

    // A dropped frame before the first one is counted and leaves the source waiting for its first.
    Frame first = barFrame(FourCC("2vuy"), 64, 32);
    source.setNewestFrame(KTMFVideoSampleData::initNilSample(), first.info);
    EXPECT_EQ(source.droppedFrameCount(), 1);
    EXPECT_FALSE(source.finishedInit());

    device->deliver(first);
    EXPECT_TRUE(source.finishedInit());
    // The first real frame clears the count, so the drop from before the source had started is not
    // carried on.
    EXPECT_EQ(source.droppedFrameCount(), 0);
    EXPECT_EQ(compiles, 1);
    EXPECT_EQ(owner.frames, 1) << "the alert engine runs on the delivering thread";
    EXPECT_EQ(scope.formats, 1);
    EXPECT_EQ(hiddenPreview.newFrames, 1) << "palettes off screen are still told";
    EXPECT_EQ(hiddenPreview.timecodes, 1);
    EXPECT_EQ(first.info->source(), &source);
    EXPECT_EQ(source.videoMetaData(), first.info);
    EXPECT_TRUE(source.swizzlerNeedsRebuild()) << "nothing on screen: no upload took the rebuild";
    EXPECT_EQ(source.getOpenGLTextureforTime(), nullptr);

    // This is a new frame object with a new description, so formats must be compared by content
    // and not by address for the count to stay at 1.
    device->deliver(barFrame(FourCC("2vuy"), 64, 32));
    EXPECT_EQ(compiles, 1) << "same format: nothing rebuilt";
    device->deliver(barFrame(FourCC("BGRA"), 64, 32));
    EXPECT_EQ(compiles, 2) << "a codec change recompiles";

    // An error text stops frames without counting them; the empty text lets them through.
    source.setErrorDescription(QStringLiteral("no signal"));
    device->deliver(barFrame(FourCC("2vuy"), 64, 32));
    EXPECT_EQ(owner.frames, 3);
    EXPECT_EQ(source.droppedFrameCount(), 0);
    source.setErrorDescription(QStringLiteral(""));
    device->deliver(barFrame(FourCC("2vuy"), 64, 32));
    EXPECT_EQ(owner.frames, 4);
    // The call comes with each frame let through, not with each change of format: the second frame
    // had the same format as the first and still counts, while the one stopped by the error text
    // does not.
    EXPECT_EQ(scope.formats, 4);

    // The source holds plain pointers to palettes and outlives these locals, so they must be taken
    // out before the test returns.
    source.removePaletteFromDelegates(&scope);
    source.removePaletteFromDelegates(&hiddenPreview);
    alertEngine->deleteKernelsWithDelegate(&owner);
}

// Sends one pattern frame through both engines with the same kernel and expects the same values
// from each. The alert engine has finished when emitOneFrame returns; the processing engine has to
// be waited for.
TEST_F(VideoSourceTest, KernelsOfBothEnginesSeeTheBarValuesOfTheTestPattern)
{
    // 720 x 486 '2vuy' bars, Rec. 601 values from the pattern's table: white, then yellow at x 90.
    constexpr int kWidth = 720, kHeight = 486;
    auto pattern = std::make_unique<TestPatternVideoDevice>();
    TestPatternVideoDevice* device = pattern.get();
    // This destroys the fixture's fake device. The local pointer named device hides the fixture's,
    // which no longer points at anything.
    source.setVideoDevice(std::move(pattern));
    // Input, format and pattern are chosen before setupDevice, and the input has to match the 720
    // x 486 that the recording outputs are sized for.
    device->setSelectedVideoInput(FourCC("7486"));
    device->setSelectedVideoFormat(FourCC("2vuy"));
    device->setSelectedTestPattern(int32_t(FourCC("cbar")));
    device->setupDevice();

    RecordingOwner alerts, scopes;
    auto alertEngine = KTProcessingEngine::sharedAlertEngineForSource(&source);
    auto processingEngine = KTProcessingEngine::sharedProcessingEngineForSource(&source);
    alertEngine->addKernelNamed(QStringLiteral("TestRecord"), recordingOutput(&alerts, kWidth, kHeight));
    processingEngine->addKernelNamed(QStringLiteral("TestRecord"), recordingOutput(&scopes, kWidth, kHeight));

    device->emitOneFrame();
    ASSERT_EQ(alerts.frames, 1);
    ASSERT_TRUE(scopes.waitForFrames(1)) << "the processing engine runs on the source's worker";
    for (RecordingOwner* owner : {&alerts, &scopes}) {
        // x 10 lies well inside the white bar, where both chroma values are the neutral 128. x 90
        // is the very first yellow pixel, so a picture shifted right by one pixel would fail
        // there.
        EXPECT_EQ(owner->ycbcr(10, 100, kWidth), (std::array<uint32_t, 3>{235, 128, 128}));
        EXPECT_EQ(owner->ycbcr(90, 100, kWidth), (std::array<uint32_t, 3>{162, 44, 142}));
    }
    alertEngine->deleteKernelsWithDelegate(&alerts);
    processingEngine->deleteKernelsWithDelegate(&scopes);
    source.stop();
}

// Runs three combinations of setting and device on one source. Only a recordable device with the
// setting on ends up with a recorder, and that one comes from the factory.
TEST_F(VideoSourceTest, DefaultRecorderFollowsTheSettingOnTheFirstFrame)
{
    std::vector<std::shared_ptr<SpyRecorder>> made;
    // The vector shares ownership of each recorder, so the test can still look at it whatever the
    // source does with its own reference.
    VideoSource::setRecorderFactory([&] {
        made.push_back(std::make_shared<SpyRecorder>());
        return made.back();
    });
    struct Case {
        bool enabled, recordable;
        size_t recorders;
    };
    // Each case puts in a new device, which makes the source treat the next frame as a first one
    // again. Without that, the setting would not be looked at anew in the later cases.
    for (const Case& c : {Case{true, true, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
        orvane::UserDefaults::standardUserDefaults().setBool(c.enabled, QStringLiteral("EnableDefaultRecorder"));
        auto fake = std::make_unique<FakeDevice>();
        fake->recordable = c.recordable;
        FakeDevice* current = fake.get();
        source.setVideoDevice(std::move(fake));
        // A recorder carried over from before: with the setting off the first frame removes it.
        auto carried = std::make_shared<SpyRecorder>();
        carried->setSource(&source);
        source.addRecorder(carried);
        // The second case expects no recorder at the end although one was just added, so a
        // recorder added before this call must not survive to the count.
        source.setHasRecorder(false);
        if (c.enabled == false)
            source.addRecorder(carried);
        // The steps above may post the same notification, so only the changes from here on are
        // credited to the first frame.
        const int changesBefore = sourceListChanges;
        current->deliver(barFrame(FourCC("2vuy"), 32, 16));
        EXPECT_EQ(source.recorderDelegates().size(), c.recorders) << c.enabled << c.recordable;
        EXPECT_EQ(source.hasRecorder(), c.recorders > 0);
        if (c.enabled && c.recordable) {
            EXPECT_EQ(made.back()->extension, QStringLiteral("mov"));
            EXPECT_EQ(made.back()->source, &source);
            EXPECT_GT(sourceListChanges, changesBefore);
        }
        if (!c.enabled) {
            EXPECT_EQ(carried->source, nullptr) << "a removed recorder lets go of the source";
        }
    }
}

// Three recorders with different wishes share one source: each gets a frame in one form only,
// native or decoded, or not at all, yet all of them stay attached and hear of drops.
TEST_F(VideoSourceTest, RecordersGetTheFrameTheyKeepAndDropsCountOnce)
{
    // With the setting off, the first frame removes the recorders it finds. Any added before this
    // line would be gone by the time the counted frames arrive.
    device->deliver(barFrame(FourCC("2vuy"), 32, 16)); // the first frame settles the default recorder
    auto keepsNative = std::make_shared<SpyRecorder>();
    auto keepsDecoded = std::make_shared<SpyRecorder>();
    keepsDecoded->prefersDecoded = true;
    keepsDecoded->takesAudio = false;
    auto alertsOnly = std::make_shared<SpyRecorder>();
    alertsOnly->takesFrames = false;
    for (const auto& r : {keepsNative, keepsDecoded, alertsOnly})
        source.addRecorder(r);

    device->deliver(barFrame(FourCC("2vuy"), 32, 16));
    device->deliver(barFrame(FourCC("2vuy"), 32, 16));
    ASSERT_EQ(source.recorderDelegates().size(), 3u);
    EXPECT_EQ(keepsNative->native, 2);
    EXPECT_EQ(keepsNative->decoded, 0);
    EXPECT_EQ(keepsDecoded->decoded, 2);
    EXPECT_EQ(keepsDecoded->native, 0);
    EXPECT_EQ(alertsOnly->native + alertsOnly->decoded, 0);

    // Zero buffers are enough here, as only the routing is tested: audio goes to the recorders
    // that take it.
    AudioBufferList buffers{};
    source.saveaudioToFile(buffers, AudioStreamBasicDescription{}, 0);
    EXPECT_EQ(keepsNative->audioBuffers, 1);
    EXPECT_EQ(keepsDecoded->audioBuffers, 0);

    // Each recorder is told of the loss, but the source counts it once. If the count were kept per
    // recorder, it would be 3 here.
    source.warnOfDroppedFrame(std::make_shared<KTMFVideoDescription>());
    EXPECT_EQ(source.droppedFrameCount(), 1) << "one lost frame is one, whatever the number of recorders";
    EXPECT_EQ(keepsNative->dropped, 1);
    EXPECT_EQ(alertsOnly->dropped, 1);

    // Changing the flag alone tells the source nothing. The notification, posted with the source
    // as its object, makes it ask its recorders again and lock or unlock the device's settings,
    // which is why it is posted after each change.
    keepsNative->recording = true;
    orvane::NotificationCenter::defaultCenter().post(QStringLiteral("RecorderChangedState"), &source);
    EXPECT_TRUE(source.isBeingRecorded());
    EXPECT_FALSE(device->canAlterDeviceSettings()) << "no format changes while recording";
    keepsNative->recording = false;
    orvane::NotificationCenter::defaultCenter().post(QStringLiteral("RecorderChangedState"), &source);
    EXPECT_TRUE(device->canAlterDeviceSettings());
}

// A palette added twice must be bound once, or each later call would reach it twice. The counts of
// 1 for the format and the buffer below depend on that as much as the size does.
TEST_F(VideoSourceTest, PalettesBindOnceAndLateAudioPalettesGetTheFormat)
{
    SpyPalette meter;
    meter.audio = true;
    source.addPaletteToDelegates(&meter);
    source.addPaletteToDelegates(&meter);
    EXPECT_EQ(source.paletteDelegates().size(), 1u);
    EXPECT_EQ(meter.audioFormats, 0) << "no format announced yet";

    AudioStreamBasicDescription format{};
    format.mSampleRate = 48000;
    format.mChannelsPerFrame = 8;
    source.setAudioFormatASBD(format, nullptr);
    EXPECT_EQ(meter.audioFormats, 1);
    AudioBufferList buffers{};
    source.setNewAudioData(buffers, format, nullptr);
    EXPECT_EQ(meter.audioBuffers, 1);

    SpyPalette lateMeter;
    lateMeter.audio = true;
    // No new format is announced after this palette joins. The source must have kept the last one
    // and hands it over while binding.
    source.addPaletteToDelegates(&lateMeter);
    EXPECT_EQ(lateMeter.audioFormats, 1);
    source.removePaletteFromDelegates(&meter);
    source.removePaletteFromDelegates(&lateMeter);
    EXPECT_TRUE(source.paletteDelegates().empty());
}

// Counts calls that arrive after the palette was unbound: there must be none.
class UnbindCheckingPalette : public SpyPalette {
public:
    // The late counter belongs to the test and not to the palette, because palettes are destroyed
    // in every round and the count has to add up over all of them.
    explicit UnbindCheckingPalette(std::atomic<int>* late) : m_late(late)
    {
        data = frames = tc = true;
    }
    void newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&) override
    {
        called();
    }
    void sourceHasNewFrame(VideoSource*, const std::shared_ptr<KTMFVideoDescription>&) override { called(); }
    // Written by the test's thread and read by the delivering thread, hence atomic; the same goes
    // for the counters.
    std::atomic<bool> unbound{false};
    std::atomic<int> calls{0};

private:
    void called()
    {
        ++calls;
        if (unbound.load())
            ++*m_late;
    }
    std::atomic<int>* m_late;
};

// Binds and unbinds 100 palettes while another thread delivers without pause. Removal has to wait
// for a call already in progress: if it returned earlier, that call could find the mark set or the
// palette destroyed.
TEST_F(VideoSourceTest, PaletteUnboundWhileAnotherThreadDeliversIsNotCalledAfterwards)
{
    const Frame frame = barFrame(FourCC("2vuy"), 32, 16);
    device->deliver(frame);
    std::atomic<bool> stop{false};
    std::atomic<int> late{0};
    std::thread deviceThread([&] {
        while (!stop.load())
            device->deliver(frame);
    });
    for (int i = 0; i < 100; ++i) {
        auto palette = std::make_unique<UnbindCheckingPalette>(&late);
        source.addPaletteToDelegates(palette.get());
        // Waits until the palette has been called at least once, so that the removal really
        // competes with a thread that is using it.
        while (palette->calls.load() == 0)
            std::this_thread::yield();
        source.removePaletteFromDelegates(palette.get());
        // Set only after the removal has returned. Calls that finish while the removal is still
        // waiting are allowed and not counted as late.
        palette->unbound = true;
        // Gives the delivering thread a chance to make a wrong call while the palette still exists
        // to record it.
        std::this_thread::yield();
    }
    stop = true;
    deviceThread.join();
    EXPECT_EQ(late.load(), 0);
}

// Runs the event loop until the group's animation has ended (or a generous time has passed).
void finishGroupAnimation(const CheckBoxGroupSideBarItem* group)
{
    QElapsedTimer timer;
    timer.start();
    // After five seconds this gives up without a word; the height checks that follow would then
    // fail.
    while (group->animationIsRunning() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Finds the first group with the given name and skips rows of other kinds. Returns null if there
// is none. The pointer is not owning, so the list of items has to stay alive while it is used.
CheckBoxGroupSideBarItem* groupNamed(const QList<SideBarItemPtr>& items, const QString& name)
{
    for (const SideBarItemPtr& item : items)
        if (auto* group = dynamic_cast<CheckBoxGroupSideBarItem*>(item.get()); group && group->groupName() == name)
            return group;
    return nullptr;
}

// Checks the rows a source offers, then works two of them: the group that follows the device's
// video switch and the button that opens the LUT chooser.
TEST(VideoSourceSidebar, DeviceGroupsHoldTheirRowsThenThePreviewAdjustmentsGroupHoldsTheLutRow)
{
    // The kinds are registered before the source is made and asked for its rows.
    registerBuiltinSideBarKinds();
    VideoSource source;
    auto owned = std::make_unique<TestPatternVideoDevice>();
    TestPatternVideoDevice* device = owned.get();
    source.setVideoDevice(std::move(owned));
    const QList<SideBarItemPtr> items = source.sideBarParameters();
    ASSERT_EQ(items.size(), 3) << "the device's Video and Audio groups, then the source's own group";
    CheckBoxGroupSideBarItem* video = groupNamed(items, "Video");
    CheckBoxGroupSideBarItem* audio = groupNamed(items, "Audio");
    CheckBoxGroupSideBarItem* adjust = groupNamed(items, "Preview Adjustments");
    ASSERT_TRUE(video && audio && adjust);
    EXPECT_EQ(items.last().get(), adjust);
    EXPECT_EQ(video->nestedItems().size(), 4);
    EXPECT_EQ(audio->nestedItems().size(), 1);
    ASSERT_EQ(adjust->nestedItems().size(), 1) << "the LUT row sits inside the group";
    auto* lut = dynamic_cast<PathFieldSideBarItem*>(adjust->nestedItems()[0].get());
    ASSERT_TRUE(lut);

    // The device's "enableVideo" folds and unfolds the group it heads.
    device->setEnableVideo(true);
    finishGroupAnimation(video);
    // An open group is its 30 pixel header plus the inner list; a closed one is the header alone.
    // The height moves with the animation, so it is read only after that has ended, while the
    // check box already shows the new value before.
    EXPECT_EQ(video->view()->height(), 30 + video->innerList()->height());
    device->setEnableVideo(false);
    EXPECT_EQ(video->checkBox()->value(), 0);
    finishGroupAnimation(video);
    EXPECT_EQ(video->view()->height(), 30);

    // "Set Path" reaches the source's LUT chooser, which asks for a file (closed again here).
    bool dialogShown = false;
    // The click does not return while the modal dialog is open, so the dialog must be closed from
    // inside its own event loop. The timer is started first and tries every 10 milliseconds until
    // the active modal widget is a file dialog.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialogShown = true;
            dialog->reject();
        }
    });
    closer.start(10);
    lut->setPathButton()->click();
    EXPECT_TRUE(dialogShown);

    // Replacing the device starts the list over.
    source.setVideoDevice(std::make_unique<TestPatternVideoDevice>());
    // Three entries again: had the new device's groups been added to the old list, there would be
    // more.
    EXPECT_EQ(source.sideBarParameters().size(), items.size());
    source.setVideoDevice(nullptr);
    EXPECT_TRUE(source.sideBarParameters().isEmpty()) << "an empty slot registers nothing";
}

// The list gives the controls the controller's sources by index. A slot without a device still
// counts as a source, and an index outside the range, such as -1 or 2 with two sources, gives
// null.
TEST(VideoSourceSidebar, TheControlsSeeTheControllersSourcesThroughTheirList)
{
    KTVideoSourceController controller;
    const std::shared_ptr<VideoSource> pattern =
        controller.addVideoDeviceAsSource(std::make_unique<TestPatternVideoDevice>());
    const std::shared_ptr<VideoSource> empty = controller.createAndAddNilSource();
    // The list is given the controller's address, so the controller is declared first and
    // destroyed last.
    ControlsVideoSourceList list(&controller);
    ASSERT_EQ(list.sourceCount(), 2);
    EXPECT_EQ(list.sourceAtIndex(2), nullptr);
    EXPECT_EQ(list.sourceAtIndex(-1), nullptr);
    EXPECT_EQ(list.sourceAtIndex(0), pattern);
    EXPECT_EQ(list.sourceAtIndex(1), empty);
    EXPECT_TRUE(list.sourceHasDevice(*pattern));
    EXPECT_FALSE(list.sourceHasDevice(*empty));
    EXPECT_EQ(list.indexOfSource(pattern.get()), controller.indexOfSource(pattern.get()));
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const std::shared_ptr<StillImageVideoSource> still = list.makeStillImageSource(picture);
    EXPECT_EQ(list.stillSourceImage(*still), picture);
    controller.destroyAllSources();
}

TEST(VideoSourceEmpty, AnswersForAnEmptySlot)
{
    VideoSource empty;
    EXPECT_EQ(empty.videoFrameSize(), QSizeF(0, 0));
    EXPECT_EQ(empty.deviceControlTapeTransportStatus(), TapeUnknown);
    EXPECT_EQ(empty.deckControlDevice(), nullptr);
    EXPECT_EQ(empty.sourceDescription(), QStringLiteral(""));
    // QString treats a null and an empty string as equal, so the comparison above cannot tell them
    // apart and this needs its own check.
    EXPECT_FALSE(empty.sourceDescription().isNull());
}

// ---- LUTs ----------------------------------------------------------------------------------------

// A 2-point cube that maps every colour to itself or, inverted, to its complement.
QByteArray cubeText(bool inverted)
{
    QByteArray text = "LUT_3D_SIZE 2\n";
    // Red changes fastest and blue slowest, the row order of the cube format. Inverted, the first
    // rows are "1 1 1" for black and "0 1 1" for full red.
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                text += QByteArray::number(inverted ? 1 - r : r) + ' ' + QByteArray::number(inverted ? 1 - g : g) +
                        ' ' + QByteArray::number(inverted ? 1 - b : b) + '\n';
    return text;
}

// Truncates an existing file and writes it in place, which is what the watch test relies on. The
// bytes are flushed when the file object goes, so the file is complete on return. A failed ASSERT
// leaves only this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class VideoSourceLutTest : public VideoSourceTest {
protected:
    void SetUp() override
    {
        VideoSourceTest::SetUp();
        // Alerts are recorded by the scripted presenter instead of being shown, so a failing load
        // can be checked by counting them.
        orvane::AlertPresenter::setCurrent(alerts);
        // Kept short so that a reload arrives well within the five seconds the tests wait.
        source.setLUTWatchLatency(50);
    }
    void TearDown() override
    {
        orvane::AlertPresenter::setCurrent(nullptr);
        VideoSourceTest::TearDown();
    }
    QString lutPath(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    QTemporaryDir folder;
    std::shared_ptr<orvane::ScriptedAlertPresenter> alerts = std::make_shared<orvane::ScriptedAlertPresenter>();
};

// Loads a good table, switches it off and on, then loads two bad ones. A failure does not fall
// back to the table that worked before: table, path text and watch are all cleared, and only the
// chosen URL remains.
TEST_F(VideoSourceLutTest, LoadingGivesTheTableToTheEngineAndAFailureClearsIt)
{
    auto engine = KTProcessingEngine::sharedProcessingEngineForSource(&source);
    const QString good = lutPath("grade.cube");
    writeFile(good, cubeText(true));
    source.setLUTurl(good);
    ASSERT_NE(source.LUTObject(), nullptr);
    EXPECT_EQ(source.LUTPathString(), good);
    EXPECT_TRUE(source.isWatchingLUT());
    EXPECT_NE(engine->localLUT(), nullptr) << "the engine gets the table whatever the switch says";
    EXPECT_TRUE(alerts->shown().isEmpty());

    // The switch: off takes the table from the engine, on brings back the one loaded.
    source.setEnableAdjust(true);
    source.setEnableAdjust(false);
    EXPECT_EQ(engine->localLUT(), nullptr);
    source.setEnableAdjust(true);
    EXPECT_NE(engine->localLUT(), nullptr);

    const QString broken = lutPath("broken.cube");
    writeFile(broken, "LUT_3D_SIZE 9999\n0 0 0\n");
    source.setLUTurl(broken);
    ASSERT_EQ(alerts->shown().size(), 1);
    const orvane::AlertRequest alert = alerts->shown().constFirst();
    EXPECT_EQ(alert.messageText, QStringLiteral("Error loading LUT"));
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("Ok")});
    EXPECT_TRUE(alert.informativeText.startsWith(QStringLiteral("An error occurred loading this LUT.  It may be in a "
                                                                "format that Orvane does not currently support "
                                                                "(supported formats: ")));
    // The text names the formats with a registered parser; the suite's setup registered them.
    EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("cube")));
    EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("  If in doubt, send a copy of the LUT to support@")));
    EXPECT_EQ(source.LUTObject(), nullptr);
    EXPECT_EQ(engine->localLUT(), nullptr);
    EXPECT_EQ(source.LUTPathString(), QStringLiteral(""));
    EXPECT_FALSE(source.isWatchingLUT());
    EXPECT_EQ(source.LUTurl(), broken) << "the file stays chosen";

    source.setLUTurl(lutPath("table.xyz"));
    EXPECT_EQ(alerts->shown().size(), 2) << "an extension without a parser gets the same alert";
}

// Measures the same white pixel before and after the table is set. The table maps (1, 1, 1) to (0,
// 0, 0), so 255 in each channel becomes 0.
TEST_F(VideoSourceLutTest, ScopesMeasureTheTablePicture)
{
    RecordingOwner scopes;
    auto engine = KTProcessingEngine::sharedProcessingEngineForSource(&source);
    engine->addKernelNamed(QStringLiteral("TestRecord"), recordingOutput(&scopes, 64, 32));
    const QString path = lutPath("invert.cube");
    writeFile(path, cubeText(true));

    device->deliver(barFrame(FourCC("2vuy"), 64, 32));
    // The processing engine works on another thread. Without this wait the first frame might be
    // measured only after the table was set, and the plain value has to be read before the second
    // frame overwrites it.
    ASSERT_TRUE(scopes.waitForFrames(1));
    const auto plain = scopes.rgb(4, 8, 64);
    source.setLUTurl(path);
    device->deliver(barFrame(FourCC("2vuy"), 64, 32));
    ASSERT_TRUE(scopes.waitForFrames(2));
    const auto graded = scopes.rgb(4, 8, 64);
    engine->deleteKernelsWithDelegate(&scopes);
    EXPECT_EQ(plain, (std::array<uint32_t, 3>{255, 255, 255})) << "white bar";
    EXPECT_EQ(graded, (std::array<uint32_t, 3>{0, 0, 0})) << "the inverting table turns it black";
}

// Changes one watched file three times: in place, by replacement, and in place with bad content. A
// reload is recognised by a different table object; the red value at the black corner, 0 for
// identity and 1 for inverted, shows which content was read.
TEST_F(VideoSourceLutTest, WatchedFileReloadsWhenRewrittenInPlaceOrReplacedByRename)
{
    const QString path = lutPath("watched.cube");
    writeFile(path, cubeText(false));
    source.setLUTurl(path);
    auto loaded = source.LUTObject();
    ASSERT_NE(loaded, nullptr);

    // Rewritten in place (modification dates are compared, so let the clock move on).
    QThread::msleep(20);
    writeFile(path, cubeText(true));
    processEventsFor(5000, [&] { return source.LUTObject() != loaded; });
    ASSERT_NE(source.LUTObject(), loaded);
    EXPECT_FLOAT_EQ(source.LUTObject()->getLUTAt(0, 0, 0).r, 1.f);
    loaded = source.LUTObject();

    // Replaced by rename, as editors save.
    QThread::msleep(20);
    const QString temporary = lutPath("watched.cube.tmp");
    writeFile(temporary, cubeText(false));
    // QFile::rename does not overwrite an existing file, so the old one is removed first. For a
    // moment the path names nothing, and the watch has to survive that.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(temporary, path));
    processEventsFor(5000, [&] { return source.LUTObject() != loaded; });
    ASSERT_NE(source.LUTObject(), loaded);
    EXPECT_FLOAT_EQ(source.LUTObject()->getLUTAt(0, 0, 0).r, 0.f);
    loaded = source.LUTObject();

    // And once more in place after the rename: the watch followed the new file.
    QThread::msleep(20);
    writeFile(path, "not a table");
    processEventsFor(5000, [&] { return source.LUTObject() != loaded; });
    EXPECT_EQ(source.LUTObject(), nullptr) << "a broken save clears the table";
    // One alert in total, so neither of the two good reloads raised one, not even while the file
    // was missing.
    EXPECT_EQ(alerts->shown().size(), 1);
}

// Saves a source with a table and recalls it into another. The state carries the file's text and
// not its path, so the recall works without the file. With no table chosen, the switch is the only
// entry.
TEST_F(VideoSourceLutTest, StateRoundTrip)
{
    EXPECT_EQ(source.getStateAsDict(), (QVariantMap{{QStringLiteral("enableAdjustment"), false}}));

    const QString path = lutPath("state.cube");
    writeFile(path, cubeText(true));
    source.setLUTurl(path);
    source.setEnableAdjust(true);
    const QVariantMap state = source.getStateAsDict();
    EXPECT_EQ(state.value(QStringLiteral("LUTType")), QStringLiteral("cube"));
    EXPECT_EQ(state.value(QStringLiteral("LUTContents")).toString().toUtf8(), cubeText(true));
    EXPECT_EQ(state.value(QStringLiteral("enableAdjustment")), true);

    VideoSource recalled;
    recalled.setStateFromDict(state);
    // A fixed text stands in for the path, since no file belongs to a recalled table. For the same
    // reason nothing is watched.
    EXPECT_EQ(recalled.LUTPathString(), QStringLiteral("Internally Loaded Lut"));
    ASSERT_NE(recalled.LUTObject(), nullptr);
    EXPECT_TRUE(recalled.enableAdjust());
    EXPECT_FALSE(recalled.isWatchingLUT());
    EXPECT_NE(KTProcessingEngine::sharedProcessingEngineForSource(&recalled)->localLUT(), nullptr);
    // Only the switch is written this time: saving a recalled source again does not carry the
    // table on.
    EXPECT_EQ(recalled.getStateAsDict().size(), 1) << "a recalled table has no file to write back";

    // A table that cannot be parsed still leaves the fixed text as its path, but no table object,
    // and the switch takes the value from the state.
    VideoSource broken;
    broken.setStateFromDict({{QStringLiteral("LUTType"), QStringLiteral("cube")},
                             {QStringLiteral("LUTContents"), QStringLiteral("LUT_3D_SIZE 0")},
                             {QStringLiteral("enableAdjustment"), false}});
    EXPECT_EQ(broken.LUTPathString(), QStringLiteral("Internally Loaded Lut"));
    EXPECT_EQ(broken.LUTObject(), nullptr);
    EXPECT_FALSE(broken.enableAdjust());
}

} // namespace
