// The DeckLink device on a fake card: the device list, set-up defaults and recall, the input
// configuration with failing calls, frame descriptions, timecode, audio, format changes while
// recording, the sidebar rows and the saved state.

#include "DeviceSpies.h"
#include "FakeDeckLink.h"
#include "support/Waiting.h"

#include "controls/SideBarKeys.h"
#include "foundation/KTMFVideoSampleData.h"
#include "platform/ScriptedAlertPresenter.h"
#include "platform/UserDefaults.h"
#include "sources/BlackMagicVideoDevice.h"
#include "sources/VideoDeviceClasses.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace fakedecklink;

// A source that also records audio formats and can be recording.
class DeckLinkSpySource : public SpySource {
public:
    // One entry is added per setAudioFormatASBD() call, so the size tells how often the device
    // announced a format, not how many packets came.
    std::vector<AudioStreamBasicDescription> audioFormats;
    // Raised by the test to act as a running recording. stopRecord() lowers it again, so a later
    // format change finds no recording to stop.
    std::atomic<bool> recording{false};
    std::atomic<int> stopRecordCalls{0};

    void setAudioFormatASBD(const AudioStreamBasicDescription& format, const std::shared_ptr<KTMFAudioDescription>&) override
    {
        std::lock_guard lock(mutex);
        audioFormats.push_back(format);
    }
    bool isBeingRecorded() const override { return recording.load(); }
    void stopRecord() override
    {
        ++stopRecordCalls;
        recording = false;
    }
    size_t frameCount() const
    {
        return locked([&] { return frames.size(); });
    }
};

