// The source HUDs: the live HUD's button states against a deck's transport statuses and the
// recorder, its actions; the movie HUD's scrub arithmetic, rate kept across a click, layout.

#include "PaletteTestSupport.h"
#include "FakeDeck.h"
#include "SourceSpies.h"

#include "palettes/LiveSourceHUDPalette.h"
#include "palettes/MovieSourceHUDPalette.h"
#include "palettes/PaletteKinds.h"
#include "sources/VideoSource.h"

#include <gtest/gtest.h>

using orvane::test::FakeDeck;

namespace {

// Checks the two source HUDs against fakes: a deck or a recorder behind a VideoSource for the live
// one, a movie for the other. Button states are read back from the HUD, and actions are judged by
// what the fake received. FakeMovie stores time and rate and emits the matching signal on each
// set, so a connected HUD hears of changes it caused itself. The layout and scrub checks use
// literal geometry.
class FakeMovie : public MoviePlayback {
public:
    Time length{6000, 600, 0};
    Time now{0, 600, 0};
    float playRate = 0;
    std::vector<float> rates;
    Time duration() const override { return length; }
    Time currentTime() const override { return now; }
    void setCurrentTime(const Time& time) override
    {
        now = time;
        emit timeChanged();
    }
    float rate() const override { return playRate; }
    void setRate(float rate) override
    {
        playRate = rate;
        rates.push_back(rate);
        emit rateChanged(rate);
    }
};

} // namespace

TEST(LiveHUD, TransportStatusTable)
{
    for (int status = 0; status <= 20; ++status) {
        // The table makes no statement about 18 and 19.
        if (status == 18 || status == 19)
            continue;
        const bool off = status == 0 || status == 15 || status == 17;
        EXPECT_EQ(LiveSourceHUDPalette::transportOn(status), !off) << status;
        // The look does not depend on the transport being on: 0, 15 and 17 are off and still count
        // as playing. Of the statuses tried, just 11 and 14 do not.
        EXPECT_EQ(LiveSourceHUDPalette::showsPlaying(status), status != 11 && status != 14) << status;
    }
}

TEST(LiveHUD, ButtonsFollowTheDeckAndActionsGoToIt)
{
    VideoSource source;
    auto deck = std::make_unique<FakeDeck>();
    // The source takes ownership on the next line; this bare pointer lets the test go on changing
    // the status and reading the commands.
    FakeDeck* device = deck.get();
    source.setVideoDevice(std::move(deck));
    auto hud = std::make_shared<LiveSourceHUDPalette>();
    hud->setBoundsRect(QRectF(0, 0, 250, 60));
    // Centred: (250 - 45) / 2 = 102.5. The still and record buttons mirror each other, with their
    // centres 42 from either side.
    EXPECT_EQ(hud->playButton()->boundsRect(), QRectF(102.5, 5, 45, 45));
    EXPECT_EQ(hud->stillButton()->boundsRect(), QRectF(24.5, 10, 35, 35));
    EXPECT_EQ(hud->recordButton()->boundsRect(), QRectF(190.5, 10, 35, 35));
    hud->setSource(&source);
    EXPECT_TRUE(hud->playButton()->enabled());
    EXPECT_FALSE(hud->playButton()->isPlaying()) << "stopped";
    hud->buttonAction(hud->playButton().get());
    device->status = TapePlaying;
    // The status changed with no refresh of the images in between, so the pause shows that the
    // action asks the deck and does not go by the button's picture.
    hud->buttonAction(hud->playButton().get());
    hud->buttonAction(hud->fastForwardButton().get());
    EXPECT_EQ(device->commands, (QStringList{"play", "pause", "ff"}));
    hud->updateButtonImages();
    EXPECT_TRUE(hud->playButton()->isPlaying());
    device->status = TapeUnknown;
    hud->updateButtonImages();
    EXPECT_FALSE(hud->playButton()->enabled());
    EXPECT_TRUE(hud->playButton()->isPlaying()) << "keeps its look while off";
    EXPECT_TRUE(hud->stillButton()->enabled());
    EXPECT_FALSE(hud->recordButton()->enabled()) << "no recorder";
    EXPECT_FALSE(hud->recordButton()->isRecording());
    // The HUD lets go of the source before the device is taken away and the source goes out of
    // scope.
    hud->closePalette();
    EXPECT_EQ(hud->source(), nullptr);
    source.setVideoDevice(nullptr);
}

namespace {

// Makes the camera lock settable, so a test can switch it without a camera.
class LockableRecorder : public sourcetest::SpyRecorder {
public:
    bool locked = false;
    bool lockToCameraRecord() const override { return locked; }
};

} // namespace

