/*
 * Finds a shipped document through a locate function and either shows it in a window or hands it
 * to an opener. Both classes take these functions from their caller and fall back to the real
 * resource lookup and desktop service. When the document cannot be found, the release notes put
 * the message in their viewer, while the manual raises a modal alert.
 */
#include "app/DocumentWindows.h"

#include "controls/KTDarkWindow.h"
#include "foundation/KTLogging.h"
#include "platform/AlertPresenter.h"
#include "platform/ResourceLocator.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

DocumentWindows::Locate orDefault(DocumentWindows::Locate locate)
{
    // Calling an empty std::function throws, so the fallback is put in here and callers need no
    // test.
    if (locate)
        return locate;
    return [](const QString& path) { return orvane::ResourceLocator::locate(path); };
}

QString notInstalled(const QString& what, const char* relativePath)
{
    // The two-argument form of arg fills both places in one pass, so a percent sign in the first
    // text is not taken for a place marker.
    return QCoreApplication::translate("DocumentWindows",
                                       "%1 is not installed with this copy of Orvane (share/orvane/%2).")
        .arg(what, QLatin1String(relativePath));
}

} // namespace

ReleaseNotesWindow::ReleaseNotesWindow(DocumentWindows::Locate locate, QObject* parent)
    : QObject(parent), m_locate(orDefault(std::move(locate)))
{
}

// Defined here because the header only forward-declares QWidget, and unique_ptr needs the full
// type to delete it.
ReleaseNotesWindow::~ReleaseNotesWindow() = default;

void ReleaseNotesWindow::showReleaseNotes()
{
    if (!m_window) {
        m_window = std::make_unique<KTDarkWindow>();
        m_window->setObjectName(QStringLiteral("ReleaseNotes"));
        m_window->setWindowTitle(tr("Release Notes"));
        m_viewer = new QTextBrowser;
        // The shipped page only: links neither navigate nor start anything.
        m_viewer->setOpenLinks(false);
        // The layout gives the viewer to the window as a child, so m_viewer is valid as long as
        // m_window is.
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_viewer);
        m_window->resize(640, 520);
    }
    // The window is built once, but the page is located and read again on each call.
    const QString path = m_locate(QLatin1String(DocumentWindows::kReleaseNotesPath));
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        m_viewer->setHtml(QString::fromUtf8(file.readAll()));
    } else {
        KTLOG(KTLogging::Error, "release notes: %s not found", DocumentWindows::kReleaseNotesPath);
        m_viewer->setPlainText(notInstalled(tr("The release notes page"), DocumentWindows::kReleaseNotesPath));
    }
    centerWindowNice(m_window.get());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

ManualController::ManualController(DocumentWindows::Locate locate, DocumentWindows::OpenUrl open)
    : m_locate(orDefault(std::move(locate))), m_open(std::move(open))
{
    if (!m_open)
        m_open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

bool ManualController::showManual()
{
    // The opener runs only if the path names an existing file. The path is made absolute first, as
    // a file URL needs.
    const QString path = m_locate(QLatin1String(DocumentWindows::kManualPath));
    orvane::AlertRequest alert;
    alert.style = orvane::AlertStyle::Warning;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        alert.messageText = QCoreApplication::translate("DocumentWindows", "The manual cannot be shown");
        alert.informativeText =
            notInstalled(QCoreApplication::translate("DocumentWindows", "The manual"), DocumentWindows::kManualPath);
    } else if (!m_open(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()))) {
        alert.messageText = QCoreApplication::translate("DocumentWindows", "The manual cannot be shown");
        alert.informativeText =
            QCoreApplication::translate("DocumentWindows", "No application opened %1.").arg(path);
    } else {
        return true;
    }
    KTLOG(KTLogging::Error, "manual: %s", qUtf8Printable(alert.informativeText));
    orvane::AlertPresenter::current()->runModal(alert);
    return false;
}