// Waits while running the Qt event loop's pending work on each poll. The device restarts its input
// on the main thread, which is the thread waiting here, so a wait that did not process events
// would hold up the very change it waits for.
bool waitWithEvents(const std::function<bool()>& condition)
{
    return orvane::test::waitUntil([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

class DeckLinkDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The API must be in place before a device is set up, because the device finds its card
        // through it. Tests that need other cards replace both the member and the global.
        api = std::make_shared<FakeApi>(1);
        decklink::setApi(api);
    }
    void TearDown() override
    {
        // The device goes first, while the API, the card and the source it works with are still
        // there.
        device.reset();
        decklink::setApi(nullptr);
    }
    // Looks the card up through api each time, so after a test installs a new FakeApi these
    // helpers refer to the new cards.
    CardState& card(int index = 0) { return *api->cards[size_t(index)]->state; }
    FakeInput& input(int index = 0) { return *api->cards[size_t(index)]->input; }
    std::vector<std::string> calls(int index = 0)
    {
        // The log is copied under the card's mutex, so callers can walk the result without holding
        // the lock.
        std::lock_guard lock(card(index).mutex);
        return card(index).calls;
    }
    bool called(const std::string& name)
    {
        std::lock_guard lock(card().mutex);
        return card().called(name);
    }
    // Sets up a device the way most tests need it: set-up from the attributes first, then the
    // delegate, then permission to alter settings. The default attributes name just the card,
    // which leaves the other settings to the device's defaults and the card's own values.
    void open(const QVariantMap& attributes = {{"decklinkIndex", 0}})
    {
        // The assignment destroys a previous device only after the new one has been constructed.
        // Tests that open repeatedly therefore reset the pointer themselves first, so that two
        // devices do not overlap.
        device = std::make_unique<BlackMagicVideoDevice>();
        // An empty port list keeps the serial ports of the machine running the test out of the
        // result.
        device->setSerialPortFinder([] { return QStringList{}; });
        device->setupAsyncWithAttributes(attributes);
        device->setSourceDelegate(&source);
        device->setCanAlterDeviceSettings(true);
    }

    std::shared_ptr<FakeApi> api;
    DeckLinkSpySource source;
    std::unique_ptr<BlackMagicVideoDevice> device;
};

TEST_F(DeckLinkDeviceTest, ListsAtMostSixteenCardsAndNothingWithoutAnApi)
{
    // Seventeen cards are one more than the list holds, so the last one must be cut off and index
    // 15 is the final entry.
    api = std::make_shared<FakeApi>(17);
    // A card whose name can't be read must keep its place in the list under a substitute name,
    // since the position is also its decklinkIndex.
    api->cards[3]->state->modelNameFails = true;
    decklink::setApi(api);
    const QVariantList list = BlackMagicVideoDevice::DeviceList();
    ASSERT_EQ(list.size(), 16);
    EXPECT_EQ(list[0].toMap().value("Name").toString(), QStringLiteral("DeckLink Fake 0"));
    EXPECT_EQ(list[3].toMap().value("Name").toString(), QStringLiteral("Unknown DeckLink"));
    EXPECT_EQ(list[15].toMap().value("decklinkIndex").toInt(), 15);
    EXPECT_EQ(list[15].toMap().value("videoSourceClass").toString(), QStringLiteral("BlackMagicVideoDevice"));
    EXPECT_TRUE(list[15].toMap().value("Enabled").toBool());

    // Indexes beyond the table, a missing index and an empty slot leave the set-up failed.
    for (const QVariantMap& attributes : {QVariantMap{{"decklinkIndex", 16}}, QVariantMap{{"decklinkIndex", -1}}, QVariantMap{}}) {
        BlackMagicVideoDevice device;
        device.setupAsyncWithAttributes(attributes);
        EXPECT_FALSE(device.setupAsyncStatus());
    }
    // With two cards the valid indexes are 0 and 1. Index 2 lies within the sixteen-entry table
    // but has no card behind it.
    decklink::setApi(std::make_shared<FakeApi>(2));
    BlackMagicVideoDevice emptySlot;
    emptySlot.setupAsyncWithAttributes({{"decklinkIndex", 2}});
    EXPECT_FALSE(emptySlot.setupAsyncStatus());

    decklink::setApi(nullptr);
    EXPECT_TRUE(BlackMagicVideoDevice::DeviceList().isEmpty());
    BlackMagicVideoDevice noApi;
    noApi.setupAsyncWithAttributes({{"decklinkIndex", 0}});
    EXPECT_FALSE(noApi.setupAsyncStatus());
    noApi.setupDevice(); // "No decklink device", nothing else
    EXPECT_FALSE(noApi.isSetupAndRunning());
}

TEST_F(DeckLinkDeviceTest, RegistersUnlessTheLegacySourceIsChosen)
{
    auto& defaults = orvane::UserDefaults::standardUserDefaults();
    // The refused registration is checked before the accepted one, so the null lookup can't be
    // answered by a plugin this test registered itself. The flag lives in the shared defaults and
    // ends up false.
    defaults.setBool(true, QStringLiteral("BlackMagicLegacySource"));
    BlackMagicVideoDevice::registerDeviceClass();
    EXPECT_EQ(VideoDeviceClasses::deviceClass(QStringLiteral("BlackMagicVideoDevice")), nullptr);
    defaults.setBool(false, QStringLiteral("BlackMagicLegacySource"));
    BlackMagicVideoDevice::registerDeviceClass();
    const OVVideoDevicePlugin* plugin = VideoDeviceClasses::deviceClass(QStringLiteral("BlackMagicVideoDevice"));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->pluginVersion(), 2);
    EXPECT_EQ(plugin->menuItemString(), QStringLiteral(" "));
    EXPECT_EQ(plugin->DeviceList().size(), 1);
}

TEST_F(DeckLinkDeviceTest, NewDeviceTakesDefaultsAndAdoptsTheCardsCurrentSettings)
{
    // These values must be set before open(), because the first configuration reads them.
    card().videoConnection = 2; // HDMI
    card().audioConnection = FourCC("anlg");
    card().psf = false;
    open();
    EXPECT_TRUE(device->setupAsyncStatus());
    EXPECT_TRUE(device->isSetupAndRunning());
    EXPECT_EQ(device->deviceName(), QStringLiteral("DeckLink Fake 0"));
    EXPECT_EQ(source.sourceDescription(), QStringLiteral("DeckLink Fake 0"));
    EXPECT_EQ(device->selectedVideoInput(), FourCC("Hi59"));
    EXPECT_EQ(device->selectedVideoFormat(), FourCC("2vuy"));
    EXPECT_EQ(device->selectedVideoConnection(), 2u);
    EXPECT_EQ(device->selectedAudioConnection(), FourCC("anlg"));
    EXPECT_FALSE(device->usePnotPSF());
    EXPECT_EQ(device->audioChannelCount(), 8u);
    EXPECT_EQ(device->audioBitDepth(), 16u);
    EXPECT_TRUE(device->enableVideo());
    EXPECT_TRUE(device->enableAudio());
    EXPECT_FALSE(device->enableTimecode());
    // The logged call holds the mode, the pixel format and a flag for format detection: 0 here, 1
    // in the tests that turn enableAutoformatDetection on.
    EXPECT_TRUE(called("EnableVideoInput Hi59 2vuy 0"));
    // Sample rate, bit depth and channel count, in that order, matching the 16 bits and 8 channels
    // checked above.
    EXPECT_TRUE(called("EnableAudioInput 48000 16 8"));
    EXPECT_TRUE(called("SetFlag fpro 0"));

    // The card's settings are adopted only at the first configuration of a set-up.
    card().videoConnection = 8;
    // Changing the codec configures the input again. The connection must stay 2 although the card
    // now reports 8, otherwise each change of a setting could overwrite the user's choice.
    device->setSelectedVideoFormat(FourCC("v210"));
    EXPECT_EQ(device->selectedVideoConnection(), 2u);
    EXPECT_TRUE(called("EnableVideoInput Hi59 v210 0"));
}

