/*
 * Drives the application as a user would, from inside its own process, and reads back what its
 * windows show. run() starts the application and calls the journey's body from a timer, so the
 * body lives inside the event loop and its waits spin nested loops in which painting, animation
 * and dialogs go on. Input is sent as synthetic Qt events, and pictures come from the view's own
 * rendering. A failed step is recorded with GoogleTest and thrown as StepFailed, which unwinds to
 * run(). Answers to dialogs are queued before the step that opens them.
 */
#include "harness/Journey.h"

#include "app/AgreementWindow.h"
#include "app/ApplicationAssembly.h"
#include "app/ApplicationSetup.h"
#include "app/ApplicationStartupServices.h"
#include "app/MainWindowController.h"
#include "app/QtMessageRouting.h"
#include "app/WindowRegistry.h"
#include "controls/GroupSideBarItems.h"
#include "controls/KTDarkButton.h"
#include "controls/SidebarPresenter.h"
#include "engine/gl/VideoView.h"
#include "palettes/PaletteNoOutline.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QPointer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QDropEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <set>

namespace journey {

namespace {

constexpr int kSpinDone = 0x4a0e; // a nested wait's own ending, told apart from the application quitting

QString plain(QString text)
{
    // Drops the mnemonic marks, so "&File" compares equal to "File". Each ampersand goes, doubled
    // ones too: "R && B" becomes "R  B" with two spaces, and a journey has to name it that way.
    return text.remove(QLatin1Char('&'));
}

// The top-level widget a (possibly embedded) window is shown in.
QWidget* topLevelOf(QWindow* window)
{
    // A VideoView is a QWindow embedded among widgets. Climbing the QWindow parents ends at the
    // native window of the top-level widget, which is then matched by its handle.
    QWindow* top = window;
    while (top && top->parent())
        top = top->parent();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == top)
            return widget;
    return nullptr;
}

QString titleOf(QWidget* widget)
{
    return widget ? widget->windowTitle() : QString();
}

// What a click does first under a window manager that focuses on click: the window comes to the
// front and becomes the key window, so its menu bar, shortcuts and responders are the ones used.
void bringToFront(QWidget* window)
{
    // Null is allowed because topLevelOf() returns null when no widget owns the window.
    if (!window)
        return;
    // A window that is already active skips the raise and a wait of up to two seconds. The result
    // of that wait is dropped, so the click that follows is sent even if activation did not come.
    if (QApplication::activeWindow() == window)
        return;
    window->raise();
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window, 2000);
}

QStringList itemTitles(QMenu* menu)
{
    // Used for failure messages: the titles a user could read in the menu, without separators and
    // hidden items.
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->isVisible())
            titles << plain(action->text());
    return titles;
}

void closePopups()
{
    // The active popup is asked for again after each close, because closing a submenu uncovers its
    // parent and closing a parent can take its submenus along.
    for (QWidget* popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget())
        popup->close();
}

// Types into a dialog's field once the dialog is the active window and the field has the focus,
// as a user waits for the dialog before typing; the whole text replaces what the field held.
void typeInto(QLineEdit* field, const QString& text)
{
    QWidget* dialog = field->window();
    dialog->activateWindow();
    (void)QTest::qWaitForWindowActive(dialog, 5000);
    field->setFocus(Qt::OtherFocusReason);
    // Ctrl+A selects the old text, so the first typed character replaces it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    // The completion list that typing opens would take the Return; a user dismisses it first.
    if (QCompleter* completer = field->completer(); completer && completer->popup()->isVisible())
        QTest::keyClick(completer->popup(), Qt::Key_Escape);
    // A file dialog that follows a typed path into its folder keeps only the name in the field.
    const QFileDialog* files = nullptr;
    // Finds out whether the field belongs to a file dialog. In other dialogs files stays null, and
    // then only the exact text counts as typed.
    for (QWidget* up = field->parentWidget(); up && !files; up = up->parentWidget())
        files = qobject_cast<QFileDialog*>(up);
    // For "/home/u/Movies/clip.mov" the field may end up with "clip.mov" while the dialog stands
    // in "/home/u/Movies". Canonical paths are compared so that a symbolic link on the way makes
    // no difference.
    const QFileInfo typed(text);
    auto followed = [&] {
        return files && field->text() == typed.fileName() &&
               files->directory().canonicalPath() == typed.absoluteDir().canonicalPath();
    };
    // It moves there a moment after the name shows.
    if (field->text() != text)
        (void)QTest::qWaitFor([&] { return followed(); }, 1000); // judged just below
    if (field->text() != text && !followed() && files)
        std::fprintf(stderr, "journey: the file dialog is in %s\n", qPrintable(files->directory().absolutePath()));
    // Not a fatal failure: the caller goes on and still answers the dialog, so it does not stay
    // open.
    if (field->text() != text && !followed())
        ADD_FAILURE() << "typed \"" << qPrintable(text) << "\" into a field of \"" << qPrintable(dialog->windowTitle())
                      << "\", which shows \"" << qPrintable(field->text()) << "\"";
}

// A row's caption as a journey names it: "Mode" for "Mode:".
QString caption(QString text)
{
    text = text.trimmed();
    // One colon at most is cut: " Mode: " gives "Mode", while "Mode::" would keep one.
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text;
}

// A fatal failure: the journey stops at its next wait.
void recordFatal(const QString& what)
{
    // FAIL() returns from the function it stands in, here the lambda. Nothing is thrown, so this
    // can be called from a timer's slot; spin() later turns the recorded failure into StepFailed.
    [&what] { FAIL() << qPrintable(what); }();
}

} // namespace

// ---- running ------------------------------------------------------------------------------------

Journey::Journey(ApplicationAssembly& application) : m_application(application) {}

