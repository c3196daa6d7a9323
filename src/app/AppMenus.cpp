/*
 * Builds the menu bar of a shell window and ties its items to ActionRouter by command name. The
 * name travels as a dynamic property on each QAction: validateMenu() reads it to set enabled
 * state, title and mark, and trigger() reads it to perform the command. install() fills the menus,
 * then watches them so that opening one validates it. Items made by other owners may keep their
 * own click handling, while the Layouts menu and the window list are rebuilt on each opening. The
 * layout manager pointer is shared by all bars.
 */
#include "app/AppMenus.h"

#include "app/ActionRouter.h"
#include "app/AddPaletteActions.h"
#include "app/LayoutManager.h"
#include "app/WindowRegistry.h"
#include "palettes/KTOrvanePaletteController.h"
#include "sources/KTVideoSourceController.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

namespace AppMenus {

namespace {

const char* const kActionProperty = "orvaneAction";
// Items of other owners (the source controller's) that are only vetted: their own enabled state
// is kept here and combined with the router's answer.
const char* const kVetOnlyProperty = "orvaneVetOnly";
const char* const kOwnEnabledProperty = "orvaneOwnEnabled";
// Items of the Window menu's list of open windows (rebuilt whenever the menu opens).
const char* const kWindowListProperty = "orvaneWindowListItem";

// Not owned. fillLayouts() reads it afresh on each fill, so a replaced or cleared pointer shows
// the next time a Layouts menu opens.
LayoutManager* g_layouts = nullptr;

QString tr(const char* text)
{
    return QCoreApplication::translate("AppMenus", text);
}

void watch(QMenu* menu)
{
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { validateMenu(menu); });
    // Closed menus leave their items enabled: a shortcut is validated when it fires.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        for (QAction* item : menu->actions())
            if (item->property(kActionProperty).isValid() && !item->property(kVetOnlyProperty).toBool())
                item->setEnabled(true);
    });
}

// The owner's enabled state is sampled once, here, because validateMenu() later overwrites the
// live state and isEnabled() would then return the router's earlier answer. No triggered
// connection is made, so a click doesn't pass through trigger().
void vet(QAction* item, const QString& action)
{
    item->setProperty(kActionProperty, action);
    item->setProperty(kVetOnlyProperty, true);
    item->setProperty(kOwnEnabledProperty, item->isEnabled());
}

void fillLayouts(QMenu* menu)
{
    // Deletes the items this menu owns, so no pointer to a layout item may be kept across
    // openings.
    menu->clear();
    addRoutedAction(menu, tr("Standard Layout"), QStringLiteral("loadDefaultLayout:"), QKeySequence());
    addRoutedAction(menu, tr("Greenscreen Layout"), QStringLiteral("loadGreenscreenLayout:"), QKeySequence());
    menu->addSeparator();
    if (g_layouts)
        for (const LayoutManager::MenuEntry& entry : g_layouts->layoutMenuEntries()) {
            QAction* item =
                addRoutedAction(menu, entry.title, QStringLiteral("loadCustomLayout:"), entry.shortcut);
            // Custom layouts share one command name; the path and tag tell them apart. trigger()
            // passes them on as representedObject and tag.
            item->setData(entry.path);
            item->setProperty("tag", entry.tag);
        }
    menu->addSeparator();
    addRoutedAction(menu, tr("Save Layout..."), QStringLiteral("saveNewLayout:"), QKeySequence());
    addRoutedAction(menu, tr("Manage Layouts..."), QStringLiteral("manageCustomLayouts:"), QKeySequence());
    // The new items start out enabled, and at the first fill in install() the menu isn't watched
    // yet, so they are validated here.
    validateMenu(menu);
}

