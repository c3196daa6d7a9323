// The shell's windows without OpenGL (the offscreen platform): layouts saved and loaded across
// window kinds, single-palette windows, pop-out, full screen, blackout and the save panel.

#include "app/ActionRouter.h"
#include "app/AppController.h"
#include "app/AddPaletteActions.h"
#include "app/AppController.h"
#include "app/AppMenus.h"
#include "app/ApplicationWindows.h"
#include "app/ClipListShellWindow.h"
#include "app/BlackoutWindow.h"
#include "app/FullScreenWindow.h"
#include "app/LayoutManager.h"
#include "app/MainWindowController.h"
#include "app/PalettePlacement.h"
#include "app/SaveLayoutPanel.h"
#include "app/SinglePaletteWindowController.h"
#include "app/SourceBar.h"
#include "app/SourceChooserWindowController.h"
#include "app/SourceCommands.h"
#include "app/StartupRegistrations.h"
#include "app/WindowRegistry.h"
#include "cliplist/ClipListViewController.h"
#include "controls/KTSplitView.h"
#include "controls/SidebarPresenter.h"
#include "engine/gl/VideoView.h"
#include "palettes/OpenGLResizeCornerGrip.h"
#include "palettes/PaletteKinds.h"
#include "palettes/PaletteNoOutline.h"
#include "palettes/PaletteOutline.h"
#include "palettes/SourcePalette.h"
#include "palettes/PreviewPaletteContent.h"
#include "platform/PropertyList.h"
#include "platform/RectText.h"
#include "platform/ScriptedAlertPresenter.h"
#include "platform/UserDefaults.h"
#include "recording/RecorderSettingsBar.h"
#include "platform/NotificationCenter.h"
#include "sources/KTVideoSourceController.h"
#include "sources/SourceSpies.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>

namespace {

// The kinds the application registers (a layout entry names its content's own class).
void registerKinds()
{
    // A function-local static is initialised once per process, so the kinds are registered once
    // although each test's SetUp calls this.
    static const bool once = [] {
        StartupRegistrations::registerBuiltInKinds();
        return true;
    }();
    (void)once;
}

// The standard preset's titles that this build can make.
QStringList presetTitles()
{
    // The order matters: it is the order the preset's palettes have in the view, so with the
    // waveform registered its title has index 1. The pop-out test relies on that.
    QStringList titles{"Preview"};
    if (PaletteKinds::isRegistered("WaveFormPaletteContent"))
        titles << "Waveform";
    if (PaletteKinds::isRegistered("VectorscopePaletteContent"))
        titles << "Vectorscope";
    return titles;
}

// Titles in the view's own palette order. Palettes that are not a PaletteNoOutline are passed
// over, so an empty list does not prove that the view is empty.
QStringList paletteTitles(VideoView& view)
{
    QStringList titles;
    for (const auto& palette : view.palettes())
        if (auto frame = std::dynamic_pointer_cast<PaletteNoOutline>(palette))
            titles << frame->paletteName();
    return titles;
}

// Delivers pending deleteLater() calls. Qt's processEvents() leaves deferred deletions alone, so
// they are sent by name first; the events which the deletions cause are handled after that.
void flushDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Gives each test its own ApplicationWindows, temporary folder and scripted alerts. The source
// controller, window registry and alert presenter are shared by the whole process, so what a test
// leaves in them must be cleared before the next one.
class ShellWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerKinds();
        // Sources left by a test outside this fixture would upset the exact counts checked below.
        sources.destroyAllSources();
        alerts = std::make_shared<orvane::ScriptedAlertPresenter>();
        // Alerts are answered from a script from here on, so no test waits for a person to press a
        // button.
        orvane::AlertPresenter::setCurrent(alerts);
    }
    void TearDown() override
    {
        // Single-palette windows delete themselves after closing, so they are closed here through
        // the registry instead of being destroyed directly.
        for (ShellWindow* window : WindowRegistry::shared().windowsOfKind(ShellWindowKind::SinglePalette))
            window->window()->close();
        // Closing only schedules the deletion. It has to run before the ApplicationWindows object
        // goes, and the sources go after the windows that show them.
        flushDeletions();
        windows.reset();
        sources.destroyAllSources();
        orvane::AlertPresenter::setCurrent(nullptr);
    }
    size_t countOf(ShellWindowKind kind) { return WindowRegistry::shared().windowsOfKind(kind).size(); }

    KTVideoSourceController& sources = KTVideoSourceController::sharedVideoSourceController();
    // Declared after the source controller reference because its initialiser uses it; members are
    // initialised in declaration order. This runs before SetUp.
    std::unique_ptr<ApplicationWindows> windows = std::make_unique<ApplicationWindows>(nullptr, sources);
    QTemporaryDir folder;
    std::shared_ptr<orvane::ScriptedAlertPresenter> alerts;
};

} // namespace

TEST_F(ShellWindows, SaveSkipsHiddenMainWindowsAndLoadRestoresInPlace)
{
    LayoutManager layouts(*windows, folder.path());
    MainWindowController* first = windows->newMainWindow();
    // Created but not shown until after the save, which makes it the window the saved layout must
    // leave out.
    MainWindowController* hidden = windows->newMainWindow();
    first->showWindow();
    first->openPresetPreviewWaveVec();
    SourceChooserWindowController* chooser = windows->newSourceChooserWindow();
    chooser->showWindow();
    chooser->window()->close(); // closed, still listed: saved like an open one

    const QString path = folder.filePath("Two.ovl3");
    ASSERT_TRUE(layouts.saveLayoutAtPath(path));
    const auto saved = LayoutFile::readFile(path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sourceCount, 1u);
    // One entry for two main windows: the hidden one was skipped.
    ASSERT_EQ(saved->mainWindows.size(), 1);
    EXPECT_EQ(saved->mainWindows[0].value("palettes").toList().size(), presetTitles().size());
    EXPECT_EQ(saved->sourceChooserWindows.size(), 1);

    // Three main windows open; the layout's one entry goes to the first in creation order.
    hidden->showWindow();
    MainWindowController* third = windows->newMainWindow();
    third->showWindow();
    // Both shown windows get another preset first, so a restored palette list can be told from one
    // that was merely left alone.
    first->openPresetGreenscreen();
    hidden->openPresetGreenscreen();
    // These are copies of the shared pointers. They keep the old palettes alive, so a new palette
    // cannot get an old one's address and pass for it in the comparison below.
    const auto firstBefore = first->paletteView()->palettes();
    const auto hiddenBefore = hidden->paletteView()->palettes();
    ASSERT_TRUE(layouts.loadLayoutAtPath(path));
    EXPECT_EQ(paletteTitles(*first->paletteView()), presetTitles());
    // Compares pointers, not titles: the load put new palettes in place of the old ones.
    EXPECT_NE(first->paletteView()->palettes(), firstBefore);
    EXPECT_EQ(hidden->paletteView()->palettes(), hiddenBefore); // untouched
    EXPECT_TRUE(paletteTitles(*third->paletteView()).isEmpty());
    // The load reused a window instead of making a fourth, and closed none of the surplus ones.
    EXPECT_EQ(windows->mainWindows().size(), 3u);

    // Loading and saving again does not multiply the source windows.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(layouts.saveLayoutAtPath(path));
        ASSERT_TRUE(layouts.loadLayoutAtPath(path));
    }
    // Had each load added its entry beside the existing window, the number would have grown with
    // every round.
    EXPECT_EQ(countOf(ShellWindowKind::SourceChooser), 1u);
    EXPECT_EQ(LayoutFile::readFile(path)->sourceChooserWindows.size(), 1);
}