// Builds a whole application for one journey and takes it down again on return. The locals are
// destroyed in reverse order, so the dialog timer and the assembly go before the QApplication they
// depend on.
void Journey::run(const std::function<void(Journey&)>& body, const Options& options)
{
    AppSetup::setAttributesBeforeApplication();
    // QApplication keeps a reference to argc and the argv pointer for its whole life, hence the
    // static storage.
    static char arg0[] = "orvane";
    static char* argv[] = {arg0, nullptr};
    static int argc = 1;
    QApplication app(argc, argv);
    AppSetup::nameApplication();
    AppLogging::installQtMessageRouting();
    // Stored before the application is assembled, so whatever reads the agreed version from here
    // on finds the shipped one.
    if (options.agreed) {
        orvane::UserDefaults& defaults = orvane::UserDefaults::standardUserDefaults();
        defaults.setInteger(AgreementWindow::kShippedEulaVersion, QStringLiteral("EulaVersion"));
        defaults.synchronize();
    }

    ApplicationAssembly application;
    Journey journey(application);
    // The timer also fires inside nested loops, including the one a modal dialog runs. That is how
    // a dialog gets its answer while the step that opened it is still blocked in its click.
    QTimer dialogs;
    QObject::connect(&dialogs, &QTimer::timeout, &dialogs, [&journey] { journey.serviceDialogs(); });
    dialogs.start(100);
    bool finished = false;
    // The zero timer fires once exec() is running, and the whole body runs within that one call.
    // StepFailed is caught here because an exception must not travel through Qt's event dispatch.
    QTimer::singleShot(0, &app, [&] {
        try {
            body(journey);
        } catch (const StepFailed&) {
            // Recorded where it happened.
        }
        finished = true;
        QCoreApplication::exit(0);
    });
    // exec() cannot return in the middle of the body, which sits on its stack. If the loop is told
    // to end before the body was called, finished is still false; without the check below such a
    // journey would pass having done nothing.
    const int status = app.exec();
    dialogs.stop();
    if (!finished)
        ADD_FAILURE() << "the application's event loop ended before the journey did (status " << status << ")";
}

QString Journey::profilePath(const QString& relative)
{
    const QString home = QDir::homePath();
    // An empty name gives the home folder itself. QDir::filePath() returns an absolute name
    // unchanged.
    return relative.isEmpty() ? home : QDir(home).filePath(relative);
}

QString Journey::supportFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

void Journey::spin(std::chrono::milliseconds slice)
{
    // The basic wait: a nested event loop that its own timer ends after one slice. The other waits
    // of the class are built on it, so its two checks below run during all of them.
    QEventLoop loop;
    QTimer::singleShot(slice, &loop, [&loop] { loop.exit(kSpinDone); });
    // A modal dialog opened by an event in this slice runs its own loop on top, and this call
    // returns only after that one ends. A slice can therefore last much longer than asked.
    const int code = loop.exec();
    // Turns a fatal failure recorded elsewhere, such as an ASSERT in a helper or an unexpected
    // dialog, into the end of the journey. While a dialog is being answered it holds back, so the
    // wait for that dialog to close can go on.
    if (::testing::Test::HasFatalFailure() && !m_inDialogHandler)
        throw StepFailed("a step failed");
    // Quitting the application ends the nested loops too, with the quit's own status instead of
    // kSpinDone.
    if (code != kSpinDone)
        fail(QStringLiteral("the application quit (its event loop was told to end, status %1)").arg(code));
}

bool Journey::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested first, so one that already holds costs no wait, and it is tested
    // once more after the last slice. With a timeout of 0 it is tested, 10 ms may be spun, and it
    // is tested again. Conditions may themselves wait, as those using palettePixels() do, and then
    // the total can exceed the timeout.
    while (!condition()) {
        if (timer.elapsed() > timeout.count())
            return false;
        spin(10ms);
    }
    return true;
}

void Journey::require(const std::function<bool()>& condition, const QString& what, std::chrono::milliseconds timeout)
{
    if (!waitUntil(condition, timeout))
        fail(QStringLiteral("waited %1 ms, but not true: %2").arg(timeout.count()).arg(what));
}

void Journey::idle(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    // Runs events without a condition, overshooting by up to one slice. idle(30ms) spins 20 ms,
    // finds 20 below 30 and spins 20 ms more; idle(5ms) spins 5 ms.
    while (timer.elapsed() < duration.count())
        spin(std::min<std::chrono::milliseconds>(20ms, duration));
}

void Journey::fail(const QString& what)
{
    // Recorded before throwing, since run() swallows the exception and reports nothing itself.
    // This method does not return, and functions such as findItem() and sidebarRow() rely on it as
    // their last statement.
    recordFatal(what);
    throw StepFailed(what.toStdString());
}

// ---- windows ------------------------------------------------------------------------------------

std::vector<QWidget*> Journey::visibleWindows()
{
    std::vector<QWidget*> shown;
    // Menus, tooltips and the desktop are top-level widgets as well, so they are left out by type.
    // A minimised window counts as not shown.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && !widget->isMinimized() && widget->windowType() != Qt::Popup &&
            widget->windowType() != Qt::ToolTip && widget->windowType() != Qt::Desktop)
            shown.push_back(widget);
    return shown;
}

QWidget* Journey::window(const QString& title, std::chrono::milliseconds timeout)
{
    // If several windows share the title, the last one listed is returned. The failure message
    // puts each title in quotes so that an empty one can still be seen.
    QWidget* found = nullptr;
    const bool shown = waitUntil(
        [&] {
            for (QWidget* widget : visibleWindows())
                if (widget->windowTitle() == title)
                    found = widget;
            return found != nullptr;
        },
        timeout);
    if (!shown) {
        QStringList titles;
        for (QWidget* widget : visibleWindows())
            titles << QLatin1Char('"') + widget->windowTitle() + QLatin1Char('"');
        fail(QStringLiteral("no window titled \"%1\" is shown (shown: %2)").arg(title, titles.join(", ")));
    }
    return found;
}

MainWindowController& Journey::mainWindow(int index)
{
    // The index counts from 0, while the message counts from 1. A window is accepted once its
    // palette view is exposed too, because callers go on to render that view and click in it. The
    // wait is twice the usual one.
    MainWindowController* found = nullptr;
    const bool shown = waitUntil(
        [&] {
            const auto mains = m_application.services().mainWindows();
            if (int(mains.size()) <= index)
                return false;
            MainWindowController* main = mains[size_t(index)];
            if (!main->window()->isVisible() || !main->paletteView()->isExposed())
                return false;
            found = main;
            return true;
        },
        2 * kWait);
    if (!shown)
        fail(QStringLiteral("main window %1 is not shown").arg(index + 1));
    return *found;
}

static std::vector<QWidget*> windowsOfKind(ShellWindowKind kind)
{
    std::vector<QWidget*> shown;
    // The order is the registry's own. Entries whose widget is missing or hidden are skipped.
    for (ShellWindow* window : WindowRegistry::shared().windowsOfKind(kind))
        if (window->window() && window->window()->isVisible())
            shown.push_back(window->window());
    return shown;
}

std::vector<QWidget*> Journey::singlePaletteWindows()
{
    return windowsOfKind(ShellWindowKind::SinglePalette);
}

