/*
 * Runs alert requests through the presenter installed as current, and checks the button index that
 * comes back. One test installs a scripted presenter that replays answers and records what it was
 * shown; the other uses the default presenter without a screen. The current presenter is shared
 * state, so the tests set it themselves.
 */
#include "platform/AlertPresenter.h"
#include "platform/ScriptedAlertPresenter.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

using namespace orvane;

TEST(AlertPresenter, ScriptedAnswersInOrderThenFallback)
{
    auto scripted = std::make_shared<ScriptedAlertPresenter>(1);
    AlertPresenter::setCurrent(scripted);
    scripted->script({0, 2});
    AlertRequest request;
    request.messageText = "That name already exists";
    request.buttons = {"Overwrite", "Cancel"};
    EXPECT_EQ(AlertPresenter::current()->runModal(request), 0);
    EXPECT_EQ(AlertPresenter::current()->runModal(request), 2);
    // The script {0, 2} is used up, so the fallback 1 given to the constructor answers.
    EXPECT_EQ(AlertPresenter::current()->runModal(request), 1);
    AlertPresenter::current()->beep();
    ASSERT_EQ(scripted->shown().size(), 3);
    EXPECT_EQ(scripted->shown().first().messageText, "That name already exists");
    EXPECT_EQ(scripted->beeps(), 1);
    // Clears the shared presenter so that later tests do not get the scripted one.
    AlertPresenter::setCurrent(nullptr);
}

// The default presenter must never wait for a person on a screen nobody sees.
TEST(AlertPresenter, MessageBoxAnswersDefaultWithoutAScreen)
{
    if (QGuiApplication::platformName() != "offscreen")
        GTEST_SKIP() << "a real screen: the message box would wait for a click";
    AlertPresenter::setCurrent(nullptr);
    AlertRequest request;
    request.style = AlertStyle::Critical;
    request.messageText = "There was an error writing the file.";
    EXPECT_EQ(AlertPresenter::current()->runModal(request), 0);
}
