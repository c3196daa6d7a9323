/*
 * A single agreement is followed through its life, against a preferences file in a temporary
 * folder. It is shown while the stored version is behind, closed by agreeing, then skipped by a
 * second object that reads the stored version. The quit callback only counts its calls, so a
 * refusal can be checked without ending the test process.
 */
#include "app/AgreementWindow.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTextBrowser>
#include <QWidget>

TEST(AgreementWindow, ShownUntilAgreedThenStoredAndAnnounced)
{
    QTemporaryDir dir;
    orvane::UserDefaults defaults(dir.filePath("d.plist"));
    // A version of 0 counts as not yet agreed, which is what makes needsToShowEULA() true below.
    defaults.registerDefaults({{"EulaVersion", 0}});
    int quits = 0;
    AgreementWindow agreement(defaults, [&] { ++quits; });
    ASSERT_TRUE(agreement.needsToShowEULA());
    agreement.showEula();
    ASSERT_NE(agreement.window(), nullptr);
    EXPECT_TRUE(agreement.window()->isVisible());
    EXPECT_EQ(agreement.window()->objectName(), "EulaWindow");
    // The page ships inside the application.
    EXPECT_TRUE(agreement.window()->findChild<QTextBrowser*>()->toPlainText().contains("Disagree"));

    int announced = 0;
    auto id = orvane::NotificationCenter::defaultCenter().addObserver(
        "UserDidAgreeToEULA", nullptr, [&](const orvane::Notification&) { ++announced; });
    agreement.agree();
    // The observer captures a local by reference, so it must leave the process-wide center before
    // the test returns.
    orvane::NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(defaults.integerForKey("EulaVersion"), AgreementWindow::kShippedEulaVersion);
    EXPECT_FALSE(agreement.window()->isVisible());
    EXPECT_FALSE(agreement.needsToShowEULA());
    EXPECT_EQ(quits, 0);

    // A stored version at or above the shipped one shows nothing.
    AgreementWindow later(defaults, [&] { ++quits; });
    later.showEula();
    EXPECT_EQ(later.window(), nullptr);
    // Disagreeing calls the quit callback even though no window was ever made.
    later.disagree();
    EXPECT_EQ(quits, 1);

    // Closing the window unanswered is disagreeing: nothing else would end the wait.
    QTemporaryDir other;
    orvane::UserDefaults fresh(other.filePath("d.plist"));
    AgreementWindow closed(fresh, [&] { ++quits; });
    closed.showEula();
    ASSERT_NE(closed.window(), nullptr);
    closed.window()->close();
    EXPECT_EQ(quits, 2);
    // Nothing was registered for this file, so 0 is what the absent key reads as.
    EXPECT_EQ(fresh.integerForKey("EulaVersion"), 0);
}
