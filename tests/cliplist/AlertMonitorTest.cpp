// Alert monitors: the registry, kernel properties and recompiles, the alert state, the audio peak,
// and the four kernels on the real JIT over '2vuy' and 'v210' frames, up to a source whose
// recording recorder logs faulty frames as one alert of its clip.

#include "cliplist/ClipListItem.h"
#include "cliplist/ClipListRecordingServices.h"
#include "cliplist/KTAlertMonitor.h"
#include "cliplist/KTAudioPeakAlertMonitor.h"
#include "cliplist/KTVideoAlertMonitors.h"
#include "engine/KTProcessingEngine.h"
#include "foundation/FourCC.h"
#include "foundation/KTMFAudioDescription.h"
#include "foundation/KTMFPixelPacking.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "sources/KTVideoSourceController.h"
#include "sources/TestPatternFrameBuilder.h"
#include "sources/VideoSource.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <mutex>
#include <vector>

namespace {

// Packs a four-character name into a KernelPropertyId with the first character in the top byte:
// "lmax" becomes 0x6C6D6178. The array reference of length 5 takes four characters and the
// terminator, so a literal of another length does not compile. The uint8_t casts keep a negative
// char from spreading its sign bits into the other bytes.
constexpr KernelPropertyId prop(const char (&t)[5])
{
    return KernelPropertyId((uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
                            (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3])));
}

// A recorder that logs the alerts it receives into its clip while it records, as the recorder
// does, and remembers every hand-over.
class ClipRecorder : public VideoSourceRecorder {
public:
    // addAlert reads this pointer at each hand-over, so a test may swap in a fresh clip between
    // cases while the recorder stays attached to its source.
    std::shared_ptr<ClipItem> clip = ClipItem::clip();
    bool recording = true;
    std::mutex lock;
    // One entry per hand-over, not per alert: an alert that opens, grows once and closes appears
    // here three times, though the clip lists it once.
    std::vector<std::shared_ptr<AlertItem>> handed;

    void setSource(VideoSource*) override {}
    void setFileExtension(const QString&) override {}
    bool writerTakesFrames() const override { return false; }
    bool preferUncompressedFormat(const std::shared_ptr<KTMFVideoDescription>&,
                                  const std::shared_ptr<KTMFVideoDescription>&) const override
    {
        return false;
    }
    void bufferFrame(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&,
                     uint64_t) override
    {
    }
    bool writerTakesAudio() const override { return false; }
    void bufferAudio(const AudioBufferList&, const AudioStreamBasicDescription&, uint64_t) override {}
    void incrementDroppedFrameCount(const std::shared_ptr<KTMFVideoDescription>&) override {}
    // Notes the hand-over whether or not it is recording, and passes the alert to the clip just
    // while recording. The lock covers the list alone and is released before the clip is called,
    // so the clip's own work never runs under it.
    void addAlert(const std::shared_ptr<AlertItem>& alert) override
    {
        {
            std::lock_guard guard(lock);
            handed.push_back(alert);
        }
        if (recording)
            clip->addAlert(alert);
    }
    void startRecording() override { recording = true; }
    void stopRecording() override { recording = false; }
    bool isRecording() const override { return recording; }
    bool lockToCameraRecord() const override { return false; }
    QVariantMap getStateAsDict() const override { return {}; }
    void setStateFromDict(const QVariantMap&) override {}
};

// Gives each test a source with a ClipRecorder attached, so an alert raised by a monitor of that
// source can be read back from the recorder's clip. Monitors get a plain pointer to the source;
// those a test holds in locals are destroyed before the fixture's members, so the source outlives
// them.
class AlertMonitorTest : public ::testing::Test {
protected:
    // Kinds are looked up by name in a registry, so they have to be registered before the first
    // make(). Once for the suite is enough.
    static void SetUpTestSuite() { registerAlertMonitorKinds(); }
    void SetUp() override
    {
        recorder->setSource(&source);
        source.addRecorder(recorder);
    }

    // Goes through the registry by kind name, then casts to the concrete class so tests can reach
    // its setters. An unknown kind or a mismatched class gives null and a recorded failure naming
    // the kind, but does not stop the test.
    template <typename Monitor>
    std::shared_ptr<Monitor> make(const char* kind)
    {
        auto monitor = std::dynamic_pointer_cast<Monitor>(KTAlertMonitor::alertMonitorOfType(QString::fromLatin1(kind), &source));
        EXPECT_TRUE(monitor) << kind;
        return monitor;
    }

    VideoSource source;
    std::shared_ptr<ClipRecorder> recorder = std::make_shared<ClipRecorder>();
};

// Reads a limit as the kernel would receive it, not as the monitor's setter took it. With no
// kernel it returns 0xDEADBEEF, which equals none of the limits expected here (0 to 255), so a
// missing kernel fails the comparison instead of passing as a zero.
uint32_t propertyOf(const KTAlertMonitor& monitor, KernelPropertyId id)
{
    const auto output = monitor.alertOutput();
    return output ? uint32_t(output->properties().at(id)) : 0xDEADBEEF;
}

