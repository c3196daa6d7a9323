// The shared clip list: no item twice, "recentClips" rewritten on every add with update and every
// remove; restoring keeps and stores back only the entries whose files are still there.

#include "ClipListTestFixtures.h"

#include "cliplist/ClipListController.h"
#include "platform/FileManagerItems.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

using namespace cliplisttest;

namespace {

// Runs a real ClipListController on a defaults file in a temporary folder and reads the stored
// "recentClips" array back to see what each call wrote. One test adds, repeats, removes and resets
// items; the next plants seven archived entries first and lets the controller restore from them.
// Tests and controller share one defaults object, so a test can clear or plant entries between
// calls. The last test needs no controller and checks which paths count as trashed.
class ClipListControllerTest : public ::testing::Test {
protected:
    QVariantList recent() const { return defaults.arrayForKey(QStringLiteral("recentClips")); }

    // The order of these members matters: the defaults take their path from the folder and the
    // controller takes a pointer to the defaults, so each must be built after the one it uses and
    // destroyed before it.
    QTemporaryDir dir;
    orvane::UserDefaults defaults{dir.path() + QStringLiteral("/defaults.plist")};
    ClipListController list{&defaults};
};

} // namespace

TEST_F(ClipListControllerTest, AddsEachItemOnceAndRewritesRecentClips)
{
    int changes = 0;
    QObject::connect(&list, &ClipListController::clipsChanged, [&] { ++changes; });
    auto clip = ClipItem::clip();
    clip->setName(QStringLiteral("one"));
    auto still = StillItem::still();
    still->setName(QStringLiteral("two"));

    list.addClip(clip, false);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(recent().isEmpty()); // without update nothing is written
    list.addClip(still, true);
    EXPECT_EQ(recent().size(), 2);

    // The same item again: not added, no change notice, but the recent clips are rewritten.
    defaults.setObject(QVariantList(), QStringLiteral("recentClips"));
    // The stored array was emptied just before, so the two entries found afterwards can only come
    // from this call, not from the earlier add.
    list.addClip(clip, true);
    EXPECT_EQ(list.countOfClips(), 2);
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(recent().size(), 2);
    EXPECT_EQ(ClipListItem::unarchive(recent()[0].toByteArray())->name(), QStringLiteral("one"));

    // Items come back as the same shared object that was added. An index past the end or below
    // zero gives null, so callers may ask without checking the range first.
    EXPECT_EQ(list.objectInClipsAtIndex(1), still);
    EXPECT_FALSE(list.objectInClipsAtIndex(2));
    EXPECT_FALSE(list.objectInClipsAtIndex(-1));

    list.removeClip(clip.get());
    EXPECT_EQ(list.countOfClips(), 1);
    ASSERT_EQ(recent().size(), 1);
    EXPECT_EQ(ClipListItem::unarchive(recent()[0].toByteArray())->name(), QStringLiteral("two"));

    list.resetClipList();
    EXPECT_EQ(list.countOfClips(), 0);
    EXPECT_TRUE(recent().isEmpty());
}

TEST_F(ClipListControllerTest, RestoresRememberedItemsSkippingDamagedAndMissingOnes)
{
    const QString moviePath = dir.path() + QStringLiteral("/kept.mov");
    QFile movie(moviePath);
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    movie.write("x");
    movie.close();
    auto kept = recordedClip(QStringLiteral("kept"), moviePath, tc(1, 0, 0, 0), tc(1, 0, 1, 0));
    auto gone = recordedClip(QStringLiteral("gone"), dir.path() + QStringLiteral("/gone.mov"), tc(1, 0, 0, 0),
                             tc(1, 0, 1, 0));
    // A file in a disk's trash folder counts as gone.
    const QString trashedPath = dir.path() + QStringLiteral("/.Trash-%1/files/trashed.mov").arg(::getuid());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(trashedPath).path()));
    QFile trashedMovie(trashedPath);
    ASSERT_TRUE(trashedMovie.open(QIODevice::WriteOnly));
    trashedMovie.close();
    auto trashed = recordedClip(QStringLiteral("trashed"), trashedPath, tc(1, 0, 0, 0), tc(1, 0, 1, 0));
    auto noPath = ClipItem::clip();
    noPath->setName(QStringLiteral("no path"));
    auto alertsOnly = ClipItem::clip();
    alertsOnly->setName(QStringLiteral("alerts only"));
    // The root folder stands in the place of a movie path here. It exists, so the entry passes the
    // check that drops "gone", while the clip with no path at all is dropped.
    alertsOnly->setFilePath(QStringLiteral("/"));
    QByteArray damaged = kept->archivedData();
    damaged.chop(7);
    defaults.setObject(QVariantList{kept->archivedData(), damaged, gone->archivedData(), trashed->archivedData(),
                                    QByteArray("not an archive"), noPath->archivedData(), alertsOnly->archivedData()},
                       QStringLiteral("recentClips"));

    // Of the seven entries, two are unreadable bytes, one names a file that was never made, one
    // lies in the trash and one has no path, which leaves 2.
    EXPECT_EQ(list.restoreRecentClips(), 2);
    ASSERT_EQ(list.countOfClips(), 2);
    EXPECT_EQ(list.objectInClipsAtIndex(0)->name(), QStringLiteral("kept"));
    EXPECT_EQ(list.objectInClipsAtIndex(1)->name(), QStringLiteral("alerts only"));
    // Only what came back stays stored, in its order and as it was archived.
    EXPECT_EQ(recent(), (QVariantList{kept->archivedData(), alertsOnly->archivedData()}));
}

TEST(TrashedFileTest, KnowsTheUsersAndADisksTrash)
{
    const QString uid = QString::number(::getuid());
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty or relative path counts as trashed. The folder name must match whole, so "Trashcan"
    // does not, and a disk's ".Trash" counts only with the user's number beneath it.
    const struct {
        QString path;
        bool trashed;
    } cases[] = {
        {QString(), true},
        {QStringLiteral("relative/clip.mov"), true},
        {home + QStringLiteral("/Trash/files/clip.mov"), true},
        {home + QStringLiteral("/Trashcan/clip.mov"), false},
        {QStringLiteral("/media/disk/.Trash-") + uid + QStringLiteral("/files/clip.mov"), true},
        {QStringLiteral("/media/disk/.Trash/") + uid + QStringLiteral("/files/clip.mov"), true},
        {QStringLiteral("/media/disk/.Trash/clip.mov"), false},
        {QStringLiteral("/media/disk/Captures/clip.mov"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orvane::workspace::isTrashedFileAtPath(c.path), c.trashed) << c.path.toStdString();
}
