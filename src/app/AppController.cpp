/*
 * Runs the program from start to quit: it starts an ordered chain of start-up steps, answers the
 * menu commands that no earlier responder took, and ends recordings and sources on termination.
 * awake has to come first, since it stores the services that the steps use. A command then arrives
 * through ActionRouter, which calls validateAction before performAction, and that validation keeps
 * performAction from using window or layout objects that are not set. Add-palette commands take
 * the same road and end in openPaletteInNewWindow.
 */
#include "app/AppController.h"

#include "app/AboutWindow.h"
#include "app/AddPaletteActions.h"
#include "app/ApplicationWindows.h"
#include "app/BlackoutWindow.h"
#include "app/BufferingWindow.h"
#include "app/DocumentWindows.h"
#include "app/LayoutManager.h"
#include "app/MainWindowController.h"
#include "app/PalettePeaks.h"
#include "app/PaletteTypes.h"
#include "app/PeerlineInstallation.h"
#include "app/PreferencesWindow.h"
#include "app/ProfilingWindow.h"
#include "app/SaveLayoutPanel.h"
#include "app/SinglePaletteWindowController.h"
#include "app/SourceChooserWindowController.h"
#include "app/WindowRegistry.h"
#include "engine/TRXDebugController.h"
#include "palettes/OrvanePalette.h"
#include "palettes/PaletteNoOutline.h"
#include "platform/RectText.h"
#include "sources/KTVideoSourceController.h"
#include "sources/PeerlineVideoDevice.h"
#include "sources/VideoSource.h"
#include "app/RegisteredDefaults.h"
#include "app/SourceControllerInterface.h"
#include "app/StartupChain.h"
#include "app/StartupDecision.h"
#include "app/StartupServices.h"
#include "engine/ProcessingCenter.h"
#include "foundation/KTLogging.h"
#include "platform/AlertPresenter.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "recording/Recorder.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>

#include <memory>

namespace {

const char* const kUnsupportedGraphicsTitle = "Unsupported graphics card";
const char* const kNoContextMessage =
    "The graphics card in this machine does not appear to be active. Orvane can not run without an attached "
    "monitor. Please connect a monitor and try again.";
const char* const kNoShadersMessage =
    "The graphics card in this machine does not provide crucial features needed to provide functionality such "
    "as weighted scopes, preview calibration and zebras.  These features will be disabled.";
const char* const kPeerlineUpdateTitle = "Peerline Update Available";
const char* const kPeerlineUpdateMessage =
    "There is a new version of the Peerline third-party components available.  To ensure compatibility, you "
    "should install the updated components now.";

} // namespace

// A null defaults pointer selects the standard user defaults, so m_defaults can be used without a
// check.
AppController::AppController(orvane::UserDefaults* defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults ? defaults : &orvane::UserDefaults::standardUserDefaults())
{
}

AppController::~AppController()
{
    // The creation check captures this object, so it must be taken back before the object goes. It
    // is set only along with a non-null m_peerline, which is why that pointer is the test.
    if (m_peerline)
        PeerlineVideoDevice::setCreationCheck({});
    // Another object may have been installed since awake; only this one's own registration is
    // withdrawn.
    if (PaletteMenuActions::installed() == this)
        PaletteMenuActions::install(nullptr);
    ActionRouter& router = ActionRouter::shared();
    // The shared router is a static that can outlive this controller and holds a raw pointer to
    // it. The key window provider can stay, because its lambda captures nothing.
    router.setLastResponder(nullptr);
}

// The services are kept as a pointer here and by reference in the chain's steps, so they must
// outlive both this controller's use of them and the chain.
void AppController::awake(StartupServices& services)
{
    // Comes before the chain is started, because the main window step reads defaults such as
    // "storeRecentClips" and "DefaultLayout".
    registerDefaults();
    m_services = &services;
    buildStartupChain();
    // Menu commands: the key window's chain first, this controller last; the add-palette items
    // come through the same road.
    ActionRouter& router = ActionRouter::shared();
    router.setKeyWindowChain([] { return WindowRegistry::shared().keyWindowChain(); });
    router.setLastResponder(this);
    PaletteMenuActions::install(this);
    // The developer windows are made here, on the main thread: capture threads report to the
    // buffer window from the first frame on.
    Profiling::profiler();
    KTBufferProfiling::setSharedBufferProfiling(&Buffering::sharedBufferProfiling());
    ProcessingCenter::defaultCenter().setupWorkerThreads();
    // The agreement and the splash close before the main window opens: until it is open, the last
    // window closing is no reason to end the run (disagreeing and failures quit on their own).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Started last: the steps rely on the router and the developer windows set up above, and the
    // main window step turns quitting on the last closed window back on, which has to happen after
    // it was turned off here.
    m_chain->start();
}