// A description with just its sync time set, which is enough where no pixels are examined: the
// alert state and the making of alerts.
KTMFVideoDescription::Ptr frameAt(uint64_t sync)
{
    auto d = std::make_shared<KTMFVideoDescription>();
    d->setSyncTime(sync);
    return d;
}

} // namespace

// Follows a limit from the setter through the kernel property to the engine's compile state, then
// through the state dictionary. The steps build on each other: later checks rely on the 200 and -8
// IRE set earlier.
TEST_F(AlertMonitorTest, RegistryAndKernelProperties)
{
    // The comparison is ordered, so a kind registered in another position fails here as well as a
    // missing one.
    EXPECT_EQ(KTAlertMonitor::alertMonitorList(),
              (QStringList{"Luma Excursion", "Chroma Excursion", "Video Slug", "Gamut Excursion", "Audio Peak"}));
    EXPECT_FALSE(KTAlertMonitor::alertMonitorOfType(QStringLiteral("Nonsense"), &source));

    auto luma = make<KTLumaAlertMonitor>("Luma Excursion");
    EXPECT_FALSE(luma->alertOutput()); // no kernel until its controls are registered
    luma->registerControls(nullptr);
    EXPECT_EQ(propertyOf(*luma, prop("lmax")), 237u);
    EXPECT_EQ(propertyOf(*luma, prop("lmin")), 14u);
    EXPECT_EQ(luma->customLabel(), QStringLiteral("Luma Excursion"));
    auto slug = make<KTSlugAlertMonitor>("Video Slug");
    slug->registerControls(nullptr);
    EXPECT_EQ(propertyOf(*slug, prop("lmax")), 33u);
    auto chroma = make<KTChromaAlertMonitor>("Chroma Excursion");
    chroma->registerControls(nullptr);
    EXPECT_EQ(propertyOf(*chroma, prop("cmax")), 121u);
    auto gamut = make<KTGamutAlertMonitor>("Gamut Excursion");
    gamut->registerControls(nullptr);
    EXPECT_EQ(gamut->alertOutput()->width(), 3u);

    // -1 IRE: the slug truncates after adding 16 (13), the luma limit before (14).
    slug->setIREthreshold(-1);
    // With 219 codes spanning 0 to 100 IRE, -1 IRE is -2.19 codes. The slug computes 16 - 2.19 =
    // 13.81 and truncates to 13; the luma limit truncates to -2 first and gets 14.
    EXPECT_EQ(propertyOf(*slug, prop("lmax")), 13u);
    // Limits that would wrap below 0 as unsigned numbers are clamped.
    luma->setMinIRE(-8);
    // -8 IRE is -17.52 codes, truncated to -17; adding 16 gives -1, which as an unsigned limit
    // would be huge and make every pixel count as too dark.
    EXPECT_EQ(propertyOf(*luma, prop("lmin")), 0u);
    slug->setIREthreshold(-100);
    EXPECT_EQ(propertyOf(*slug, prop("lmax")), 0u);
    luma->setMaxIRE(200);
    // 200 IRE comes to 438 + 16 = 454, past the 8-bit range, so it is held at 255.
    EXPECT_EQ(propertyOf(*luma, prop("lmax")), 255u);

    // Only a changed value recompiles. A frame compiles and clears the request.
    auto engine = KTProcessingEngine::sharedAlertEngineForSource(&source);
    // 16 pixels at two bytes each make 32 bytes a row, times 8 rows. The content is irrelevant, as
    // the frame is there to make the engine compile.
    std::vector<uint8_t> frame(32 * 8, 0x80);
    KTMFVideoDescription d;
    d.setCodec(FourCC("2vuy"));
    d.setWidth(16);
    d.setHeight(8);
    d.setRowBytes(32);
    engine->runOneFrame(frame.data(), frame.size(), d);
    // The checks below look for a change away from Ready, so they would mean nothing if this first
    // compile had failed.
    ASSERT_EQ(engine->currentState(), KTProcessingEngine::Ready);
    // Both calls repeat the value already held: 200 was set above, and 101 is the chroma default,
    // the one behind the 121 read earlier. Neither may cost a recompile.
    luma->setMaxIRE(200);
    chroma->setMaxChroma(101);
    EXPECT_EQ(engine->currentState(), KTProcessingEngine::Ready);
    chroma->setMaxChroma(50);
    EXPECT_EQ(engine->currentState(), KTProcessingEngine::NeedsCompile);
    // The property already holds the new limit while the engine still waits to compile: setters
    // update the kernel's properties at once and leave the compile to the next frame.
    EXPECT_EQ(propertyOf(*chroma, prop("cmax")), 60u);

    // State dictionaries round trip; a missing label keeps the one the monitor has.
    luma->setCustomLabel(QStringLiteral("Hot"));
    const QVariantMap state = luma->getStateAsDict();
    EXPECT_EQ(state.value(QStringLiteral("alertType")).toString(), QStringLiteral("Luma Excursion"));
    auto restored = make<KTLumaAlertMonitor>("Luma Excursion");
    restored->setStateFromDict(state);
    // The dictionary carries the IRE values as they were set, not the clamped codes: 200 and -8
    // come back although the kernel was given 255 and 0.
    EXPECT_EQ(restored->maxIRE(), 200);
    EXPECT_EQ(restored->minIRE(), -8);
    EXPECT_EQ(restored->customLabel(), QStringLiteral("Hot"));
    restored->setStateFromDict({{QStringLiteral("maxIRE"), 90}});
    EXPECT_EQ(restored->customLabel(), QStringLiteral("Hot"));
}

