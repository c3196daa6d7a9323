/*
 * Runs the start-up sequence against a fake set of services that logs what it is asked to do.
 * Tests that drive AppController set the fake's switches, call awake, then turn the event loop,
 * because the steps are queued there rather than run inside awake; the log, alerts and recorded
 * exit status are checked afterwards. One test uses a real agreement window and a real exec, since
 * quitting on the last closed window cannot be seen otherwise. The bare chain and the layout
 * decision are also tested alone, without the controller.
 */
#include "app/AgreementWindow.h"
#include "app/AppController.h"
#include "app/StartupChain.h"
#include "app/StartupDecision.h"
#include "app/StartupServices.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Runs the event loop until `done` holds or a generous deadline passes.
bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000)
            return false;
        // The 10 ms limit brings control back to the condition and the deadline even when events
        // keep arriving.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets every queued event run (the chain moves on only from the event loop).
void drainEvents()
{
    // Finishing one step may queue the next, so a single pass is not relied on: twenty leave a
    // turn for each of the controller's eight steps. Nothing here waits, so a timer that is not
    // yet due stays pending.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// Records every call; the clients answer only when the test says so.
class FakeServices : public StartupServices {
public:
    void startCrashReporting(Finish done) override
    {
        calls << "crash";
        // Kept before it is called, so a test that turns crashAnswers off can still finish this
        // step later from outside.
        crashDone = std::move(done);
        if (crashAnswers)
            crashDone();
    }
    bool hasBaseGLContext() override { calls << "gl"; return hasContext; }
    void startUpdateCheck(Finish done) override { calls << "update"; done(); }
    bool needsToShowAgreement() override { return agreementNeeded; }
    void showAgreement() override { calls << "agreement"; }
    void showSplash() override { calls << "splash"; }
    void openMainWindow() override { calls << "main window"; ++mainWindows; }
    bool shiftHeld() override { return shift; }
    QString applicationSupportFolder() override { return "/support"; }
    bool fileExists(const QString& path) override
    {
        probed << path;
        return existingFiles.contains(path);
    }
    void loadLayoutAtPath(const QString& path) override { calls << "layout " + path; }
    void openStandardPreset() override { calls << "preset"; }
    QStringList savedSourceTitles() override { return titles; }
    void recallSavedSource(int index) override { calls << QStringLiteral("recall %1").arg(index); }
    void restoreRecentClips() override { calls << "recent clips"; }
    bool supportsShaders() override { return shaders; }
    bool relayComponentUpdateRequired() override { return false; }
    void installRelayComponent() override { calls << "install relay"; }
    int runAlert(const QString& title, const QString& message, const QStringList&) override
    {
        alerts << title + ": " + message;
        return 0;
    }
    // Only notes the status and returns, so the test process lives on and a chain that wrongly
    // continued would show up in calls.
    void exitApplication(int status) override { exitStatus = status; }

    bool crashAnswers = true;
    Finish crashDone;
    bool hasContext = true;
    bool agreementNeeded = false;
    bool shift = false;
    bool shaders = true;
    QStringList existingFiles;
    QStringList titles;
    QStringList calls, probed, alerts;
    int mainWindows = 0;
    // Stays -1 when exitApplication was not called, which tells that case apart from an exit with
    // 0.
    int exitStatus = -1;
};

struct ChainFixture : ::testing::Test {
    // Declaration order matters: the folder must exist before defaults is given a path in it, and
    // the controller, which is handed a pointer to defaults and later the services, is destroyed
    // before both.
    QTemporaryDir dir;
    orvane::UserDefaults defaults{dir.filePath("d.plist")};
    FakeServices services;
    AppController controller{&defaults};

    // Switches on services and values in defaults must be set before this call, as the steps read
    // them while it drains.
    void startAndSettle()
    {
        controller.awake(services);
        drainEvents();
    }
};

} // namespace

TEST(StartupChain, RunsStepsInOrderFromTheEventLoopAndOnlyOnce)
{
    StartupChain chain(QStringLiteral("test"));
    QStringList ran;
    StartupChain::Finish second;
    // Finishes twice on purpose. Were the second call counted, the chain would move past "b" and
    // "c" would show up in the first check.
    chain.addStep("a", [&](StartupChain::Finish done) { ran << "a"; done(); done(); });
    // Hands its finisher out instead of calling it, which leaves the chain parked here until the
    // test calls it.
    chain.addStep("b", [&](StartupChain::Finish done) { ran << "b"; second = done; });
    chain.addStep("c", [&](StartupChain::Finish done) { ran << "c"; done(); });
    chain.start();
    EXPECT_TRUE(ran.isEmpty()); // nothing runs before the event loop does
    drainEvents();
    EXPECT_EQ(ran, QStringList({"a", "b"})); // "b" waits
    // The first call releases "c"; the repeat must not run it a second time.
    second();
    second();
    ASSERT_TRUE(spinUntil([&] { return chain.isFinished(); }));
    EXPECT_EQ(ran, QStringList({"a", "b", "c"}));
}

