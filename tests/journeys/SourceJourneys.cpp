// Sources a user adds and sees on the palettes: a movie chosen through Sources > Add New Movie
// Source, and a still picture dropped on the preview's image well.
#include "harness/Journey.h"

#include "app/MainWindowController.h"
#include "controls/OverlayView.h"
#include "controls/SidebarPresenter.h"
#include "sources/KTVideoSourceController.h"

#include <gtest/gtest.h>


using journey::Journey;

// The lambda runs inside the application's event loop. A failed ASSERT in it returns from the
// lambda alone, and run() then ends the application with the failure recorded.
TEST(Journeys, MovieSourceAddedFromTheSourcesMenuIsShownOnThePalettes)
{
    Journey::run([](Journey& j) {
        const QString movie = Journey::makeMovie("Movies/clip.mov");
        ASSERT_FALSE(movie.isEmpty()) << "no movie fixture could be made";
        j.mainWindow();
        // This queues the answer to the file dialog and then clicks the menu item, so the waits
        // below cover the time the movie needs to reach the scopes.
        j.addMovieSource(movie);
        j.require([&] { return Journey::distinctColours(j.palettePixels("Preview")) > 3; },
                  "the preview shows the movie");
        // Level 60 counts a pixel as lit when one of its channels exceeds 60. A trace is thin, so
        // one pixel in a hundred is enough here, and two in a thousand for the vectorscope.
        j.require([&] { return Journey::litFraction(j.palettePixels("Waveform"), 60) > 0.01; },
                  "the waveform draws the movie's trace");
        j.require([&] { return Journey::litFraction(j.palettePixels("Vectorscope"), 60) > 0.002; },
                  "the vectorscope draws the movie's trace");
    });
}

TEST(Journeys, StillImageDroppedOnThePreviewsImageWellIsShown)
{
    Journey::run([](Journey& j) {
        const QString still = Journey::makeStillImage("Pictures/quarters.png");
        ASSERT_FALSE(still.isEmpty());
        j.addTestPatternSource();
        j.require([&] { return Journey::distinctColours(j.palettePixels("Preview")) > 6; },
                  "the preview shows the test pattern");
        j.clickPalette("Preview");
        MainWindowController& main = j.mainWindow();
        // "Image Overlays" on, then the picture dropped on the well of its Source row.
        j.setSidebarCheck("Image Overlays", true);
        OverlayView* well = nullptr;
        j.require(
            [&] {
                // The sidebar builds its rows while events run, so the search is repeated until a
                // visible well turns up. With several visible, the last one found is used.
                for (OverlayView* candidate : main.sidebar()->list()->findChildren<OverlayView*>())
                    if (candidate->isVisible())
                        well = candidate;
                return well != nullptr;
            },
            "the preview's sidebar shows an image well");
        // Taken before the drop, since the later wait counts the pixels that differ from this
        // picture.
        const QImage before = j.palettePixels("Preview");
        EXPECT_TRUE(j.dropFiles(well, {still})) << "the well takes the dropped picture";
        j.require([&] { return j.sidebarValue("Source") == QLatin1String("Custom Image"); },
                  QStringLiteral("the Source row shows Custom Image (it shows \"%1\")").arg(j.sidebarValue("Source")));
        j.dragSidebarSlider("Overlay %", 0.8);
        j.require([&] { return Journey::changedPixels(before, j.palettePixels("Preview")) > 5000; },
                  "the preview shows the dropped picture over the source");
        // Half a second more of events, after which the preview must still show more than six
        // colours.
        j.idle(std::chrono::milliseconds(500));
        EXPECT_GT(Journey::distinctColours(j.palettePixels("Preview")), 6);
    });
}
