#pragma once
// The journeys harness: the real application, started the way the program's entry starts it
// (ApplicationAssembly), in a fresh temporary profile on a display of its own (Xvfb with openbox, so
// windows have real frames and geometry), driven only by what a user does: mouse clicks at a
// palette's place in a video view, keys, menus opened from the menu bar, sidebar pop-ups clicked
// open, dialogs typed into. A journey asserts what a person sees: windows, the sidebar's title and
// rows, a palette's pixels read back from GL, files on disk. Reading state to assert is fine;
// calling a controller to make something happen is not a journey.
//
// A journey is a gtest test whose body runs inside the application's event loop:
//
//   TEST(Journeys, VectorscopeModeFromTheSidebar)
//   {
//       journey::Journey::run([](journey::Journey& j) {
//           j.addTestPatternSource();
//           j.clickPalette("Vectorscope");
//           EXPECT_EQ(j.sidebarTitle(), "Vectorscope");
//           j.chooseSidebarValue("Mode", "Mono");
//           j.require([&] { return j.sidebarValue("Mode") == "Mono"; }, "Mode shows Mono");
//       });
//   }
//
// Each journey runs in a process of its own (the journeys' main re-runs itself once per test), so
// every journey starts from launch in an empty profile. Every step that cannot be made (a menu item
// that is missing or disabled, a palette that is not shown, a wait that times out, the application
// quitting under the journey) fails the journey at once with a message saying what a user would
// have seen; the rest of the body is skipped and the application quits normally.
//
// Dialogs: a step that opens a modal dialog blocks until it closes, so say beforehand what to do
// with it (whenDialogOpens). A modal dialog nobody asked for fails the journey and is closed.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class ApplicationAssembly;
class MainWindowController;
class OrvanePalette;
class QAction;
class QMenu;
class QWidget;
class QWindow;
class SidebarPresenter;
class VideoView;

namespace journey {

using namespace std::chrono_literals;

// How long a step waits for what it expects. Far beyond a normal run (a few hundred milliseconds),
// so a loaded machine or a sanitizer build only makes a journey slower, never failed; a wait ends as
// soon as its condition holds.
constexpr std::chrono::milliseconds kWait = 30s;

// Thrown by a step that failed (the failure is already recorded); caught by Journey::run.
struct StepFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    // A returning user: the agreement was accepted in an earlier run. False starts as a first
    // launch, with the agreement window up.
    bool agreed = true;
};

// A palette as the user sees it in a video view.
struct ShownPalette {
    std::shared_ptr<OrvanePalette> palette;
    QString title;   // the name in its title bar ("Vectorscope")
    QString type;    // its kind ("VectorscopePaletteContent")
    QRect rect;      // in the view's window coordinates (y down)
};

// One row of a sidebar, read from its widgets.
struct SidebarRow {
    QString label;   // the row's caption ("Mode"), or a group's name
    QString value;   // what its control shows: a pop-up's title, "on"/"off", a field's text
    QWidget* control = nullptr;
};

class Journey {
public:
    // Starts the application in this process's profile, runs `body` inside its event loop, then
    // quits it as the Quit item would (the quit hooks run). One per process.
    static void run(const std::function<void(Journey&)>& body, const Options& options = {});

    // The temporary profile (HOME) and paths inside it.
    static QString profilePath(const QString& relative = QString());
    // Where the application keeps its support files (layouts, saved sources).
    static QString supportFolder();

    ApplicationAssembly& application() { return m_application; }

    // --- waiting (the event loop runs meanwhile)
    // Waits until `condition` holds; false after `timeout`.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kWait);
    // Waits until `condition` holds, or fails the journey with `what` ("the vectorscope shows ...").
    void require(const std::function<bool()>& condition, const QString& what,
                 std::chrono::milliseconds timeout = kWait);
    // Lets the application run for a while (frames drawn, animations ended).
    void idle(std::chrono::milliseconds duration);
    // Fails the journey now.
    [[noreturn]] void fail(const QString& what);

