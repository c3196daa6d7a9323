/*
 * Saves the arrangement of the open windows as a layout file, restores one, and lists the layout
 * folder for a menu. Loading clears away the chooser, palette and clip list windows, reads the
 * file, passes on the source count and then gives each window a sanitized dictionary. Saving goes
 * the other way: it walks WindowRegistry, asks the windows for their dictionaries and sorts them
 * by kind. For a new layout, pathForNewLayout only settles the path, and saveLayoutAtPath does the
 * writing.
 */
#include "app/LayoutManager.h"

#include "app/ApplicationWindows.h"
#include "app/MainWindowController.h"
#include "app/SinglePaletteWindowController.h"
#include "app/SourceChooserWindowController.h"
#include "app/WindowRegistry.h"
#include "foundation/KTLogging.h"
#include "platform/AlertPresenter.h"
#include "platform/Workspace.h"
#include "platform/StandardFolders.h"
#include "sources/KTVideoSourceController.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QWidget>

namespace {

// These free functions have no tr of their own, and inside the members the class context is wanted
// too, so the context is named here once.
QString tr(const char* text)
{
    return QCoreApplication::translate("LayoutManager", text);
}

// Full screen geometry, including areas taken by panels, in the coordinates that window frames are
// compared with.
QList<QRect> screenFrames()
{
    QList<QRect> frames;
    for (QScreen* screen : QGuiApplication::screens())
        frames << screen->geometry();
    return frames;
}

// Held in a function so that it is created at first use. One factory serves all managers, and it
// is empty until setClipListWindowFactory is called.
LayoutManager::WindowFactory& clipListWindowFactory()
{
    static LayoutManager::WindowFactory factory;
    return factory;
}

} // namespace

void LayoutManager::setClipListWindowFactory(WindowFactory factory)
{
    clipListWindowFactory() = std::move(factory);
}

// An empty folder argument selects the application support folder. The folder is not created here;
// the commands that need it do that.
LayoutManager::LayoutManager(ApplicationWindows& windows, QString folder)
    : m_windows(windows), m_folder(folder.isEmpty() ? orvane::StandardFolders::applicationSupport() : folder)
{
}

QKeySequence LayoutManager::shortcutForLayout(int tag)
{
    if (tag < 1 || tag > 10)
        return QKeySequence();
    // The remainder puts the tenth layout on the 0 key: tag 3 gives Ctrl+Alt+3, and tag 10 gives
    // Ctrl+Alt+0.
    return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key(Qt::Key_0 + tag % 10));
}

QList<LayoutManager::MenuEntry> LayoutManager::layoutMenuEntries() const
{
    // Tags start at 1 and follow the sorted file list, so adding or deleting a layout can shift
    // the shortcuts of those after it. From the eleventh on, entries are still listed but have an
    // empty shortcut.
    QList<MenuEntry> entries;
    int tag = 1;
    for (const QString& path : LayoutFile::layoutFilesIn(m_folder)) {
        entries.append({tag, QFileInfo(path).completeBaseName(), path, shortcutForLayout(tag)});
        ++tag;
    }
    return entries;
}

// Answers true when the folder exists or could be made, parents included. On failure it beeps, so
// callers need not report it again.
bool LayoutManager::ensureFolder()
{
    if (QFileInfo(m_folder).isDir())
        return true;
    KTLOG(KTLogging::Warning, "no app support directory");
    if (QDir().mkpath(m_folder))
        return true;
    KTLOG(KTLogging::Routine, "could not create app support directory");
    orvane::AlertPresenter::current()->beep();
    return false;
}

bool LayoutManager::loadLayoutAtPath(const QString& path)
{
    WindowRegistry& registry = WindowRegistry::shared();
    // A local copy of the list, so taking windows out of it below leaves the registry alone.
    std::vector<ShellWindow*> reuse = registry.windowsOfKind(ShellWindowKind::Main);
    // Closed source choosers are dropped, not kept listed: a later save must not write them again.
    m_windows.dropSourceChooserWindows();
    for (ShellWindow* window : registry.windowsOfKind(ShellWindowKind::SinglePalette))
        window->window()->close();
    for (ShellWindow* window : registry.windowsOfKind(ShellWindowKind::ClipList))
        window->window()->close();

    const std::optional<LayoutState> layout = LayoutFile::readFile(path);
    if (!layout)
        return false;
    // The count is passed on before any window gets its state. The reader has capped it at 64, so
    // the cast to size_t loses nothing.
    m_windows.sources().padSourceCountTo(size_t(layout->sourceCount));
    const QList<QRect> screens = screenFrames();
    for (const QVariantMap& state : layout->mainWindows) {
        const QVariantMap sane = LayoutFile::sanitizeWindowState(state, screens);
        // Open main windows are used up in registry order before new ones are made. With two open
        // and three in the file, one is created; with three open and two in the file, the third
        // keeps its state.
        if (!reuse.empty()) {
            ShellWindow* window = reuse.front();
            reuse.erase(reuse.begin());
            window->setStateFromDict(sane);
        } else {
            MainWindowController* window = m_windows.newMainWindow();
            window->showWindow();
            window->setStateFromDict(sane);
        }
    }
    // Logged once with the number of windows; the loop below then stops at its first entry.
    if (!clipListWindowFactory() && !layout->clipListWindows.isEmpty())
        KTLOG(KTLogging::Routine, "layout: %d clip list windows not opened (not part of this build)",
              int(layout->clipListWindows.size()));
    for (const QVariantMap& state : layout->clipListWindows) {
        if (!clipListWindowFactory())
            break;
        // The first call fetches the factory and the second runs it. A null result skips that
        // entry and the loop goes on.
        if (ShellWindow* window = clipListWindowFactory()()) {
            window->setStateFromDict(LayoutFile::sanitizeWindowState(state, screens));
            window->window()->show();
        }
    }
    for (const QVariantMap& state : layout->sourceChooserWindows) {
        SourceChooserWindowController* window = m_windows.newSourceChooserWindow();
        window->setStateFromDict(LayoutFile::sanitizeWindowState(state, screens));
        window->showWindow();
    }
    for (const QVariantMap& state : layout->singlePaletteWindows) {
        SinglePaletteWindowController* window = m_windows.newSinglePaletteWindow();
        window->setStateFromDict(LayoutFile::sanitizeWindowState(state, screens));
        window->showWindow();
    }
    return true;
}