TEST_F(DeckLinkDeviceTest, SavedSettingsWinOverTheCardAndStateRoundTrips)
{
    // The card's values differ from the saved ones, 2 against 8 and false against true, so
    // adopting them by mistake would show.
    card().videoConnection = 2;
    card().psf = false;
    // All sixteen keys of a complete state, with values that mostly differ from the defaults, so
    // that a key that is not restored is noticed in the comparison below.
    QVariantMap saved{{"decklinkIndex", 0},
                      {"decklinkInput", FourCC("Hp30")},
                      {"decklinkVideoConnection", 8u},
                      {"decklinkAudioConnection", FourCC("aes ")},
                      {"decklinkFormat", FourCC("v210")},
                      {"decklinkPnotPSF", true},
                      {"audioChannelCount", 2u},
                      {"enableAutoformatDetection", true},
                      {"deviceName", "Ingest A"},
                      {"enableVideo", true},
                      {"enableAudio", false},
                      {"enableTimecode", true},
                      {"selectedTimecodeSource", FourCC("rp18")},
                      {"serialPortPath", "None"},
                      {"serialPortTCFormat", 6},
                      {"audioLevel", 0.5f}};
    // Built by hand instead of through open(), because here setStateFromDict() does the set-up
    // from the saved map, and the port finder has to be set before that.
    device = std::make_unique<BlackMagicVideoDevice>();
    device->setSerialPortFinder([] { return QStringList{}; });
    device->setStateFromDict(saved);
    EXPECT_EQ(device->selectedVideoConnection(), 8u);
    EXPECT_TRUE(device->usePnotPSF());
    EXPECT_TRUE(called("SetInt vicn 8"));
    EXPECT_TRUE(called("EnableVideoInput Hp30 v210 1")); // the card detects formats
    // The card's audio input is enabled with the saved two channels even though enableAudio is
    // false. The setting does not decide whether this call is made.
    EXPECT_TRUE(called("EnableAudioInput 48000 16 2"));
    EXPECT_FLOAT_EQ(device->previewVolume(), 0.5f);
    EXPECT_EQ(device->deviceName(), QStringLiteral("Ingest A"));
    EXPECT_FALSE(device->enableAudio());

    const QVariantMap state = device->getStateAsDict();
    // The size together with the loop proves the keys match exactly: the loop finds each saved
    // key, and the equal count leaves no room for extra ones.
    EXPECT_EQ(state.size(), 16);
    for (auto it = saved.constBegin(); it != saved.constEnd(); ++it)
        EXPECT_EQ(state.value(it.key()).toString(), it.value().toString()) << qPrintable(it.key());
    // The loop compares values as strings, which hides their types, so the types of two numeric
    // values are checked separately.
    EXPECT_EQ(state.value("audioLevel").metaType().id(), QMetaType::Float);
    EXPECT_EQ(state.value("decklinkInput").metaType().id(), QMetaType::UInt);

    // Timecode off: its three keys are not written.
    device->setEnableTimecode(false);
    const QVariantMap withoutTimecode = device->getStateAsDict();
    // Sixteen keys less the three for timecode leave 13. One of them is looked up by name, and the
    // count covers the other two.
    EXPECT_EQ(withoutTimecode.size(), 13);
    EXPECT_FALSE(withoutTimecode.contains("serialPortPath"));
}

