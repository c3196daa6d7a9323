// Start-up installs the preview audio graphs: the test pattern's tone then plays at the preview
// volume (offline here, so the test reads what would be heard).
#include "AudioTestSupport.h"

#include "app/PreviewAudioGraphs.h"
#include "app/StartupRegistrations.h"
#include "sources/PreviewAudioSink.h"
#include "sources/TestPatternVideoDevice.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace audiotest;

namespace {

TEST(PreviewAudioStartup, StartUpInstallsTheGraphFactory)
{
    setPreviewAudioSinkFactory({});
    EXPECT_FALSE(makePreviewAudioSink(TestPatternVideoDevice::toneFormat()));
    StartupRegistrations::registerBuiltInKinds();
    // On the sound device where one opens, else on a null output: either way a sink.
    EXPECT_TRUE(makePreviewAudioSink(TestPatternVideoDevice::toneFormat()));
}

TEST(PreviewAudioStartup, TheTestPatternTonePlaysAtATenth)
{
    PreviewAudioGraphs::install(offlineOpener());
    TestPatternVideoDevice device;
    uint64_t now = 1000000000;
    device.setHostClock([&now] { return now; });
    device.setDecibels(-6);
    device.setupAsyncWithAttributes({});
    for (int frame = 0; frame < 10; ++frame) {
        now += 1000000000ull / 30;
        device.emitOneFrame();
    }
    OfflineAudioOutput* output = lastOffline();
    ASSERT_TRUE(output);
    ASSERT_TRUE(output->pull(9600));
    const double tone = std::trunc(32767 / std::pow(10.0, 6 * 0.05)) / 32768;
    for (uint32_t c = 0; c < 8; ++c)
        EXPECT_NEAR(rmsDb(output->channel(c)), 20 * std::log10(tone * 0.1 / std::sqrt(2)), 0.05) << c;
    device.stop();
    setPreviewAudioSinkFactory({});
}

} // namespace
