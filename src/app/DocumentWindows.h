#pragma once
// The documents shipped with the application (installed into share/orvane/doc, copied into the
// build tree's resources for runs from there): the release notes, shown in a window of their own,
// and the manual, handed to the desktop's default application. Nothing is fetched from a network.
// A document that is not installed is said so plainly instead of showing an empty window.

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class QTextBrowser;
class QWidget;

namespace DocumentWindows {

inline constexpr const char* kReleaseNotesPath = "doc/release_notes.html";
inline constexpr const char* kManualPath = "doc/Orvane Manual.html";

// The path of a located document, or empty (ResourceLocator::locate by default).
using Locate = std::function<QString(const QString& relativePath)>;
// Opens a file URL with the desktop's default application; false when nothing opened it.
using OpenUrl = std::function<bool(const QUrl& url)>;

} // namespace DocumentWindows

class ReleaseNotesWindow : public QObject {
    Q_OBJECT
public:
    explicit ReleaseNotesWindow(DocumentWindows::Locate locate = {}, QObject* parent = nullptr);
    ~ReleaseNotesWindow() override;

    // Centres the window, brings it to the front and (re)loads the release notes.
    void showReleaseNotes();
    QWidget* window() const { return m_window.get(); }
    QTextBrowser* viewer() const { return m_viewer; }

private:
    DocumentWindows::Locate m_locate;
    std::unique_ptr<QWidget> m_window;
    QTextBrowser* m_viewer = nullptr;
};

class ManualController {
public:
    explicit ManualController(DocumentWindows::Locate locate = {}, DocumentWindows::OpenUrl open = {});

    // Opens the manual; an alert says so when it is not installed or nothing could open it.
    // Answers whether it was opened.
    bool showManual();

private:
    DocumentWindows::Locate m_locate;
    DocumentWindows::OpenUrl m_open;
};