TEST_F(DeckLinkDeviceTest, AFailingCallLeavesTheInputStoppedAndALaterChangeTriesAgain)
{
    // Each entry is the text under which the fake card logs a call, and it doubles as the key of
    // the failure to inject. Some keys carry arguments, so they fail just the call with those
    // values.
    const char* steps[] = {"QueryInput",   "SetCallback",      "QueryConfiguration", "SetInt vicn", "SetInt aicn",
                           "SetFlag fpro 1", "QueryAttributes", "GetFlag infd",       "EnableVideoInput Hi59 2vuy 0",
                           "EnableAudioInput 48000 16 8",        "StartStreams"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        // A new card for each step keeps the injected failure and the call log of one round out of
        // the next.
        api = std::make_shared<FakeApi>(1);
        decklink::setApi(api);
        // The device takes this value over and then makes the call "SetFlag fpro 1". With false it
        // would be "SetFlag fpro 0", the key in the list would not match and nothing would fail.
        card().psf = true;
        card().failures[step] = decklink::kFail;
        open();
        // Set-up and running are separate states. The card was found, so set-up succeeded, but the
        // failed call kept the input from starting.
        EXPECT_TRUE(device->setupAsyncStatus());
        EXPECT_FALSE(device->isSetupAndRunning());
        card().failures.clear();
        // Any setting that configures the input anew would do for the retry. Changing 8 channels
        // to 2 makes sure the setter sees a real change.
        device->setAudioChannelCount(2);
        EXPECT_TRUE(device->isSetupAndRunning());
        // Released before the next round replaces the API and the card this device is using.
        device.reset();
    }
}

TEST_F(DeckLinkDeviceTest, ACardWithoutThePsfSettingStillStarts)
{
    // A "not implemented" answer is treated differently from the kFail used in the previous test:
    // the device skips the setting and starts all the same.
    card().psfResult = decklink::kNotImplemented;
    open();
    EXPECT_TRUE(device->isSetupAndRunning());
    // No value could be read from the card, so the device's own default stays.
    EXPECT_TRUE(device->usePnotPSF());
    // rfind() with position 0 matches just at the start of the string, so this asserts that no
    // logged call begins with "SetFlag fpro", whatever its value.
    for (const std::string& call : calls())
        EXPECT_EQ(call.rfind("SetFlag fpro", 0), std::string::npos);
}