std::vector<QWidget*> Journey::sourceWindows()
{
    return windowsOfKind(ShellWindowKind::SourceChooser);
}

std::vector<VideoView*> Journey::videoViewsIn(QWidget* window)
{
    std::vector<VideoView*> views;
    if (!window)
        return views;
    // Video views are QWindows, not QWidgets, so findChildren() on the window would not reach
    // them. The search goes over the application's windows and keeps those whose top-level widget
    // is the one asked for.
    for (QWindow* candidate : QGuiApplication::allWindows())
        if (auto* view = qobject_cast<VideoView*>(candidate))
            if (topLevelOf(view) == window)
                views.push_back(view);
    return views;
}

void Journey::click(QWidget* control)
{
    if (!control || !control->isVisible())
        fail(QStringLiteral("the control to click is not shown"));
    if (!control->isEnabled())
        fail(QStringLiteral("the control \"%1\" is disabled").arg(control->objectName()));
    bringToFront(control->window());
    // A check box reacts only on its indicator and text, and its widget may be much wider. The
    // click lands 8 pixels from the left edge, on the indicator, where the centre of a 300 pixel
    // wide box could miss.
    const QPoint at = qobject_cast<QCheckBox*>(control) ? QPoint(8, control->height() / 2) : control->rect().center();
    QTest::mouseClick(control, Qt::LeftButton, {}, at);
    idle(30ms);
}

void Journey::clickButton(QWidget* window, const QString& text)
{
    // The last visible button with this text is used, the text being compared without mnemonics.
    // No wait follows the click, so the caller has to wait for its effect.
    QAbstractButton* button = nullptr;
    require(
        [&] {
            for (QAbstractButton* candidate : window->findChildren<QAbstractButton*>())
                if (plain(candidate->text()) == text && candidate->isVisible())
                    button = candidate;
            return button != nullptr;
        },
        QStringLiteral("the window \"%1\" shows a button \"%2\"").arg(window->windowTitle(), text));
    if (!button->isEnabled())
        fail(QStringLiteral("the button \"%1\" of \"%2\" is disabled").arg(text, window->windowTitle()));
    bringToFront(window);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

void Journey::agree()
{
    // The window is found by its object name, so its title may change freely. Applies to a run in
    // which the agreement was not stored beforehand.
    QWidget* agreement = nullptr;
    require(
        [&] {
            for (QWidget* widget : visibleWindows())
                if (widget->objectName() == QLatin1String("EulaWindow"))
                    agreement = widget;
            return agreement != nullptr;
        },
        QStringLiteral("the agreement window is shown"));
    clickButton(agreement, QStringLiteral("Agree"));
}

QWidget* Journey::frontMainWindow()
{
    // The active main window, else the last one made.
    QWidget* active = QApplication::activeWindow();
    // A visible main window that is active wins. If another kind of window is active, such as a
    // palette's own window, the last visible main window is taken. With none visible,
    // mainWindow(0) waits for the first one.
    QWidget* last = nullptr;
    for (MainWindowController* main : m_application.services().mainWindows()) {
        if (!main->window()->isVisible())
            continue;
        if (main->window() == active)
            return active;
        last = main->window();
    }
    if (!last)
        last = mainWindow(0).window();
    return last;
}

// ---- menus --------------------------------------------------------------------------------------

QMenu* Journey::openMenuBarMenu(const QString& title, QWidget* window)
{
    auto* bar = window->findChild<QMenuBar*>();
    if (!bar)
        fail(QStringLiteral("the window \"%1\" has no menu bar").arg(titleOf(window)));
    QAction* entry = nullptr;
    QStringList titles;
    for (QAction* action : bar->actions()) {
        titles << plain(action->text());
        if (plain(action->text()) == title)
            entry = action;
    }
    if (!entry || !entry->menu())
        fail(QStringLiteral("the menu bar of \"%1\" has no menu \"%2\" (it has: %3)")
                 .arg(titleOf(window), title, titles.join(", ")));
    // QMenuBar moves entries that do not fit to an overflow menu, and their geometry then lies
    // outside the bar. A click at that place would hit nothing.
    if (!bar->rect().contains(bar->actionGeometry(entry)))
        fail(QStringLiteral("the menu \"%1\" of \"%2\" is out of sight, behind the menu bar's overflow button")
                 .arg(title, titleOf(window)));
    bringToFront(window);
    QMenu* menu = entry->menu();
    // A menu still up elsewhere takes the first click to close, as it does for a user, who then
    // clicks again.
    for (int attempt = 0; attempt < 2 && !menu->isVisible(); ++attempt) {
        // Each of the two attempts closes leftover popups, clicks and waits up to three seconds,
        // so a menu that never opens costs about six seconds before the failure.
        closePopups();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(entry).center());
        waitUntil([menu] { return menu->isVisible(); }, 3s);
    }
    if (!menu->isVisible()) {
        // Collected for the message alone: a modal dialog, a foreign popup or an inactive window
        // can each keep a menu from opening.
        const QWidget* modal = QApplication::activeModalWidget();
        const QWidget* popup = QApplication::activePopupWidget();
        fail(QStringLiteral("the menu \"%1\" of \"%2\" does not open (modal: %3, popup: %4, window %5)")
                 .arg(title, titleOf(window), modal ? titleOf(const_cast<QWidget*>(modal)) : QStringLiteral("none"),
                      popup ? QString::fromLatin1(popup->metaObject()->className()) : QStringLiteral("none"),
                      window->isActiveWindow() ? QStringLiteral("active") : QStringLiteral("inactive")));
    }
    return menu;
}

QAction* Journey::findItem(QMenu* menu, const QString& title, const QStringList& path)
{
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->isVisible() && plain(action->text()) == title)
            return action;
    // The titles are read before the menus close. Closing comes before fail() because an open
    // popup would keep grabbing the input after the step was given up.
    const QStringList titles = itemTitles(menu);
    closePopups();
    // The menu is named by the part of the path before the missing item: for "Layouts", "Wide"
    // with "Wide" missing, that is "Layouts".
    fail(QStringLiteral("the menu \"%1\" has no item \"%2\" (it has: %3)")
             .arg(path.mid(0, path.indexOf(title)).join(" > "), title, titles.join(", ")));
}

