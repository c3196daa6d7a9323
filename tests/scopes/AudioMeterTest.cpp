// The meters' data path and geometry: level slots by track, polls, peak hold, the scale arithmetic,
// the surround orders and circle, and a meter bound to a real source playing the test pattern.
#include "MeterPaletteTestSupport.h"

#include "scopes/AudioMeterGeometry.h"
#include "scopes/AudioMeterLevels.h"
#include "scopes/AudioMeterSourceLink.h"
#include "scopes/SurroundMeterGeometry.h"

#include "foundation/KTMFAudioDescription.h"
#include "foundation/KTVUMeterAudioGraph.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoSource.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace AudioMeterGeometry;

TEST(AudioMeterGeometry, SquareRootDbScale)
{
    struct Row {
        float value, height;
    };
    // Inside the scale the height is 200 × (1 − √(−dB / 100)), floored, plus half a pixel: -25 dB
    // gives √0.25 = 0.5, row 100, so 100.5. Values above 0 dB stay at the full 200, and those
    // below -100 dB at 0.5.
    const Row rows[] = {{0, 200}, {3, 200}, {-1, 180.5f}, {-25, 100.5f}, {-64, 40.5f}, {-100, 0.5f}, {-200, 0.5f}};
    // The floor of 200 × (1 − 0.8) lands a hair below 40: -64 dB sits one row under 20 %.
    for (const Row& row : rows) {
        EXPECT_NEAR(pixelForValue(row.value, 200), row.height, row.value == -64 ? 1.0 : 0.0) << row.value;
        EXPECT_NEAR(pixelForValue(double(row.value), 200.0), double(row.height), row.value == -64 ? 1.0 : 0.0)
            << row.value;
    }
}

TEST(AudioMeterGeometry, CountsPositionsColoursAndMarks)
{
    for (int count : {-1, 2, 4, 6, 8})
        EXPECT_TRUE(isValidChannelCount(count));
    for (int count : {0, 1, 3, 5, 7, 10, -2})
        EXPECT_FALSE(isValidChannelCount(count));
    // A setting of -1 follows the number of levels, but falls back to 2 when that number is no
    // valid count, as with 3 or 0. An explicit 8 wins over the 2 levels present.
    EXPECT_EQ(meterCount(-1, 6), 6);
    EXPECT_EQ(meterCount(-1, 3), 2);
    EXPECT_EQ(meterCount(-1, 0), 2);
    EXPECT_EQ(meterCount(8, 2), 8);

    EXPECT_EQ(meterWidth(400, 4, true), 82);
    // With the flag set, the gaps alternate: 10 + 82 leaves 34 before 126, then 126 + 82 leaves 2
    // before 210, then 34 again before 326. Without it the meters step evenly by 97.
    EXPECT_EQ(meterPositions(10, 400, 4, true), (std::vector<double>{10, 126, 210, 326}));
    EXPECT_EQ(meterPositions(0, 400, 4, false), (std::vector<double>{0, 97, 194, 291}));

    // The argument is a fraction of the meter's height: pure green low down, red mixed in towards
    // the middle, then full red with green falling.
    const RowColour low = rowColour(0.25), middle = rowColour(0.6), top = rowColour(0.9);
    EXPECT_EQ(low.red, 0.f);
    EXPECT_EQ(low.green, 1.f);
    EXPECT_NEAR(middle.red, 0.4f, 1e-6);
    EXPECT_EQ(top.red, 1.f);
    EXPECT_NEAR(top.green, 2.f / 3.f, 1e-6);

    EXPECT_EQ(scaleMarks(-12, true).size(), 11u);
    EXPECT_EQ(scaleMarks(-20, true).size(), 10u);
    const auto fourteen = scaleMarks(-14, true);
    ASSERT_EQ(fourteen.size(), 11u);
    // The top mark sits just below zero although its label reads 0 dB.
    EXPECT_EQ(fourteen[0].value, -0.01f);
    EXPECT_EQ(fourteen[0].label, QStringLiteral("0 dB"));
    EXPECT_EQ(fourteen[2].label, QStringLiteral("-14.0"));
    EXPECT_EQ(scaleMarks(-12, false)[1].label, QStringLiteral("-6"));
}