LayoutState LayoutManager::currentLayout() const
{
    LayoutState layout;
    layout.sourceCount = m_windows.sources().sourceCount();
    // Only main windows must be visible to be saved. The other three kinds are written whenever
    // they are registered, so a closed one must leave the registry to stay out of the file.
    for (ShellWindow* window : WindowRegistry::shared().windows()) {
        switch (window->windowKind()) {
        case ShellWindowKind::Main:
            if (window->window()->isVisible())
                layout.mainWindows << window->getStateAsDict();
            break;
        case ShellWindowKind::ClipList:
            layout.clipListWindows << window->getStateAsDict();
            break;
        case ShellWindowKind::SourceChooser:
            layout.sourceChooserWindows << window->getStateAsDict();
            break;
        case ShellWindowKind::SinglePalette:
            layout.singlePaletteWindows << window->getStateAsDict();
            break;
        // Windows of this kind have no list in the file. Listing the case without a default lets
        // the compiler point out a newly added kind.
        case ShellWindowKind::Other:
            break;
        }
    }
    return layout;
}

bool LayoutManager::saveLayoutAtPath(const QString& path)
{
    QString error;
    // The window states are collected at this moment, before the write starts.
    if (LayoutFile::writeFile(path, currentLayout(), &error))
        return true;
    KTLOG(KTLogging::Error, "layout %s not written: %s", qUtf8Printable(path), qUtf8Printable(error));
    auto alerts = orvane::AlertPresenter::current();
    alerts->beep();
    orvane::AlertRequest alert;
    alert.messageText = tr("Error saving layout");
    alert.informativeText = tr("The layout could not be written because of an error, please try again.");
    alert.buttons = {tr("OK")};
    alerts->runModal(alert);
    return false;
}

void LayoutManager::loadDefaultLayout()
{
    // The presets are opened only once the layout folder exists; if it cannot be made, the windows
    // stay as they are.
    if (!ensureFolder())
        return;
    for (MainWindowController* window : m_windows.mainWindows())
        window->openPresetPreviewWaveVec();
}

void LayoutManager::loadGreenscreenLayout()
{
    for (MainWindowController* window : m_windows.mainWindows())
        window->openPresetGreenscreen();
}

bool LayoutManager::manageCustomLayouts()
{
    // mkpath also succeeds when the folder already exists, so this covers both cases. Unlike
    // ensureFolder it does not beep.
    if (!QDir().mkpath(m_folder)) {
        KTLOG(KTLogging::Routine, "Could not create application support directory");
        return false;
    }
    if (orvane::workspace::revealInFileManager(m_folder))
        return true;
    // Without a file manager the command would otherwise do nothing visible: say where the layouts
    // are, so the user can manage the files another way.
    KTLOG(KTLogging::Warning, "no file manager opened the layout folder %s", qUtf8Printable(m_folder));
    orvane::AlertRequest alert;
    alert.messageText = tr("No file manager could open the layouts folder");
    alert.informativeText = tr("Your layouts are the .%1 files in %2.").arg(QLatin1String(LayoutFile::kExtension), m_folder);
    orvane::AlertPresenter::current()->runModal(alert);
    return false;
}

// Returns an empty string when the name is refused, the folder cannot be made or the user cancels,
// so callers must test for that before saving.
QString LayoutManager::pathForNewLayout(const QString& name)
{
    auto alerts = orvane::AlertPresenter::current();
    // The name is checked first, so a bad one does not create the folder.
    if (!LayoutFile::isValidLayoutName(name) || !ensureFolder()) {
        alerts->beep();
        return QString();
    }
    const QString path = QDir(m_folder).filePath(name + QLatin1Char('.') + QLatin1String(LayoutFile::kExtension));
    if (QFileInfo::exists(path)) {
        alerts->beep();
        orvane::AlertRequest alert;
        alert.messageText = tr("That name already exists");
        alert.informativeText = tr("The name %1 already exists.  Choose Overwrite to replace the existing layout or "
                                   "choose cancel and pick a different name.")
                                    .arg(name);
        alert.buttons = {tr("Overwrite"), tr("Cancel")};
        // The answer is the index of the button: 0 is Overwrite, and any other value counts as
        // cancelling. The existing file is not touched here.
        if (alerts->runModal(alert) != 0)
            return QString();
    }
    return path;
}
