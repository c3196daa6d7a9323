// Menu commands: the responder chain, commands other subsystems register later, the application
// controller's validation, and menu items that validate when shown and again when triggered.

#include "app/ActionRouter.h"
#include "app/AppController.h"
#include "app/AppMenus.h"
#include "app/ApplicationWindows.h"
#include "app/SourceControllerInterface.h"
#include "platform/UserDefaults.h"
#include "sources/KTVideoSourceController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>

namespace {

class Responder : public ActionResponder {
public:
    explicit Responder(QStringList actions, bool enabled = true) : m_actions(std::move(actions)), m_enabled(enabled) {}
    bool respondsToAction(const QString& action) const override { return m_actions.contains(action); }
    void validateAction(const QString&, ActionState& state) override { state.enabled = m_enabled; }
    void performAction(const QString& action, const ActionSender&) override { performed << action; }
    QStringList performed;

private:
    QStringList m_actions;
    bool m_enabled;
};

class Sources : public SourceControllerInterface {
public:
    void destroyAllSources() override {}
    size_t openSourceCount() const override { return count; }
    bool aSourceIsRecording() const override { return recording; }
    size_t count = 0;
    bool recording = false;
};

// The shared router, reset around each test.
class MenuRouting : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        ActionRouter& router = ActionRouter::shared();
        router.setKeyWindowChain({});
        router.setLastResponder(nullptr);
        router.unregisterAction(QStringLiteral("newClipListWindow:"));
    }
};

} // namespace

TEST_F(MenuRouting, TheKeyWindowsChainAnswersBeforeRegisteredCommandsAndTheLastResponder)
{
    ActionRouter& router = ActionRouter::shared();
    Responder window({"toggleFullscreen:", "performClose:"});
    Responder disabledBar({"removeSourceAction:"}, false);
    Responder last({"toggleFullscreen:", "newWindow:"});
    router.setKeyWindowChain([&] { return std::vector<ActionResponder*>{&window, &disabledBar}; });
    router.setLastResponder(&last);

    EXPECT_TRUE(router.perform("toggleFullscreen:"));
    EXPECT_EQ(window.performed, QStringList{"toggleFullscreen:"});
    EXPECT_TRUE(last.performed.isEmpty());
    EXPECT_TRUE(router.perform("newWindow:"));
    EXPECT_EQ(last.performed, QStringList{"newWindow:"});
    // A responder that answers but says no stops the walk: nothing further down runs it.
    EXPECT_FALSE(router.validate("removeSourceAction:").enabled);
    EXPECT_FALSE(router.perform("removeSourceAction:"));
    EXPECT_TRUE(disabledBar.performed.isEmpty());

    // No window key: the last responder alone.
    router.setKeyWindowChain([] { return std::vector<ActionResponder*>{}; });
    EXPECT_TRUE(router.perform("toggleFullscreen:"));
    EXPECT_EQ(last.performed.size(), 2);
}

TEST_F(MenuRouting, ACommandOfAnotherSubsystemIsDisabledUntilRegistered)
{
    ActionRouter& router = ActionRouter::shared();
    QMenu menu;
    QAction* item = AppMenus::addRoutedAction(&menu, "New Clip List Window", "newClipListWindow:", QKeySequence());
    AppMenus::validateMenu(&menu);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(AppMenus::trigger(item)); // a shortcut firing anyway does nothing

    int opened = 0;
    bool allowed = true;
    router.registerAction(
        "newClipListWindow:", [&](const ActionSender&) { ++opened; },
        [&](ActionState& state) {
            state.enabled = allowed;
            state.title = "Show Clip List";
        });
    AppMenus::validateMenu(&menu);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->text(), "Show Clip List");
    EXPECT_TRUE(AppMenus::trigger(item));
    EXPECT_EQ(opened, 1);
    allowed = false; // refused at trigger time although the item was enabled when shown
    EXPECT_FALSE(AppMenus::trigger(item));
    EXPECT_EQ(opened, 1);

    router.unregisterAction("newClipListWindow:");
    AppMenus::validateMenu(&menu);
    EXPECT_FALSE(item->isEnabled());
}

TEST_F(MenuRouting, ApplicationControllerValidation)
{
    QTemporaryDir folder;
    orvane::UserDefaults defaults(folder.filePath("defaults.plist"));
    AppController controller(&defaults);
    Sources sources;
    controller.setSourceController(&sources);
    ApplicationWindows windows(nullptr, KTVideoSourceController::sharedVideoSourceController());
    controller.setWindows(&windows);
    ActionRouter::shared().setLastResponder(&controller);
    const auto enabled = [](const char* action) { return ActionRouter::shared().validate(action).enabled; };

    // Without sources every add action but the surround meter's is off.
    const QStringList needSource{"addNewPreview:", "addNewAudioMeterPalette:", "addNewWaveform:",
                                 "addNewVectorscope:", "addNewChannelPlot:", "addNewRGBHist:",
                                 "addNewLumaHist:", "addNewTCPalette:", "addNewRGBParade:",
                                 "addNewYCbCrParade:", "addNewQuartzComposerPalette:", "addNewHMLBalance:",
                                 "addNew3DPalette:"};
    ActionState state;
    for (const QString& action : needSource) {
        state = {};
        controller.validateAction(action, state);
        EXPECT_FALSE(state.enabled) << qPrintable(action);
    }
    state = {};
    controller.validateAction("addNewSurroundMeterPalette:", state);
    EXPECT_TRUE(state.enabled);
    sources.count = 1;
    state = {};
    controller.validateAction("addNewPreview:", state);
    EXPECT_TRUE(state.enabled);

    // Adding a movie or a live device is off while a source records.
    EXPECT_TRUE(enabled("addNewMovie:"));
    EXPECT_TRUE(enabled("addNewLiveSourceDevice:"));
    sources.recording = true;
    EXPECT_FALSE(enabled("addNewMovie:"));
    EXPECT_FALSE(enabled("addNewLiveSourceDevice:"));

    // With no window key the source bar toggle opens a source window: always "Show Sourcebar".
    EXPECT_EQ(ActionRouter::shared().validate("toggleSourcePalette:").title, "Show Sourcebar");
    // Commands whose pieces were not given to the controller are off, never pretending to work.
    EXPECT_TRUE(enabled("newWindow:"));
    EXPECT_FALSE(enabled("saveNewLayout:"));
    EXPECT_FALSE(enabled("showTRXDebugWindow:"));
    EXPECT_FALSE(enabled("installPeerline:"));
    EXPECT_TRUE(enabled("openForums:"));
    EXPECT_EQ(AppController::supportPageUrl().path(), "/support.html");
    EXPECT_EQ(AppController::tutorialsPageUrl().path(), "/tutorials.html");
}

TEST_F(MenuRouting, ASwitchItemSetsTheNegationOfItsFormerStateOnce)
{
    QTemporaryDir folder;
    orvane::UserDefaults defaults(folder.filePath("defaults.plist"));
    AppController controller(&defaults);
    ActionRouter::shared().setLastResponder(&controller);
    QMenu menu;
    QAction* item = AppMenus::addRoutedAction(&menu, "Enable Buffering", "EnableDisableBuffering:", QKeySequence());
    AppMenus::validateMenu(&menu);
    ASSERT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    // A click flips a checkable item before it triggers; the switch must still end up on.
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    AppMenus::validateMenu(&menu);
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    AppMenus::validateMenu(&menu);
    EXPECT_FALSE(item->isChecked());
}