TEST(SurroundMeterGeometry, WedgesSpokesAndTheCircle)
{
    using namespace SurroundMeterGeometry;
    // Drops levelIndex from the comparison, so the rows below check only label, angle and order.
    auto angles = [](const std::vector<Wedge>& wedges) {
        std::vector<std::pair<QString, int>> out;
        for (const Wedge& w : wedges)
            out.emplace_back(w.label, w.angle);
        return out;
    };
    using Pairs = std::vector<std::pair<QString, int>>;
    // Six channels give five wedges: LFE has no direction on the circle, and its word is found
    // through channelMappingForLabel instead, which returns -1 for an order without one.
    EXPECT_EQ(angles(wedges(4, 6)), (Pairs{{"C", 90}, {"L", 116}, {"Ls", 180}, {"Rs", 0}, {"R", 64}}));
    EXPECT_EQ(channelMappingForLabel(4, "LFE"), 3);
    EXPECT_EQ(channelMappingForLabel(0, "LFE"), -1);
    EXPECT_EQ(angles(wedges(9, 8)),
              (Pairs{{"C", 90}, {"L", 136}, {"Ls", 232}, {"Lc", 116}, {"Rs", 308}, {"Rc", 64}, {"R", 44}}));
    EXPECT_EQ(wedges(9, 8)[3].levelIndex, 1); // Lc is the second word
    EXPECT_EQ(angles(wedges(0, 2)), (Pairs{{"L", 116}, {"R", 64}}));
    EXPECT_EQ(angles(wedges(10, 8)).size(), 7u);
    // Spokes come in pairs mirrored about the vertical axis: 32 + 148 = 180, and 206 + 334 = 540,
    // the same angle after a full turn.
    EXPECT_EQ(labelSpokes(4), (std::vector<int>{32, 148}));
    EXPECT_EQ(labelSpokes(9), (std::vector<int>{0, 180}));
    EXPECT_EQ(labelSpokes(10), (std::vector<int>{32, 148, 206, 334}));
    EXPECT_TRUE(orderHasLFE(7));
    EXPECT_FALSE(orderHasLFE(3));

    // A margin of 15 above and below leaves 300 − 30 = 270 across, centred at (400 − 270) / 2 =
    // 65. The second argument set to 1 moves the circle left by 30 to free room on its right; in a
    // 300 wide square that isn't enough, so the circle also shrinks to 202 and is centred
    // vertically at 49.
    EXPECT_EQ(surroundCircleInBounds({0, 0, 400, 300}, 0), QRectF(65, 15, 270, 270));
    EXPECT_EQ(surroundCircleInBounds({0, 0, 400, 300}, 1), QRectF(35, 15, 270, 270));
    EXPECT_EQ(surroundCircleInBounds({0, 0, 300, 300}, 1), QRectF(19, 49, 202, 202));
    EXPECT_EQ(surroundCircleInBounds({0, 0, 300, 300}, 0), QRectF(15, 15, 270, 270));
}

using metertest::OfflineOutputs;

AudioStreamBasicDescription stereo16()
{
    AudioStreamBasicDescription f;
    f.mSampleRate = 48000;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    // Two interleaved channels of 2 bytes each make a 4-byte frame, and one packet is one frame.
    f.mBytesPerPacket = f.mBytesPerFrame = 4;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = 2;
    f.mBitsPerChannel = 16;
    return f;
}

std::shared_ptr<KTMFAudioDescription> track(uint32_t index)
{
    auto description = std::make_shared<KTMFAudioDescription>();
    description->setTrackIndex(index);
    return description;
}

// 4800 frames of constant stereo samples.
void pushLevel(AudioMeterLevels& levels, uint32_t trackIndex, int16_t left, int16_t right)
{
    std::vector<int16_t> samples(9600);
    for (size_t i = 0; i < 4800; ++i) {
        // The sign flips on each frame, so the magnitude stays constant without an offset from
        // zero.
        samples[2 * i] = (i % 2) ? left : int16_t(-left);
        samples[2 * i + 1] = (i % 2) ? right : int16_t(-right);
    }
    AudioBufferList list;
    list.mNumberBuffers = 1;
    // The size is in bytes: 9600 samples × 2. The vector dies when this function returns, before
    // outputs are pulled, so the test relies on the samples being taken during the call.
    list.mBuffers[0] = {2, 19200, samples.data()};
    levels.sourceHasAudioData(list, stereo16(), track(trackIndex));
}

