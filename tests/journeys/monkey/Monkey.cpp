// The monkey: the real application used at random for a bounded time, through the same harness as
// the journeys (real start-up, fresh profile, own display, user input only). It prints its seed
// and every step before making it, so a crash or a sanitizer report names the step it happened in,
// and the same seed gives the same steps again:
//
//   test_monkey [--seed=N] [--duration=SECONDS] [--steps=N]
//
// Each step's kind and its random numbers are drawn from the seed alone, one fixed draw per step,
// so the n-th step is the same in every run of a seed; what it acts on (the k-th enabled item of
// a menu, the k-th palette) is taken from what the application shows then. Without --seed the
// clock gives one (ORVANE_MONKEY_SEED in the environment also sets it); --duration defaults to 60
// seconds (ORVANE_MONKEY_SECONDS); --steps ends the run after that many steps instead.
//
// Left out, with the reason: "Quit Orvane" and closing the last main window (they end the run),
// the Help pages, "Manage Layouts..." and "Install Peerline Components..." (they start other
// programs or install outside the profile). New windows, sources and pop-outs stop at a few each,
// so a long run stays as fast as a short one. Any dialog a step opens is driven (file dialogs get
// a file of the profile, the save-layout panel a name) or dismissed.
#include "harness/Journey.h"
#include "harness/TestSession.h"

#include "app/ApplicationAssembly.h"
#include "app/ApplicationStartupServices.h"
#include "app/MainWindowController.h"
#include "app/WindowRegistry.h"
#include "controls/OverlayView.h"
#include "controls/SidebarPresenter.h"
#include "engine/gl/VideoView.h"
#include "sources/KTVideoSourceController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using journey::Journey;
using namespace std::chrono_literals;