// Walks the rest of a path from an open menu: submenus clicked open, the last item clicked.
// With `disabledFound`, a disabled or missing item closes the menus and sets it rather than failing.
static void walkMenu(Journey& j, QMenu* menu, const QStringList& path, int from,
                     const std::function<QAction*(QMenu*, const QString&)>& find, bool* disabledFound = nullptr)
{
    // From the menu bar the walk starts at 1, since path[0] is already open; from a popup it
    // starts at 0. If the last name of the path is itself a submenu, the walk ends with it open
    // and nothing chosen.
    for (int i = from; i < path.size(); ++i) {
        QAction* item = find(menu, path[i]);
        const QString where = path.mid(0, i + 1).join(QStringLiteral(" > "));
        // A null item comes from a tolerant walk, whose search returns null. findItem() throws
        // instead.
        if (!item || !item->isEnabled()) {
            closePopups();
            if (disabledFound) {
                *disabledFound = true;
                return;
            }
            j.fail(QStringLiteral("the menu item \"%1\" is disabled").arg(where));
        }
        const QPoint at = menu->actionGeometry(item).center();
        if (item->menu()) {
            QMenu* sub = item->menu();
            QTest::mouseMove(menu, at);
            QTest::mouseClick(menu, Qt::LeftButton, {}, at);
            // The submenu must be visible before its items are looked up, since their geometry
            // gives the next click.
            j.require([sub] { return sub->isVisible(); }, QStringLiteral("the submenu \"%1\" opens").arg(where));
            menu = sub;
            continue;
        }
        // An ordinary item in the middle of the path is reported before it is clicked, so a wrong
        // path does not trigger an unrelated command.
        if (i != path.size() - 1) {
            closePopups();
            j.fail(QStringLiteral("\"%1\" is an item, not a submenu").arg(where));
        }
        // The move makes the item the current one, as a real pointer does on its way to the click.
        QTest::mouseMove(menu, at);
        // If the item opens a modal dialog with a loop of its own, this call returns only when the
        // dialog has closed. Its answer must have been queued with whenDialogOpens() by then.
        QTest::mouseClick(menu, Qt::LeftButton, {}, at);
    }
}

void Journey::chooseMenu(const QStringList& path, QWidget* window)
{
    // Passing null makes the walk strict: a missing or disabled item fails the journey.
    walkMenuBar(path, window, nullptr);
}

bool Journey::chooseMenuIfEnabled(const QStringList& path, QWidget* window)
{
    // Tolerance covers the items only. A menu that the menu bar lacks, or that does not open,
    // still fails the journey.
    bool disabled = false;
    walkMenuBar(path, window, &disabled);
    return !disabled;
}

void Journey::walkMenuBar(const QStringList& path, QWidget* window, bool* disabledFound)
{
    if (path.size() < 2)
        fail(QStringLiteral("choosing from a menu needs a menu and an item"));
    if (!window)
        window = frontMainWindow();
    QMenu* menu = openMenuBarMenu(path[0], window);
    // A tolerant walk takes an item gone since (a title that follows the state) as disabled.
    walkMenu(*this, menu, path, 1, [&](QMenu* m, const QString& title) -> QAction* {
        // A strict walk uses findItem(), which fails with the list of titles. The tolerant search
        // below returns null for a missing item, which walkMenu() treats like a disabled one.
        if (!disabledFound)
            return findItem(m, title, path);
        for (QAction* action : m->actions())
            if (!action->isSeparator() && action->isVisible() && plain(action->text()) == title)
                return action;
        return nullptr;
    }, disabledFound);
    idle(50ms);
}

std::vector<Journey::MenuItem> Journey::menuItems(const QStringList& path, QWidget* window)
{
    if (!window)
        window = frontMainWindow();
    // The path needs at least the name of the menu; further names are submenus to open on the way.
    // Nothing is chosen.
    QMenu* menu = openMenuBarMenu(path[0], window);
    for (int i = 1; i < path.size(); ++i) {
        QAction* item = findItem(menu, path[i], path);
        if (!item->menu())
            fail(QStringLiteral("\"%1\" is not a submenu").arg(path.mid(0, i + 1).join(" > ")));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QMenu* sub = item->menu();
        require([sub] { return sub->isVisible(); }, QStringLiteral("the submenu opens"));
        menu = sub;
    }
    // Copies, so they can be used after the menus have closed. A separator is kept as an entry
    // with an empty title, which leaves the visible items at their places.
    std::vector<MenuItem> items;
    for (QAction* action : menu->actions())
        if (action->isVisible())
            items.push_back({action->isSeparator() ? QString() : plain(action->text()), action->isEnabled(),
                             action->menu() != nullptr});
    closePopups();
    idle(20ms);
    return items;
}

void Journey::choosePopupItem(const QStringList& path)
{
    QMenu* menu = nullptr;
    // The menu must have been asked for by the step before, for instance by contextClickPalette().
    // A popup that is not a QMenu, such as a combo box's list, does not satisfy the wait.
    require([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
            QStringLiteral("a menu pops up"));
    walkMenu(*this, menu, path, 0, [&](QMenu* m, const QString& title) { return findItem(m, title, path); });
    idle(50ms);
}

void Journey::pressKey(int key, int modifiers)
{
    // Keys go to the focused widget, or to the active window when nothing in it has the focus, so
    // shortcuts still work. typeText() has no such fallback, as text needs a field.
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target)
        fail(QStringLiteral("no window has the keyboard focus"));
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    idle(50ms);
}

void Journey::typeText(const QString& text)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        fail(QStringLiteral("no field has the keyboard focus"));
    QTest::keyClicks(target, text);
}

bool Journey::dropFiles(QWidget* target, const QStringList& paths)
{
    if (!target || !target->isVisible())
        fail(QStringLiteral("nothing visible to drop files on"));
    bringToFront(target->window());
    // The events below carry a pointer to this object. It may live on the stack because
    // sendEvent() delivers each of them before returning.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A target that refuses the enter event gets no move and no drop, as in a real drag. The false
    // result tells the caller that the files were not taken.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    idle(50ms);
    return drop.isAccepted();
}

// ---- palettes -----------------------------------------------------------------------------------

VideoView& Journey::paletteView()
{
    // Follows the same choice as frontMainWindow(), so menus, palettes and the sidebar refer to
    // one window when the caller names none.
    QWidget* front = frontMainWindow();
    for (MainWindowController* main : m_application.services().mainWindows())
        if (main->window() == front)
            return *main->paletteView();
    return *mainWindow(0).paletteView();
}