TEST(LiveHUD, RecordButtonTable)
{
    VideoSource source;
    source.setVideoDevice(std::make_unique<sourcetest::FakeDevice>());
    auto hud = std::make_shared<LiveSourceHUDPalette>();
    hud->setSource(&source);
    auto recorder = std::make_shared<LockableRecorder>();
    recorder->setSource(&source);
    source.addRecorder(recorder);
    struct Row {
        const char* name;
        bool locked, recording;
        bool enabled, showsRecording, showsLocked;
    };
    const Row rows[] = {
        {"idle", false, false, true, false, false},
        {"recording", false, true, true, true, false},
        {"locked to the camera", true, false, false, false, true},
    };
    for (const Row& row : rows) {
        recorder->locked = row.locked;
        recorder->recording = row.recording;
        // A change made on the recorder goes through the source's status first and then into the
        // HUD's images; the checks below rely on that order.
        source.updateRecorderStatus();
        hud->updateButtonImages();
        EXPECT_EQ(hud->recordButton()->enabled(), row.enabled) << row.name;
        EXPECT_EQ(hud->recordButton()->isRecording(), row.showsRecording) << row.name;
        EXPECT_EQ(hud->recordButton()->isLocked(), row.showsLocked) << row.name;
    }
    // The record action: nothing while locked, else start or stop.
    recorder->locked = true;
    recorder->recording = false;
    source.updateRecorderStatus();
    hud->buttonAction(hud->recordButton().get());
    EXPECT_FALSE(recorder->recording);
    recorder->locked = false;
    source.updateRecorderStatus();
    hud->buttonAction(hud->recordButton().get());
    EXPECT_TRUE(recorder->recording);
    // Refreshes the status between the two presses, so that the second one meets a running
    // recording and stops it.
    source.updateRecorderStatus();
    hud->buttonAction(hud->recordButton().get());
    EXPECT_FALSE(recorder->recording);
    hud->closePalette();
    source.setVideoDevice(nullptr);
}

TEST(MovieHUD, ScrubArithmetic)
{
    const QRectF bar(10, 42, 230, 10);
    // The bar's own left edge is taken off first: 172.5 of 230 is three quarters, and so is 4500
    // of 6000.
    EXPECT_EQ(MovieSourceHUDPalette::clickTime(10 + 0.75 * 230, bar, 6000), 4500);
    // The thumb travels 250 - 30 = 220, so -50 is about -1364 time units, well below the start
    // from 100.
    EXPECT_EQ(MovieSourceHUDPalette::dragTime(100, 6000, 250, -50), 0) << "past the start";
    EXPECT_DOUBLE_EQ(MovieSourceHUDPalette::thumbX(3000, 6000, 250), 10 + 0.5 * 220);
    EXPECT_DOUBLE_EQ(MovieSourceHUDPalette::thumbX(3000, 0, 250), 10) << "no duration";
    // At a width of 30 the travel is 0. The time comes back unchanged, where a division by the
    // travel would have no usable result.
    EXPECT_EQ(MovieSourceHUDPalette::dragTime(100, 6000, 30, 10), 100) << "no room to scrub";
}

TEST(MovieHUD, ClickJumpsKeepingTheRateAndDragPauses)
{
    auto movie = std::make_shared<FakeMovie>();
    movie->playRate = 1.0f;
    auto hud = std::make_shared<MovieSourceHUDPalette>();
    hud->setMovie(movie);
    EXPECT_EQ(hud->boundsRect(), QRectF(0, 0, 250, 100));
    EXPECT_EQ(hud->playButton()->boundsRect(), QRectF(105, 0, 40, 40));
    hud->redrawPlayPauseStatus();
    EXPECT_TRUE(hud->playButton()->isPlaying());

    // y 45 is inside the bar, which spans 42 to 52. The press alone already jumps to the time,
    // before any drag or release.
    EXPECT_EQ(hud->trapMouseDown(QPointF(10 + 0.75 * 230, 45)).get(), hud.get());
    EXPECT_EQ(movie->now.value, 4500);
    EXPECT_EQ(movie->playRate, 1.0f) << "goes on playing";
    EXPECT_TRUE(hud->playButton()->isPlaying()) << "no flicker";

    // Far more than the bar's length to the left, so the time stops at 0 and does not go negative.
    hud->mouseDrag(QPointF(-1000, 0));
    EXPECT_EQ(movie->now.value, 0);
    EXPECT_EQ(movie->playRate, 0.0f) << "a drag pauses";
    EXPECT_EQ(hud->trapMouseDown(QPointF(125, 80)), nullptr) << "outside the bar";
    hud->closePalette();
}

TEST(MovieHUD, ThePalettesInstallTheDevicesHUDFactory)
{
    registerPaletteKinds();
    // The factory is looked up after registerPaletteKinds has run, and an empty one would throw
    // when called, so the test stops here if it is missing.
    ASSERT_TRUE(movieHUDPaletteFactory());
    auto hud = movieHUDPaletteFactory()(std::make_shared<FakeMovie>(), nullptr);
    EXPECT_NE(dynamic_cast<MovieSourceHUDPalette*>(hud.get()), nullptr);
}