namespace {

enum class Kind { Menu, ContextMenu, Click, Drag, Sidebar, LayoutLoad, LayoutSave, LayoutShortcut, AddSource,
                  RemoveSource, PopOut, Recording, Idle };

struct Weighted {
    Kind kind;
    int weight;
    const char* name;
};

constexpr Weighted kKinds[] = {
    {Kind::Menu, 14, "menu"},           {Kind::ContextMenu, 8, "context menu"},
    {Kind::Click, 10, "click"},         {Kind::Drag, 8, "drag"},
    {Kind::Sidebar, 14, "sidebar"},     {Kind::LayoutLoad, 6, "layout load"},
    {Kind::LayoutSave, 2, "layout save"}, {Kind::LayoutShortcut, 3, "layout shortcut"},
    {Kind::AddSource, 6, "add source"}, {Kind::RemoveSource, 3, "remove source"},
    {Kind::PopOut, 4, "pop-out"},       {Kind::Recording, 4, "recording"},
    {Kind::Idle, 4, "idle"},
};

struct Step {
    int index;
    Kind kind;
    const char* name;
    uint64_t a, b, c;
};

// The n-th step of a seed: four draws per step, whatever happens in the run.
class StepSource {
public:
    explicit StepSource(uint64_t seed) : m_rng(seed) {}
    Step next()
    {
        int total = 0;
        for (const Weighted& w : kKinds)
            total += w.weight;
        const uint64_t pick = m_rng() % uint64_t(total);
        const uint64_t a = m_rng(), b = m_rng(), c = m_rng();
        int at = 0;
        for (const Weighted& w : kKinds) {
            at += w.weight;
            if (pick < uint64_t(at))
                return {m_index++, w.kind, w.name, a, b, c};
        }
        return {m_index++, Kind::Idle, "idle", a, b, c};
    }

private:
    std::mt19937_64 m_rng;
    int m_index = 0;
};

uint64_t envNumber(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

const QStringList kSkippedItems = {
    "Quit Orvane",        // ends the run
    "Support Forums",     // the Help pages open a web browser
    "Tutorials",
    "Orvane Manual",
    "Manage Layouts...",  // opens the file manager
    "Install Peerline Components...", // installs outside the profile
};
constexpr int kMaxMainWindows = 3;
constexpr int kMaxSources = 4;
constexpr int kMaxSinglePaletteWindows = 4;

class Monkey {
public:
    Monkey(Journey& j, uint64_t seed) : j(j), m_seed(seed) {}

    void run(std::chrono::milliseconds duration, int stepLimit)
    {
        j.setDialogFallback([this](QWidget* dialog) { handleDialog(dialog); });
        j.mainWindow();
        m_movie = Journey::makeMovie(QStringLiteral("Movies/monkey.mov"));
        m_still = Journey::makeStillImage(QStringLiteral("Pictures/monkey.png"));
        StepSource steps(m_seed);
        QElapsedTimer clock;
        clock.start();
        while ((stepLimit > 0 ? m_done < stepLimit : clock.elapsed() < duration.count())) {
            const Step step = steps.next();
            m_step = step;
            perform(step);
            ++m_done;
        }
        say(QStringLiteral("done: %1 steps in %2 s").arg(m_done).arg(clock.elapsed() / 1000.0, 0, 'f', 1));
    }

private:
    void say(const QString& text)
    {
        std::fprintf(stdout, "monkey: %s\n", qPrintable(text));
        std::fflush(stdout);
    }
    void sayStep(const QString& what)
    {
        say(QStringLiteral("step %1 (%2): %3").arg(m_step.index).arg(QLatin1String(m_step.name), what));
    }
    template <typename List>
    static auto pick(const List& list, uint64_t r) -> decltype(list[0])
    {
        return list[size_t(r % uint64_t(list.size()))];
    }

    // Shown windows with a menu bar; with a title, only those where that menu is in sight (a narrow
    // window keeps its last menus behind the menu bar's overflow button).
    std::vector<QWidget*> windowsWithMenus(const QString& title = QString())
    {
        std::vector<QWidget*> windows;
        for (ShellWindow* shell : WindowRegistry::shared().windows()) {
            QWidget* w = shell->window();
            const QMenuBar* bar = w ? w->findChild<QMenuBar*>() : nullptr;
            if (!bar || !w->isVisible() || w->isMinimized())
                continue;
            const auto actions = bar->actions();
            if (title.isEmpty() || std::any_of(actions.begin(), actions.end(), [&](QAction* a) {
                    return a->text().remove(QLatin1Char('&')) == title && bar->rect().contains(bar->actionGeometry(a));
                }))
                windows.push_back(w);
        }
        return windows;
    }
    int visibleMainWindows()
    {
        int count = 0;
        for (MainWindowController* main : j.application().services().mainWindows())
            count += main->window()->isVisible() ? 1 : 0;
        return count;
    }
    std::vector<VideoView*> views()
    {
        std::vector<VideoView*> all;
        for (QWidget* window : Journey::visibleWindows())
            for (VideoView* view : Journey::videoViewsIn(window))
                if (view->isExposed())
                    all.push_back(view);
        return all;
    }
    static int sourceCount() { return int(KTVideoSourceController::sharedVideoSourceController().sources().size()); }

    // Why an enabled item is not chosen, or empty.
    QString skipReason(QWidget* window, const QString& title)
    {
        if (kSkippedItems.contains(title))
            return QStringLiteral("it starts another program or ends the run");
        const bool isMain = WindowRegistry::shared().windowFor(window) &&
                            WindowRegistry::shared().windowFor(window)->windowKind() == ShellWindowKind::Main;
        if (title == QLatin1String("Close Window") && isMain && visibleMainWindows() <= 1)
            return QStringLiteral("closing the last main window ends the run");
        if (title == QLatin1String("New Window") && visibleMainWindows() >= kMaxMainWindows)
            return QStringLiteral("enough main windows");
        if ((title.startsWith(QLatin1String("Add ")) || title.startsWith(QLatin1String("Add New"))) &&
            sourceCount() >= kMaxSources)
            return QStringLiteral("enough sources");
        if (title == QLatin1String("Open In New Window") &&
            int(Journey::singlePaletteWindows().size()) >= kMaxSinglePaletteWindows)
            return QStringLiteral("enough pop-outs");
        return QString();
    }

    // A random enabled item of a menu bar's menu (one submenu deep), as a path; empty when none.
    QStringList pickMenuPath(QWidget* window, const QString& menuTitle, uint64_t r1, uint64_t r2)
    {
        const auto items = j.menuItems({menuTitle}, window);
        std::vector<Journey::MenuItem> usable;
        for (const auto& item : items)
            if (!item.title.isEmpty() && item.enabled && skipReason(window, item.title).isEmpty())
                usable.push_back(item);
        if (usable.empty())
            return {};
        const Journey::MenuItem& item = pick(usable, r1);
        if (!item.isSubmenu)
            return {menuTitle, item.title};
        std::vector<Journey::MenuItem> leaves;
        for (const auto& leaf : j.menuItems({menuTitle, item.title}, window))
            if (!leaf.title.isEmpty() && leaf.enabled && !leaf.isSubmenu && skipReason(window, leaf.title).isEmpty())
                leaves.push_back(leaf);
        if (leaves.empty())
            return {};
        return {menuTitle, item.title, pick(leaves, r2).title};
    }

    void chooseFrom(QWidget* window, const QStringList& path)
    {
        sayStep(QStringLiteral("menu %1 in \"%2\"").arg(path.join(" > "), window->windowTitle()));
        // Read a moment ago: a take ending or a source going since may have disabled it.
        if (!j.chooseMenuIfEnabled(path, window))
            sayStep(QStringLiteral("  disabled by the time its menu opened"));
    }

    void menuStep(const Step& s)
    {
        const auto windows = windowsWithMenus();
        if (windows.empty())
            return sayStep(QStringLiteral("no window with a menu bar"));
        QWidget* window = pick(windows, s.a);
        QStringList titles;
        // A narrow window's menu bar keeps its last menus behind an overflow button.
        const auto* bar = window->findChild<QMenuBar*>();
        for (QAction* action : bar->actions())
            if (bar->rect().contains(bar->actionGeometry(action)))
                titles << action->text().remove(QLatin1Char('&'));
        if (titles.isEmpty())
            return sayStep(QStringLiteral("no menu in sight in \"%1\"").arg(window->windowTitle()));
        const QStringList path = pickMenuPath(window, pick(titles, s.b), s.c, s.c >> 17);
        if (path.isEmpty())
            return sayStep(QStringLiteral("nothing enabled in a menu of \"%1\"").arg(window->windowTitle()));
        chooseFrom(window, path);
    }

    // A palette of a shown video view, picked by the step's first two numbers; false (said) when
    // there is none to `purpose`.
    bool pickPalette(const Step& s, const char* purpose, VideoView*& view, journey::ShownPalette& target)
    {
        const auto all = views();
        if (all.empty()) {
            sayStep(QStringLiteral("no palette area shown"));
            return false;
        }
        view = pick(all, s.a);
        const auto shown = j.palettes(view);
        if (shown.empty()) {
            sayStep(QStringLiteral("no palette to %1").arg(QLatin1String(purpose)));
            return false;
        }
        target = pick(shown, s.b);
        return true;
    }

    void contextStep(const Step& s, const QString& only = QString())
    {
        VideoView* view = nullptr;
        journey::ShownPalette target;
        if (!pickPalette(s, "open a menu on", view, target))
            return;
        if (const QString why = only.isEmpty() ? QString() : skipReason(nullptr, only); !why.isEmpty())
            return sayStep(why);
        j.clickAt(*view, target.rect.center(), Qt::RightButton);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return sayStep(QStringLiteral("no menu on \"%1\"").arg(target.title));
        QStringList titles;
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->isVisible() && action->isEnabled() && !action->menu()) {
                const QString title = action->text().remove(QLatin1Char('&'));
                if (skipReason(nullptr, title).isEmpty() && (only.isEmpty() || title == only))
                    titles << title;
            }
        if (titles.isEmpty()) {
            menu->close();
            return sayStep(QStringLiteral("nothing to choose on \"%1\"").arg(target.title));
        }
        const QString title = pick(titles, s.c);
        sayStep(QStringLiteral("\"%1\" > %2").arg(target.title, title));
        j.choosePopupItem({title});
    }

    void clickStep(const Step& s)
    {
        const auto all = views();
        if (all.empty())
            return sayStep(QStringLiteral("no palette area shown"));
        VideoView* view = pick(all, s.a);
        const QPoint at(int(s.b % uint64_t(std::max(1, view->width()))), int(s.c % uint64_t(std::max(1, view->height()))));
        sayStep(QStringLiteral("at %1,%2 of a %3x%4 view").arg(at.x()).arg(at.y()).arg(view->width()).arg(view->height()));
        j.clickAt(*view, at);
    }

    void dragStep(const Step& s)
    {
        VideoView* view = nullptr;
        journey::ShownPalette target;
        if (!pickPalette(s, "drag", view, target))
            return;
        // The title bar moves it, the lower right corner resizes it.
        const bool resize = (s.c & 1) != 0;
        const QPoint from = resize ? target.rect.bottomRight() - QPoint(4, 4)
                                   : Journey::titleBarPoint(target);
        const QPoint by(int((s.c >> 8) % 301) - 150, int((s.c >> 24) % 301) - 150);
        sayStep(QStringLiteral("%1 \"%2\" by %3,%4").arg(resize ? "resize" : "move", target.title).arg(by.x()).arg(by.y()));
        j.drag(*view, from, from + by);
    }

    void sidebarStep(const Step& s)
    {
        const auto all = views();
        if (all.empty())
            return sayStep(QStringLiteral("no palette area shown"));
        // Select a palette of the front-most main window first, then change one of its rows.
        MainWindowController& main = j.mainWindow();
        const auto shown = j.palettes(main.paletteView());
        if (shown.empty())
            return sayStep(QStringLiteral("no palette to select"));
        const journey::ShownPalette& target = pick(shown, s.a);
        j.clickAt(*main.paletteView(), Journey::titleBarPoint(target));
        // The sidebar follows the selection a moment later: its rows are read once they are the
        // palette's.
        if (!j.waitUntil([&] { return j.sidebarTitle(main.sidebar()) == target.title; }, 2s))
            return sayStep(QStringLiteral("the sidebar shows \"%1\", not \"%2\"")
                               .arg(j.sidebarTitle(main.sidebar()), target.title));
        std::vector<journey::SidebarRow> rows;
        const std::vector<journey::SidebarRow> shownRows = j.sidebarRows(main.sidebar());
        // Rows are found again by their label, so a label that two rows share is left alone.
        auto labelIsUnique = [&shownRows](const QString& label) {
            return std::count_if(shownRows.begin(), shownRows.end(),
                                 [&](const auto& row) { return row.label == label; }) == 1;
        };
        for (const journey::SidebarRow& row : shownRows)
            if (row.control && row.control->isEnabled() && row.control->isVisible() && labelIsUnique(row.label) &&
                (qobject_cast<QComboBox*>(row.control) || qobject_cast<QCheckBox*>(row.control)))
                rows.push_back(row);
        if (rows.empty())
            return sayStep(QStringLiteral("\"%1\" has no pop-up or check box").arg(target.title));
        const journey::SidebarRow row = pick(rows, s.b);
        if (auto* combo = qobject_cast<QComboBox*>(row.control)) {
            QStringList choices;
            for (int i = 0; i < combo->count(); ++i)
                if (!combo->itemText(i).isEmpty() &&
                    (combo->model()->flags(combo->model()->index(i, 0)) & Qt::ItemIsEnabled))
                    choices << combo->itemText(i);
            if (choices.isEmpty())
                return sayStep(QStringLiteral("\"%1\" offers nothing").arg(row.label));
            const QString value = pick(choices, s.c);
            sayStep(QStringLiteral("\"%1\": %2 = %3").arg(target.title, row.label, value));
            j.chooseSidebarValue(row.label, value, main.sidebar());
        } else {
            sayStep(QStringLiteral("\"%1\": click %2 (%3)").arg(target.title, row.label, row.value));
            j.click(row.control);
        }
    }

    void layoutLoadStep(const Step& s)
    {
        const auto windows = windowsWithMenus(QStringLiteral("Layouts"));
        if (windows.empty())
            return sayStep(QStringLiteral("no window with a menu bar"));
        QWidget* window = pick(windows, s.a);
        QStringList loads;
        for (const auto& item : j.menuItems({QStringLiteral("Layouts")}, window))
            if (item.enabled && !item.title.isEmpty() && !item.title.endsWith(QLatin1String("...")))
                loads << item.title;
        if (loads.isEmpty())
            return sayStep(QStringLiteral("no layout to load"));
        chooseFrom(window, {QStringLiteral("Layouts"), pick(loads, s.b)});
    }

    void layoutSaveStep()
    {
        chooseFrom(j.mainWindow().window(), {QStringLiteral("Layouts"), QStringLiteral("Save Layout...")});
    }

    void layoutShortcutStep(const Step& s)
    {
        const int digit = int(s.a % 3) + 1;
        sayStep(QStringLiteral("Ctrl+Alt+%1").arg(digit));
        j.mainWindow().window()->activateWindow();
        j.pressKey(Qt::Key_0 + digit, Qt::ControlModifier | Qt::AltModifier);
    }

    void addSourceStep(const Step& s)
    {
        if (sourceCount() >= kMaxSources)
            return sayStep(QStringLiteral("enough sources"));
        switch (s.a % 3) {
        case 0: {
            QString item;
            for (const auto& entry : j.menuItems({QStringLiteral("Sources")}))
                if (entry.enabled && entry.title.endsWith(QLatin1String("Test Patterns")))
                    item = entry.title;
            if (item.isEmpty())
                return sayStep(QStringLiteral("no test patterns offered"));
            chooseFrom(j.mainWindow().window(), {QStringLiteral("Sources"), item});
            break;
        }
        case 1:
            if (m_movie.isEmpty())
                return sayStep(QStringLiteral("no movie fixture could be made"));
            chooseFrom(j.mainWindow().window(), {QStringLiteral("Sources"), QStringLiteral("Add New Movie Source")});
            break;
        default:
            stillStep();
            break;
        }
    }

    // A still picture dropped on the preview's "Image Overlays" well.
    void stillStep()
    {
        MainWindowController& main = j.mainWindow();
        const auto shown = j.palettes(main.paletteView());
        const journey::ShownPalette* preview = nullptr;
        for (const auto& palette : shown)
            if (palette.type == QLatin1String("PreviewPaletteContent"))
                preview = &palette;
        if (!preview)
            return sayStep(QStringLiteral("no preview to drop a still on"));
        j.clickAt(*main.paletteView(), Journey::titleBarPoint(*preview));
        OverlayView* well = nullptr;
        if (QWidget* list = main.sidebar()->list())
            for (OverlayView* candidate : list->findChildren<OverlayView*>())
                if (candidate->isVisible())
                    well = candidate;
        if (!well)
            return sayStep(QStringLiteral("the preview's image well is not shown"));
        sayStep(QStringLiteral("drop %1 on the preview's image well").arg(m_still));
        j.dropFiles(well, {m_still});
    }

    void removeSourceStep()
    {
        if (sourceCount() <= 1)
            return sayStep(QStringLiteral("keeps the last source"));
        for (const auto& entry : j.menuItems({QStringLiteral("Sources")}))
            if (entry.title == QLatin1String("Remove Source") && entry.enabled)
                return chooseFrom(j.mainWindow().window(), {QStringLiteral("Sources"), entry.title});
        sayStep(QStringLiteral("Remove Source is disabled"));
    }

    void recordingStep(const Step& s)
    {
        QStringList items;
        for (const auto& entry : j.menuItems({QStringLiteral("Sources")}))
            if (entry.enabled && (entry.title.contains(QLatin1String("Recording"))))
                items << entry.title;
        if (items.isEmpty())
            return sayStep(QStringLiteral("no recording item enabled"));
        chooseFrom(j.mainWindow().window(), {QStringLiteral("Sources"), pick(items, s.a)});
    }

    void perform(const Step& s)
    {
        switch (s.kind) {
        case Kind::Menu: return menuStep(s);
        case Kind::ContextMenu: return contextStep(s);
        case Kind::Click: return clickStep(s);
        case Kind::Drag: return dragStep(s);
        case Kind::Sidebar: return sidebarStep(s);
        case Kind::LayoutLoad: return layoutLoadStep(s);
        case Kind::LayoutSave: return layoutSaveStep();
        case Kind::LayoutShortcut: return layoutShortcutStep(s);
        case Kind::AddSource: return addSourceStep(s);
        case Kind::RemoveSource: return removeSourceStep();
        case Kind::PopOut: return contextStep(s, QStringLiteral("Open In New Window"));
        case Kind::Recording: return recordingStep(s);
        case Kind::Idle: {
            const auto pause = std::chrono::milliseconds(50 + s.a % 450);
            sayStep(QStringLiteral("%1 ms").arg(pause.count()));
            return j.idle(pause);
        }
        }
    }

    // Any dialog a step opened: driven where it asks for a file or a name, otherwise dismissed.
    void handleDialog(QWidget* dialog)
    {
        say(QStringLiteral("  dialog \"%1\"").arg(dialog->windowTitle()));
        if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
            const QString path = files->acceptMode() == QFileDialog::AcceptSave
                                     ? Journey::profilePath(QStringLiteral("tmp/monkey-%1").arg(m_step.index))
                                 : files->windowTitle().contains(QLatin1String("Movie")) ? m_movie
                                                                                          : m_still;
            say(QStringLiteral("  types %1").arg(path));
            Journey::openFile(path)(dialog);
            if (dialog->isVisible())
                files->reject();
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            QAbstractButton* button = box->defaultButton();
            if (!button)
                button = box->escapeButton();
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().front();
            say(QStringLiteral("  \"%1\": %2").arg(box->text(), button ? button->text() : QStringLiteral("closed")));
            if (button)
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            else
                box->reject();
            return;
        }
        if (dialog->findChild<QLineEdit*>()) {
            const QString name = QStringLiteral("Monkey %1").arg(m_step.index);
            say(QStringLiteral("  names it \"%1\"").arg(name));
            Journey::typeNameAndOk(name)(dialog);
            if (!dialog->isVisible())
                return;
        }
        say(QStringLiteral("  dismissed"));
        if (auto* modal = qobject_cast<QDialog*>(dialog))
            modal->reject();
        else
            dialog->close();
    }