std::vector<ShownPalette> Journey::palettes(VideoView* view)
{
    if (!view)
        view = &paletteView();
    std::vector<ShownPalette> shown;
    const double height = view->height();
    for (const auto& ref : view->palettes()) {
        // Palettes of other classes are passed over, so they appear in no title list and cannot be
        // clicked by name.
        auto frame = std::dynamic_pointer_cast<PaletteNoOutline>(ref);
        if (!frame)
            continue;
        // Palette bounds count y upwards from the bottom of the view, while mouse events and
        // pictures count down from the top. In a view 600 high, a palette at y 100 with height 200
        // gets its top at 600 - 100 - 200 = 300. The rectangle is then rounded outwards to whole
        // pixels.
        const QRectF bounds = frame->boundsRect();
        const QVariantMap state = frame->getStateAsDict();
        shown.push_back({frame, frame->paletteName(), state.value(QStringLiteral("paletteType")).toString(),
                         QRectF(bounds.x(), height - bounds.y() - bounds.height(), bounds.width(), bounds.height())
                             .toAlignedRect()});
    }
    return shown;
}

QStringList Journey::paletteTitles(VideoView* view)
{
    QStringList titles;
    for (const ShownPalette& shown : palettes(view))
        titles << shown.title;
    return titles;
}

ShownPalette Journey::palette(const QString& title, VideoView* view)
{
    if (!view)
        view = &paletteView();
    ShownPalette found;
    QRect last;
    // Time since the rectangle last changed. last starts out empty, so the first sighting restarts
    // the clock, and a palette that stops sliding after 50 ms is returned at about 170 ms.
    QElapsedTimer sinceMoved;
    sinceMoved.start();
    // Shown, inside the view and at rest (palettes slide in): the same place for a few frames.
    const bool atRest = waitUntil(
        [&] {
            for (const ShownPalette& shown : palettes(view))
                if (shown.title == title) {
                    if (shown.rect != last)
                        sinceMoved.restart();
                    last = shown.rect;
                    found = shown;
                    // Overlapping the view is enough; the palette need not lie wholly inside it. A
                    // click on a part outside would miss, which matters for the points derived
                    // from this rectangle.
                    return sinceMoved.elapsed() >= 120 && QRect(QPoint(0, 0), view->size()).intersects(shown.rect);
                }
            return false;
        },
        kWait);
    if (!atRest)
        fail(QStringLiteral("no palette \"%1\" is shown at rest (shown: %2)")
                 .arg(title, paletteTitles(view).join(", ")));
    return found;
}

void Journey::clickAt(VideoView& view, const QPoint& point, int button, int modifiers)
{
    // The point is in the view's own coordinates from its top left, the same as
    // ShownPalette::rect.
    bringToFront(topLevelOf(&view));
    QTest::mouseClick(&view, Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers), point);
    idle(30ms);
}

void Journey::drag(VideoView& view, const QPoint& from, const QPoint& to)
{
    bringToFront(topLevelOf(&view));
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        // Each point is worked out from the start, so rounding does not add up and the eighth step
        // lands exactly on the target. From x 100 to x 180 the moves go to 110, 120 and so on. The
        // pause after each lets the application handle it before the next.
        QTest::mouseMove(&view, from + (to - from) * i / kSteps);
        idle(10ms);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    idle(30ms);
}

QPoint Journey::titleBarPoint(const ShownPalette& shown)
{
    // Halfway along the palette and 9 pixels below its top edge. A palette at 10,300 that is 200
    // wide is clicked at 109,309.
    return QPoint(shown.rect.center().x(), shown.rect.top() + 9);
}

void Journey::clickPalette(const QString& title, VideoView* view)
{
    if (!view)
        view = &paletteView();
    clickAt(*view, titleBarPoint(palette(title, view)));
}

void Journey::contextClickPalette(const QString& title, VideoView* view)
{
    if (!view)
        view = &paletteView();
    clickAt(*view, palette(title, view).rect.center(), Qt::RightButton);
}

QImage Journey::viewPixels(VideoView* view)
{
    if (!view)
        view = &paletteView();
    return view->renderToImage();
}

QImage Journey::palettePixels(const QString& title, VideoView* view)
{
    if (!view)
        view = &paletteView();
    // palette() waits until the palette is at rest, so its rectangle still fits the picture
    // rendered right after.
    const ShownPalette shown = palette(title, view);
    const QImage picture = viewPixels(view);
    if (picture.isNull())
        fail(QStringLiteral("the view showing \"%1\" drew no picture").arg(title));
    // The picture may have more pixels than the view has units. At 1600 pixels for a view 800 wide
    // the scale is 2, and a palette at x 50 is cut out from x 100. The lower bound of 1 avoids a
    // division by zero.
    const double scale = double(picture.width()) / std::max(1, view->width());
    const QRect pixels(int(shown.rect.x() * scale), int(shown.rect.y() * scale), int(shown.rect.width() * scale),
                       int(shown.rect.height() * scale));
    // Clipped to the picture, because QImage::copy() fills whatever lies outside with blank
    // pixels, and those would lower the lit share.
    return picture.copy(pixels.intersected(picture.rect()));
}

// ---- the sidebar --------------------------------------------------------------------------------

SidebarPresenter* Journey::defaultSidebar()
{
    QWidget* front = frontMainWindow();
    for (MainWindowController* main : m_application.services().mainWindows())
        if (main->window() == front)
            return main->sidebar();
    return mainWindow(0).sidebar();
}

