// Launching: the main window comes up with the standard scopes, which go live on a test pattern the
// user adds from the Sources menu.
#include "harness/Journey.h"

#include "app/MainWindowController.h"

#include <gtest/gtest.h>

#include <QWidget>

using journey::Journey;

namespace {

void expectLiveStandardScopes(Journey& j)
{
    MainWindowController& main = j.mainWindow();
    EXPECT_TRUE(main.window()->isVisible());
    j.require([&] { return j.paletteTitles() == QStringList{"Preview", "Waveform", "Vectorscope"}; },
              QStringLiteral("the main window shows the standard scopes (shown: %1)")
                  .arg(journey::describe(j.palettes())));
    // Without a source the scopes show their graticules only.
    const QImage emptyWaveform = j.palettePixels("Waveform");
    const QImage emptyVectorscope = j.palettePixels("Vectorscope");
    j.addTestPatternSource();
    j.require([&] { return Journey::distinctColours(j.palettePixels("Preview")) > 6; },
              "the preview shows the test pattern");
    j.require([&] { return Journey::changedPixels(emptyWaveform, j.palettePixels("Waveform")) > 500; },
              "the waveform draws the test pattern's trace");
    j.require([&] { return Journey::changedPixels(emptyVectorscope, j.palettePixels("Vectorscope")) >= 6; },
              "the vectorscope draws the test pattern's trace");
}

} // namespace

TEST(Journeys, ReturningUserLaunchShowsTheMainWindowWithLiveScopes)
{
    Journey::run([](Journey& j) { expectLiveStandardScopes(j); });
}

TEST(Journeys, FirstLaunchAgreeShowsTheMainWindowWithLiveScopes)
{
    Journey::run(
        [](Journey& j) {
            j.agree();
            expectLiveStandardScopes(j);
        },
        {.agreed = false});
}