void AppController::registerDefaults()
{
    AppDefaults::registerDefaults(*m_defaults);
}

void AppController::buildStartupChain()
{
    // The steps are added in the order they should run. Each receives a finish callback, and a
    // step that does not call it holds up those after it.
    m_chain = std::make_unique<StartupChain>(QStringLiteral("com.kestova.appStartup"));
    StartupServices& services = *m_services;

    // The callback is handed to the service, so the service decides when the chain goes on. The
    // update check below works the same way.
    m_chain->addStep(QStringLiteral("crash reporting"),
                     [&services](StartupChain::Finish done) { services.startCrashReporting(std::move(done)); });

    m_chain->addStep(QStringLiteral("graphics check"), [&services](StartupChain::Finish done) {
        if (services.hasBaseGLContext()) {
            done();
            return;
        }
        services.runAlert(tr(kUnsupportedGraphicsTitle), tr(kNoContextMessage), {tr("OK")});
        // A start that could not run is a failure, not a normal end: the chain stops here.
        services.exitApplication(1);
    });

    m_chain->addStep(QStringLiteral("update check"),
                     [&services](StartupChain::Finish done) { services.startUpdateCheck(std::move(done)); });

    // Unlike the steps that finish on the spot, this one may wait for the user: done is called
    // from the notification that agreeing posts. Disagreeing posts nothing, so the chain does not
    // go on.
    m_chain->addStep(QStringLiteral("agreement"), [this, &services](StartupChain::Finish done) {
        if (!services.needsToShowAgreement()) {
            done();
            return;
        }
        // The observer has to remove itself, but its id is known only after addObserver returns.
        // The shared holder lets the callback read the id that is filled in afterwards.
        auto id = std::make_shared<orvane::NotificationCenter::ObserverId>(0);
        *id = orvane::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("UserDidAgreeToEULA"), nullptr,
            [id, done](const orvane::Notification&) {
                // Removed before going on, so that a second agreement notification cannot finish
                // this step twice.
                orvane::NotificationCenter::defaultCenter().removeObserver(*id);
                done();
            },
            this, orvane::NotificationCenter::Delivery::MainThread);
        // Shown only after the observer is in place, so the answer cannot be missed.
        services.showAgreement();
    });

    m_chain->addStep(QStringLiteral("splash"), [&services](StartupChain::Finish done) {
        // The step finishes at once; the main window does not wait for the splash to end.
        services.showSplash();
        done();
    });

    m_chain->addStep(QStringLiteral("main window"), [this](StartupChain::Finish done) {
        showMainWindowStartup();
        // Turned on only after the main window start has run. Any earlier, the closing agreement
        // window could count as the last one and end the program.
        QGuiApplication::setQuitOnLastWindowClosed(true);
        done();
    });

    m_chain->addStep(QStringLiteral("shader warning"), [&services](StartupChain::Finish done) {
        // Missing shaders only cause a warning, while a missing context in the graphics check ends
        // the start. Both alerts share one title.
        if (!services.supportsShaders())
            services.runAlert(tr(kUnsupportedGraphicsTitle), tr(kNoShadersMessage), {tr("OK")});
        done();
    });

    m_chain->addStep(QStringLiteral("relay component update"), [&services](StartupChain::Finish done) {
        if (services.relayComponentUpdateRequired()) {
            // The result is the index of the chosen button, so 0 is "Update Peerline" and 1 is
            // "Ignore". The order of the button list must stay in step with the test below.
            const int choice = services.runAlert(tr(kPeerlineUpdateTitle), tr(kPeerlineUpdateMessage),
                                                 {tr("Update Peerline"), tr("Ignore")});
            if (choice == 0)
                services.installRelayComponent();
        }
        // Reached whatever the choice was, so ignoring the update does not hold up the start.
        done();
    });
}