namespace {

// One row as shown: its caption and the control beside it (the row's own widgets first, so a
// group's nested rows are not taken for the group's).
SidebarRow readRow(SideBarItem& item)
{
    SidebarRow row;
    QWidget* view = item.view();
    // The row's direct children are tried first, then the whole tree below it, for rows that keep
    // their label in an inner widget.
    for (auto lookup : {Qt::FindDirectChildrenOnly, Qt::FindChildrenRecursively}) {
        for (QLabel* label : view->findChildren<QLabel*>(QString(), lookup))
            if (label->isVisible() && !label->text().isEmpty()) {
                row.label = caption(label->text());
                break;
            }
        if (!row.label.isEmpty())
            break;
    }
    auto* group = dynamic_cast<CheckBoxGroupSideBarItem*>(&item);
    for (auto lookup : {Qt::FindDirectChildrenOnly, Qt::FindChildrenRecursively}) {
        // The order of these tests matters. An editable combo box contains a line edit, so the
        // combo box has to be asked for before the field, or its inner editor would be taken for
        // the control.
        if (group) {
            row.control = group->checkBox();
        } else if (auto* combo = view->findChild<QComboBox*>(QString(), lookup)) {
            row.control = combo;
        } else if (auto* box = view->findChild<QCheckBox*>(QString(), lookup)) {
            row.control = box;
        } else if (auto* field = view->findChild<QLineEdit*>(QString(), lookup)) {
            row.control = field;
        } else if (auto* slider = view->findChild<QSlider*>(QString(), lookup)) {
            row.control = slider;
        }
        if (row.control)
            break;
    }
    // The value is text in each case: a pop-up's current item, "on" or "off", a field's text, or a
    // slider's whole number. A row without a control keeps an empty value.
    if (auto* combo = qobject_cast<QComboBox*>(row.control))
        row.value = combo->currentText();
    else if (auto* box = qobject_cast<QCheckBox*>(row.control))
        row.value = box->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    else if (auto* field = qobject_cast<QLineEdit*>(row.control))
        row.value = field->text();
    else if (auto* slider = qobject_cast<QSlider*>(row.control))
        row.value = QString::number(slider->value());
    return row;
}

void readRows(const QList<SideBarItemPtr>& items, std::vector<SidebarRow>& rows)
{
    // Rows come out in the order the sidebar lists them, a group's nested rows straight after the
    // group. An item counts only if both it and its widget are visible.
    for (const SideBarItemPtr& item : items) {
        if (!item || !item->isVisible() || !item->view() || !item->view()->isVisible())
            continue;
        rows.push_back(readRow(*item));
        // A check-box group shows its nested rows while it is on.
        if (auto* group = dynamic_cast<CheckBoxGroupSideBarItem*>(item.get()))
            if (group->checkBox() && group->checkBox()->isChecked())
                readRows(group->nestedItems(), rows);
    }
}

} // namespace

std::vector<SidebarRow> Journey::sidebarRows(SidebarPresenter* sidebar)
{
    if (!sidebar)
        sidebar = defaultSidebar();
    // A snapshot. The control pointers in it hold only until the sidebar rebuilds its rows, so
    // callers look a row up afresh after a change.
    std::vector<SidebarRow> rows;
    readRows(sidebar->shownItems(), rows);
    return rows;
}

QString Journey::sidebarTitle(SidebarPresenter* sidebar)
{
    if (!sidebar)
        sidebar = defaultSidebar();
    // The title is the first non-empty label inside a group item. Without one the result is empty,
    // not a failure.
    for (const SideBarItemPtr& item : sidebar->shownItems())
        if (dynamic_cast<GroupSideBarItem*>(item.get()))
            for (QLabel* label : item->view()->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    return caption(label->text());
    return QString();
}

QStringList Journey::sidebarLabels(SidebarPresenter* sidebar)
{
    QStringList labels;
    for (const SidebarRow& row : sidebarRows(sidebar))
        labels << row.label;
    return labels;
}

SidebarRow Journey::sidebarRow(const QString& label, SidebarPresenter* sidebar)
{
    const auto rows = sidebarRows(sidebar);
    // The label is compared without its trailing colon, and the first row wins if two share it.
    for (const SidebarRow& row : rows)
        if (row.label == label)
            return row;
    fail(QStringLiteral("the sidebar shows no row \"%1\" (it shows: %2)").arg(label, sidebarLabels(sidebar).join(", ")));
}

QString Journey::sidebarValue(const QString& label, SidebarPresenter* sidebar)
{
    return sidebarRow(label, sidebar).value;
}

void Journey::dragSidebarSlider(const QString& label, double fraction, SidebarPresenter* sidebar)
{
    auto* slider = qobject_cast<QSlider*>(sidebarRow(label, sidebar).control);
    if (!slider)
        fail(QStringLiteral("the sidebar row \"%1\" is not a slider").arg(label));
    if (!slider->isEnabled())
        fail(QStringLiteral("the sidebar slider \"%1\" is disabled").arg(label));
    bringToFront(slider->window());
    // QSlider's own method for filling this option is protected, so it is filled by hand. The
    // style needs range, position and orientation to say where the handle is now.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.subControls = QStyle::SC_All;
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const QPoint from = handle.center();
    // The centre of the handle can travel only the groove's width less the handle's. With a groove
    // 210 wide from 0, a handle 10 wide and a fraction of 0.8, the target is 5 + 0.8 * 200 = 165.
    // Fractions outside 0 to 1 are clamped. The y stays the handle's, so this is for horizontal
    // sliders.
    const QPoint to(groove.left() + handle.width() / 2 +
                        int(std::clamp(fraction, 0.0, 1.0) * (groove.width() - handle.width())),
                    from.y());
    // Pressed on the handle itself: a press elsewhere on the groove would page or jump instead of
    // dragging.
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 8; ++i)
        QTest::mouseMove(slider, from + (to - from) * i / 8);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, to);
    idle(50ms);
}

void Journey::setSidebarCheck(const QString& label, bool on, SidebarPresenter* sidebar)
{
    auto* box = qobject_cast<QCheckBox*>(sidebarRow(label, sidebar).control);
    if (!box)
        fail(QStringLiteral("the sidebar row \"%1\" is not a check box").arg(label));
    // Clicked only when the state differs, since a click toggles. The wait below reads the row
    // anew by its label, because the click may have rebuilt the rows and made box stale.
    if (box->isChecked() != on)
        click(box);
    require([&] { return sidebarValue(label, sidebar) == (on ? QLatin1String("on") : QLatin1String("off")); },
            QStringLiteral("the sidebar's %1 is %2").arg(label, on ? "on" : "off"));
}

QStringList Journey::sidebarChoices(const QString& label, SidebarPresenter* sidebar)
{
    auto* combo = qobject_cast<QComboBox*>(sidebarRow(label, sidebar).control);
    if (!combo)
        fail(QStringLiteral("the sidebar row \"%1\" is not a pop-up").arg(label));
    QStringList choices;
    // Empty entries are left out, so a position in this list need not be the combo box's index.
    for (int i = 0; i < combo->count(); ++i)
        if (!combo->itemText(i).isEmpty())
            choices << combo->itemText(i);
    return choices;
}