TEST(AudioMeterLevels, SlotsByTrackPollsInSlotOrderAndHoldsPeaks)
{
    OfflineOutputs outputs;
    AudioMeterLevels levels(outputs.opener());
    levels.newAudioFormat(stereo16(), track(300)); // ignored
    levels.newAudioFormat(stereo16(), nullptr);    // no description: track 0
    levels.newAudioFormat(stereo16(), track(1));
    ASSERT_EQ(outputs.outputs.size(), 2u);
    KTVUMeterAudioGraph* first = levels.graphForTrack(0);
    levels.newAudioFormat(stereo16(), track(0)); // same format: the graph stays
    EXPECT_EQ(levels.graphForTrack(0), first);
    EXPECT_EQ(outputs.outputs.size(), 2u);
    pushLevel(levels, 300, 1, 1); // dropped, no error

    levels.setPeakHold(true);
    pushLevel(levels, 0, 16384, 8192);
    pushLevel(levels, 1, 4096, 32767);
    // Pushed samples reach the meters only once an output pulls them. 4800 frames are 0.1 s at 48
    // kHz, exactly what one push holds.
    for (auto* output : outputs.outputs)
        output->pull(4800);
    levels.checkLevels();
    auto levels1 = levels.lastLevels();
    ASSERT_EQ(levels1.size(), 4u);
    const auto peaks = levels.peakLevels();
    // Slots run track 0 left, right, then track 1 left, right. 16384 / 32768 is a half, or -6.02
    // dB, and each further halving takes off another 6.02.
    EXPECT_NEAR(peaks[0], -6.02, 0.01);
    EXPECT_NEAR(peaks[1], -12.04, 0.01);
    EXPECT_NEAR(peaks[2], -18.06, 0.01);
    EXPECT_NEAR(peaks[3], 0, 0.01);
    EXPECT_EQ(levels.peakHoldLevels(), peaks);

    // Quiet for 3 s: the graphs' own peaks fall, the held ones stay until reset.
    for (int i = 0; i < 30; ++i) {
        // 16 / 32768 is about -66 dB, low enough for the graphs' own peaks to fall.
        pushLevel(levels, 0, 16, 16);
        pushLevel(levels, 1, 16, 16);
        for (auto* output : outputs.outputs)
            output->pull(4800);
        levels.checkLevels();
    }
    EXPECT_LT(levels.peakLevels()[0], -20);
    EXPECT_EQ(levels.peakHoldLevels(), peaks);
    EXPECT_EQ(levels.snapshot().peaks, peaks);
    levels.resetPeaks();
    // A reset restarts the hold from the current peaks, not from silence.
    EXPECT_EQ(levels.peakHoldLevels(), levels.peakLevels());
    levels.setPeakHold(false);
    EXPECT_EQ(levels.snapshot().peaks, levels.peakLevels());

    // A new format for track 1 replaces its graph.
    auto mono = stereo16();
    mono.mChannelsPerFrame = 1;
    mono.mBytesPerFrame = mono.mBytesPerPacket = 2;
    levels.newAudioFormat(mono, track(1));
    EXPECT_EQ(outputs.outputs.size(), 2u); // the replaced graph's output closed with it
    levels.checkLevels();
    // Two levels from the stereo track 0 and one from the now mono track 1.
    EXPECT_EQ(levels.lastLevels().size(), 3u);
}

TEST(AudioMeterLevels, MetersTheTestPatternToneOfARealSource)
{
    VideoSource source;
    auto device = std::make_unique<TestPatternVideoDevice>();
    // The source takes ownership below; this pointer stays usable only while the source keeps the
    // device.
    TestPatternVideoDevice* pattern = device.get();
    pattern->setDecibels(-6);
    source.setVideoDevice(std::move(device));
    AudioMeterLevels meter;
    AudioMeterSourceLink palette(meter);
    source.addPaletteToDelegates(&palette);
    pattern->setupAsyncWithAttributes({});

    // The tone is 32767 / 10^0.3 full scale: its average power is -9.01 dB once settled.
    const double expected = 20 * std::log10(std::trunc(32767 / std::pow(10.0, 0.3)) / 32768 / std::sqrt(2));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<float> levels;
    auto settled = [&] {
        // Fewer levels means the audio format hasn't arrived yet, so an empty list can't pass as
        // settled.
        if (levels.size() != 8)
            return false;
        for (float level : levels)
            if (std::fabs(level - expected) > 0.1)
                return false;
        return true;
    };
    while (!settled() && std::chrono::steady_clock::now() < deadline) {
        // Setup is asynchronous, so the test runs this thread's event loop by hand while polling;
        // 20 ms caps one pass.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        meter.checkLevels();
        levels = meter.lastLevels();
    }
    // The source holds a plain pointer to the local palette, so it is detached before either goes
    // away.
    source.removePaletteFromDelegates(&palette);
    source.stop();
    ASSERT_EQ(levels.size(), 8u);
    for (float level : levels)
        EXPECT_NEAR(level, expected, 0.1);
    EXPECT_EQ(meterCount(-1, int(levels.size())), 8);
}

} // namespace