// Opens the main window, then fills it from the stored defaults. Holding shift gives a plain
// start: recent clips are not restored, the saved source titles are not read, and decideStartup is
// told about the key.
void AppController::showMainWindowStartup()
{
    StartupServices& services = *m_services;
    services.openMainWindow();
    // Read once and kept, so that releasing the key midway cannot give a half plain start.
    const bool shift = services.shiftHeld();
    // Once per run, not once per main window: a second window would list every clip again.
    if (!shift && m_defaults->boolForKey(QStringLiteral("storeRecentClips")))
        services.restoreRecentClips();
    const QStringList titles = shift ? QStringList() : services.savedSourceTitles();
    // The file test is passed in as a function, so the decision reaches the disk through the
    // services alone.
    const StartupDecision decision = decideStartup(
        shift, m_defaults->stringForKey(QStringLiteral("DefaultLayout")),
        m_defaults->stringForKey(QStringLiteral("DefaultSource")), services.applicationSupportFolder(), titles,
        [&services](const QString& path) { return services.fileExists(path); });
    // An empty path means that no stored layout was chosen, and the standard preset opens instead.
    if (decision.layoutPath.isEmpty())
        services.openStandardPreset();
    else
        services.loadLayoutAtPath(decision.layoutPath);
    // Sources are recalled after the layout or the preset has been opened.
    for (int index : decision.sourcesToRecall)
        services.recallSavedSource(index);
}

void AppController::applicationWillTerminate()
{
    KTLOG(KTLogging::Routine, "quitting, closing any open sources");
    // Running recordings complete their files (header and tail) before the sources go.
    Recorder::stopAllRecordingsAndWait(std::chrono::seconds(10));
    // The controller pointer can be null, for instance when the program ends before it was set;
    // there are then no sources to close here.
    if (m_sourceController)
        m_sourceController->destroyAllSources();
}

namespace {

// Commands of this controller, each with its menu road (see AppMenus).
const QStringList& appActions()
{
    // This list decides what the controller answers, and performAction decides what happens. A
    // name added here needs a branch there too, or its menu item would be enabled and do nothing.
    static const QStringList actions{
        QStringLiteral("newWindow:"),           QStringLiteral("newVideoSourceWindow:"),
        QStringLiteral("toggleSourcePalette:"), QStringLiteral("resetPeakEnvelopes:"),
        QStringLiteral("toggleBlackout:"),      QStringLiteral("OpenProfiler:"),
        QStringLiteral("ResetProfiler:"),       QStringLiteral("ExportProfile:"),
        QStringLiteral("EnableDisableProfiler:"), QStringLiteral("OpenBuffering:"),
        QStringLiteral("EnableDisableBuffering:"), QStringLiteral("openForums:"),
        QStringLiteral("openFAQ:"),             QStringLiteral("showTRXDebugWindow:"),
        QStringLiteral("openPreferencesWindow:"), QStringLiteral("loadDefaultLayout:"),
        QStringLiteral("loadGreenscreenLayout:"), QStringLiteral("loadCustomLayout:"),
        QStringLiteral("saveNewLayout:"),       QStringLiteral("manageCustomLayouts:"),
        QStringLiteral("installPeerline:"),     QStringLiteral("terminate:"),
        QStringLiteral("showReleaseNotes:"),    QStringLiteral("ShowManual:"),
        QStringLiteral("showAboutWindow:"),
    };
    return actions;
}

// The add actions disabled while the source list is empty (the surround meter stays enabled).
const QStringList& actionsNeedingASource()
{
    static const QStringList actions{
        QStringLiteral("addNewPreview:"),       QStringLiteral("addNewAudioMeterPalette:"),
        QStringLiteral("addNewWaveform:"),      QStringLiteral("addNewVectorscope:"),
        QStringLiteral("addNewChannelPlot:"),   QStringLiteral("addNewRGBHist:"),
        QStringLiteral("addNewLumaHist:"),      QStringLiteral("addNewTCPalette:"),
        QStringLiteral("addNewRGBParade:"),     QStringLiteral("addNewYCbCrParade:"),
        QStringLiteral("addNewQuartzComposerPalette:"), QStringLiteral("addNewHMLBalance:"),
        QStringLiteral("addNew3DPalette:"),
    };
    return actions;
}

bool needsWindows(const QString& action)
{
    // These are the commands whose branches in performAction use m_windows without a check. A new
    // one that does so belongs here as well.
    return action == QLatin1String("newWindow:") || action == QLatin1String("newVideoSourceWindow:")
           || action == QLatin1String("toggleSourcePalette:") || AddPaletteActions::isAddAction(action);
}

bool needsLayouts(const QString& action)
{
    // Matches by substring and is case sensitive: "saveNewLayout:" and "manageCustomLayouts:" both
    // count. A future action with "Layout" in its name is disabled too while there is no layout
    // manager.
    return action.contains(QLatin1String("Layout"));
}

} // namespace