void Journey::chooseSidebarValue(const QString& label, const QString& value, SidebarPresenter* sidebar)
{
    auto* combo = qobject_cast<QComboBox*>(sidebarRow(label, sidebar).control);
    if (!combo)
        fail(QStringLiteral("the sidebar row \"%1\" is not a pop-up").arg(label));
    if (!combo->isEnabled())
        fail(QStringLiteral("the sidebar pop-up \"%1\" is disabled").arg(label));
    // The text must match exactly, case included. The index is the combo box's own, with empty
    // entries counted.
    const int index = combo->findText(value);
    if (index < 0)
        fail(QStringLiteral("the sidebar pop-up \"%1\" offers no \"%2\" (it offers: %3)")
                 .arg(label, value, sidebarChoices(label, sidebar).join(", ")));
    // Scrolled into sight, as a user scrolls to a row below the fold.
    for (QWidget* up = combo->parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(combo);
            break;
        }
    bringToFront(combo->window());
    // The sidebar may rebuild its rows once a value is chosen (a scope's Mode shows other rows):
    // the pop-up and its list are watched, not trusted to outlive the choice.
    const QPointer<QComboBox> watched(combo);
    QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
    // The combo box owns its list, so both can vanish together. A QPointer becomes null in that
    // case, which the checks below test.
    const QPointer<QAbstractItemView> list(combo->view());
    require([list] { return list && list->isVisible(); }, QStringLiteral("the pop-up \"%1\" opens").arg(label));
    if (!watched)
        return; // as below
    const QModelIndex item = combo->model()->index(index, combo->modelColumn(), combo->rootModelIndex());
    // Clicking a disabled entry would choose nothing and leave the list open, so it is reported
    // and the list closed first.
    if (!(combo->model()->flags(item) & Qt::ItemIsEnabled)) {
        closePopups();
        fail(QStringLiteral("\"%1\" of the sidebar pop-up \"%2\" is disabled").arg(value, label));
    }
    // A release right after the list opens belongs to the opening click; a person is slower.
    idle(std::chrono::milliseconds(QApplication::doubleClickInterval() + 50));
    if (!watched || !list) {
        // The rows were rebuilt under it: no value was chosen, which the caller's checks see.
        closePopups();
        std::fprintf(stderr, "journey: the sidebar pop-up \"%s\" went away while it was open\n", qPrintable(label));
        return;
    }
    // A long list shows only some of its entries; the chosen one must be in the viewport before
    // its rectangle is used for the click.
    list->scrollTo(item);
    const QPoint at = list->visualRect(item).center();
    QTest::mouseMove(list->viewport(), at);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    // A list that was destroyed counts as closed, as happens when the choice rebuilds the sidebar.
    if (!waitUntil([list] { return !list || !list->isVisible(); }, 2s)) {
        closePopups();
        fail(QStringLiteral("the pop-up \"%1\" stayed open after clicking \"%2\"").arg(label, value));
    }
    idle(50ms);
}

// ---- dialogs ------------------------------------------------------------------------------------

void Journey::whenDialogOpens(std::function<void(QWidget*)> handler)
{
    // Handlers are used up in the order they were queued, one for each dialog. Queue one before
    // the step that opens its dialog, or serviceDialogs() may find the dialog first and fail the
    // journey.
    m_dialogHandlers.push_back(std::move(handler));
}

void Journey::serviceDialogs()
{
    // A handler waits in nested loops, where the timer could call again for the same dialog. As a
    // result, a dialog opened by a handler gets no answer until that handler has ended.
    if (m_inDialogHandler)
        return;
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible())
        return;
    // The fallback is copied into the queue, not moved, so it stays available for later dialogs.
    if (m_dialogHandlers.empty() && m_dialogFallback)
        m_dialogHandlers.push_back(m_dialogFallback);
    if (m_dialogHandlers.empty()) {
        // Give the step that opened it no second chance: nobody said what to do with it.
        QString text;
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            text = box->text() + QLatin1Char(' ') + box->informativeText();
        recordFatal(QStringLiteral("an unexpected dialog opened: \"%1\" %2").arg(dialog->windowTitle(), text));
        // The dialog is dismissed as well as reported. Otherwise its own loop would keep the step
        // blocked, and the recorded failure would not be noticed by the next wait.
        if (auto* modal = qobject_cast<QDialog*>(dialog))
            modal->reject();
        else
            dialog->close();
        return;
    }
    // Taken off the queue before it runs, so a handler may queue further ones without disturbing
    // the one in use.
    auto handler = std::move(m_dialogHandlers.front());
    m_dialogHandlers.pop_front();
    m_inDialogHandler = true;
    // The dialog may delete itself on closing; the guarded pointer then turns null, which counts
    // as closed.
    QPointer<QWidget> shown(dialog);
    try {
        handler(dialog);
        if (!waitUntil([&shown] { return !shown || !shown->isVisible(); }, 5s))
            recordFatal(QStringLiteral("the dialog \"%1\" stayed open after it was answered").arg(dialog->windowTitle()));
    } catch (const StepFailed&) {
        // Recorded below; the dialog must not hold the journey.
    }
    // Whatever went wrong in the handler, a dialog that is still up is dismissed so that the
    // blocked step can return. The next spin() of the journey then finds any fatal failure and
    // stops.
    if (shown && shown->isVisible()) {
        if (auto* modal = qobject_cast<QDialog*>(shown.data()))
            modal->reject();
        else
            shown->close();
    }
    m_inDialogHandler = false;
}

std::function<void(QWidget*)> Journey::openFile(const QString& path)
{
    // The path is captured by value, since the handler runs long after openFile() has returned.
    // The ASSERTs return from the handler, and serviceDialogs() dismisses the dialog afterwards.
    return [path](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr) << "expected a file dialog, got \"" << qPrintable(dialog->windowTitle()) << "\"";
        // This is the object name of the field in Qt's own file dialog, so the handler needs that
        // dialog and not the platform's native one.
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr) << "the file dialog has no file name field";
        typeInto(name, path);
        // The Open button turns on once the dialog has read the folder; a user waits for it.
        if (auto* buttons = files->findChild<QDialogButtonBox*>()) {
            const auto accept = buttons->buttons();
            QElapsedTimer waited;
            waited.start();
            auto ready = [&] {
                for (QAbstractButton* button : accept)
                    if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole && button->isEnabled())
                        return true;
                return false;
            };
            // After five seconds the Return is sent regardless. If the dialog does not close,
            // serviceDialogs() reports that it stayed open.
            while (!ready() && waited.elapsed() < 5000)
                QTest::qWait(20);
        }
        QTest::keyClick(name, Qt::Key_Return);
    };
}

std::function<void(QWidget*)> Journey::typeNameAndOk(const QString& name)
{
    return [name](QWidget* dialog) {
        // The first line edit found is taken to be the name field, so this suits dialogs with a
        // single one.
        auto* field = dialog->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr) << "the dialog \"" << qPrintable(dialog->windowTitle()) << "\" has no text field";
        typeInto(field, name);
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            if (plain(button->text()) == QLatin1String("OK") && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                // Leaves at once, because the click may have closed the dialog and destroyed the
                // buttons still in the list.
                return;
            }
        ADD_FAILURE() << "the dialog \"" << qPrintable(dialog->windowTitle()) << "\" has no OK button";
    };
}