TEST_F(ChainFixture, RunsTheEightStepsToTheMainWindowWithThePreset)
{
    startAndSettle();
    ASSERT_TRUE(controller.startupChain()->isFinished());
    EXPECT_EQ(controller.startupChain()->stepCount(), 8);
    // Six entries for eight steps: questions such as needsToShowAgreement and supportsShaders are
    // answered without being logged.
    EXPECT_EQ(services.calls, QStringList({"crash", "gl", "update", "splash", "main window", "preset"}));
    EXPECT_TRUE(services.probed.isEmpty()); // "Standard Layout" is never looked up
    EXPECT_TRUE(services.alerts.isEmpty());
    EXPECT_EQ(services.exitStatus, -1);
}

TEST_F(ChainFixture, ASilentClientHoldsTheChain)
{
    services.crashAnswers = false;
    startAndSettle();
    EXPECT_EQ(services.calls, QStringList({"crash"}));
    EXPECT_EQ(services.mainWindows, 0);
    services.crashDone();
    ASSERT_TRUE(spinUntil([&] { return controller.startupChain()->isFinished(); }));
    EXPECT_EQ(services.mainWindows, 1);
}

TEST_F(ChainFixture, NoWindowBeforeTheAgreement)
{
    services.agreementNeeded = true;
    startAndSettle();
    EXPECT_TRUE(services.calls.contains("agreement"));
    EXPECT_EQ(services.mainWindows, 0);
    orvane::NotificationCenter::defaultCenter().post(QStringLiteral("UserDidAgreeToEULA"));
    ASSERT_TRUE(spinUntil([&] { return controller.startupChain()->isFinished(); }));
    EXPECT_EQ(services.mainWindows, 1);
    // A later agreement notice finds no step waiting.
    orvane::NotificationCenter::defaultCenter().post(QStringLiteral("UserDidAgreeToEULA"));
    drainEvents();
    EXPECT_EQ(services.mainWindows, 1);
}

// The agreement window is the only window when Agree closes it: the run must go on to the main
// window, not end as Qt ends a run whose last window closed. Only a running event loop quits so.
TEST(StartupChainAgreement, AgreeingInTheWindowOpensTheMainWindow)
{
    struct Services : FakeServices {
        orvane::UserDefaults* defaults = nullptr;
        std::unique_ptr<AgreementWindow> agreement;
        QWidget main;
        void showAgreement() override
        {
            agreement = std::make_unique<AgreementWindow>(*defaults, [] { QCoreApplication::exit(2); });
            agreement->showEula();
        }
        void openMainWindow() override
        {
            FakeServices::openMainWindow();
            main.show();
        }
    };
    QTemporaryDir dir;
    orvane::UserDefaults defaults{dir.filePath("d.plist")};
    Services services;
    services.defaults = &defaults;
    services.agreementNeeded = true;
    AppController controller{&defaults};

    bool reachedMain = false;
    QTimer user; // agrees once the window is up, and ends the run once the main window is
    QObject::connect(&user, &QTimer::timeout, [&] {
        // The agreement object lives on after its window closes, so visibility, not the pointer,
        // decides which branch a tick takes.
        if (services.agreement && services.agreement->window()->isVisible()) {
            for (QPushButton* button : services.agreement->window()->findChildren<QPushButton*>())
                if (button->text() == "Agree")
                    button->click();
        } else if (services.main.isVisible() && controller.startupChain()->isFinished()) {
            // The chain's last steps run from the event loop after the window shows: on a slow
            // machine the window is up a few turns of the loop before the chain is done.
            reachedMain = true;
            services.main.close(); // now the last window closing does end the run
        }
    });
    user.start(20);
    // Without this limit a chain that never gets to the main window would hang the test in exec.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(3); });
    controller.awake(services);
    const int status = QCoreApplication::exec();
    // The status alone cannot show this: a run that ended when the agreement closed would return 0
    // as well.
    EXPECT_TRUE(reachedMain) << "the run ended with the agreement window";
    EXPECT_EQ(services.mainWindows, 1);
    EXPECT_TRUE(controller.startupChain()->isFinished());
    EXPECT_EQ(status, 0) << "2: disagreed, 3: the closed main window did not end the run";
    EXPECT_EQ(defaults.integerForKey("EulaVersion"), AgreementWindow::kShippedEulaVersion);
}