void fillSources(QMenu* menu, QWidget* window)
{
    // The source controller's items first, in their order, then the bar's commands.
    QMenu* sourceItems = KTVideoSourceController::sharedVideoSourceController().getSourceMenuForSelectedSource(
        nullptr, window);
    // Passing the present flags keeps the popup type, which the one-argument setParent() would
    // clear. The menu is kept alive with this one because addAction(item) below doesn't take
    // ownership of the items.
    sourceItems->setParent(menu, sourceItems->windowFlags());
    for (QAction* item : sourceItems->actions()) {
        menu->addAction(item);
        // Items are recognised by their displayed text, looked up in the owner's translation
        // context. If the wording changes there, it must change here too, or the item stays
        // unvetted.
        if (item->text() == QCoreApplication::translate("KTVideoSourceController", "Add New Movie Source"))
            vet(item, QStringLiteral("addNewMovie:"));
        else if (item->text() == QCoreApplication::translate("KTVideoSourceController", "Add New Live Source"))
            vet(item, QStringLiteral("addNewLiveSourceDevice:"));
    }
    menu->addSeparator();
    addRoutedAction(menu, tr("Remove Source"), QStringLiteral("removeSourceAction:"), QKeySequence());
    addRoutedAction(menu, tr("Save Source Settings"), QStringLiteral("saveSourceSettings:"), QKeySequence());
    menu->addSeparator();
    // Registered at start-up (SourceCommands); their titles follow the recorders' state.
    addRoutedAction(menu, tr("Enable Source Recording"), QStringLiteral("toggleEnableRecording:"), QKeySequence());
    addRoutedAction(menu, tr("Start Selected Recording"), QStringLiteral("sourceToggleRecording:"),
                    QKeySequence(Qt::CTRL | Qt::Key_R));
    addRoutedAction(menu, tr("Start All Recording"), QStringLiteral("sourceToggleRecordingAll:"),
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    addRoutedAction(menu, tr("Capture Still"), QStringLiteral("sourceCaptureStill:"), QKeySequence(Qt::CTRL | Qt::Key_G));
    addRoutedAction(menu, tr("Capture All Stills"), QStringLiteral("sourceCaptureStillAll:"),
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    menu->addSeparator();
    addRoutedAction(menu, tr("Device Diagnosis..."), QStringLiteral("ShowDeviceDiagnostics:"), QKeySequence());
}

void fillPalettes(QMenu* menu)
{
    KTOrvanePaletteController::sharedOrvanePaletteController().addPaletteItemsInline(menu, nullptr, true);
    // The registry's items reach the router themselves; here they are only validated.
    for (QAction* item : menu->actions())
        if (AddPaletteActions::isAddAction(item->objectName()))
            item->setProperty(kActionProperty, item->objectName());
}

} // namespace

void fillWindowList(QMenu* menu)
{
    // actions() returns a copy of the list, so removing items doesn't upset the loop.
    // deleteLater() postpones the deletion to the event loop, so an item whose signal is still
    // being handled isn't destroyed under it.
    for (QAction* item : menu->actions())
        if (item->property(kWindowListProperty).toBool()) {
            menu->removeAction(item);
            item->deleteLater();
        }
    const QWidget* active = QApplication::activeWindow();
    bool first = true;
    for (ShellWindow* window : WindowRegistry::shared().windows()) {
        // Qt still counts a minimised window as visible, so it stays in the list; hidden ones are
        // skipped.
        QWidget* widget = window->window();
        if (!widget || !widget->isVisible())
            continue;
        // Added with the first listed window, so no stray line appears when none is visible. The
        // mark lets the next rebuild remove it too.
        if (first) {
            menu->addSeparator()->setProperty(kWindowListProperty, true);
            first = false;
        }
        QAction* item = menu->addAction(widget->windowTitle());
        item->setProperty(kWindowListProperty, true);
        item->setCheckable(true);
        item->setChecked(widget == active);
        // The window may be destroyed while its item still exists; the guarded pointer is then
        // null and the click brings nothing forward.
        QPointer<QWidget> target(widget);
        QObject::connect(item, &QAction::triggered, item, [target, item] {
            // The click has already flipped the mark, which would uncheck the item of the window
            // that was active.
            item->setChecked(true);
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            target->raise();
            target->activateWindow();
        });
    }
}

void setLayoutManager(LayoutManager* layouts)
{
    g_layouts = layouts;
}

// The menu owns the returned item. Callers may set its tag and data afterwards, since trigger()
// reads them at click time; without them it sends tag 0 and an empty object.
QAction* addRoutedAction(QMenu* menu, const QString& title, const QString& action, const QKeySequence& shortcut)
{
    QAction* item = menu->addAction(title);
    item->setProperty(kActionProperty, action);
    item->setShortcut(shortcut);
    // Shortcuts of one window's bar act while that window (or a child of it) is active.
    item->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(item, &QAction::triggered, item, [item] { trigger(item); });
    return item;
}

// Items are recognised by object name, which becomes their command. Existing triggered connections
// are dropped before the new one is made, so calling this twice on a menu still runs the command
// once per click.
void routePaletteItems(QMenu* menu, int tag)
{
    for (QAction* item : menu->actions()) {
        if (!AddPaletteActions::isAddAction(item->objectName()))
            continue;
        // The registry's own connection knows no tag: the router takes the item over.
        QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
        item->setProperty(kActionProperty, item->objectName());
        item->setProperty("tag", tag);
        // Qt triggers neither of two active items with the same keys, so this one gives up its
        // shortcut.
        item->setShortcut(QKeySequence());
        QObject::connect(item, &QAction::triggered, item, [item] { trigger(item); });
    }
}

QString actionOf(const QAction* item)
{
    return item ? item->property(kActionProperty).toString() : QString();
}

void validateMenu(QMenu* menu)
{
    ActionRouter& router = ActionRouter::shared();
    for (QAction* item : menu->actions()) {
        const QString action = actionOf(item);
        if (action.isEmpty())
            continue;
        const ActionState state = router.validate(action);
        if (item->property(kVetOnlyProperty).toBool()) {
            // Nobody answering a vetted item leaves it to its owner.
            const bool own = item->property(kOwnEnabledProperty).toBool();
            // The router can only restrict the owner's state. With own true, a target and
            // state.enabled false, this gives true && (false || false), so disabled; with own
            // false the item stays disabled whatever the router says.
            item->setEnabled(own && (router.targetForAction(action) == nullptr || state.enabled));
            continue;
        }
        item->setEnabled(state.enabled);
        if (!state.title.isEmpty())
            item->setText(state.title);
        // Tests whether a mark was reported, not its value: a reported false still makes the item
        // checkable, only unmarked.
        if (state.checked) {
            item->setCheckable(true);
            item->setChecked(*state.checked);
        }
    }
}

bool trigger(QAction* item)
{
    const QString action = actionOf(item);
    if (action.isEmpty())
        return false;
    ActionSender sender;
    sender.tag = item->property("tag").toInt();
    sender.representedObject = item->data();
    // A checkable item has flipped its mark already: the state before the command is the other one.
    sender.checked = item->isCheckable() ? !item->isChecked() : false;
    const bool ran = ActionRouter::shared().perform(action, sender);
    // The mark and title follow the model, not the click.
    const ActionState state = ActionRouter::shared().validate(action);
    // Without a reported mark, the click's flip is undone. For example, a checked item becomes
    // unchecked when clicked, so sender.checked is true and setChecked(true) restores it.
    // setChecked() doesn't emit triggered, so the command isn't run again.
    if (state.checked)
        item->setChecked(*state.checked);
    else if (item->isCheckable())
        item->setChecked(sender.checked);
    if (!state.title.isEmpty())
        item->setText(state.title);
    return ran;
}

// The clip list's commands; the window's clip list (its pane or its own) answers them.
QMenu* fillClips(QMenu* clips)
{
    addRoutedAction(clips, tr("Open as Source"), QStringLiteral("openAsSource:"), QKeySequence());
    addRoutedAction(clips, tr("Open in Player"), QStringLiteral("openInQTPlayer:"), QKeySequence());
    addRoutedAction(clips, tr("Reveal in File Manager"), QStringLiteral("revealInFinder:"), QKeySequence());
    clips->addSeparator();
    addRoutedAction(clips, tr("Remove from List"), QStringLiteral("removeFromList:"), QKeySequence());
    addRoutedAction(clips, tr("Move To Trash"), QStringLiteral("moveToTrash:"), QKeySequence());
    clips->addSeparator();
    addRoutedAction(clips, tr("Export Selected Clips..."), QStringLiteral("clipListExportSelected:"), QKeySequence());
    addRoutedAction(clips, tr("Export All Clips..."), QStringLiteral("clipListExportAll:"), QKeySequence());
    clips->addSeparator();
    addRoutedAction(clips, tr("Show Clips as Thumbnails"), QStringLiteral("clipListIconToggle:"), QKeySequence());
    QMenu* sizes = clips->addMenu(tr("Thumbnail Size"));
    addRoutedAction(sizes, tr("Small"), QStringLiteral("setThumbnailSizeSmall:"), QKeySequence());
    addRoutedAction(sizes, tr("Medium"), QStringLiteral("setThumbnailSizeMedium:"), QKeySequence());
    addRoutedAction(sizes, tr("Large"), QStringLiteral("setThumbnailSizeLarge:"), QKeySequence());
    // validateMenu() doesn't descend into submenus and install() watches only the top-level menus,
    // so this one needs its own watch.
    watch(sizes);
    return clips;
}

QMenuBar* install(QWidget* window)
{
    auto* bar = new QMenuBar(window);
    QMenu* file = bar->addMenu(tr("&File"));
    addRoutedAction(file, tr("New Window"), QStringLiteral("newWindow:"), QKeySequence::New);
    addRoutedAction(file, tr("New Source Window"), QStringLiteral("newVideoSourceWindow:"),
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    addRoutedAction(file, tr("New Clip List Window"), QStringLiteral("newClipListWindow:"), QKeySequence());
    file->addSeparator();
    addRoutedAction(file, tr("Close Window"), QStringLiteral("performClose:"), QKeySequence::Close);
    addRoutedAction(file, tr("Quit Orvane"), QStringLiteral("terminate:"), QKeySequence::Quit);

    QMenu* edit = bar->addMenu(tr("&Edit"));
    addRoutedAction(edit, tr("Reset Peak Envelopes"), QStringLiteral("resetPeakEnvelopes:"),
                    QKeySequence(Qt::CTRL | Qt::Key_E));
    edit->addSeparator();
    addRoutedAction(edit, tr("Preferences..."), QStringLiteral("openPreferencesWindow:"), QKeySequence::Preferences);

    QMenu* view = bar->addMenu(tr("&View"));
    // The titles given here are starting texts; validation replaces them whenever the router
    // supplies one.
    addRoutedAction(view, tr("Hide Sourcebar"), QStringLiteral("toggleSourcePalette:"),
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    addRoutedAction(view, tr("Hide Palette Settings"), QStringLiteral("togglePaletteOptions:"),
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    addRoutedAction(view, tr("Show Clip List"), QStringLiteral("toggleClipList:"),
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    view->addSeparator();
    addRoutedAction(view, tr("Solo Palette"), QStringLiteral("soloPalette:"), QKeySequence(Qt::CTRL | Qt::Key_Return));
    addRoutedAction(view, tr("Snap to Edges"), QStringLiteral("enableSnapping:"), QKeySequence());
    addRoutedAction(view, tr("Enter Full Screen"), QStringLiteral("toggleFullscreen:"), QKeySequence::FullScreen);
    addRoutedAction(view, tr("Blackout"), QStringLiteral("toggleBlackout:"),
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));

    QMenu* sources = bar->addMenu(tr("&Sources"));
    fillSources(sources, window);
    QMenu* clips = fillClips(bar->addMenu(tr("&Clips")));
    QMenu* palettes = bar->addMenu(tr("&Palettes"));
    fillPalettes(palettes);
    QMenu* layouts = bar->addMenu(tr("&Layouts"));
    // Filled now as well as on opening, so that the shortcuts of custom layouts exist before the
    // menu is first shown.
    fillLayouts(layouts);
    QObject::connect(layouts, &QMenu::aboutToShow, layouts, [layouts] { fillLayouts(layouts); });

    QMenu* windows = bar->addMenu(tr("&Window"));
    addRoutedAction(windows, tr("Profiler"), QStringLiteral("OpenProfiler:"), QKeySequence());
    addRoutedAction(windows, tr("Enable Profiler"), QStringLiteral("EnableDisableProfiler:"), QKeySequence());
    addRoutedAction(windows, tr("Reset Profiler"), QStringLiteral("ResetProfiler:"), QKeySequence());
    addRoutedAction(windows, tr("Export Profile..."), QStringLiteral("ExportProfile:"), QKeySequence());
    windows->addSeparator();
    addRoutedAction(windows, tr("Buffering"), QStringLiteral("OpenBuffering:"), QKeySequence());
    addRoutedAction(windows, tr("Enable Buffering"), QStringLiteral("EnableDisableBuffering:"), QKeySequence());
    windows->addSeparator();
    addRoutedAction(windows, tr("Engine Debugger"), QStringLiteral("showTRXDebugWindow:"), QKeySequence());
    QObject::connect(windows, &QMenu::aboutToShow, windows, [windows] { fillWindowList(windows); });

    QMenu* help = bar->addMenu(tr("&Help"));
    addRoutedAction(help, tr("Support Forums"), QStringLiteral("openForums:"), QKeySequence());
    addRoutedAction(help, tr("Tutorials"), QStringLiteral("openFAQ:"), QKeySequence::HelpContents);
    addRoutedAction(help, tr("Orvane Manual"), QStringLiteral("ShowManual:"), QKeySequence());
    addRoutedAction(help, tr("Release Notes"), QStringLiteral("showReleaseNotes:"), QKeySequence());
    help->addSeparator();
    addRoutedAction(help, tr("Install Peerline Components..."), QStringLiteral("installPeerline:"), QKeySequence());
    help->addSeparator();
    addRoutedAction(help, tr("About Orvane"), QStringLiteral("showAboutWindow:"), QKeySequence());

    // Must come after the refill connections of Layouts and Window: slots run in the order they
    // were connected, so validation then sees the new items rather than the old ones.
    for (QMenu* menu : {file, edit, view, sources, clips, palettes, layouts, windows, help})
        watch(menu);
    // The layout reserves room for the bar above its content. It must exist before this call;
    // otherwise the bar is only a child of the window, with no place in a layout.
    if (QLayout* layout = window->layout())
        layout->setMenuBar(bar);
    return bar;
}

} // namespace AppMenus