// ---- sources ------------------------------------------------------------------------------------

void Journey::addTestPatternSource()
{
    // The menu may offer to add or to replace. The first match is kept, but an item starting with
    // "Add" overrides it, so adding is preferred in whichever order the two appear.
    QString item;
    for (const MenuItem& entry : menuItems({QStringLiteral("Sources")}))
        if (entry.title == QLatin1String("Add Test Patterns") || entry.title == QLatin1String("Replace With Test Patterns"))
            if (item.isEmpty() || entry.title.startsWith(QLatin1String("Add")))
                item = entry.title;
    if (item.isEmpty())
        fail(QStringLiteral("the Sources menu offers no test patterns"));
    chooseMenu({QStringLiteral("Sources"), item});
}

void Journey::addMovieSource(const QString& path)
{
    // The answer is queued first: the click in chooseMenu() may not return until the dialog has
    // closed.
    whenDialogOpens(openFile(path));
    chooseMenu({QStringLiteral("Sources"), QStringLiteral("Add New Movie Source")});
}

// ---- fixtures -----------------------------------------------------------------------------------

QString Journey::makeStillImage(const QString& name, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // Four quarters in clearly different colours. The right and bottom ones take the remainder of
    // an odd size: 101 pixels split into 50 and 51.
    const int w = size.width() / 2, h = size.height() / 2;
    painter.fillRect(0, 0, w, h, QColor(220, 40, 40));
    painter.fillRect(w, 0, size.width() - w, h, QColor(40, 200, 60));
    painter.fillRect(0, h, w, size.height() - h, QColor(40, 60, 220));
    painter.fillRect(w, h, size.width() - w, size.height() - h, QColor(230, 220, 60));
    // The painter must let go of the image before it is saved. An empty path tells the caller that
    // saving failed.
    painter.end();
    const QString path = profilePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path) ? path : QString();
}

QString Journey::makeMovie(const QString& name)
{
    const QString path = profilePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
#ifdef JOURNEY_MOVIE_WRITER
    // The writer is tried if the build names one. A failed start or a non-zero exit falls through
    // to ffmpeg. execute() blocks, so no events are handled meanwhile.
    if (QProcess::execute(QStringLiteral(JOURNEY_MOVIE_WRITER),
                          {path, QStringLiteral("--frames"), QStringLiteral("48"), QStringLiteral("--no-sound")}) == 0)
        return path;
#endif
    // Two seconds at 24 frames a second make 48 frames, the same length as the writer's clip. If
    // ffmpeg cannot be started the status is negative, and the result is an empty path.
    const int status = QProcess::execute(
        QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                                   QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                   QStringLiteral("testsrc2=size=640x360:rate=24"), QStringLiteral("-t"),
                                   QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("mjpeg"), path});
    return status == 0 ? path : QString();
}

// ---- pictures -----------------------------------------------------------------------------------

int Journey::distinctColours(const QImage& image, int tolerance)
{
    std::set<QRgb> buckets;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // Dividing the channels by the tolerance puts near colours into one bucket. With 16, values
    // 200 and 207 both give 12, while 208 gives 13, so two close values on either side of an edge
    // count apart. The bound of 1 keeps a tolerance of 0 from dividing by zero.
    const int step = std::max(1, tolerance);
    // Every second pixel of every second line is read, a quarter of the picture, so a detail one
    // pixel wide can be missed.
    for (int y = 0; y < rgb.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 2) {
            const QRgb c = line[x];
            buckets.insert(qRgb(qRed(c) / step, qGreen(c) / step, qBlue(c) / step));
        }
    }
    return int(buckets.size());
}

double Journey::litFraction(const QImage& image, int level)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // One channel above the level is enough: at level 60 a pixel of 61,0,0 is lit and one of
    // 60,60,60 is not. An empty picture gives 0 instead of dividing by zero.
    qint64 lit = 0, all = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x, ++all)
            if (qRed(line[x]) > level || qGreen(line[x]) > level || qBlue(line[x]) > level)
                ++lit;
    }
    return all ? double(lit) / double(all) : 0.0;
}

qint64 Journey::changedPixels(const QImage& before, const QImage& after, int tolerance)
{
    // Pictures of different size cannot be compared pixel by pixel, so the whole new picture
    // counts as changed. A null new picture has no pixels and gives 0.
    if (before.size() != after.size() || before.isNull())
        return qint64(after.width()) * after.height();
    const QImage a = before.convertToFormat(QImage::Format_RGB32), b = after.convertToFormat(QImage::Format_RGB32);
    qint64 changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        // A pixel changes when one channel moves by more than the tolerance. At 10, going from 100
        // to 110 does not count and going to 111 does.
        for (int x = 0; x < a.width(); ++x)
            if (std::abs(qRed(p[x]) - qRed(q[x])) > tolerance || std::abs(qGreen(p[x]) - qGreen(q[x])) > tolerance ||
                std::abs(qBlue(p[x]) - qBlue(q[x])) > tolerance)
                ++changed;
    }
    return changed;
}

int Journey::colouredPixels(const QImage& image, int spread)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int coloured = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            // The gap between the strongest and weakest channel tells colour from grey. White has
            // a gap of 0 and is not counted, while 120,110,60 has 60 and is, at a spread of 40.
            // The strongest must exceed 100, which leaves dark tints out.
            const int high = std::max({qRed(line[x]), qGreen(line[x]), qBlue(line[x])});
            const int low = std::min({qRed(line[x]), qGreen(line[x]), qBlue(line[x])});
            coloured += high > 100 && high - low > spread ? 1 : 0;
        }
    }
    return coloured;
}

QString describe(const std::vector<ShownPalette>& palettes)
{
    // Gives text for failure messages, such as "Preview (type) at 0,20 400x300", with palettes
    // separated by semicolons. An empty list gives an empty string.
    QStringList parts;
    for (const ShownPalette& shown : palettes)
        parts << QStringLiteral("%1 (%2) at %3,%4 %5x%6")
                     .arg(shown.title, shown.type)
                     .arg(shown.rect.x())
                     .arg(shown.rect.y())
                     .arg(shown.rect.width())
                     .arg(shown.rect.height());
    return parts.join(QStringLiteral("; "));
}

} // namespace journey
