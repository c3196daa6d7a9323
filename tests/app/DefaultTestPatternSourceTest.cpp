/*
 * The default source is ensured twice: first with no DefaultSource stored, then with another name
 * in its place. The first call must save one source file and store its name, the second must
 * report the stored name and save nothing.
 */
#include "app/DefaultTestPatternSource.h"

#include "platform/UserDefaults.h"
#include "sources/KTVideoSourceController.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

TEST(DefaultTestPatternSource, SavesOnceAndNeverReplacesAStoredDefault)
{
    QTemporaryDir dir;
    orvane::UserDefaults defaults(dir.filePath("d.plist"));
    KTVideoSourceController& sources = KTVideoSourceController::sharedVideoSourceController();
    // The source controller is shared by the whole process, so its folder is remembered here and
    // put back at the end.
    const QString folder = sources.savedSourceFolder();
    sources.setSavedSourceFolder(dir.filePath("sources"));
    sources.loadSavedSources();

    QString title;
    EXPECT_EQ(DefaultTestPatternSource::ensure(sources, defaults, &title), DefaultTestPatternSource::Outcome::Saved);
    EXPECT_EQ(defaults.stringForKey("DefaultSource"), title);
    ASSERT_EQ(sources.savedSources().size(), 1);
    EXPECT_EQ(QFileInfo(sources.savedSources().first()).completeBaseName(), title);
    EXPECT_TRUE(sources.sources().empty()); // the source was only made to be saved

    // No saved source has this name; a stored name is enough to be kept.
    defaults.setString("My Camera", "DefaultSource");
    EXPECT_EQ(DefaultTestPatternSource::ensure(sources, defaults, &title),
              DefaultTestPatternSource::Outcome::AlreadySet);
    EXPECT_EQ(title, "My Camera");
    EXPECT_EQ(sources.savedSources().size(), 1);

    sources.setSavedSourceFolder(folder);
    sources.loadSavedSources();
}
