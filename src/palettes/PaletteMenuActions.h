#pragma once
// Where the add-palette menu items go: the key main window, else the application. The application
// shell installs its handler at start-up; until then the items do nothing when chosen.

#include <QString>
#include <QVariant>

class PaletteMenuActions {
public:
    virtual ~PaletteMenuActions() = default;
    // `action` names the add action ("addNewPreview:", ... "addNewQuartzComposerPalette:",
    // "addNewTCPalette:"); `representedObject` is the preset source (a QPointer<VideoSource> in a
    // QVariant, or null) or, for a composition item, its path.
    virtual void performPaletteAction(const QString& action, const QVariant& representedObject) = 0;

    static PaletteMenuActions* installed();
    static void install(PaletteMenuActions* handler);
};