    Journey& j;
    uint64_t m_seed;
    Step m_step{};
    int m_done = 0;
    QString m_movie, m_still;
};

} // namespace

TEST(Monkey, UsesTheApplicationAtRandom)
{
    const uint64_t seed = envNumber("ORVANE_MONKEY_SEED", 0);
    const auto duration = std::chrono::seconds(envNumber("ORVANE_MONKEY_SECONDS", 60));
    const int steps = int(envNumber("ORVANE_MONKEY_STEPS", 0));
    std::fprintf(stdout, "monkey: seed %llu, %s\n", static_cast<unsigned long long>(seed),
                 steps > 0 ? qPrintable(QStringLiteral("%1 steps").arg(steps))
                           : qPrintable(QStringLiteral("%1 s").arg(duration.count())));
    std::fflush(stdout);
    Journey::run([&](Journey& j) { Monkey(j, seed).run(duration, steps); });
}

// --seed, --duration and --steps become the environment every child sees; a run without a seed
// gets one from the clock here, once, so the parent prints the seed its child uses.
int main(int argc, char** argv)
{
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* option) -> const char* {
            const std::string prefix = std::string(option) + "=";
            return arg.rfind(prefix, 0) == 0 ? argv[i] + prefix.size() : nullptr;
        };
        if (const char* v = value("--seed"))
            ::setenv("ORVANE_MONKEY_SEED", v, 1);
        else if (const char* v = value("--duration"))
            ::setenv("ORVANE_MONKEY_SECONDS", v, 1);
        else if (const char* v = value("--steps"))
            ::setenv("ORVANE_MONKEY_STEPS", v, 1);
        else
            rest.push_back(argv[i]);
    }
    if (!std::getenv("ORVANE_MONKEY_SEED") || !*std::getenv("ORVANE_MONKEY_SEED")) {
        const std::string seed = std::to_string(uint64_t(QDateTime::currentMSecsSinceEpoch()) % 1000000007ULL);
        ::setenv("ORVANE_MONKEY_SEED", seed.c_str(), 1);
    }
    const bool listing = std::find_if(argv, argv + argc, [](const char* arg) {
                             return std::string(arg).rfind("--gtest_list_tests", 0) == 0;
                         }) != argv + argc;
    if (!std::getenv("ORVANE_JOURNEY_CHILD") && !listing)
        std::fprintf(stderr, "monkey: seed %s (replay: test_monkey --seed=%s)\n", std::getenv("ORVANE_MONKEY_SEED"),
                     std::getenv("ORVANE_MONKEY_SEED"));
    rest.push_back(nullptr);
    int count = int(rest.size()) - 1;
    return journey::runJourneysMain(count, rest.data());
}
