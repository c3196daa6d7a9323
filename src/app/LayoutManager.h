#pragma once
// Loads and saves layouts, builds the layout menu's entries and answers the layout menu's fixed
// commands. Layout files live in the application-support folder "Orvane".

#include "app/LayoutFile.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class ShellWindow;

class ApplicationWindows;

class LayoutManager {
public:
    struct MenuEntry {
        int tag;               // 1 upward
        QString title;         // the file name without ".ovl3"
        QString path;
        QKeySequence shortcut; // Ctrl+Alt+1..9, then 0 for the tenth, none from the eleventh
    };

    // `folder` is the layout folder (the application-support folder "Orvane" by default).
    explicit LayoutManager(ApplicationWindows& windows, QString folder = QString());

    QString folder() const { return m_folder; }

    // The entries of the layout menu, from the folder as it is now.
    QList<MenuEntry> layoutMenuEntries() const;
    static QKeySequence shortcutForLayout(int tag);

    // Closes the source chooser and single-palette windows, then applies the file: pads the source
    // list, restores main windows in place (making new ones, shown first, when the file has more)
    // and makes the other kinds with their state before showing them. False when the file could
    // not be read (the closed windows stay closed, nothing else changes).
    bool loadLayoutAtPath(const QString& path);
    // Writes the arrangement (hidden main windows left out); on failure the "Error saving layout"
    // alert. False when it could not be written.
    bool saveLayoutAtPath(const QString& path);
    // The arrangement as it would be saved.
    LayoutState currentLayout() const;

    // The layout menu's fixed commands.
    void loadDefaultLayout();
    void loadGreenscreenLayout();
    // Makes the folder and opens it in the file manager; false when it cannot be made, or when no
    // file manager opens it (the user is told where the layouts are).
    bool manageCustomLayouts();

    // The clip list installs how a clip list window is made (it owns the window; the window enters
    // the WindowRegistry as ShellWindowKind::ClipList). Until then layouts open none. A load closes
    // the open ones; their owner takes a closed one out of the registry, so no save writes it again.
    using WindowFactory = std::function<ShellWindow*()>;
    static void setClipListWindowFactory(WindowFactory factory);

    // The save panel's check of a typed name: the path to write, or empty when the name is refused
    // (the alert sound plays) or the user chose not to overwrite an existing layout.
    QString pathForNewLayout(const QString& name);

private:
    bool ensureFolder();

    ApplicationWindows& m_windows;
    QString m_folder;
};