QUrl AppController::supportPageUrl()
{
    // The address is joined at compile time from adjacent literals, so ORVANE_PRODUCT_SITE must be
    // a string literal, and without a closing slash.
    return QUrl(QStringLiteral(ORVANE_PRODUCT_SITE "/support.html"));
}

QUrl AppController::tutorialsPageUrl()
{
    return QUrl(QStringLiteral(ORVANE_PRODUCT_SITE "/tutorials.html"));
}

bool AppController::respondsToAction(const QString& action) const
{
    // This controller is the last responder, so a window in the key chain that answers the same
    // add action gets it first. Only when none does is the palette opened in a window of its own.
    return appActions().contains(action) || AddPaletteActions::isAddAction(action)
           || action == QLatin1String("addNewMovie:") || action == QLatin1String("addNewLiveSourceDevice:");
}

void AppController::validateAction(const QString& action, ActionState& state)
{
    // Without a source controller the count is 0 and nothing is recording, so the commands that
    // need a source are disabled.
    const size_t sources = m_sourceController ? m_sourceController->openSourceCount() : 0;
    const bool recording = m_sourceController && m_sourceController->aSourceIsRecording();
    // One branch at most applies to an action. With no open sources "addNewPreview:" is disabled
    // here, while with one open source it passes through untouched and stays enabled.
    if (actionsNeedingASource().contains(action) && sources == 0)
        state.enabled = false;
    else if ((action == QLatin1String("addNewMovie:") || action == QLatin1String("addNewLiveSourceDevice:"))
             && recording)
        state.enabled = false;
    else if (action == QLatin1String("toggleSourcePalette:"))
        state.title = tr("Show Sourcebar");
    else if (action == QLatin1String("EnableDisableProfiler:"))
        state.checked = Profiling::profiler().enabled();
    else if (action == QLatin1String("EnableDisableBuffering:"))
        state.checked = Buffering::sharedBufferProfiling().enabled();
    else if (action == QLatin1String("toggleBlackout:"))
        state.checked = m_blackout != nullptr;
    else if (action == QLatin1String("showTRXDebugWindow:"))
        state.enabled = m_engineSources != nullptr;
    else if (action == QLatin1String("showAboutWindow:"))
        state.enabled = m_about != nullptr;
    else if (action == QLatin1String("installPeerline:"))
        state.enabled = m_peerline && !m_peerline->packageVersion().isEmpty();
    // The movie and live-device items are the source menu's own; this controller only vets them.
    if (action == QLatin1String("addNewMovie:") || action == QLatin1String("addNewLiveSourceDevice:"))
        return;
    // Stands after the chain and can only disable, so it overrides whatever was decided above.
    // performAction depends on it, since it uses m_windows and m_layouts without testing them.
    if ((needsWindows(action) && !m_windows) || (needsLayouts(action) && !m_layouts))
        state.enabled = false;
}

