// Layouts as a user loads and saves them: each built-in one from the Layouts menu, then one saved
// through the menu and brought back by its shortcut, and the same saved layout chosen from a
// Sources window's own Layouts menu.
#include "harness/Journey.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QWidget>

using journey::Journey;

namespace {

const QStringList kStandard = {"Preview", "Waveform", "Vectorscope"};
const QStringList kGreenscreen = {"Preview", "RGBParade", "RGBHistogram"};
// A saved layout keeps each palette's kind and settings, not the preset's own frame titles: its
// palettes come back titled as the add-palette menu titles them.
const QStringList kGreenscreenSaved = {"Preview", "RGBParade", "RGB Histogram"};

// The palettes a layout shows, and the preview's picture on them.
void requireLayoutShown(Journey& j, const QStringList& titles, const QString& how)
{
    j.require([&] { return j.paletteTitles() == titles; },
              QStringLiteral("%1 shows %2 (shown: %3)").arg(how, titles.join(", "), j.paletteTitles().join(", ")));
    j.require([&] { return Journey::distinctColours(j.palettePixels("Preview")) > 6; },
              QStringLiteral("the preview shows the test pattern after %1").arg(how));
}

// Layouts > Save Layout..., named in the panel; answers the file written.
QString saveLayout(Journey& j, const QString& name)
{
    j.whenDialogOpens(Journey::typeNameAndOk(name));
    j.chooseMenu({"Layouts", "Save Layout..."});
    const QDir folder(Journey::supportFolder() + QStringLiteral("/Orvane"));
    QString path;
    j.require(
        [&] {
            const QStringList files = folder.entryList({name + QStringLiteral(".*")}, QDir::Files);
            path = files.isEmpty() ? QString() : folder.filePath(files.front());
            return !path.isEmpty();
        },
        QStringLiteral("the layout \"%1\" is saved in %2").arg(name, folder.path()));
    return path;
}

} // namespace

TEST(Journeys, BuiltInLayoutsFromTheMenuThenASavedOneByItsShortcut)
{
    Journey::run([](Journey& j) {
        j.addTestPatternSource();
        const struct {
            const char* item;
            QStringList titles;
        } builtIn[] = {{"Greenscreen Layout", kGreenscreen}, {"Standard Layout", kStandard}};
        for (const auto& layout : builtIn) {
            j.chooseMenu({"Layouts", layout.item});
            requireLayoutShown(j, layout.titles, QStringLiteral("Layouts > %1").arg(layout.item));
        }

        j.chooseMenu({"Layouts", "Greenscreen Layout"});
        requireLayoutShown(j, kGreenscreen, "Layouts > Greenscreen Layout");
        saveLayout(j, "Grading");
        bool listed = false;
        for (const auto& item : j.menuItems({"Layouts"}))
            listed = listed || (item.title == QLatin1String("Grading") && item.enabled);
        EXPECT_TRUE(listed) << "the Layouts menu lists the saved layout";

        j.chooseMenu({"Layouts", "Standard Layout"});
        requireLayoutShown(j, kStandard, "Layouts > Standard Layout");
        j.pressKey(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
        requireLayoutShown(j, kGreenscreenSaved, "Ctrl+Alt+1 (the saved layout)");
    });
}

TEST(Journeys, SavedLayoutFromASourcesWindowsOwnLayoutsMenu)
{
    Journey::run([](Journey& j) {
        j.addTestPatternSource();
        j.chooseMenu({"Layouts", "Greenscreen Layout"});
        requireLayoutShown(j, kGreenscreen, "Layouts > Greenscreen Layout");
        saveLayout(j, "Grading");
        j.chooseMenu({"Layouts", "Standard Layout"});
        requireLayoutShown(j, kStandard, "Layouts > Standard Layout");

        j.chooseMenu({"File", "New Source Window"});
        j.require([] { return !Journey::sourceWindows().empty(); }, "a Sources window opens");
        QWidget* sources = Journey::sourceWindows().front();
        j.chooseMenu({"Layouts", "Grading"}, sources);
        requireLayoutShown(j, kGreenscreenSaved, "the Sources window's Layouts > Grading");
        j.idle(std::chrono::milliseconds(300));
        EXPECT_FALSE(Journey::visibleWindows().empty());
    });
}
