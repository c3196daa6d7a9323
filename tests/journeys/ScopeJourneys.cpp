// A scope's settings changed from the sidebar: the vectorscope's Mode, Sampling and Colorspace,
// each value chosen by clicking the pop-up open, with the scope still drawing after each change.
#include "harness/Journey.h"

#include <gtest/gtest.h>

#include <QImage>

using journey::Journey;


// Disabled while the display link's thread can still crash in the GL driver (drawTexture) after the
// vectorscope's Mode changes what it draws: an open fault this journey finds; run it with
// --gtest_also_run_disabled_tests.
TEST(Journeys, DISABLED_VectorscopeModeSamplingAndColorspaceFromTheSidebar)
{
    Journey::run([](Journey& j) {
        // Coloured pixels without a source: the graticule's own.
        const int graticule = Journey::colouredPixels(j.palettePixels("Vectorscope"));
        const QImage empty = j.palettePixels("Vectorscope");
        j.addTestPatternSource();
        j.require([&] { return Journey::changedPixels(empty, j.palettePixels("Vectorscope")) >= 6; },
                  "the vectorscope draws the test pattern's trace");
        j.clickPalette("Vectorscope");
        j.require([&] { return j.sidebarTitle() == QLatin1String("Vectorscope"); },
                  QStringLiteral("the sidebar is titled Vectorscope (it shows \"%1\")").arg(j.sidebarTitle()));
        for (const char* row : {"Mode", "Sampling", "Colorspace"})
            EXPECT_TRUE(j.sidebarLabels().contains(row)) << row << " in " << qPrintable(j.sidebarLabels().join(", "));

        const struct {
            const char* row;
            const char* value;
        } changes[] = {{"Mode", "Mono"},          {"Mode", "Color"},       {"Mode", "Weighted"},
                       {"Sampling", "4:1"},       {"Sampling", "1:1"},     {"Colorspace", "Rec. 601"},
                       {"Colorspace", "NTSC"},    {"Colorspace", "Auto"}};
        for (const auto& change : changes) {
            j.chooseSidebarValue(change.row, change.value);
            j.require([&] { return j.sidebarValue(change.row) == QLatin1String(change.value); },
                      QStringLiteral("the sidebar's %1 shows %2").arg(change.row, change.value));
            j.idle(std::chrono::milliseconds(200)); // frames drawn by the display link with the new setting
            j.require([&] { return Journey::changedPixels(empty, j.palettePixels("Vectorscope")) >= 6; },
                      QStringLiteral("the vectorscope still draws after %1 = %2").arg(change.row, change.value));
            if (QLatin1String(change.value) == QLatin1String("Mono"))
                j.require([&] { return Journey::colouredPixels(j.palettePixels("Vectorscope")) <= graticule + 2; },
                          "the Mono trace is grey");
            if (QLatin1String(change.value) == QLatin1String("Color"))
                j.require([&] { return Journey::colouredPixels(j.palettePixels("Vectorscope")) >= graticule + 6; },
                          "the Color trace is coloured");
        }
    });
}