// Expects an action that validateAction has just left enabled, as ActionRouter::perform ensures.
// Called directly, "newWindow:" without m_windows would dereference null.
void AppController::performAction(const QString& action, const ActionSender& sender)
{
    if (action == QLatin1String("newWindow:")) {
        MainWindowController* window = m_windows->newMainWindow();
        window->showWindow();
        window->window()->activateWindow();
        window->openPresetPreviewWaveVec();
    } else if (action == QLatin1String("newVideoSourceWindow:") || action == QLatin1String("toggleSourcePalette:")) {
        // Both commands open a new source chooser window, so "toggleSourcePalette:" does not hide
        // one that is already open. Its menu title is accordingly set to "Show Sourcebar".
        m_windows->newSourceChooserWindow()->showWindow();
    } else if (action == QLatin1String("resetPeakEnvelopes:")) {
        // Goes through the registered windows and resets main and single palette windows; other
        // kinds are passed over.
        for (ShellWindow* window : WindowRegistry::shared().windows())
            if (window->windowKind() == ShellWindowKind::Main || window->windowKind() == ShellWindowKind::SinglePalette)
                window->resetPeakEnvelopes();
    } else if (action == QLatin1String("toggleBlackout:")) {
        toggleBlackout();
    } else if (action == QLatin1String("OpenProfiler:")) {
        Profiling::profiler().showWindow();
    } else if (action == QLatin1String("ResetProfiler:")) {
        Profiling::profiler().resetProfiling();
    } else if (action == QLatin1String("ExportProfile:")) {
        Profiling::profiler().exportProfiling();
    } else if (action == QLatin1String("EnableDisableProfiler:")) {
        // The sender's check mark is the state before the command: the new state is its negation.
        Profiling::profiler().setEnabled(!sender.checked);
    } else if (action == QLatin1String("OpenBuffering:")) {
        Buffering::sharedBufferProfiling().showWindow();
    } else if (action == QLatin1String("EnableDisableBuffering:")) {
        // As with the profiler, an item that was checked switches the reporting off and an
        // unchecked one switches it on.
        Buffering::sharedBufferProfiling().setEnabled(!sender.checked);
    } else if (action == QLatin1String("openForums:")) {
        QDesktopServices::openUrl(supportPageUrl());
    } else if (action == QLatin1String("openFAQ:")) {
        QDesktopServices::openUrl(tutorialsPageUrl());
    } else if (action == QLatin1String("showReleaseNotes:")) {
        // Made at first use and then kept, so later commands show the same window.
        if (!m_releaseNotes)
            m_releaseNotes = std::make_unique<ReleaseNotesWindow>();
        m_releaseNotes->showReleaseNotes();
    } else if (action == QLatin1String("showAboutWindow:")) {
        if (m_about)
            m_about->showWindow();
    } else if (action == QLatin1String("ShowManual:")) {
        // The controller is a temporary that is destroyed at the end of this statement, so nothing
        // may hold on to it.
        ManualController().showManual();
    } else if (action == QLatin1String("showTRXDebugWindow:")) {
        // Made at first use with the m_engineSources of that moment. Validation disables the
        // command while that pointer is null.
        if (!m_debugWindow)
            m_debugWindow = std::make_unique<TRXDebugController>(m_engineSources);
        m_debugWindow->showTRXDebugWindow();
    } else if (action == QLatin1String("openPreferencesWindow:")) {
        PreferencesWindow::sharedPrefsWindowController().showWindow();
    } else if (action == QLatin1String("loadDefaultLayout:")) {
        m_layouts->loadDefaultLayout();
    } else if (action == QLatin1String("loadGreenscreenLayout:")) {
        m_layouts->loadGreenscreenLayout();
    } else if (action == QLatin1String("loadCustomLayout:")) {
        // The item carries its file's path: the layout menu was built from the folder.
        const QString path = sender.representedObject.toString();
        // An item without a represented object converts to an empty string, and the command is
        // then ignored.
        if (!path.isEmpty())
            m_layouts->loadLayoutAtPath(path);
    } else if (action == QLatin1String("saveNewLayout:")) {
        SaveLayoutPanel::run(*m_layouts);
    } else if (action == QLatin1String("manageCustomLayouts:")) {
        m_layouts->manageCustomLayouts();
    } else if (action == QLatin1String("installPeerline:")) {
        installPeerline();
    } else if (action == QLatin1String("terminate:")) {
        QCoreApplication::quit();
    } else if (AddPaletteActions::isAddAction(action)) {
        // Tested after the named commands; the type, title and size come from the action's table
        // row.
        openPaletteInNewWindow(action, sender);
    }
}

// Goes through the router instead of calling performAction, so the action is validated and a
// window in the key chain can take it before this controller. The sender's tag stays 0, which
// placeInArea reads as "centre it" and not "place it at the last click".
void AppController::performPaletteAction(const QString& action, const QVariant& representedObject)
{
    ActionSender sender;
    sender.representedObject = representedObject;
    ActionRouter::shared().perform(action, sender);
}