// Feeds verdicts straight into frameHasAlert, without engine or pixels, to pin down when an alert
// opens, grows and closes and what it then records.
TEST_F(AlertMonitorTest, AlertStateOpensExtendsAndCloses)
{
    auto monitor = make<KTGamutAlertMonitor>("Gamut Excursion");
    monitor->setCustomLabel(QStringLiteral("Gamut"));
    struct Case {
        const char* what;
        std::vector<bool> frames;
        std::vector<int> durations; // alertDurationFrameCount of each alert, in order
    };
    // The duration counts the frames that extend an alert, not the one that opens it: ten faulty
    // frames give 9 and a single one gives 0. Each case ends on a clean frame, so no alert stays
    // open for the next case, which uses the same monitor.
    const Case cases[] = {
        {"ten faulty then clean", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, {9}},
        {"faulty, clean, faulty, clean", {1, 0, 1, 0}, {0, 0}},
        {"clean only", {0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->clip = ClipItem::clip();
        uint64_t sync = 1000000;
        uint64_t lastFaulty = 0;
        for (bool faulty : c.frames) {
            sync += 33366;
            // Kept apart from the running sync because the clean frame that closes an alert has a
            // later time, which must not become the alert's end.
            if (faulty)
                lastFaulty = sync;
            monitor->frameHasAlert(faulty, *frameAt(sync));
        }
        const auto alerts = recorder->clip->alerts();
        ASSERT_EQ(alerts.size(), c.durations.size());
        for (size_t i = 0; i < alerts.size(); ++i) {
            EXPECT_EQ(alerts[i]->alertDurationFrameCount(), c.durations[i]);
            EXPECT_TRUE(alerts[i]->finishedRecording());
            EXPECT_EQ(alerts[i]->name(), QStringLiteral("Gamut"));
        }
        if (!alerts.empty())
            EXPECT_EQ(alerts.back()->endSync(), lastFaulty);
        EXPECT_FALSE(monitor->currentAlert());
    }

    // The alert is handed on when it opens, every time it grows, and when it closes.
    recorder->handed.clear();
    monitor->frameHasAlert(true, *frameAt(1));
    monitor->frameHasAlert(true, *frameAt(2));
    ASSERT_TRUE(monitor->currentAlert());
    EXPECT_FALSE(monitor->currentAlert()->finishedRecording());
    monitor->resetAlert();
    EXPECT_FALSE(monitor->currentAlert());
    // Two faulty frames and the reset make three hand-overs: open, grow, close. resetAlert
    // therefore closes an alert as a clean frame does, and doesn't just drop it.
    ASSERT_EQ(recorder->handed.size(), 3u);
    EXPECT_TRUE(recorder->handed.back()->finishedRecording());
    monitor->resetAlert(); // nothing open: nothing handed
    EXPECT_EQ(recorder->handed.size(), 3u);
}

// Runs small hand-made buffers through the peak measurement. The peak is the highest positive
// sample: the -0.9 beside 0.4 would be about -0.9 dB by magnitude, yet that case expects no alert
// at -6 dB.
TEST_F(AlertMonitorTest, AudioPeakAgainstTheThreshold)
{
    auto monitor = make<KTAudioPeakAlertMonitor>("Audio Peak");
    auto floatFormat = floatNonInterleavedFormat(48000, 2);
    auto s16 = floatFormat;
    // Replacing the flags whole drops the float flag of the copied format, which is what the
    // sample writer below tests to choose its branch.
    s16.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    s16.mBitsPerChannel = 16;
    auto s32 = s16;
    s32.mBitsPerChannel = 32;

    struct Case {
        const char* what;
        int mode;
        AudioStreamBasicDescription format;
        std::vector<float> left, right;
        bool alert;
    };
    // Amplitudes convert as 20 * log10(a): 0.6 gives -4.4 dB and trips a -6 dB threshold, 0.4
    // gives -8 dB and does not. At 0 dB even 0.99 stays under, so just a float sample above 1.0
    // can trip it.
    const Case cases[] = {
        {"0.6 is about -4.4 dB, over -6", 2, floatFormat, {0.1f, 0.6f}, {-0.9f}, true},
        {"0.4 is about -8 dB", 2, floatFormat, {0.4f, -0.9f}, {0.2f}, false},
        {"all negative: no peak", 2, floatFormat, {-0.95f, -0.99f}, {-1.0f}, false},
        {"empty buffers are skipped", 2, floatFormat, {}, {0.7f}, true},
        {"nothing at all", 2, floatFormat, {}, {}, false},
        {"mode 7 is 0 dB", 7, floatFormat, {0.99f}, {}, false},
        {"over full scale at 0 dB", 0, floatFormat, {1.2f}, {}, true},
        {"16-bit samples are converted", 2, s16, {0.6f}, {}, true},
        {"16-bit below the threshold", 2, s16, {0.4f}, {}, false},
        {"32-bit samples are converted", 3, s32, {0.3f}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        monitor->setThresholdMode(c.mode);
        // Owns the sample bytes for as long as the buffer list points at them, so it has to live
        // until sourceHasAudioData has returned.
        std::vector<std::vector<uint8_t>> storage;
        AudioBufferList list;
        // Each side becomes a mono buffer of its own, left first. The sides may differ in length,
        // and an empty one is still listed, with size 0 and a null pointer.
        for (const auto* channel : {&c.left, &c.right}) {
            std::vector<uint8_t> bytes;
            for (float sample : *channel) {
                if (c.format.mFormatFlags & kAudioFormatFlagIsFloat) {
                    const auto* p = reinterpret_cast<const uint8_t*>(&sample);
                    bytes.insert(bytes.end(), p, p + 4);
                } else if (c.format.mBitsPerChannel == 16) {
                    // Truncated toward zero: 0.6 becomes 19660, still about -4.4 dB.
                    const int16_t v = int16_t(sample * 32767.0f);
                    const auto* p = reinterpret_cast<const uint8_t*>(&v);
                    bytes.insert(bytes.end(), p, p + 2);
                } else {
                    // Scaled in double because a float can't hold 2147483647 exactly: it would
                    // round to 2147483648, one past the int32_t range for a full-scale sample.
                    const int32_t v = int32_t(double(sample) * 2147483647.0);
                    const auto* p = reinterpret_cast<const uint8_t*>(&v);
                    bytes.insert(bytes.end(), p, p + 4);
                }
            }
            // The pointer is taken after the move, from the stored vector. When storage grows for
            // the second channel the inner vectors are moved, which keeps their heap blocks, so
            // the first buffer's pointer stays valid.
            storage.push_back(std::move(bytes));
            AudioBuffer& buffer = list.mBuffers[list.mNumberBuffers++];
            buffer.mNumberChannels = 1;
            buffer.mDataByteSize = uint32_t(storage.back().size());
            buffer.mData = storage.back().empty() ? nullptr : storage.back().data();
        }
        auto description = std::make_shared<KTMFAudioDescription>();
        monitor->sourceHasAudioData(list, c.format, description);
        EXPECT_EQ(bool(monitor->currentAlert()), c.alert);
        // Closes whatever the case opened, so that the next case's check sees its own alert and
        // not this one.
        monitor->resetAlert();
    }
    EXPECT_FLOAT_EQ(decibelsToAmplitude(-6.0f), 0.50118723f);
    EXPECT_FLOAT_EQ(amplitudeToDecibels(0.5f), -6.0205999f);
}

namespace {

// 16 x 8 frames filled with one Y'CbCr value, with one pixel (5, 3) of another.
struct Pixel {
    uint32_t Y, Cb, Cr;
};

// Builds the 8-bit frame and fills in its description. Bytes run Cb, Y, Cr, Y for each pair of
// pixels, so the odd luma lands on pixel 5 alone (byte 3 * 32 + 8 + 3 = 107), while the odd chroma
// is shared by pixels 4 and 5.
std::vector<uint8_t> frame2vuy(Pixel fill, Pixel odd, KTMFVideoDescription& d)
{
    const int width = 16, height = 8;
    d.setCodec(FourCC("2vuy"));
    d.setWidth(width);
    d.setHeight(height);
    d.setRowBytes(width * 2);
    d.setColorSpace(1);
    std::vector<uint8_t> bytes(size_t(width * 2 * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2) {
            const bool hasOdd = y == 3 && (x == 4);
            uint8_t* p = &bytes[size_t(y * width * 2 + x * 2)];
            const Pixel chroma = hasOdd ? odd : fill;
            p[0] = uint8_t(chroma.Cb);
            p[1] = uint8_t(fill.Y);
            p[2] = uint8_t(chroma.Cr);
            p[3] = uint8_t(hasOdd ? odd.Y : fill.Y); // pixel 5
        }
    return bytes;
}

// The 10-bit counterpart: fills three planes of 16-bit samples, changes one sample in each and
// lets the packer produce the v210 words. The width is 48 because v210 rows are padded to groups
// of 48 pixels (128 bytes), so a row here has no padding.
std::vector<uint8_t> frameV210(Pixel fill, Pixel odd, KTMFVideoDescription& d)
{
    const int width = 48, height = 8;
    const int rowBytes = KTMFPixelPacking::v210RowBytes(width);
    d.setCodec(FourCC("v210"));
    d.setWidth(width);
    d.setHeight(height);
    d.setRowBytes(rowBytes);
    d.setColorSpace(1);
    std::vector<uint16_t> Y(size_t(width * height), uint16_t(fill.Y)), Cb(size_t(width / 2 * height), uint16_t(fill.Cb)),
        Cr(size_t(width / 2 * height), uint16_t(fill.Cr));
    // Luma index 3 * 48 + 5 = 149 is pixel (5, 3). Chroma rows hold 24 samples, so row 3 starts at
    // 72 and index 74 is the pair of pixels 4 and 5, the same place as in the 8-bit frame.
    Y[size_t(3 * width + 5)] = uint16_t(odd.Y);
    Cb[size_t(3 * width / 2 + 2)] = uint16_t(odd.Cb);
    Cr[size_t(3 * width / 2 + 2)] = uint16_t(odd.Cr);
    const uint8_t* planes[] = {reinterpret_cast<const uint8_t*>(Y.data()), reinterpret_cast<const uint8_t*>(Cb.data()),
                               reinterpret_cast<const uint8_t*>(Cr.data())};
    // Strides are in bytes: 48 luma samples take 96, and the 24 samples of a chroma row take 48.
    const int strides[] = {width * 2, width, width};
    std::vector<uint8_t> bytes(size_t(rowBytes * height));
    KTMFPixelPacking::yuv422p10ToV210(planes, strides, width, height, bytes.data(), rowBytes);
    return bytes;
}

} // namespace

// Runs all four kernels together on the source's shared engine, so each frame also shows that a
// fault meant for one monitor doesn't trip the others.
TEST_F(AlertMonitorTest, KernelsOnTheJit)
{
    auto luma = make<KTLumaAlertMonitor>("Luma Excursion");
    auto chroma = make<KTChromaAlertMonitor>("Chroma Excursion");
    auto slug = make<KTSlugAlertMonitor>("Video Slug");
    auto gamut = make<KTGamutAlertMonitor>("Gamut Excursion");
    // A monitor has no kernel before this call, so it has to come before the first frame.
    for (KTAlertMonitor* monitor : std::initializer_list<KTAlertMonitor*>{luma.get(), chroma.get(), slug.get(), gamut.get()})
        monitor->registerControls(nullptr);
    auto engine = KTProcessingEngine::sharedAlertEngineForSource(&source);

    // Which of luma, chroma, slug and gamut each frame trips, at the default settings.
    struct Case {
        const char* what;
        Pixel fill, odd;
        bool luma, chroma, slug, gamut;
    };
    const Pixel grey{126, 128, 128};
    // The pairs sit on either side of each limit: 237 and 14 are still legal, 238 and 13 are not,
    // and chroma may stray 121 from 128, up to 249. The slug needs the whole frame dark, so one
    // pixel of 34 against its limit of 33 clears it. Strong Cr also leaves the RGB range, hence
    // gamut trips at a chroma the chroma monitor accepts.
    const Case cases8[] = {
        {"mid grey", grey, grey, false, false, false, false},
        {"luma 237 is legal", grey, {237, 128, 128}, false, false, false, false},
        {"luma 238 trips", grey, {238, 128, 128}, true, false, false, false},
        {"luma 14 is legal", grey, {14, 128, 128}, false, false, false, false},
        {"luma 13 trips", grey, {13, 128, 128}, true, false, false, false},
        {"chroma Cr 249 is legal", grey, {126, 128, 249}, false, false, false, true},
        {"chroma Cr 250 trips", grey, {126, 128, 250}, false, true, false, true},
        {"all 16 is a slug", {16, 128, 128}, {16, 128, 128}, false, false, true, false},
        {"one 34 is not a slug", {16, 128, 128}, {34, 128, 128}, false, false, false, false},
        {"green below -5 % trips gamut", {16, 128, 128}, {16, 128, 240}, false, false, true, true},
    };
    // The limits stay in 8-bit codes and apply to 10-bit samples times four: 237 becomes 948 and
    // 14 becomes 56, so 949 and 55 are the first codes to trip.
    const Case cases10[] = {
        {"10-bit mid grey", {504, 512, 512}, {504, 512, 512}, false, false, false, false},
        {"948 is legal", {504, 512, 512}, {948, 512, 512}, false, false, false, false},
        {"949 trips", {504, 512, 512}, {949, 512, 512}, true, false, false, false},
        {"56 is legal", {504, 512, 512}, {56, 512, 512}, false, false, false, false},
        {"55 trips", {504, 512, 512}, {55, 512, 512}, true, false, false, false},
        {"10-bit chroma 996 trips", {504, 512, 512}, {504, 512, 1000}, false, true, false, true},
        {"10-bit slug", {64, 512, 512}, {64, 512, 512}, false, false, true, false},
    };
    uint64_t sync = 0;
    // Runs one frame and compares all four monitors with the case. The sync time keeps rising
    // across cases and depths, and every monitor is reset at the end, so an alert seen in a case
    // was opened by its own frame.
    auto runCase = [&](const Case& c, bool tenBit) {
        SCOPED_TRACE(c.what);
        KTMFVideoDescription d;
        const auto bytes = tenBit ? frameV210(c.fill, c.odd, d) : frame2vuy(c.fill, c.odd, d);
        d.setSyncTime(sync += 33366);
        engine->runOneFrame(bytes.data(), bytes.size(), d);
        // Without a compiled program no monitor would be told of a fault, and the cases that
        // expect no alert would pass for the wrong reason.
        EXPECT_TRUE(engine->hasProgram());
        EXPECT_EQ(bool(luma->currentAlert()), c.luma) << "luma";
        EXPECT_EQ(bool(chroma->currentAlert()), c.chroma) << "chroma";
        EXPECT_EQ(bool(slug->currentAlert()), c.slug) << "slug";
        EXPECT_EQ(bool(gamut->currentAlert()), c.gamut) << "gamut";
        for (KTAlertMonitor* monitor : std::initializer_list<KTAlertMonitor*>{luma.get(), chroma.get(), slug.get(), gamut.get()})
            monitor->resetAlert();
    };
    for (const Case& c : cases8)
        runCase(c, false);
    for (const Case& c : cases10)
        runCase(c, true);

    // The test pattern's bars are legal: nothing trips, in either depth.
    for (uint32_t format : {FourCC("2vuy"), FourCC("v210")}) {
        const uint32_t width = 1920, height = 1080;
        // 3840 bytes for '2vuy' and 5120 for 'v210' at this width; the description has to carry
        // the same figure the builder draws with.
        const uint32_t rowBytes = TestPatternFrameBuilder::rowBytesForPixelFormat(format, width);
        std::vector<uint8_t> bytes(size_t(rowBytes) * height);
        // Height comes before width in this call, the reverse of the order used elsewhere in the
        // test.
        TestPatternFrameBuilder::buildColorBars(bytes.data(), height, width, rowBytes, format);
        KTMFVideoDescription d;
        d.setCodec(format);
        d.setWidth(int32_t(width));
        d.setHeight(int32_t(height));
        d.setRowBytes(int32_t(rowBytes));
        d.setColorSpace(TestPatternFrameBuilder::colorSpaceTagForHeight(height));
        d.setSyncTime(sync += 33366);
        engine->runOneFrame(bytes.data(), bytes.size(), d);
        EXPECT_FALSE(luma->currentAlert());
        EXPECT_FALSE(chroma->currentAlert());
        EXPECT_FALSE(slug->currentAlert());
        EXPECT_FALSE(gamut->currentAlert());
    }

    // Removing a monitor leaves the engine: its frames no longer reach it.
    luma->removeItem(nullptr);
    EXPECT_FALSE(luma->alertOutput());
    KTMFVideoDescription d;
    const auto hot = frame2vuy(grey, {250, 128, 128}, d);
    engine->runOneFrame(hot.data(), hot.size(), d);
    EXPECT_FALSE(luma->currentAlert());
}

// Two monitors of one kind on one engine keep their own counts (each kernel's per-slice counts are
// its own), at any slice count: 1, one row per slice, more slices than a core count.
TEST_F(AlertMonitorTest, MonitorsOfOneKindCountApartAtEverySliceCount)
{
    auto strict = make<KTLumaAlertMonitor>("Luma Excursion");
    auto lenient = make<KTLumaAlertMonitor>("Luma Excursion");
    strict->registerControls(nullptr);
    lenient->registerControls(nullptr);
    // 110 IRE comes to 240 + 16 = 256, which is clamped to 255.
    lenient->setMaxIRE(110); // code 255: no 8-bit luma is above it
    auto engine = KTProcessingEngine::sharedAlertEngineForSource(&source);
    const Pixel grey{126, 128, 128};
    uint64_t sync = 0;
    // The frame has 8 rows, so 64 slices also exceed the rows there are to share out.
    for (uint32_t slices : {1u, 8u, 64u}) {
        SCOPED_TRACE(slices);
        engine->setConcurrentThreadCount(slices);
        // The faulty frame comes first, so that a count left standing in some slice would show up
        // as a false alert on the clean frame after it.
        for (const Pixel odd : {Pixel{250, 128, 128}, grey}) {
            KTMFVideoDescription d;
            const auto bytes = frame2vuy(grey, odd, d);
            d.setSyncTime(sync += 33366);
            engine->runOneFrame(bytes.data(), bytes.size(), d);
            ASSERT_TRUE(engine->hasProgram());
            EXPECT_EQ(bool(strict->currentAlert()), odd.Y == 250);
            EXPECT_FALSE(lenient->currentAlert());
            strict->resetAlert();
        }
    }
}

// Takes the whole route: frames enter by setNewestFrame, as from a device, and the result is read
// from the recorder's clip rather than from the monitor.
TEST_F(AlertMonitorTest, FaultyFramesThroughTheSourceBecomeOneAlertOfTheClip)
{
    // A source that finishes its set-up applies the default-recorder rule, which replaces its
    // recorders: finish it first, then give it the recording recorder.
    source.setFinishedInit(true);
    if (source.recorderDelegates().empty())
        source.addRecorder(recorder);
    auto luma = make<KTLumaAlertMonitor>("Luma Excursion");
    luma->registerControls(nullptr);
    source.addAlertMonitorToDelegates(luma.get());
    const Pixel grey{126, 128, 128};
    for (int i = 0; i < 20; ++i) {
        auto d = std::make_shared<KTMFVideoDescription>();
        // Frames 5 to 14 are faulty, ten in all. Frame 5 opens the alert, the nine after it extend
        // it and frame 15 closes it, hence a duration of 9 and an end at frame 14's time, 1467124.
        const bool faulty = i >= 5 && i <= 14;
        const auto bytes = frame2vuy(grey, faulty ? Pixel{250, 128, 128} : grey, *d);
        d->setSyncTime(uint64_t(1000000 + i * 33366));
        auto sample = KTMFVideoSampleData::initWithPtr(bytes.data(), uint32_t(bytes.size()), true);
        source.setNewestFrame(sample, d);
    }
    const auto alerts = recorder->clip->alerts();
    // An assert, because the lines below index the first alert.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->startSync(), uint64_t(1000000 + 5 * 33366));
    EXPECT_EQ(alerts[0]->endSync(), uint64_t(1000000 + 14 * 33366));
    EXPECT_EQ(alerts[0]->alertDurationFrameCount(), 9);
    EXPECT_TRUE(alerts[0]->finishedRecording());
    // The source was given a plain pointer and outlives this local monitor, so the monitor has to
    // be taken off before it is destroyed.
    source.removeAlertMonitorFromDelegates(luma.get());
}

// Covers who keeps a monitor alive. The services own what makeAlertMonitor returns, and the caller
// and the source work with plain pointers, so after removeItem or the end of the services such a
// pointer must not be used.
TEST_F(AlertMonitorTest, ServicesKeepMonitorsUntilTheirRemoveButton)
{
    ClipListRecordingServices services;
    EXPECT_EQ(services.alertMonitorKinds().size(), 5);
    EXPECT_FALSE(services.makeAlertMonitor(QStringLiteral("Nonsense"), &source));
    RecordingAlertMonitor* monitor = services.makeAlertMonitor(QStringLiteral("Audio Peak"), &source);
    ASSERT_TRUE(monitor);
    monitor->registerControls(nullptr);
    source.addAlertMonitorToDelegates(monitor);
    EXPECT_EQ(services.monitorCount(), 1);
    EXPECT_EQ(source.paletteDelegates().size(), 1u); // the audio kind listens like a palette

    // The "-" button: the monitor leaves the source and the services let it go; it is still
    // alive while removeItem runs (AddressSanitizer would see otherwise).
    static_cast<KTAlertMonitor*>(monitor)->removeItem(nullptr);
    EXPECT_EQ(services.monitorCount(), 0);
    EXPECT_TRUE(source.alertMonitorDelegates().empty());
    EXPECT_TRUE(source.paletteDelegates().empty());

    // Services replaced at a second installation: the new ones keep and release their monitors,
    // and the old ones' monitors leave their source when the old services go.
    auto older = std::make_unique<ClipListRecordingServices>();
    RecordingAlertMonitor* orphan = older->makeAlertMonitor(QStringLiteral("Video Slug"), &source);
    source.addAlertMonitorToDelegates(orphan);
    ClipListRecordingServices newer;
    older.reset();
    EXPECT_TRUE(source.alertMonitorDelegates().empty());
    // Never added to the source's delegates: the new services must still let it go when it is
    // removed.
    RecordingAlertMonitor* kept = newer.makeAlertMonitor(QStringLiteral("Video Slug"), &source);
    static_cast<KTAlertMonitor*>(kept)->removeItem(nullptr);
    EXPECT_EQ(newer.monitorCount(), 0);

    // A recording's clip: listed through the services, its alerts exported by format.
    auto clip = services.makeClip();
    clip->setName(QStringLiteral("take"));
    clip->setFilePath(QStringLiteral("/"), true); // alerts only: never the program's own file
    auto alert = services.makeAlert(QStringLiteral("Dropped Frame"), frameAt(2000000));
    // The alert's time in the file is its sync less the file's start: 2000000 - 1000000 is one
    // second, which added to the start timecode 01:00:00:00 gives the 01:00:01:00 checked below.
    services.setAlertFileStart(alert, 1000000, KTMFTimeCodeDescription::timecodeWithHours(1, 0, 0, 0, 4));
    EXPECT_TRUE(clip->addAlert(alert));
    // The clip refuses an alert it already lists, which lets a recorder hand on the same alert
    // each time it grows.
    EXPECT_FALSE(clip->addAlert(alert));
    EXPECT_FALSE(services.isAlertFinished(alert));
    const auto& item = static_cast<ClipListRecordedClip&>(*clip).item();
    EXPECT_FALSE(item->wroteFile());
    EXPECT_EQ(item->alerts()[0]->startTime()->timecodeString(), QStringLiteral("01:00:01:00"));
    QTemporaryDir dir;
    EXPECT_TRUE(services.exportAlerts(4, clip, dir.path() + QStringLiteral("/take.txt")));
    EXPECT_FALSE(services.exportAlerts(5, clip, dir.path() + QStringLiteral("/take.none")));
}

namespace {

// MPEG-1 Layer II at 48 kHz, 256 kbit/s stereo (HDV's sound): 768-byte frames of a sine at `volume`.
std::vector<QByteArray> mp2Frames(double volume)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-f", "lavfi", "-i", QString("sine=frequency=1000:sample_rate=48000:duration=1"),
                  "-af", QString("volume=%1,aformat=channel_layouts=stereo").arg(volume), "-c:a", "mp2", "-b:a",
                  "256k", "-f", "mp2", "-"});
    ffmpeg.waitForFinished(30000);
    const QByteArray stream = ffmpeg.readAllStandardOutput();
    std::vector<QByteArray> frames;
    for (qsizetype at = 0; at + 768 <= stream.size(); at += 768)
        frames.push_back(stream.mid(at, 768));
    return frames;
}

} // namespace

TEST_F(AlertMonitorTest, AudioPeakMeasuresDecodedMP2)
{
    // A compressed format: the byte sizes and bit depth stay zero, and 1152 samples per channel
    // come out of each packet.
    AudioStreamBasicDescription mp2{};
    mp2.mSampleRate = 48000;
    mp2.mFormatID = kAudioFormatMPEGLayer2;
    mp2.mFramesPerPacket = 1152;
    mp2.mChannelsPerFrame = 2;
    // The sine source is quiet: times 7 it peaks near -4 dB, times 0.4 near -29 dB.
    for (const auto& [volume, loud] : {std::pair(7.0, true), std::pair(0.4, false)}) {
        SCOPED_TRACE(volume);
        // Made anew for each volume, so that no decoder state from the loud stream reaches the
        // quiet one.
        auto monitor = make<KTAudioPeakAlertMonitor>("Audio Peak"); // a decoder of its own
        monitor->setThresholdMode(2); // -6 dB
        const auto frames = mp2Frames(volume);
        // One second holds about 42 packets (48000 / 1152). Too few means the encoder didn't
        // deliver, and the quiet case would then pass without measuring anything.
        ASSERT_GT(frames.size(), 20u);
        bool alerted = false;
        for (const QByteArray& frame : frames) {
            AudioBufferList list;
            list.mNumberBuffers = 1;
            list.mBuffers[0].mNumberChannels = 2;
            list.mBuffers[0].mDataByteSize = uint32_t(frame.size());
            list.mBuffers[0].mData = const_cast<char*>(frame.constData());
            monitor->sourceHasAudioData(list, mp2, std::make_shared<KTMFAudioDescription>());
            // Gathered over the whole stream, as a later packet under the threshold may close the
            // alert again. The loud stream has to trip at least once, the quiet one never.
            alerted = alerted || monitor->currentAlert();
        }
        EXPECT_EQ(alerted, loud);
        monitor->resetAlert();
    }
}

// Deleting a source from the shared controller must release that source's monitors and leave those
// of other sources alone, so one monitor of each sort is set up first.
TEST_F(AlertMonitorTest, MonitorsOfASourceRemovedFromTheListAreReleased)
{
    auto& controller = KTVideoSourceController::sharedVideoSourceController();
    ClipListRecordingServices services;
    // The test's own reference keeps the source alive after deleteSource, so its delegate lists
    // can still be read.
    auto listed = std::make_shared<VideoSource>();
    controller.registerNewSource(listed);
    RecordingAlertMonitor* gone = services.makeAlertMonitor(QStringLiteral("Audio Peak"), listed.get());
    ASSERT_TRUE(gone);
    gone->registerControls(nullptr);
    listed->addAlertMonitorToDelegates(gone);
    // A source the list never held (a tool's, a test's) keeps its monitor.
    RecordingAlertMonitor* kept = services.makeAlertMonitor(QStringLiteral("Video Slug"), &source);
    source.addAlertMonitorToDelegates(kept);
    ASSERT_EQ(services.monitorCount(), 2);

    // Releases the audio monitor, so `gone` dangles from here on; the checks below look at the
    // source and the count instead.
    controller.deleteSource(listed.get());
    EXPECT_EQ(services.monitorCount(), 1);
    EXPECT_TRUE(listed->alertMonitorDelegates().empty());
    EXPECT_TRUE(listed->paletteDelegates().empty()) << "the audio monitor no longer listens";
    EXPECT_EQ(source.alertMonitorDelegates().size(), 1u);
    static_cast<KTAlertMonitor*>(kept)->removeItem(nullptr);
    EXPECT_EQ(services.monitorCount(), 0);
}