    // --- windows
    // The visible top-level windows, front-most last.
    static std::vector<QWidget*> visibleWindows();
    // The visible top-level window titled `title` (waits for it), or fails.
    QWidget* window(const QString& title, std::chrono::milliseconds timeout = kWait);
    // The n-th main window once it is shown and its palette area exposed, or fails.
    MainWindowController& mainWindow(int index = 0);
    // The visible single-palette windows (pop-outs, "Open In New Window").
    static std::vector<QWidget*> singlePaletteWindows();
    // The visible source chooser windows.
    static std::vector<QWidget*> sourceWindows();
    // The video views inside a top-level window, in creation order.
    static std::vector<VideoView*> videoViewsIn(QWidget* window);
    // Clicks a control (a check box on its box) in its window.
    void click(QWidget* control);
    // Clicks the push button titled `text` in `window`.
    void clickButton(QWidget* window, const QString& text);
    // First launch: clicks "Agree" in the agreement window.
    void agree();

    // --- menus
    // Opens the menu bar's menu `path[0]` by clicking its title, then each submenu by hovering,
    // and clicks the last item. Fails when an item is missing, hidden or disabled. The menu bar is
    // `window`'s, by default the front-most main window's.
    void chooseMenu(const QStringList& path, QWidget* window = nullptr);
    // The same, for a caller that read the menu earlier and whose item may have been disabled
    // since: false (menus closed, nothing chosen) when it is disabled or gone now.
    bool chooseMenuIfEnabled(const QStringList& path, QWidget* window = nullptr);
    // The titles of a menu's items as it shows them when opened (separators as ""), with their
    // enabled state; the menu is closed again.
    struct MenuItem {
        QString title;
        bool enabled = false;
        bool isSubmenu = false;
    };
    std::vector<MenuItem> menuItems(const QStringList& path, QWidget* window = nullptr);
    // Clicks an item of the popup menu now showing (a context menu); fails when missing or disabled.
    void choosePopupItem(const QStringList& path);
    // Presses a key with modifiers on the active window (shortcuts act as a user's would).
    void pressKey(int key, int modifiers = 0);
    // Types text into the focused widget.
    void typeText(const QString& text);
    // Drops files on a widget as a drag from the file manager does (enter, move, drop); false when
    // the widget refused them.
    bool dropFiles(QWidget* target, const QStringList& paths);

    // --- palettes (in the front-most main window's palette area unless a view is given)
    VideoView& paletteView();
    std::vector<ShownPalette> palettes(VideoView* view = nullptr);
    // The palette titled `title` (waits until it is shown and at rest), or fails.
    ShownPalette palette(const QString& title, VideoView* view = nullptr);
    QStringList paletteTitles(VideoView* view = nullptr);
    // The middle of a palette's title bar (its name), clear of the close button and source dots.
    static QPoint titleBarPoint(const ShownPalette& palette);
    // Clicks the palette's title bar (selects it, its settings fill the sidebar).
    void clickPalette(const QString& title, VideoView* view = nullptr);
    // Right-clicks inside the palette, opening its context menu.
    void contextClickPalette(const QString& title, VideoView* view = nullptr);
    // Mouse steps at view window points (y down).
    void clickAt(VideoView& view, const QPoint& point, int button = 1 /* Qt::LeftButton */, int modifiers = 0);
    void drag(VideoView& view, const QPoint& from, const QPoint& to);
    // The view's picture read back from GL (what the screen shows), and the part of one palette.
    QImage viewPixels(VideoView* view = nullptr);
    QImage palettePixels(const QString& title, VideoView* view = nullptr);