TEST_F(ChainFixture, NoBaseContextAlertsOnceOpensNoWindowAndFails)
{
    services.hasContext = false;
    startAndSettle();
    ASSERT_EQ(services.alerts.size(), 1);
    EXPECT_TRUE(services.alerts[0].startsWith("Unsupported graphics card: The graphics card in this machine does "
                                              "not appear to be active."));
    EXPECT_EQ(services.exitStatus, 1);
    EXPECT_EQ(services.calls, QStringList({"crash", "gl"})); // never reaches the update check
    EXPECT_EQ(services.mainWindows, 0);
}

TEST_F(ChainFixture, MissingShaderSupportWarnsAndGoesOn)
{
    services.shaders = false;
    startAndSettle();
    ASSERT_EQ(services.alerts.size(), 1);
    EXPECT_TRUE(services.alerts[0].contains("zebras.  These features will be disabled."));
    EXPECT_TRUE(controller.startupChain()->isFinished());
    EXPECT_EQ(services.exitStatus, -1);
}

TEST_F(ChainFixture, DefaultSourceRecallsEveryItemOfThatTitleInMenuOrder)
{
    services.titles = {"Cam", "Other", "Cam"};
    defaults.setString(QStringLiteral("Cam"), QStringLiteral("DefaultSource"));
    startAndSettle();
    // Compares everything logged after the preset. Items 0 and 2 carry the title "Cam" and item 1
    // does not. A missing "preset" would make indexOf give -1, so the whole log would be compared
    // and the check would fail.
    EXPECT_EQ(services.calls.mid(services.calls.indexOf("preset") + 1), QStringList({"recall 0", "recall 2"}));
}

// Step 6: the recent clips come back once, with the main window, only when the user keeps them
// and does not hold Shift.
TEST(StartupChainRecentClips, RestoredOnlyWhenKeptAndShiftIsUp)
{
    const struct {
        bool store, shift, restored;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        // Each row gets its own folder, settings, fake and controller, so no stored value or
        // logged call carries over.
        QTemporaryDir dir;
        orvane::UserDefaults defaults{dir.filePath("d.plist")};
        defaults.setBool(c.store, QStringLiteral("storeRecentClips"));
        FakeServices services;
        services.shift = c.shift;
        AppController controller{&defaults};
        controller.awake(services);
        drainEvents();
        ASSERT_TRUE(controller.startupChain()->isFinished());
        EXPECT_EQ(services.calls.count("recent clips"), c.restored ? 1 : 0) << c.store << c.shift;
        if (c.restored) {
            EXPECT_EQ(services.calls.indexOf("recent clips"), services.calls.indexOf("main window") + 1);
        }
    }
}

// Step 6: which layout opens, for Shift, the "DefaultLayout" value and the file's presence.
TEST(StartupDecision, LayoutOrPresetTable)
{
    // Support folder, program folder, layout name and extension: the single path for which the
    // file check below can say yes.
    const QString file = "/support/Orvane/Mine.ovl3";
    struct Case {
        bool shift;
        QString layout;
        bool exists;
        QString expected;
        // Whether the file check may be called at all. Names such as "../Mine" and ".hidden" must
        // be turned down from the text alone, even though exists is true in their rows.
        bool probes;
    } cases[] = {
        {false, "Standard Layout", true, "", false},
        {false, "Mine", true, file, true},
        {false, "Mine", false, "", true},
        {true, "Mine", true, "", false},
        {false, "", true, "", false},
        {false, "../Mine", true, "", false},
        {false, ".hidden", true, "", false},
    };
    for (const Case& c : cases) {
        QStringList probed;
        // The check says no to any other path, so a wrongly built one yields an empty layoutPath
        // and fails the row where "Mine" exists.
        const StartupDecision d = decideStartup(c.shift, c.layout, "Cam", "/support", {"Cam"}, [&](const QString& p) {
            probed << p;
            return c.exists && p == file;
        });
        EXPECT_EQ(d.layoutPath, c.expected) << qPrintable(c.layout) << c.shift;
        EXPECT_EQ(!probed.isEmpty(), c.probes) << qPrintable(c.layout) << c.shift;
        // "Cam" is both the default and the sole saved title, so one index is expected in each row
        // without Shift, whatever the layout.
        EXPECT_EQ(d.sourcesToRecall.size(), c.shift ? 0 : 1) << "Shift skips the default source";
    }
    EXPECT_TRUE(decideStartup(false, "none", "none", "/s", {"Cam"}, [](const QString&) { return true; })
                    .sourcesToRecall.isEmpty());
}
