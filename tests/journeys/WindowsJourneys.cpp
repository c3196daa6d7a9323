// The windows around the scopes: the main window keeps its palettes in reach when it shrinks, the
// layout menu's greenscreen preset, and the About window from the Help menu.
#include "harness/Journey.h"

#include "app/MainWindowController.h"
#include "engine/gl/VideoView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

using journey::Journey;

// Shrunk to 1000 x 700 (as the window manager resizes it), the main window moves every palette
// back into its palette area: none lies outside it, none under the sidebar.
TEST(Journeys, ShrinkingTheMainWindowKeepsThePalettesInTheArea)
{
    Journey::run([](Journey& j) {
        MainWindowController& main = j.mainWindow();
        QWidget* area = main.paletteArea();
        const auto allInside = [&] {
            const QRect inArea(QPoint(0, 0), area->size());
            for (const journey::ShownPalette& shown : j.palettes())
                if (!inArea.contains(shown.rect))
                    return false;
            return !j.palettes().empty();
        };
        j.require([&] { return j.paletteTitles().size() == 3 && allInside(); }, "the standard scopes have slid in");
        main.window()->resize(1000, 700);
        j.require([&] { return area->width() < 1000 && area->height() < 700; }, "the palette area shrinks");
        j.require(allInside, QStringLiteral("every palette lies inside the palette area (shown: %1)").arg(journey::describe(j.palettes())));
        // The sidebar sits beside the area, from its right edge: a palette inside the area is never
        // under the sidebar.
        const QPoint areaRight = area->mapTo(main.window(), QPoint(area->width(), 0));
        EXPECT_LE(areaRight.x(), main.window()->width() - MainWindowController::kOverlaySidebarWidth);
    });
}

// Layouts > Greenscreen Layout: the preview, the RGB parade and the RGB histogram titled
// "RGBHistogram".
TEST(Journeys, GreenscreenLayoutFromTheLayoutsMenu)
{
    Journey::run([](Journey& j) {
        j.require([&] { return j.paletteTitles().size() == 3; }, "the standard scopes are shown");
        j.chooseMenu({"Layouts", "Greenscreen Layout"});
        j.require([&] { return j.paletteTitles() == QStringList{"Preview", "RGBParade", "RGBHistogram"}; },
                  QStringLiteral("the greenscreen palettes (shown: %1)").arg(journey::describe(j.palettes())));
    });
}

// Help > About Orvane shows the About window with the logo's green trace; clicking the main window
// takes the focus from it and it goes.
TEST(Journeys, AboutFromTheHelpMenuShowsTheLogoAndGoesWhenLeft)
{
    Journey::run([](Journey& j) {
        j.chooseMenu({"Help", "About Orvane"});
        QWidget* about = nullptr;
        j.require(
            [&] {
                // A floating tool window, which the harness's window list leaves out with the menus.
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (window->objectName() == QLatin1String("About") && window->isVisible())
                        about = window;
                return about != nullptr;
            },
            "the About window is shown");
        const QImage picture = about->grab().toImage();
        EXPECT_GT(Journey::colouredPixels(picture), 100) << "the logo, not a word in white";
        // The window manager gives the focus to the window clicked.
        MainWindowController& main = j.mainWindow();
        main.window()->activateWindow();
        j.clickAt(j.paletteView(), QPoint(5, 5));
        j.require([&] { return !about->isVisible(); }, "the About window goes when it loses the focus");
    });
}