    // --- the sidebar (the front-most main window's unless given)
    QString sidebarTitle(SidebarPresenter* sidebar = nullptr);
    std::vector<SidebarRow> sidebarRows(SidebarPresenter* sidebar = nullptr);
    QStringList sidebarLabels(SidebarPresenter* sidebar = nullptr);
    QString sidebarValue(const QString& label, SidebarPresenter* sidebar = nullptr);
    // Clicks the row's pop-up open and clicks `value` in its list; fails when either is missing or
    // disabled.
    void chooseSidebarValue(const QString& label, const QString& value, SidebarPresenter* sidebar = nullptr);
    // Drags the row's slider handle to `fraction` (0..1) of its track.
    void dragSidebarSlider(const QString& label, double fraction, SidebarPresenter* sidebar = nullptr);
    // Clicks the row's check box until it shows `on`.
    void setSidebarCheck(const QString& label, bool on, SidebarPresenter* sidebar = nullptr);
    // The titles a row's pop-up offers.
    QStringList sidebarChoices(const QString& label, SidebarPresenter* sidebar = nullptr);

    // --- dialogs
    // The next modal dialog that opens is given to `handler`, which drives it as a user would and
    // closes it. Handlers are used in the order given.
    void whenDialogOpens(std::function<void(QWidget* dialog)> handler);
    // What to do with a modal dialog when no handler was given; unset, such a dialog fails the
    // journey (the monkey sets one that drives or dismisses any dialog).
    void setDialogFallback(std::function<void(QWidget* dialog)> handler) { m_dialogFallback = std::move(handler); }
    // Ready-made handlers: types a file path into a file dialog and presses Return; types a name
    // into the dialog's text field and presses OK.
    static std::function<void(QWidget*)> openFile(const QString& path);
    static std::function<void(QWidget*)> typeNameAndOk(const QString& name);

    // --- sources, the way a user adds them
    // Sources > "Add Test Patterns" (or "Replace With Test Patterns" on an empty slot), then waits
    // until the preview shows a picture.
    void addTestPatternSource();
    // Sources > "Add New Movie Source" and the movie chosen in the file dialog.
    void addMovieSource(const QString& path);

    // --- fixtures
    // A PNG made in the profile: a picture with a distinct colour in each quarter.
    static QString makeStillImage(const QString& name, const QSize& size = QSize(320, 180));
    // A short movie made with the project's movie writer (or ffmpeg); empty when neither runs.
    static QString makeMovie(const QString& name);

    // --- pictures
    // Colours that differ by more than `tolerance` in one channel count as distinct.
    static int distinctColours(const QImage& image, int tolerance = 24);
    // The share (0..1) of pixels brighter than `level` in any channel.
    static double litFraction(const QImage& image, int level = 48);
    // How many pixels differ by more than `tolerance` in a channel between two pictures of one
    // palette (all of them when the sizes differ): a trace appearing, a setting changing it.
    static qint64 changedPixels(const QImage& before, const QImage& after, int tolerance = 24);
    // How many pixels are coloured (channels apart by more than `spread`, the brightest above 100).
    static int colouredPixels(const QImage& image, int spread = 60);

    // Modal dialog service; public for the dialog timer.
    void serviceDialogs();

private:
    explicit Journey(ApplicationAssembly& application);
    void spin(std::chrono::milliseconds slice);
    QMenu* openMenuBarMenu(const QString& title, QWidget* window);
    QAction* findItem(QMenu* menu, const QString& title, const QStringList& pathForMessage);
    QWidget* frontMainWindow();
    SidebarPresenter* defaultSidebar();
    SidebarRow sidebarRow(const QString& label, SidebarPresenter* sidebar);

    ApplicationAssembly& m_application;
    std::deque<std::function<void(QWidget*)>> m_dialogHandlers;
    std::function<void(QWidget*)> m_dialogFallback;
    // Opens the menu bar's menu and walks the path; see walkMenu for `disabledFound`.
    void walkMenuBar(const QStringList& path, QWidget* window, bool* disabledFound);
    bool m_inDialogHandler = false;
};

// Compares a palette's title and kind, for gtest's messages.
QString describe(const std::vector<ShownPalette>& palettes);

} // namespace journey