TEST_F(DeckLinkDeviceTest, FramesAreDescribedByModeAndSize)
{
    struct Case {
        uint32_t mode;
        int32_t colorSpace;
        int32_t aspect;
        int32_t interlacing;
    };
    // Size decides the colour space and the aspect: 1 and 1 for the two standard-definition modes,
    // 2 and 2 for HD, 2 and 0 for 2K and 4K. Interlacing depends on the mode itself, since ntsc
    // expects 1 while pal and Hi59 expect 0, and 24ps has a value of its own.
    const Case cases[] = {
        {FourCC("ntsc"), 1, 1, 1}, {FourCC("pal "), 1, 1, 0}, {FourCC("hp59"), 2, 2, 3}, {FourCC("Hi59"), 2, 2, 0},
        {FourCC("24ps"), 2, 2, 4}, {FourCC("2k24"), 2, 0, 3}, {FourCC("4k24"), 2, 0, 3},
    };
    for (const Case& c : cases) {
        const uint32_t code = c.mode;
        // The result is dereferenced unchecked, so each code in the table must be a mode the fake
        // card knows.
        const CardMode& mode = *findMode(code);
        SCOPED_TRACE(mode.name);
        // The source outlives the device of each round. Without clearing it the second round would
        // count four frames instead of two.
        source.locked([&] { source.frames.clear(); source.pictures.clear(); source.savedNative.clear(); return 0; });
        open({{"decklinkIndex", 0}, {"decklinkInput", code}});
        input().deliverFrames(2, false);
        ASSERT_EQ(source.frameCount(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const auto info = source.locked([&] { return source.frames[i]; });
            EXPECT_EQ(info->width(), mode.width);
            EXPECT_EQ(info->height(), mode.height);
            EXPECT_EQ(info->codec(), FourCC("2vuy"));
            EXPECT_EQ(info->colorSpace(), c.colorSpace);
            EXPECT_EQ(info->displayAspectRatio(), c.aspect);
            EXPECT_EQ(info->interlacingStyle(), c.interlacing);
            EXPECT_EQ(info->timeScale(), mode.scale);
            EXPECT_EQ(info->frameDuration(), mode.duration);
            EXPECT_EQ(info->timecode(), nullptr);
            ASSERT_NE(info->imageDescriptionH(), nullptr);
            EXPECT_EQ(info->imageDescriptionH()->dataSize, info->rowBytes() * mode.height);
        }
        const auto first = source.locked([&] { return source.frames[0]; });
        const auto second = source.locked([&] { return source.frames[1]; });
        // Frame numbers count from 0; sync times are the stream times in µs (0 becomes 1).
        EXPECT_EQ(first->frameNumber(), 0u);
        EXPECT_EQ(second->frameNumber(), 1u);
        EXPECT_EQ(first->syncTime(), 1u);
        // Integer division drops the fraction: a duration of 1001 on a scale of 30000 gives
        // 1001000000 / 30000 = 33366 µs.
        EXPECT_EQ(second->syncTime(), uint64_t(mode.duration * 1000000 / mode.scale));
        EXPECT_EQ(source.locked([&] { return source.savedNative.size(); }), 2u);
        // The picture is the card's bytes.
        const auto picture = source.locked([&] { return source.pictures[1]; });
        ASSERT_NE(picture->getPixeBufferRef(), nullptr);
            device.reset();
    }
}

TEST_F(DeckLinkDeviceTest, TimecodeFromNothingFromTheCardAndRateFromTheTimeScale)
{
    // The first four bytes come back below as hours, minutes, seconds and frames. The last one is
    // the flag byte, and 0 means no drop frame.
    card().rp188 = std::array<uint8_t, 5>{1, 2, 3, 4, 0};
    open();
    // Set to 6 beforehand so that the 5 expected after turning timecode on must come from the
    // video mode.
    device->setDeckControlFrameRate(6);
    input().deliverFrames(1, false);
    // Turning timecode on during 1080i 59.94 (scale 30000) chooses 29.97.
    device->setEnableTimecode(true);
    EXPECT_EQ(device->deckControlFrameRate(), 5);
    input().deliverFrames(2, false);
    // Starts at 1 because frame 0 was delivered before timecode was turned on.
    for (size_t i = 1; i < 3; ++i) {
        const auto timecode = source.locked([&] { return source.frames[i]->timecode(); });
        ASSERT_NE(timecode, nullptr);
        // With no serial port to read, frames still carry a timecode, with a count of zero, rather
        // than none. The card's own timecode is not used until its source is selected.
        EXPECT_EQ(timecode->frameCount(), 0);
        EXPECT_EQ(timecode->framerate(), 5);
    }
    device->setSelectedTimecodeSource(FourCC("rp18"));
    EXPECT_FALSE(device->enableSerialPort());
    input().deliverFrames(1, false);
    const auto rp188 = source.locked([&] { return source.frames.back()->timecode(); });
    ASSERT_NE(rp188, nullptr);
    EXPECT_EQ(rp188->hours(), 1);
    EXPECT_EQ(rp188->minutes(), 2);
    EXPECT_EQ(rp188->seconds(), 3);
    EXPECT_EQ(rp188->frames(), 4);
    EXPECT_FALSE(rp188->dropframe()); // the card's flag, not the rate's
    device->setSelectedTimecodeSource(FourCC("seri"));
    EXPECT_TRUE(device->enableSerialPort());

    device->setEnableTimecode(false);
    // The rate is chosen at the moment timecode is turned on, so the mode is changed while it is
    // off. Turning it on again then picks 7 for this mode instead of 5.
    device->setSelectedVideoInput(FourCC("24ps"));
    input().deliverFrames(1, false);
    EXPECT_EQ(source.locked([&] { return source.frames.back()->timecode(); }), nullptr);
    device->setEnableTimecode(true);
    EXPECT_EQ(device->deckControlFrameRate(), 7);
}

TEST_F(DeckLinkDeviceTest, AudioFormatTimesAndChannelCountChanges)
{
    open();
    input().deliverFrames(2);
    const auto frames = source.locked([&] { return source.frames; });
    auto audio = source.locked([&] { return std::make_pair(source.audioFormats, source.audioSyncTimes); });
    // Two packets but a single format: it is announced once and not repeated while it stays the
    // same.
    ASSERT_EQ(audio.first.size(), 1u);
    const AudioStreamBasicDescription& format = audio.first[0];
    EXPECT_EQ(format.mSampleRate, 48000.0);
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(format.mFormatFlags, 12u);
    // Eight channels of two bytes each make 16 bytes per frame, and in linear PCM a packet is one
    // frame.
    EXPECT_EQ(format.mBytesPerFrame, 16u);
    EXPECT_EQ(format.mBytesPerPacket, 16u);
    EXPECT_EQ(format.mChannelsPerFrame, 8u);
    EXPECT_EQ(format.mBitsPerChannel, 16u);
    ASSERT_EQ(audio.second.size(), 2u);
    EXPECT_EQ(audio.second[1], frames[1]->syncTime());
    // Two packets of 1601 samples at 16 bytes each, 51232 bytes in all.
    EXPECT_EQ(source.locked([&] { return source.audioBytes; }), size_t(2 * 1601 * 16));

    // Packets without a frame follow on at 48 kHz from the last one.
    input().deliverAudioOnly(2);
    audio.second = source.locked([&] { return source.audioSyncTimes; });
    ASSERT_EQ(audio.second.size(), 4u);
    // The previous packet holds 1601 samples, which last 1601000000 / 48000 = 33354 µs, so the
    // next one starts that much later.
    EXPECT_EQ(audio.second[2], frames[1]->syncTime() + 1601 * 1000000ull / 48000);
    EXPECT_EQ(audio.second[3], frames[1]->syncTime() + 2 * 1601 * 1000000ull / 48000);

    // With video off the frame's time still places the audio.
    device->setEnableVideo(false);
    input().deliverFrames(1);
    EXPECT_EQ(source.frameCount(), 2u);
    audio.second = source.locked([&] { return source.audioSyncTimes; });
    // The third frame's stream time is 2002000000 / 30000 = 66733 µs. This is earlier than the
    // 100074 µs reached by counting samples, which shows that a frame's time takes over from the
    // count as soon as there is one.
    EXPECT_EQ(audio.second.back(), uint64_t(2 * 1001 * 1000000ull / 30000));
    device->setEnableVideo(true);

    auto starts = [&] {
        const std::vector<std::string> made = calls();
        return std::count(made.begin(), made.end(), std::string("StartStreams"));
    };
    // The restarts are counted as a difference, because opening the device and the changes above
    // have already started streams.
    const auto startsBefore = starts();
    device->setAudioChannelCount(2);
    EXPECT_EQ(starts(), startsBefore + 1);
    input().deliverFrames(1);
    audio.first = source.locked([&] { return source.audioFormats; });
    // The new channel count brings a second announcement. Two channels of two bytes make 4 bytes
    // per frame.
    ASSERT_EQ(audio.first.size(), 2u);
    EXPECT_EQ(audio.first[1].mChannelsPerFrame, 2u);
    EXPECT_EQ(audio.first[1].mBytesPerFrame, 4u);
}

TEST_F(DeckLinkDeviceTest, AFormatChangeWhileRecordingStopsItOnceAndCaptureGoesOnInTheNewMode)
{
    // The presenter records alerts instead of showing them. It is installed globally, so it is
    // taken out again at the end of the test.
    auto alerts = std::make_shared<orvane::ScriptedAlertPresenter>();
    orvane::AlertPresenter::setCurrent(alerts);
    open({{"decklinkIndex", 0}, {"enableAutoformatDetection", true}});
    ASSERT_TRUE(called("EnableVideoInput Hi59 2vuy 1"));
    QSignalSpy formatShown(device.get(), &BlackMagicVideoDevice::selectedVideoInputChanged);
    input().deliverFrames(1, false);
    source.recording = true;

    input().changeSignal(FourCC("Hp30"));
    // Frames of the old mode stop; the main thread restarts the input in the new one.
    ASSERT_TRUE(waitWithEvents([&] { return device->selectedVideoInput() == FourCC("Hp30") && alerts->shown().size() == 1; }));
    EXPECT_EQ(source.stopRecordCalls.load(), 1);
    EXPECT_EQ(alerts->shown()[0].messageText, QStringLiteral("Format Changed"));
    EXPECT_EQ(alerts->shown()[0].informativeText, QString::fromLatin1(BlackMagicVideoDevice::kFormatChangedMessage));
    EXPECT_EQ(alerts->shown()[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(formatShown.count(), 1);
    EXPECT_TRUE(called("EnableVideoInput Hp30 2vuy 1"));
    EXPECT_TRUE(device->isSetupAndRunning());

    input().deliverFrames(2, false);
    // One frame from before the change and two after it. A total of 3 also proves that nothing of
    // the old mode slipped through in between.
    EXPECT_EQ(source.frameCount(), 3u);
    const auto last = source.locked([&] { return source.frames.back(); });
    EXPECT_EQ(last->timeScale(), 30000);
    EXPECT_EQ(last->interlacingStyle(), KTMFVideoDescription::Progressive);

    // Not recording: no alert, no stop, still the new mode.
    input().changeSignal(FourCC("Hi59"));
    ASSERT_TRUE(waitWithEvents([&] { return device->selectedVideoInput() == FourCC("Hi59"); }));
    // One more pass over the event queue gives an alert posted after the mode change the chance to
    // appear, so the unchanged count means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts->shown().size(), 1);
    EXPECT_EQ(source.stopRecordCalls.load(), 1);
    orvane::AlertPresenter::setCurrent(nullptr);
}

TEST_F(DeckLinkDeviceTest, StopEndsDeliveryAndTheDeviceCanGoWhileTheCardKeepsItsCallback)
{
    open();
    input().deliverFrames(3);
    device->stop();
    EXPECT_FALSE(device->isSetupAndRunning());
    const size_t delivered = source.frameCount();
    // The count was taken after stop(), so any frame that still got through would raise it.
    input().deliverFrames(3); // no streams: nothing comes
    EXPECT_EQ(source.frameCount(), delivered);
    EXPECT_TRUE(called("SetCallback none"));
    device.reset();
}

TEST_F(DeckLinkDeviceTest, CallbackAnswersOnlyItsInterfacesAndCountsReferences)
{
    auto gate = std::make_shared<BlackMagicDeliveryGate>();
    // The callback is owned through its reference count, not by a smart pointer. It starts at 1,
    // the two successful queries bring it to 3, and the three Release() calls bring it to 0, after
    // which the pointer must not be used.
    auto* callback = new BlackMagicInputCallback(gate);
    // A non-null junk value, so that the first query has to write the pointer for the next check
    // to hold.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(callback->QueryInterface(decklink::kUnknownInterfaceId, &object), decklink::kOk);
    EXPECT_EQ(object, callback);
    EXPECT_EQ(callback->QueryInterface(decklink::kInputCallbackInterfaceId, &object), decklink::kOk);
    EXPECT_EQ(callback->referenceCount(), 3);
    decklink::InterfaceId other{};
    other[0] = 7;
    // A refused query must clear the pointer and add no reference. The count is still 3
    // afterwards, as the following Release() returns 2.
    EXPECT_EQ(callback->QueryInterface(other, &object), decklink::kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(callback->Release(), 2u);
    EXPECT_EQ(callback->Release(), 1u);
    // Without a device the callback forwards nothing and still answers success.
    EXPECT_EQ(callback->VideoInputFrameArrived(nullptr, nullptr), decklink::kOk);
    EXPECT_EQ(callback->Release(), 0u);
}

TEST_F(DeckLinkDeviceTest, SidebarRowsMenusAndEnabling)
{
    // The value is a bit mask in which HDMI is 2, so 1 | 8 leaves it out. The card must be
    // prepared before open(), as the menus reflect what it supports.
    card().connections = 1 | 8; // no HDMI
    card().convertedModes = {FourCC("4k24")};
    open();
    const auto parameters = source.locked([&] { return source.parameters; });
    // What is expected of one sidebar row. A null group marks a row that heads a group itself.
    struct Row {
        const char* kind;
        const char* label;
        const char* binding; // value, tag or object binding
        QStringList enabled;
        const char* group;
    };
    const QString alter = QStringLiteral("canAlterDeviceSettings");
    const Row rows[] = {
        {"CheckBoxGroupItem", "Video", "enableVideo", {alter}, nullptr},
        {"TextFieldItem", "Device", "deviceName", {"enableVideo", alter}, "Video"},
        {"PopupItem", "Input", "selectedVideoConnection", {alter}, "Video"},
        {"PopupItem", "Format", "selectedVideoInput", {"enableFormatSelection"}, "Video"},
        {"CheckBoxItem", "Auto Format", "enableAutoformatDetection", {"supportsAutoDetect"}, "Video"},
        {"PopupItem", "Codec", "selectedVideoFormat", {alter}, "Video"},
        {"CheckBoxItem", "1080p not PsF", "usePnotPSF", {alter}, "Video"},
        {"CheckBoxGroupItem", "Audio", "enableAudio", {alter}, nullptr},
        {"PopupItem", "Input", "selectedAudioConnection", {alter}, "Audio"},
        {"PopupItem", "Channel Count", "audioChannelCount", {alter}, "Audio"},
        {"SliderItem", "Preview", "previewVolume", {"enableAudio"}, "Audio"},
        {"CheckBoxGroupItem", "Timecode", "enableTimecode", {alter}, nullptr},
        {"PopupItem", "Source", "selectedTimecodeSource", {alter}, "Timecode"},
        {"PopupItem", "Port", "serialPortName", {"enableTimecode", "enableSerialPort", alter}, "Timecode"},
        {"PopupItem", "Format", "deckControlFrameRate", {"enableTimecode", alter}, "Timecode"},
    };
    // An ASSERT, because the loop and the menu checks index parameters by the position of a row in
    // this table.
    ASSERT_EQ(parameters.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].label);
        const QVariantMap& a = parameters[i].attributes;
        EXPECT_EQ(parameters[i].type, QString::fromLatin1(rows[i].kind));
        EXPECT_EQ(a.value(SideBarItemNameKey).toString(), QString::fromLatin1(rows[i].label));
        // A row is bound by value, by tag or by object. The nested defaults take the first of
        // these keys that is present.
        const QString binding = a.value(SideBarItemValueBinding, a.value(SideBarItemTagBinding, a.value(SideBarItemObjectBinding))).toString();
        EXPECT_EQ(binding, QString::fromLatin1(rows[i].binding));
        const QVariant enabled = a.value(SideBarItemEnabledBinding);
        // The enabling binding may be a single name or a list of names, so a single name is
        // wrapped in a list before comparing.
        EXPECT_EQ(enabled.typeId() == QMetaType::QString ? QStringList{enabled.toString()} : enabled.toStringList(), rows[i].enabled);
        EXPECT_EQ(a.value(GroupName).toString(), rows[i].group ? QString::fromLatin1(rows[i].group) : QString());
        EXPECT_EQ(a.value(SideBarItemBindObject).value<QObject*>(), device.get());
    }
    // Collects a row's menu by item name. Items sharing a name collapse into one entry, so the
    // full length of the mode menu is taken from the raw list below.
    auto menu = [&](size_t row) {
        QMap<QString, QVariantMap> items;
        for (const QVariant& entry : parameters[row].attributes.value(SideBarItemMenuItems).toList())
            items.insert(entry.toMap().value(ItemName).toString(), entry.toMap());
        return items;
    };
    const auto connections = menu(2);
    // Connections the card lacks stay in the menu but are disabled, so the count is 6 whatever the
    // mask says.
    EXPECT_EQ(connections.size(), 6);
    EXPECT_TRUE(connections["SDI"].value(ItemEnabled).toBool());
    EXPECT_FALSE(connections["HDMI"].value(ItemEnabled).toBool());
    EXPECT_EQ(connections["S-Video"].value(ItemTag).toInt(), 32);
    const auto modes = menu(3);
    EXPECT_EQ(modes["1080i59.94"].value(ItemTag).toUInt(), FourCC("Hi59"));
    EXPECT_TRUE(modes["1080i59.94"].value(ItemEnabled).toBool());
    EXPECT_FALSE(modes["4Kp24"].value(ItemEnabled).toBool()); // only with a conversion
    EXPECT_FALSE(modes["1080p60"].value(ItemEnabled).toBool()); // not listed by the card
    EXPECT_EQ(parameters[3].attributes.value(SideBarItemMenuItems).toList().size(), 31);
    EXPECT_EQ(menu(14).size(), 8);
    EXPECT_EQ(menu(14)["23.98"].value(ItemTag).toInt(), 8);
    EXPECT_EQ(menu(12)["RP 188"].value(ItemTag).toUInt(), FourCC("rp18"));

    // Format selection follows both inputs and says so.
    QSignalSpy selection(device.get(), &BlackMagicVideoDevice::enableFormatSelectionChanged);
    EXPECT_TRUE(device->enableFormatSelection());
    device->setEnableAutoformatDetection(true);
    EXPECT_FALSE(device->enableFormatSelection());
    device->setEnableAutoformatDetection(false);
    device->setCanAlterDeviceSettings(false);
    EXPECT_FALSE(device->enableFormatSelection());
    // Three changes: detection on makes it false, detection off makes it true again, and losing
    // permission makes it false. Turning detection off in between is what lets the last step cause
    // a change.
    EXPECT_EQ(selection.count(), 3);
}

} // namespace
