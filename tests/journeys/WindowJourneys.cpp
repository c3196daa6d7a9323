// Palettes in windows of their own: "Open In New Window" from a palette's menu shows the palette's
// picture in the new window.
#include "harness/Journey.h"

#include "engine/gl/VideoView.h"

#include <gtest/gtest.h>

#include <QWidget>

using journey::Journey;

// The same steps run for two palettes, and the first new window is still open when the second case
// starts. The main window's palettes are found all the same, because the harness falls back to a
// visible main window when another kind of window is active.
TEST(Journeys, OpenInNewWindowShowsThePalettesPictureInTheNewWindow)
{
    Journey::run([](Journey& j) {
        j.addTestPatternSource();
        const struct {
            const char* palette;
            double lit; // share of the picture a working palette lights
        } cases[] = {{"Preview", 0.3}, {"Vectorscope", 0.005}};
        for (const auto& c : cases) {
            j.require([&] { return Journey::litFraction(j.palettePixels(c.palette), 60) > c.lit; },
                      QStringLiteral("the %1 palette shows its picture").arg(c.palette));
            // The new window is recognised by the count going up by one, so the count has to be
            // taken before the menu is used.
            const size_t before = Journey::singlePaletteWindows().size();
            j.contextClickPalette(c.palette);
            j.choosePopupItem({"Open In New Window"});
            j.require([&] { return Journey::singlePaletteWindows().size() == before + 1; },
                      QStringLiteral("a window opens for the %1").arg(c.palette));
            QWidget* window = Journey::singlePaletteWindows().back();
            const auto views = Journey::videoViewsIn(window);
            ASSERT_FALSE(views.empty()) << "the new window has no palette area";
            VideoView* view = views.front();
            // The picture is read only once the view is exposed and holds a palette. It must then
            // pass the same share as in the main window: 0.3 for the Preview, 0.005 for the
            // Vectorscope.
            j.require([&] { return view->isExposed() && !j.palettes(view).empty(); },
                      QStringLiteral("the new window shows the %1").arg(c.palette));
            j.require([&] { return Journey::litFraction(j.viewPixels(view), 60) > c.lit; },
                      QStringLiteral("the new window shows the %1's picture").arg(c.palette));
            j.idle(std::chrono::milliseconds(300));
        }
    });
}