TEST_F(ShellWindows, LoadMakesMissingMainWindowsAndOtherKindsAndSurvivesABadFile)
{
    LayoutManager layouts(*windows, folder.path());
    // The state is written by hand, so the test can contain entries that no window of this build
    // would save.
    LayoutState state;
    state.sourceCount = 2;
    state.mainWindows << QVariantMap{{"windowFrame", "{{0, 0}, {1000, 700}}"},
                                     {"palettes", QVariantList{QVariantMap{{"paletteType", "WaveFormPaletteContent"},
                                                                           {"bounds", "{{10, 10}, {300, 200}}"}}}}};
    // The first entry has no palette bounds and the second names a kind that is not registered;
    // both must still give a window.
    state.singlePaletteWindows << QVariantMap{{"windowFrame", "{{50, 50}, {400, 300}}"},
                                              {"palettes", QVariantList{QVariantMap{{"paletteType", "SurroundMeterPaletteContent"}}}}}
                               << QVariantMap{{"palettes", QVariantList{QVariantMap{{"paletteType", "NoSuchContent"}}}}};
    const QString path = folder.filePath("Singles.ovl3");
    ASSERT_TRUE(LayoutFile::writeFile(path, state));
    ASSERT_TRUE(layouts.loadLayoutAtPath(path));

    EXPECT_EQ(sources.sourceCount(), 2u);
    // No main window existed before the load, so this one was made for the layout's entry.
    ASSERT_EQ(windows->mainWindows().size(), 1u);
    MainWindowController* main = windows->mainWindows().front();
    EXPECT_EQ(paletteTitles(*main->paletteView()), QStringList{"Waveform"});
    // The layout's rectangle is taken as saved, not fitted.
    auto placed = std::dynamic_pointer_cast<OrvanePalette>(main->paletteView()->palettes().front());
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->animationDestBounds(), QRectF(10, 10, 300, 200));

    const auto singles = WindowRegistry::shared().windowsOfKind(ShellWindowKind::SinglePalette);
    ASSERT_EQ(singles.size(), 2u);
    // The cast relies on the kind asked for: windows listed as SinglePalette are
    // SinglePaletteWindowController objects.
    auto* surround = static_cast<SinglePaletteWindowController*>(singles[0]);
    EXPECT_EQ(surround->window()->windowTitle(), "Surround Levels");
    EXPECT_EQ(surround->window()->geometry(), QRect(50, 50, 400, 300));
    auto* unknown = static_cast<SinglePaletteWindowController*>(singles[1]);
    // An unknown palette kind leaves its window with no title and no palette, and the rest of the
    // layout loads all the same.
    EXPECT_TRUE(unknown->window()->windowTitle().isEmpty());
    EXPECT_TRUE(unknown->previewView()->palettes().empty());

    // A damaged file: the single-palette windows are closed, nothing else changes.
    QFile bad(folder.filePath("Bad.ovl3"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The text breaks off after a key, with no value and no closing tags, so it cannot be read as
    // a property list.
    bad.write("<?xml version=\"1.0\"?><plist><dict><key>sourceCount</key>");
    bad.close();
    EXPECT_FALSE(layouts.loadLayoutAtPath(bad.fileName()));
    flushDeletions();
    EXPECT_EQ(countOf(ShellWindowKind::SinglePalette), 0u);
    EXPECT_EQ(paletteTitles(*main->paletteView()), QStringList{"Waveform"});
}

TEST_F(ShellWindows, ClipListWindowsComeFromTheFactoryTheClipListInstalls)
{
    // A minimal clip list window. It enters itself in the registry when made and leaves it when
    // destroyed, which is how the layout code finds it; the state it is given is handed back
    // unchanged.
    struct ClipWindow : ShellWindow {
        QWidget widget;
        QVariantMap state;
        ClipWindow() { WindowRegistry::shared().add(this); }
        ~ClipWindow() override { WindowRegistry::shared().remove(this); }
        ShellWindowKind windowKind() const override { return ShellWindowKind::ClipList; }
        // The interface wants a mutable widget from a const method, hence the cast on a member
        // that is const here.
        QWidget* window() const override { return const_cast<QWidget*>(&widget); }
        QVariantMap getStateAsDict() const override { return state; }
        void setStateFromDict(const QVariantMap& s) override { state = s; }
        bool respondsToAction(const QString&) const override { return false; }
        void performAction(const QString&, const ActionSender&) override {}
    };
    std::vector<std::unique_ptr<ClipWindow>> made;
    // The factory hands out a plain pointer while the vector keeps ownership, so the vector has to
    // outlive every use of the windows.
    LayoutManager::setClipListWindowFactory([&made] {
        made.push_back(std::make_unique<ClipWindow>());
        return made.back().get();
    });
    LayoutState state;
    // Two entries, the second empty: even an entry with nothing in it asks for a window.
    state.clipListWindows << QVariantMap{{"clipListController", QVariantMap{{"k", 1}}}} << QVariantMap{};
    const QString path = folder.filePath("Clips.ovl3");
    ASSERT_TRUE(LayoutFile::writeFile(path, state));
    LayoutManager layouts(*windows, folder.path());
    ASSERT_TRUE(layouts.loadLayoutAtPath(path));
    ASSERT_EQ(made.size(), 2u);
    // The entry's nested map reaches the window as it was written in the file.
    EXPECT_EQ(made[0]->state.value("clipListController").toMap().value("k"), 1);
    EXPECT_TRUE(made[1]->widget.isVisible());
    // Reading the layout back finds both windows through the registry, though ApplicationWindows
    // did not make them.
    EXPECT_EQ(layouts.currentLayout().clipListWindows.size(), 2);
    // The factory is stored statically and refers to the local vector, so it is cleared before
    // that vector goes out of scope.
    LayoutManager::setClipListWindowFactory({});
}

TEST_F(ShellWindows, SinglePaletteWindowRoundTripsAndGoesWhenClosed)
{
    sources.padSourceCountTo(1);
    SinglePaletteWindowController* window = windows->newSinglePaletteWindow();
    window->window()->resize(500, 400);
    // The state names just the palette kind, with no frame and no bounds, so placing the palette
    // is left to the window.
    window->setStateFromDict({{"palettes", QVariantList{QVariantMap{{"paletteType", "WaveFormPaletteContent"}}}}});
    window->showWindow();
    ASSERT_TRUE(window->displayedPalette());
    EXPECT_EQ(window->window()->windowTitle(), "Waveform");
    EXPECT_EQ(window->displayedPalette()->boundsRect().topLeft(), QPointF(0, 0));
    // The window's palette is selected and its settings fill the sidebar as the window opens.
    EXPECT_TRUE(window->displayedPalette()->selected());
    // Both sides are compared as QObject pointers; with several base classes, the address of the
    // palette object itself could differ.
    EXPECT_EQ(window->sidebar()->host(), static_cast<QObject*>(window->displayedPalette()));

    const QVariantMap state = window->getStateAsDict();
    ASSERT_EQ(state.value("palettes").toList().size(), 1);
    EXPECT_EQ(state.value("palettes").toList()[0].toMap().value("paletteType"), "WaveFormPaletteContent");
    EXPECT_FALSE(orvane::rectFromString(state.value("windowFrame").toString()).isEmpty());

    // The settings sidebar toggles through the menu command, retitling it.
    EXPECT_FALSE(window->sideBarVisible());
    // validateAction() writes into this object, so the title is read from it after the call.
    ActionState menuState;
    window->validateAction("togglePaletteOptions:", menuState);
    EXPECT_EQ(menuState.title, "Show Palette Settings");
    window->performAction("togglePaletteOptions:", {});
    EXPECT_TRUE(window->isShowingPaletteSettingFloater());
    // The sidebar slides in; the divider is drawn while it is open.
    KTSplitView* split = window->window()->findChild<KTSplitView*>();
    ASSERT_NE(split, nullptr);
    QElapsedTimer slide;
    slide.start();
    // The split position is the width left of the sidebar. It falls from the full width to this
    // value as the sidebar slides in.
    const float open = float(split->width() - MainWindowController::kSidebarWidth);
    // The slide is driven by timers, so events are processed until it is within 16 points of its
    // end. Ten seconds is the limit that keeps a stuck slide from hanging the test.
    while (split->position() > open + 16 && slide.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_LE(split->position(), open + 16);
    EXPECT_GT(split->divider()->opacity(), 0.5);

    // A QPointer turns null when its object is destroyed, which makes the deletion visible without
    // touching freed memory.
    QPointer<SinglePaletteWindowController> alive(window);
    window->window()->close();
    EXPECT_EQ(countOf(ShellWindowKind::SinglePalette), 0u); // gone from the list at once
    // The controller outlives the close call and is deleted from the event loop, so code still
    // running in it can finish.
    flushDeletions();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(ShellWindows, ThePaletteAreasMenuAddsThroughTheRouterAtTheClick)
{
    MainWindowController* main = windows->newMainWindow();
    main->showWindow();
    sources.padSourceCountTo(1);
    // The offscreen platform cannot be relied on for a key window, so the router is told which
    // responders to ask.
    ActionRouter::shared().setKeyWindowChain([main] { return main->responderChain(); });
    QMenu* menu = main->defaultCMMforVideoView(main->paletteView());
    QAction* preview = nullptr;
    // Items are found by their action name, not by their text, so the test does not depend on the
    // wording of the menu.
    for (QAction* item : menu->actions())
        if (AppMenus::actionOf(item) == "addNewPreview:")
            preview = item;
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->property("tag").toInt(), 1);
    EXPECT_TRUE(preview->shortcut().isEmpty());
    // Triggering goes the whole way from menu item through router to window, which is what adds
    // the palette.
    preview->trigger();
    // The chain captures the window pointer, so it is cleared before the window can be destroyed.
    ActionRouter::shared().setKeyWindowChain({});
    EXPECT_EQ(paletteTitles(*main->paletteView()), QStringList{"Preview"});
}

TEST_F(ShellWindows, AClosedMainWindowLetsGoOfItsPalettesAndIsDropped)
{
    MainWindowController* main = windows->newMainWindow();
    main->showWindow();
    main->openPresetPreviewWaveVec();
    QPointer<MainWindowController> alive(main);
    main->window()->close();
    // Palettes are let go during the close itself, before any deferred deletion has run.
    EXPECT_TRUE(main->paletteView()->palettes().empty());
    EXPECT_EQ(countOf(ShellWindowKind::Main), 0u);
    flushDeletions();
    // A second round catches deletions that were posted while the first one was running.
    flushDeletions();
    EXPECT_TRUE(alive.isNull());
    // The owner's list must forget the window too, or it would keep a pointer to a deleted object.
    EXPECT_TRUE(windows->mainWindows().empty());
}

TEST_F(ShellWindows, PopOutMovesThePaletteIntoItsOwnWindow)
{
    MainWindowController* main = windows->newMainWindow();
    main->showWindow();
    main->openPresetPreviewWaveVec();
    auto frames = main->paletteView()->palettes();
    ASSERT_GE(frames.size(), 2u); // the preview and the waveform at least
    // Index 1 is the waveform, as in presetTitles(). The cast also checks that it is a framed
    // palette, the kind popOutPalette() takes.
    auto waveform = std::dynamic_pointer_cast<PaletteOutline>(frames[1]);
    ASSERT_TRUE(waveform);
    main->popOutPalette(waveform.get());

    QStringList left = presetTitles();
    // Takes the popped-out title from the expected list, so the check also shows that the other
    // palettes stayed, in order.
    left.removeAt(1);
    EXPECT_EQ(paletteTitles(*main->paletteView()), left);
    const auto singles = WindowRegistry::shared().windowsOfKind(ShellWindowKind::SinglePalette);
    ASSERT_EQ(singles.size(), 1u);
    auto* single = static_cast<SinglePaletteWindowController*>(singles[0]);
    EXPECT_EQ(single->window()->windowTitle(), "Waveform");
    ASSERT_TRUE(single->displayedPalette());
    // The frameless copy carries the content on.
    EXPECT_EQ(single->displayedPalette()->getStateAsDict().value("paletteType"),
              waveform->getStateAsDict().value("paletteType"));

    // The copy and the content keep the frame's source once the frame itself is gone.
    VideoSource* source = sources.sources().front().get();
    const auto contents = single->displayedPalette()->subPalettesList();
    ASSERT_EQ(contents.size(), 1u);
    const OrvanePalette* content = contents.front().get();
    // A weak pointer does not keep the frame alive. Once the two strong references held by the
    // test are dropped, it shows whether something else still holds on to the frame.
    std::weak_ptr<PaletteOutline> gone = waveform;
    frames.clear();
    waveform.reset();
    // Without this the two checks below would prove little, as a living frame could still be the
    // one supplying the source.
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(sources.sourceForPalette(single->displayedPalette()), source);
    EXPECT_EQ(sources.sourceForPalette(content), source);

    // It fills its view, whatever size it had before the view was laid out.
    single->window()->resize(500, 300);
    QElapsedTimer timer;
    timer.start();
    // The view must have a size first: an empty view and an empty palette would match and end the
    // wait too early.
    const auto fills = [&] {
        const QSizeF view = single->previewView()->viewSize();
        return !view.isEmpty() && single->displayedPalette()->boundsRect() == QRectF(QPointF(0, 0), view);
    };
    // The new size reaches the palette through layout and resize events, so they are processed
    // until it fits or ten seconds have passed.
    while (!fills() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(fills()) << qPrintable(orvane::stringFromRect(single->displayedPalette()->boundsRect()));
}

// A saved layout chosen from a Sources window's own Layouts menu drops that window while the item's
// handler still runs: the window and its menu go only once the handler has returned.
TEST_F(ShellWindows, ALayoutLoadedFromASourcesWindowsMenuLetsTheHandlerFinish)
{
    LayoutState state;
    state.sourceCount = 1;
    // The frame differs from the size of the window opened below, so the layout's own window can
    // be recognised by it.
    state.sourceChooserWindows << QVariantMap{{"windowFrame", "{{40, 40}, {500, 200}}"}};
    ASSERT_TRUE(LayoutFile::writeFile(folder.filePath("Saved.ovl3"), state));
    LayoutManager layouts(*windows, folder.path());
    // The Layouts menu takes its saved entries from this manager, so it is set before the window
    // and its menus are made.
    AppMenus::setLayoutManager(&layouts);
    orvane::UserDefaults defaults(folder.filePath("defaults.plist"));
    AppController controller(&defaults);
    controller.setWindows(windows.get());
    controller.setLayoutManager(&layouts);
    // The menu item sends its command through the router; as last responder the controller
    // receives it and loads the layout.
    ActionRouter::shared().setLastResponder(&controller);

    QPointer<SourceChooserWindowController> chooser = windows->newSourceChooserWindow();
    chooser->showWindow();
    QMenu* layoutMenu = nullptr;
    // Menus are searched by title, ampersand included, since the title holds the mnemonic mark.
    for (QMenu* menu : chooser->window()->findChildren<QMenu*>())
        if (menu->title() == "&Layouts")
            layoutMenu = menu;
    ASSERT_TRUE(layoutMenu);
    Q_EMIT layoutMenu->aboutToShow(); // fills the saved layouts in, as opening it does
    // Like the window pointer above, this tracks the item without owning it, so the test can tell
    // when it is deleted.
    QPointer<QAction> saved;
    for (QAction* item : layoutMenu->actions())
        if (item->text() == "Saved")
            saved = item;
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->isEnabled());

    // The load runs inside this call, while the item and its menu are still on the call stack.
    saved->trigger();
    EXPECT_TRUE(saved) << "the item was deleted under its own handler";
    EXPECT_TRUE(chooser);
    // The dropped window is hidden at once although the object still exists.
    EXPECT_FALSE(chooser->window()->isVisible());
    const auto choosers = WindowRegistry::shared().windowsOfKind(ShellWindowKind::SourceChooser);
    ASSERT_EQ(choosers.size(), 1u); // the layout's own; the dropped one is no longer listed
    EXPECT_EQ(choosers[0]->window()->geometry(), QRect(40, 40, 500, 200));
    // Now that the handler has returned, the deferred deletions may run and take the window, its
    // menu and the item with them.
    flushDeletions();
    EXPECT_FALSE(chooser);
    EXPECT_FALSE(saved);

    // Both the router and the menus hold pointers to locals of this test, so they are reset before
    // those locals go.
    ActionRouter::shared().setLastResponder(nullptr);
    AppMenus::setLayoutManager(nullptr);
}

TEST_F(ShellWindows, MovieFilesDroppedOnTheSourceBarBecomeSources)
{
    // Local files with a movie suffix are kept, in the order given. The text file is dropped for
    // its suffix, and the web address is dropped although it ends in .mp4.
    EXPECT_EQ(SourceBar::moviePaths({QUrl::fromLocalFile("/m/clip.mov"), QUrl::fromLocalFile("/m/notes.txt"),
                                     QUrl("https://example.com/clip.mp4"), QUrl::fromLocalFile("/m/b.mkv")}),
              QStringList({"/m/clip.mov", "/m/b.mkv"}));

    SourceChooserWindowController* chooser = windows->newSourceChooserWindow();
    SourceBar& bar = *chooser->sourceBar();
    QMimeData files;
    // Neither file exists on disk, so acceptance here rests on the name alone. One movie among
    // other files is enough for the drag to be taken.
    files.setUrls({QUrl::fromLocalFile(folder.filePath("notes.txt")), QUrl::fromLocalFile(folder.filePath("take.mov"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(bar.draggingEntered(&enter, bar.view()), Qt::CopyAction);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    const size_t before = sources.sourceCount();
    EXPECT_TRUE(bar.performDragOperation(&drop, bar.view()));
    // Two files were dropped but one source was added: the text file is passed over without
    // refusing the whole drop.
    EXPECT_EQ(sources.sourceCount(), before + 1);

    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(folder.filePath("notes.txt"))});
    QDragEnterEvent textOnly(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // With no movie in the drag the bar answers Ignore, so nothing can be dropped.
    EXPECT_EQ(bar.draggingEntered(&textOnly, bar.view()), Qt::IgnoreAction);
}

TEST_F(ShellWindows, SourceSettingsPanelOpensAndASecondRequestOnlyCloses)
{
    sources.padSourceCountTo(2);
    SourceChooserWindowController* chooser = windows->newSourceChooserWindow();
    chooser->showWindow();
    const auto& tiles = chooser->sourceBar()->tiles();
    // Stops the test before the indexing below if the bar did not make one tile for each source.
    ASSERT_EQ(tiles.size(), 2u);
    chooser->togglePaletteOptions(tiles[0].get());
    EXPECT_TRUE(chooser->isShowingPaletteSettingFloater());
    chooser->togglePaletteOptions(tiles[1].get()); // another tile: the open panel closes, none opens
    EXPECT_FALSE(chooser->isShowingPaletteSettingFloater());
    // The same tile that only closed the panel a moment ago now opens it, because no panel is
    // open.
    chooser->togglePaletteOptions(tiles[1].get());
    EXPECT_TRUE(chooser->isShowingPaletteSettingFloater());
    chooser->togglePaletteOptions(tiles[1].get());
    EXPECT_FALSE(chooser->isShowingPaletteSettingFloater());
}

TEST(PalettePlacementRules, PopOutAndAddActionRectangles)
{
    // The frame's rectangle in a 1000 x 800 area at (100, 50) on the screen, less its title bar.
    EXPECT_EQ(PalettePlacement::popOutContentRect(QRectF(10, 20, 300, 200), QRectF(100, 50, 1000, 800)),
              QRectF(110, 630, 300, 181));

    const auto* preview = AddPaletteActions::find("addNewPreview:");
    const auto* composer = AddPaletteActions::find("addNewQuartzComposerPalette:");
    const auto* waveform = AddPaletteActions::find("addNewWaveform:");
    // find() results are used through pointers below, so a missing action has to end the test
    // here.
    ASSERT_TRUE(preview && composer && waveform);
    // A preview takes half the source's size: 1920 x 1080 gives 960 x 540.
    EXPECT_EQ(AddPaletteActions::paletteSize(*preview, {1920, 1080}, true), QSizeF(960, 540));
    // With the flag set, odd sizes are rounded down: 1919 / 2 = 959.5 becomes 959. With the flag
    // off, the half point stays.
    EXPECT_EQ(AddPaletteActions::paletteSize(*preview, {1919, 1079}, true), QSizeF(959, 539));
    EXPECT_EQ(AddPaletteActions::paletteSize(*preview, {1919, 1079}, false), QSizeF(959.5, 539.5));
    // The composer palette keeps the half point even with the flag set, so the rounding belongs to
    // the preview.
    EXPECT_EQ(AddPaletteActions::paletteSize(*composer, {1919, 1079}, true), QSizeF(959.5, 539.5));
    // A source with no size yet gives a fixed 440 x 340 instead of an empty palette.
    EXPECT_EQ(AddPaletteActions::paletteSize(*preview, {0, 0}, true), QSizeF(440, 340));
    // The waveform's size does not follow the source: half of it would have been 960 x 540.
    EXPECT_EQ(AddPaletteActions::paletteSize(*waveform, {1920, 1080}, true), QSizeF(300, 200));
    // With 1 the point (400, 300) becomes the upper left corner. As y grows upwards, the rectangle
    // starts at 300 - 200 = 100.
    EXPECT_EQ(AddPaletteActions::placeInArea({300, 200}, 1, {400, 300}, {0, 0, 800, 600}), QRectF(400, 100, 300, 200));
    // With 0 the palette is centred: x is (801 - 300) / 2 = 250.5. The rectangle then grows
    // outwards to whole points, from 250 to 551, hence the width of 301; the height becomes 201 in
    // the same way.
    EXPECT_EQ(AddPaletteActions::placeInArea({300, 200}, 0, {}, {0, 0, 801, 601}), QRectF(250, 200, 301, 201));
}

TEST(FullScreen, RectangleTable)
{
    // The difference between the last two arguments, 922 - 900 = 22, is added above the screen:
    // the top moves to -22 and the height grows to 1102.
    EXPECT_EQ(FullScreenWindow::getFullscreenRect(QRect(0, 0, 1920, 1080), 922, 900), QRect(0, -22, 1920, 1102));
    // Equal heights add nothing, and a screen that does not start at zero keeps its offset.
    EXPECT_EQ(FullScreenWindow::getFullscreenRect(QRect(1920, 0, 1280, 1024), 500, 500), QRect(1920, 0, 1280, 1024));
    // An empty screen rectangle stays empty; the 22 extra points are not added to it.
    EXPECT_EQ(FullScreenWindow::getFullscreenRect(QRect(), 922, 900), QRect());
}

TEST(FullScreen, EnteringTwiceChangesNothingAndLeavingRestoresTheFrame)
{
    FullScreenWindow window;
    FullScreenWindow& full = window;
    EXPECT_NE(qobject_cast<KTDarkStyledWindow*>(&window), nullptr); // the dark styled window's editors and look
    window.setGeometry(100, 120, 640, 480);
    window.show();
    full.setFullScreen(true);
    EXPECT_TRUE(full.fullScreen());
    const QRect covering = window.geometry();
    // Were the second request carried out, it would save the covering rectangle as the old frame,
    // and leaving could no longer restore the window's own.
    full.setFullScreen(true);
    EXPECT_EQ(full.oldFrame(), QRect(100, 120, 640, 480));
    full.setFrame(QRect(10, 10, 200, 200)); // a centring request while full: ignored
    EXPECT_EQ(window.geometry(), covering);
    full.setFullScreen(false);
    EXPECT_EQ(window.geometry(), QRect(100, 120, 640, 480));
    // The same request is honoured now, which shows that it was refused for being full screen and
    // not for its rectangle.
    full.setFrame(QRect(10, 10, 200, 200));
    EXPECT_EQ(window.geometry(), QRect(10, 10, 200, 200));
}

TEST(Blackout, CoversAllScreensAndEveryWindowEndsAtTheNormalLevel)
{
    // The second screen reaches 200 points above the first, so the union starts at -200. It is
    // 1920 + 1280 = 3200 wide and 1080 + 200 = 1280 high.
    EXPECT_EQ(BlackoutWindow::unionOfScreens({QRect(0, 0, 1920, 1080), QRect(1920, -200, 1280, 1024)}),
              QRect(0, -200, 3200, 1280));
    // Three starting points: an ordinary shown window, one that stays on top from the outset, and
    // one that is never shown.
    QWidget plain, alreadyOnTop, hiddenOne;
    alreadyOnTop.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    plain.show();
    alreadyOnTop.show();
    BlackoutWindow black(QRect(0, 0, 100, 100));
    Blackout::setApplicationWindowsFloating(true, &black);
    EXPECT_TRUE(plain.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Changing a shown widget's flags through QWidget hides it, so staying visible is something
    // the code has to take care of.
    EXPECT_TRUE(plain.isVisible()); // the level changes on the shown window, which stays shown
    // The widget's flags and those of its native window are separate; both must carry the hint for
    // the level to take effect on screen.
    EXPECT_TRUE(plain.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(hiddenOne.isVisible());
    Blackout::setApplicationWindowsFloating(false);
    // Earlier levels are not restored: the window that was on top beforehand ends at the normal
    // level as well.
    for (QWidget* window : {&plain, &alreadyOnTop, &hiddenOne})
        EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(alreadyOnTop.isVisible());
}

TEST_F(ShellWindows, SavePanelRefusesBadNamesAndAsksBeforeOverwriting)
{
    LayoutManager layouts(*windows, folder.filePath("layouts"));
    SaveLayoutPanel panel(layouts);
    // An empty name, one with a path separator and one that would make a hidden file. Each is
    // refused with a beep and writes nothing.
    for (const char* name : {"", "a/b", ".hidden"}) {
        panel.nameField()->setText(name);
        EXPECT_FALSE(panel.okNewLayout()) << name;
    }
    EXPECT_EQ(alerts->beeps(), 3);
    EXPECT_TRUE(QDir(layouts.folder()).isEmpty());

    panel.nameField()->setText("Grading");
    ASSERT_TRUE(panel.okNewLayout());
    const QString path = QDir(layouts.folder()).filePath("Grading.ovl3");
    ASSERT_TRUE(QFileInfo::exists(path));
    // The saved layout is replaced by a marked file, so the marker tells later whether the file
    // was overwritten.
    ASSERT_TRUE(orvane::PropertyList::writeFile(path, QVariantMap{{"marker", 1}}, orvane::PropertyList::Format::Xml));

    // The scripted number is the index of the button that the next alert reports as pressed.
    alerts->script({1}); // Cancel: the panel stays, the file too
    EXPECT_FALSE(panel.okNewLayout());
    EXPECT_EQ(panel.nameField()->text(), "Grading");
    EXPECT_TRUE(orvane::PropertyList::readFile(path).toMap().contains("marker"));
    // Guards the back() call below, which needs at least one recorded alert.
    ASSERT_FALSE(alerts->shown().isEmpty());
    EXPECT_EQ(alerts->shown().back().messageText, "That name already exists");

    alerts->script({0}); // Overwrite
    EXPECT_TRUE(panel.okNewLayout());
    // The marker is gone, so the file was written anew and not merged with what it held.
    EXPECT_FALSE(orvane::PropertyList::readFile(path).toMap().contains("marker"));
}

// The main window's clip list pane: hidden at first, shown at half the area's height (at most
// 300 points), and kept in the window's layout state; a file's huge height is clamped.
TEST_F(ShellWindows, MainWindowClipListPaneShowsAndRoundTrips)
{
    MainWindowController* main = windows->newMainWindow();
    main->showWindow();
    ASSERT_NE(main->clipListController(), nullptr);
    EXPECT_FALSE(main->clipListVisible());
    // Recorder bars in the pane select within the main window's zone and show their settings in
    // its sidebar.
    EXPECT_EQ(main->window()->property(RecorderSettingsBar::kSelectionZoneProperty).toUInt(), main->selectionZone());
    EXPECT_TRUE(main->window()->property(RecorderSettingsBar::kMainWindowProperty).toBool());
    ActionState state;
    main->validateAction("toggleClipList:", state);
    EXPECT_EQ(state.title, "Show Clip List");

    // The pane slides in over a quarter second.
    const auto settle = [&](float target) {
        QElapsedTimer timer;
        timer.start();
        while (main->clipListSplit()->position() != target && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    main->performAction("toggleClipList:", {});
    const qreal height = main->clipListSplit()->height();
    // For a height of 501 half is 250.5, floored to 250; for 700 the half of 350 is over the
    // limit, so the pane gets 300.
    settle(float(std::floor(std::min(height / 2, qreal(300)))));
    EXPECT_EQ(main->clipListSplit()->position(), float(std::floor(std::min(height / 2, qreal(300)))));
    main->validateAction("toggleClipList:", state);
    EXPECT_EQ(state.title, "Hide Clip List");
    // The pane's size is saved in whole points. As the position was floored, no fraction is lost.
    EXPECT_EQ(main->getStateAsDict().value("clipListSize").toInt(), int(main->clipListSplit()->position()));
    EXPECT_TRUE(main->getStateAsDict().value("clipListController").toMap().value("showClipsAsList").toBool());

    main->setStateFromDict({{"clipListSize", 123}, {"clipListController", QVariantMap{{"showClipsAsList", false}}}});
    // Checked without waiting: restoring a state sets the pane at once, unlike the menu command,
    // which slides it.
    EXPECT_EQ(main->clipListSplit()->position(), 123.0f);
    EXPECT_FALSE(main->clipListController()->showClipsAsList());
    // The value does not fit an int, so it is shifted as a 64-bit number; a plain int shift by 40
    // would be undefined.
    main->setStateFromDict({{"clipListSize", qlonglong(1) << 40}});
    EXPECT_LE(main->clipListSplit()->position(), float(main->clipListSplit()->height()));
    // The pane is open after the restore, so the same command hides it now and the split goes back
    // to zero.
    main->performAction("toggleClipList:", {});
    settle(0.f);
    EXPECT_FALSE(main->clipListVisible());
}

// Clip list windows made by the menus are listed, saved and made again by a layout load; a closed
// one is dropped, so loading and saving again never multiplies them.
TEST_F(ShellWindows, ClipListWindowsRoundTripThroughLayouts)
{
    // Comes first, as the command below and the layout loads depend on what it installs.
    ClipListShellWindow::install();
    LayoutManager layouts(*windows, folder.path());
    ASSERT_TRUE(ActionRouter::shared().perform("newClipListWindow:"));
    ASSERT_EQ(countOf(ShellWindowKind::ClipList), 1u);
    ShellWindow* made = WindowRegistry::shared().windowsOfKind(ShellWindowKind::ClipList).front();
    EXPECT_NE(made->window()->findChild<QMenuBar*>(), nullptr);
    // A distinctive frame, so that the window made by the last load can be checked against it.
    made->window()->setGeometry(60, 70, 640, 300);

    const QString path = folder.filePath("Clips.ovl3");
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(layouts.saveLayoutAtPath(path));
        ASSERT_TRUE(layouts.loadLayoutAtPath(path));
        // Lets windows replaced by the load be deleted before the next save, so that each round
        // starts from a settled list.
        flushDeletions();
    }
    ASSERT_EQ(countOf(ShellWindowKind::ClipList), 1u);
    // Looked up afresh, since the loads replace clip list windows and the earlier pointer may no
    // longer be valid.
    ShellWindow* restored = WindowRegistry::shared().windowsOfKind(ShellWindowKind::ClipList).front();
    EXPECT_TRUE(restored->window()->isVisible());
    EXPECT_EQ(restored->window()->geometry(), QRect(60, 70, 640, 300));
    restored->window()->close();
    flushDeletions();
    EXPECT_EQ(countOf(ShellWindowKind::ClipList), 0u);
    // Closing the window does not touch the file, which still holds the one entry from the last
    // save.
    EXPECT_TRUE(LayoutFile::readFile(path)->clipListWindows.size() == 1);
}

// The Window menu lists the visible shell windows in the order they were made, checks the active
// one, and brings the chosen one to the front; reopening the menu rebuilds the list.
TEST_F(ShellWindows, WindowMenuListsOpenWindowsAndRaisesTheChosenOne)
{
    MainWindowController* main = windows->newMainWindow();
    main->showWindow();
    windows->newMainWindow(); // never shown: not listed
    SourceChooserWindowController* chooser = windows->newSourceChooserWindow();
    chooser->showWindow();
    // Sets the active window directly, as the menu takes its check mark from it.
    QApplication::setActiveWindow(chooser->window());

    QMenu menu;
    menu.addAction("Profiler");
    // Window entries are told from fixed items by being checkable; a star is added to the text of
    // a checked one.
    auto listed = [&menu] {
        QStringList items;
        for (QAction* item : menu.actions())
            if (item->isCheckable())
                items << item->text() + (item->isChecked() ? "*" : "");
        return items;
    };
    // Filled twice on purpose: the second call must replace the first list, not append to it.
    AppMenus::fillWindowList(&menu);
    AppMenus::fillWindowList(&menu);
    EXPECT_EQ(listed(), QStringList({"Orvane", "Sources*"}));
    EXPECT_EQ(menu.actions().size(), 4); // the fixed item, one separator, two windows

    // Index 0 is the fixed item and 1 the separator, so 2 is the first window, "Orvane".
    menu.actions()[2]->trigger();
    QElapsedTimer timer;
    timer.start();
    // Activation arrives through the event loop, so it is waited for rather than expected on
    // return from the trigger.
    while (QApplication::activeWindow() != main->window() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(QApplication::activeWindow(), main->window());

    // A closed window leaves the list when the menu is next filled, and the mark moves to the
    // window now active.
    chooser->window()->close();
    AppMenus::fillWindowList(&menu);
    EXPECT_EQ(listed(), QStringList({"Orvane*"}));
}

// The source window's grip sits in the bar's lower right corner, above the tiles, and goes with
// the window.
namespace {

// A recorder that says when its state changes, as a real one does.
class StateRecorder : public sourcetest::SpyRecorder {
public:
    void startRecording() override { set(true); }
    void stopRecording() override { set(false); }

private:
    // The flag is set before the notification is posted, so an observer that asks for the state
    // gets the new one. The source goes along as sender, to say whose recorder changed.
    void set(bool value)
    {
        recording = value;
        orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(VideoSource::kRecorderChangedState), source);
    }
};

// Adds a recorder and returns a shared pointer to it, so the test can read its flag directly. The
// source is set first, as the recorder's notifications carry it.
std::shared_ptr<StateRecorder> giveRecorder(VideoSource& source)
{
    auto recorder = std::make_shared<StateRecorder>();
    recorder->setSource(&source);
    source.addRecorder(recorder);
    return recorder;
}

} // namespace

TEST_F(ShellWindows, SourcesMenuCommandsActOnTheSelectedSourceOrOnAllAndSayWhatTheyWouldDo)
{
    VideoSource* selected = nullptr;
    // The lambda refers to the local pointer, so the test changes the selection by assigning to
    // it.
    SourceCommands::install(sources, [&selected] { return selected; });
    ActionRouter& router = ActionRouter::shared();
    // Live sources, whose recorders report their state; none keeps the recorder it may start with.
    for (int i = 0; i < 3; ++i)
        sources.addVideoDeviceAsSource(std::make_unique<TestPatternVideoDevice>())->takeRecorders();
    VideoSource& a = *sources.sources()[0];
    VideoSource& b = *sources.sources()[1];
    VideoSource& c = *sources.sources()[2];

    EXPECT_FALSE(router.validate("toggleEnableRecording:").enabled) << "nothing selected";
    EXPECT_FALSE(router.validate("sourceToggleRecording:").enabled);
    EXPECT_FALSE(router.validate("sourceToggleRecordingAll:").enabled) << "no source has a recorder";
    // Capturing a still needs neither a recorder nor a selection, so both still commands are
    // available while the recording ones are not.
    EXPECT_TRUE(router.validate("sourceCaptureStill:").enabled);
    EXPECT_TRUE(router.validate("sourceCaptureStillAll:").enabled);

    const auto recA = giveRecorder(a);
    const auto recB = giveRecorder(b);
    selected = &a;
    // The title names what the command would do next: this source has a recorder, so it would be
    // taken away.
    EXPECT_EQ(router.validate("toggleEnableRecording:").title, "Disable Source Recording");
    EXPECT_EQ(router.validate("sourceToggleRecording:").title, "Start Selected Recording");
    ASSERT_TRUE(router.perform("sourceToggleRecording:"));
    EXPECT_TRUE(recA->recording);
    EXPECT_EQ(router.validate("sourceToggleRecording:").title, "Stop Selected Recording");
    EXPECT_FALSE(router.validate("toggleEnableRecording:").enabled) << "a recording source keeps its recorder";

    // One of two recorder-bearing sources records: "Start All" starts only the other.
    EXPECT_EQ(router.validate("sourceToggleRecordingAll:").title, "Start All Recording");
    ASSERT_TRUE(router.perform("sourceToggleRecordingAll:"));
    EXPECT_TRUE(recA->recording);
    EXPECT_TRUE(recB->recording);
    // A source without a recorder is passed over by "Start All" and is not given one.
    EXPECT_FALSE(c.isBeingRecorded());
    // The title turns to "Stop All" once every source that has a recorder is recording; the third
    // source does not hold it back.
    EXPECT_EQ(router.validate("sourceToggleRecordingAll:").title, "Stop All Recording");
    ASSERT_TRUE(router.perform("sourceToggleRecordingAll:"));
    EXPECT_FALSE(recA->recording);
    EXPECT_FALSE(recB->recording);

    // Enabling recording on a source without a recorder gives it one and tells the bars.
    int listChanges = 0;
    const auto observer = orvane::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(VideoSource::kSourceListChanged), nullptr, [&](const orvane::Notification&) { ++listChanges; });
    selected = &c;
    EXPECT_EQ(router.validate("toggleEnableRecording:").title, "Enable Source Recording");
    ASSERT_TRUE(router.perform("toggleEnableRecording:"));
    // Removed before the test can end, as the observer refers to the local counter.
    orvane::NotificationCenter::defaultCenter().removeObserver(observer);
    EXPECT_GT(listChanges, 0);
    EXPECT_TRUE(c.hasRecorder());
    // Replaces the lambda that refers to the local pointer, which is about to go out of scope.
    SourceCommands::install(sources, [] { return WindowRegistry::shared().keyWindowSelectedSource(); });
}

TEST_F(ShellWindows, AfterStartUpEveryMenuCommandHasAResponderOrAStatedReason)
{
    // Commands that no responder answers in this set-up, each with the reason.
    const QMap<QString, QString> reasons;
    // The last responder answers what the key window's chain does not, so both are set up before a
    // target is looked for.
    AppController app;
    app.setWindows(windows.get());
    ActionRouter::shared().setLastResponder(&app);
    MainWindowController* main = windows->newMainWindow();
    main->showWindow();
    sources.padSourceCountTo(1);
    ActionRouter::shared().setKeyWindowChain([main] { return main->responderChain(); });

    QStringList orphans;
    // A std::function, because the lambda has to call itself for submenus and needs a name to do
    // so.
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        emit menu->aboutToShow(); // menus fill as they open
        for (QAction* item : menu->actions()) {
            // An item that opens a submenu carries no command of its own to check, so its contents
            // are walked instead.
            if (item->menu()) {
                walk(item->menu());
                continue;
            }
            const QString action = AppMenus::actionOf(item);
            // Items without an action name, such as separators, are skipped. A command counts as
            // an orphan when neither the chain nor the last responder claims it and no reason is
            // listed.
            if (!action.isEmpty() && !ActionRouter::shared().targetForAction(action) && !reasons.contains(action))
                orphans << QStringLiteral("%1 (%2)").arg(item->text(), action);
        }
    };
    auto* bar = main->window()->findChild<QMenuBar*>();
    ASSERT_TRUE(bar);
    for (QAction* top : bar->actions())
        if (top->menu())
            walk(top->menu());
    // Cleared before the result is checked, while the window and controller they refer to still
    // exist.
    ActionRouter::shared().setKeyWindowChain({});
    ActionRouter::shared().setLastResponder(nullptr);
    EXPECT_TRUE(orphans.isEmpty()) << qPrintable(orphans.join(QStringLiteral(", ")));
}

TEST_F(ShellWindows, SourceWindowHasAResizeGripInItsCorner)
{
    sources.padSourceCountTo(2);
    SourceChooserWindowController* chooser = windows->newSourceChooserWindow();
    ASSERT_NE(chooser->resizeGrip(), nullptr);
    const auto& palettes = chooser->sourceBar()->view()->palettes();
    // The grip is cast to the interface type held in the list, so that addresses of the same base
    // class are compared.
    EXPECT_NE(std::find_if(palettes.begin(), palettes.end(),
                           [&](const auto& p) { return p.get() == static_cast<OrvanePaletteInterface*>(chooser->resizeGrip()); }),
              palettes.end());
    // The view's y starts at the bottom, so y = 0 is the lower edge. In a window 500 wide the grip
    // would start at x = 475.
    EXPECT_EQ(chooser->resizeGrip()->boundsRect(), QRectF(chooser->window()->width() - 25, 0, 25, 25));
    // Drops the window within the test, which exercises removing the grip together with the view
    // that lists it.
    windows->dropSourceChooserWindows();
}

// "Manage Layouts..." with no file manager to open the folder (no desktop opener on the path): the
// folder is made and the user is told where the layouts are, not left with nothing happening.
TEST_F(ShellWindows, ManageLayoutsSaysWhereTheLayoutsAreWhenNothingOpensTheFolder)
{
    // A path inside the temporary folder that does not exist yet, so finding the folder later
    // shows that the call made it.
    const QString layoutFolder = folder.filePath("Layouts");
    LayoutManager layouts(*windows, layoutFolder);
    const QByteArray path = qgetenv("PATH");
    // Points the search path at a folder that is not there, so no opener program can be found
    // through it.
    qputenv("PATH", folder.filePath("no-programs").toUtf8());
    const bool opened = layouts.manageCustomLayouts();
    // Restored straight after the call, before any check can leave the test with the search path
    // still changed.
    qputenv("PATH", path);
    EXPECT_TRUE(QFileInfo(layoutFolder).isDir());
    // Some desktops open folders without looking for a program on the path. No alert is due then,
    // so the rest does not apply.
    if (opened)
        GTEST_SKIP() << "this desktop opened the folder without a program on the path";
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_EQ(alerts->shown()[0].messageText, "No file manager could open the layouts folder");
    // The folder's full path has to be in the text, since it is all the user has for finding the
    // layouts by hand.
    EXPECT_TRUE(alerts->shown()[0].informativeText.contains(layoutFolder));
}
