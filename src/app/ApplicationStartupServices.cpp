/*
 * Carries out the steps of application start-up by passing each one to the window, layout, source
 * or installer object that does the work. The windows made by one step are state for the next: the
 * agreement window is kept between the check and its showing, and the splash is found again when
 * the main window opens. Steps that act on a main window look it up at the time of the call, so
 * openMainWindow has to come before openStandardPreset.
 */
#include "app/ApplicationStartupServices.h"

#include "app/AboutWindow.h"
#include "app/AgreementWindow.h"
#include "app/MainWindowController.h"
#include "cliplist/ClipListController.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "foundation/KTLogging.h"
#include "platform/UserDefaults.h"
#include "sources/KTVideoSourceController.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

// m_layouts is given m_windows, so m_windows must stay declared first. The lambda asks for the
// base context each time a window is made, not once here.
ApplicationStartupServices::ApplicationStartupServices(OpenGLSharedContexts& contexts,
                                                       KTVideoSourceController& sources)
    : m_contexts(contexts), m_sources(sources), m_windows([&contexts] { return contexts.baseGLContext(); }, sources),
      m_layouts(m_windows), m_peerline(Peerline::defaultLocations())
{
}

// Defaulted here and not in the header because the unique_ptr members need AboutWindow and
// AgreementWindow to be complete types when they are destroyed.
ApplicationStartupServices::~ApplicationStartupServices() = default;

// Calls done before returning, so the next step runs nested inside this call.
void ApplicationStartupServices::startCrashReporting(Finish done)
{
    KTLOG(KTLogging::Routine, "no crash-report service on this platform; going on");
    done();
}

bool ApplicationStartupServices::hasBaseGLContext()
{
    if (!m_contexts.baseGLContext()) {
        KTLOG(KTLogging::Error, "no OpenGL base context: %s", qUtf8Printable(m_contexts.failureReason()));
        return false;
    }
    return true;
}

void ApplicationStartupServices::startUpdateCheck(Finish done)
{
    KTLOG(KTLogging::Routine, "no software-update service on this platform; going on");
    done();
}

// Makes the agreement window in order to ask it. On true the window is kept for showAgreement; on
// false it is released at once, and a later call makes a new one.
bool ApplicationStartupServices::needsToShowAgreement()
{
    if (!m_agreement)
        m_agreement = std::make_unique<AgreementWindow>(orvane::UserDefaults::standardUserDefaults(),
                                                        [] { QCoreApplication::exit(0); });
    if (m_agreement->needsToShowEULA())
        return true;
    m_agreement.reset();
    return false;
}

// Does nothing unless needsToShowAgreement last answered true, since that call leaves m_agreement
// set.
void ApplicationStartupServices::showAgreement()
{
    if (m_agreement)
        m_agreement->showEula();
}

AboutWindow& ApplicationStartupServices::aboutWindow()
{
    if (!m_about)
        m_about = std::make_unique<AboutWindow>();
    return *m_about;
}

void ApplicationStartupServices::showSplash()
{
    aboutWindow().showAsSplash(3000);
}

void ApplicationStartupServices::openMainWindow()
{
    // The test below reads m_about directly: going through aboutWindow() would create an About
    // window in a run that showed no splash.
    m_windows.newMainWindow()->showWindow();
    // Opened just below the splash.
    if (m_about && m_about->isVisible())
        m_about->raise();
}

bool ApplicationStartupServices::shiftHeld()
{
    // Asks the window system for the keys held now. keyboardModifiers() reflects the events
    // received so far, and at start-up there may have been none.
    return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

QString ApplicationStartupServices::applicationSupportFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

bool ApplicationStartupServices::fileExists(const QString& path)
{
    return QFileInfo::exists(path);
}

void ApplicationStartupServices::loadLayoutAtPath(const QString& path)
{
    if (!m_layouts.loadLayoutAtPath(path)) {
        KTLOG(KTLogging::Warning, "default layout %s not loaded; standard preset instead", qUtf8Printable(path));
        openStandardPreset();
    }
}

void ApplicationStartupServices::openStandardPreset()
{
    // The list is in order of creation, so back() is the newest main window. With no main window
    // the call does nothing.
    const auto mains = m_windows.mainWindows();
    if (!mains.empty())
        mains.back()->openPresetPreviewWaveVec();
}

// Keeps the order of savedSources(), so a title's position is the index that recallSavedSource
// takes. completeBaseName drops only the last suffix: "Cam.A.plist" becomes "Cam.A".
QStringList ApplicationStartupServices::savedSourceTitles()
{
    QStringList titles;
    for (const QString& path : m_sources.savedSources())
        titles << QFileInfo(path).completeBaseName();
    return titles;
}

void ApplicationStartupServices::recallSavedSource(int index)
{
    const QStringList& paths = m_sources.savedSources();
    // An index outside the list, such as the -1 that runAlert can return, recalls nothing.
    if (index >= 0 && index < paths.size())
        m_sources.recallSourceSettings(paths[index]);
}

void ApplicationStartupServices::restoreRecentClips()
{
    const int restored = ClipListController::sharedClipList().restoreRecentClips();
    KTLOG(KTLogging::Routine, "restored %d recent clips", restored);
}

bool ApplicationStartupServices::supportsShaders()
{
    return m_contexts.supportsShaders();
}

bool ApplicationStartupServices::relayComponentUpdateRequired()
{
    return m_peerline.installedComponentOutdated();
}

void ApplicationStartupServices::installRelayComponent()
{
    // The outcome goes only to the log; the caller gets no result.
    m_peerline.installPeerline([](bool ok, const QString& error) {
        if (ok)
            KTLOG(KTLogging::Routine, "Peerline installed");
        else
            KTLOG(KTLogging::Error, "Peerline not installed: %s", qUtf8Printable(error));
    });
}

// Blocks in exec() until the box is answered, then returns the position of the clicked button in
// buttons. With {"Open", "Cancel"}, Open has the accept role and gives 0, Cancel has the reject
// role and gives 1. A button that is not in the list gives -1, as when buttons is empty and
// QMessageBox supplies its own OK.
int ApplicationStartupServices::runAlert(const QString& title, const QString& message, const QStringList& buttons)
{
    QApplication::beep();
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(title);
    box.setInformativeText(message);
    QList<QAbstractButton*> made;
    for (const QString& button : buttons)
        made << box.addButton(button, made.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    box.exec();
    return int(made.indexOf(box.clickedButton()));
}

void ApplicationStartupServices::exitApplication(int status)
{
    QCoreApplication::exit(status);
}