// Builds a palette from its table row, puts it inside a frame, connects a source and shows the
// frame in a new window.
void AppController::openPaletteInNewWindow(const QString& action, const ActionSender& sender)
{
    KTVideoSourceController& sources = m_windows->sources();
    const AddPaletteAction* row = AddPaletteActions::find(action);
    // The first source supplies both the size and the fallback input, so an empty list ends the
    // command before front() is called.
    if (!row || sources.sources().empty())
        return;
    VideoSource* first = sources.sources().front().get();
    // Passing false for the main window keeps the preview's halves unrounded, unlike a preview
    // added inside a main window.
    const QSizeF size = AddPaletteActions::paletteSize(*row, first->videoFrameSize(), false);
    if (action == QLatin1String("addNewPreview:"))
        KTLOG(KTLogging::Routine, "new preview for %s at %s", qUtf8Printable(first->sourceDescription()),
              qUtf8Printable(orvane::stringFromRect(QRectF(QPointF(0, 0), size))));
    // Stays null when the item carries no source or a composition path; the first source in the
    // list is then used below.
    VideoSource* source = nullptr;
    std::shared_ptr<OrvanePalette> content = AddPaletteActions::makeContent(*row, sender.representedObject, &source);
    if (!content)
        return; // logged: not part of this build
    auto frame = std::make_shared<PaletteNoOutline>();
    frame->setPaletteName(tr(row->title));
    frame->setBoundsRect(QRectF(QPointF(0, 0), size));
    // Leaves a margin of 10 on every side: a 300 x 200 frame holds content of 280 x 180 at (10,
    // 10).
    content->setBoundsRect(QRectF(10, 10, size.width() - 20, size.height() - 20));
    content->setOpacity(1.0f);
    frame->addObjectToSubPalettes(content);
    sources.setSourceForPalette(frame.get(), source ? source : first);
    SinglePaletteWindowController* window = m_windows->newSinglePaletteWindow(frame);
    // toSize rounds to the nearest whole number, so a palette of 639.5 x 359.5 gets a window of
    // 640 x 360.
    window->window()->resize(size.toSize());
    window->showWindow();
}

// Whether m_blackout exists is the on or off state itself, and validateAction reads the same
// pointer for the check mark. No separate flag has to be kept in step.
void AppController::toggleBlackout()
{
    if (!m_blackout) {
        // The primary screen goes in first and comes again from the loop, so two monitors give
        // three rectangles.
        QList<QRect> screens;
        if (QScreen* primary = QGuiApplication::primaryScreen())
            screens << primary->geometry();
        for (QScreen* screen : QGuiApplication::screens())
            screens << screen->geometry();
        m_blackout = std::make_unique<BlackoutWindow>(BlackoutWindow::unionOfScreens(screens));
        Blackout::setApplicationWindowsFloating(true, m_blackout.get());
        m_blackout->showFadingIn();
        // Lowered after it is shown, so that it lies behind the application's other windows and
        // does not cover them.
        m_blackout->lower();
        return;
    }
    m_blackout->hide();
    // Destroying the window is what marks the blackout as off, so the next call takes the branch
    // above and builds a new one from the screens present then.
    m_blackout.reset();
    Blackout::setApplicationWindowsFloating(false);
}

bool AppController::peerlineUpdateRequired() const
{
    // Without an installation object no update is reported.
    return m_peerline && m_peerline->peerlineUpdateRequired();
}

void AppController::setPeerline(Peerline::Installation* peerline)
{
    // Stored before the check is set, because the check reads m_peerline through
    // offerPeerlineUpdate. Passing null clears both, which keeps the destructor's test valid.
    m_peerline = peerline;
    // A relay source needs the component in the host applications: offer it when a relay source
    // is made and the component is missing or older than the one that ships.
    PeerlineVideoDevice::setCreationCheck(peerline ? std::function<void()>([this] { offerPeerlineUpdate(); })
                                                   : std::function<void()>());
}

void AppController::offerPeerlineUpdate()
{
    // Runs whenever the creation check fires, so it returns silently if the component is up to
    // date. After "Ignore" the offer comes again with the next relay source.
    if (!m_peerline || !m_peerline->peerlineUpdateRequired())
        return;
    orvane::AlertRequest alert;
    alert.style = orvane::AlertStyle::Critical;
    alert.messageText = tr(kPeerlineUpdateTitle);
    alert.informativeText = tr(kPeerlineUpdateMessage);
    alert.buttons = {tr("Update Peerline"), tr("Ignore")};
    // Index 0 is the first entry of alert.buttons, so the update button must stay first.
    if (orvane::AlertPresenter::current()->runModal(alert) == 0)
        installPeerline();
}

void AppController::installPeerline()
{
    if (!m_peerline)
        return;
    // The callback captures nothing, so it does not depend on this controller still existing when
    // the result arrives. The outcome goes to the log alone; the user sees no message from here.
    m_peerline->installPeerline([](bool ok, const QString& error) {
        if (ok)
            KTLOG(KTLogging::Routine, "Peerline installed");
        else
            KTLOG(KTLogging::Error, "Peerline not installed: %s", qUtf8Printable(error));
    });
}
