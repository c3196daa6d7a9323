/*
 * The release notes and the manual are each opened from their installed place and through a lookup
 * that finds nothing. A missing page is explained inside the release notes window, a missing
 * manual by an alert. Alerts and the opening of files go to recorders, so no dialog waits for a
 * user and no other program starts.
 */
#include "app/DocumentWindows.h"

#include "platform/ScriptedAlertPresenter.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTextBrowser>
#include <QWidget>

namespace {

// Passed in place of the path lookup: an empty path means the document was not found.
QString nowhere(const QString&)
{
    return QString();
}

} // namespace

TEST(ReleaseNotesWindow, ShowsTheShippedPageOrSaysItIsMissing)
{
    ReleaseNotesWindow shipped;
    shipped.showReleaseNotes();
    EXPECT_TRUE(shipped.window()->isVisible());
    EXPECT_TRUE(shipped.viewer()->toPlainText().contains("Orvane 0.1.0"));

    ReleaseNotesWindow missing(nowhere);
    missing.showReleaseNotes();
    missing.showReleaseNotes(); // shown again, the same window
    EXPECT_TRUE(missing.viewer()->toPlainText().contains("not installed"));
    EXPECT_TRUE(missing.viewer()->toPlainText().contains("share/orvane/doc/release_notes.html"));
}

TEST(ManualController, OpensTheShippedFileOrAlertsOnce)
{
    auto alerts = std::make_shared<orvane::ScriptedAlertPresenter>();
    // The presenter is process-wide, so it is set before the first controller runs and cleared at
    // the end.
    orvane::AlertPresenter::setCurrent(alerts);
    QList<QUrl> opened;
    const auto open = [&opened](const QUrl& url) {
        opened << url;
        return true;
    };

    EXPECT_TRUE(ManualController({}, open).showManual());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_TRUE(QFileInfo(opened[0].toLocalFile()).isFile());
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("doc/Orvane Manual.html"));
    EXPECT_TRUE(alerts->shown().isEmpty());

    EXPECT_FALSE(ManualController(nowhere, open).showManual());
    EXPECT_EQ(opened.size(), 1); // nothing handed to the desktop
    // Here the file is found but the opener turns it down, which must give a different alert from
    // a missing file.
    EXPECT_FALSE(ManualController({}, [](const QUrl&) { return false; }).showManual());
    ASSERT_EQ(alerts->shown().size(), 2);
    EXPECT_TRUE(alerts->shown()[0].informativeText.contains("not installed"));
    EXPECT_TRUE(alerts->shown()[1].informativeText.contains("No application opened"));
    orvane::AlertPresenter::setCurrent(nullptr);
}
