/*
 * Checks the table of default settings the application registers, first on its own and then
 * through a settings store. The table is built from a documents folder and compared entry by entry
 * with a hand-written copy, so a changed key, type, value or position shows up. Other folders are
 * then passed in to see how the capture paths follow. Last, the defaults are registered over a
 * store holding two values, whose file must stay byte for byte the same.
 */
#include "app/RegisteredDefaults.h"

#include "platform/NonKeyedArchive.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using orvane::UserDefaults;

namespace {

// One row of the hand-written copy. The type is kept beside the value because colours are
// registered as archived bytes, while the row holds the plain colour to compare after decoding.
struct Expected {
    const char* key;
    QMetaType::Type type;
    QVariant value; // for colours: the RGBA the archive must hold
};

// Not a static: the test main points HOME at a temporary folder after static initialisation.
QString documents()
{
    return QDir::homePath() + "/Documents";
}

std::vector<Expected> expectedTable()
{
    // The table is built from the absolute home path, yet the expected text starts with a tilde: a
    // folder under home is registered in its short form.
    const QString captures = "~/Documents/Orvane Captures";
    return {
        {"EulaVersion", QMetaType::Int, 0},
        {"DefaultRecordFolder", QMetaType::QString, captures},
        {"DefaultStillFolder", QMetaType::QString, captures},
        {"DefaultGrabFolder", QMetaType::QString, captures},
        {"DefaultClipListFolder", QMetaType::QString, captures},
        {"EnableDefaultRecorder", QMetaType::Bool, true},
        {"GratColor", QMetaType::QByteArray, QColor::fromRgbF(0.8f, 0.8f, 0.6f, 0.4f)},
        {"TraceColor", QMetaType::QByteArray, QColor::fromRgbF(0, 1, 0, 1)},
        {"LabelColor", QMetaType::QByteArray, QColor::fromRgbF(0.8f, 0.8f, 0.6f, 0.4f)},
        {"EnvelopeColor", QMetaType::QByteArray, QColor::fromRgbF(1, 1, 0.5f, 0.5f)},
        {"PeakColor", QMetaType::QByteArray, QColor::fromRgbF(1, 0.5f, 0.5f, 0.5f)},
        {"clipListOutputFormat", QMetaType::Int, 1},
        {"WarnOnDroppedFrames", QMetaType::Bool, true},
        {"openCompletedFile", QMetaType::Bool, false},
        {"LPCMByteCountPerChannel", QMetaType::Int, 3},
        {"enable3d", QMetaType::Bool, false},
        {"BlackMagicLegacySource", QMetaType::Bool, false},
        {"DefaultSource", QMetaType::QString, "none"},
        {"DefaultLayout", QMetaType::QString, "Standard Layout"},
        {"recentClips", QMetaType::QVariantList, QVariantList()},
        {"storeRecentClips", QMetaType::Bool, false},
        {"SupportEmailAddress", QMetaType::QString, "support@orvane.app"},
    };
}

} // namespace

TEST(RegisteredDefaults, EveryKeyWithItsTypeAndValueInOrder)
{
    const auto table = AppDefaults::registeredDefaultsTable(documents());
    const auto expected = expectedTable();
    // Must stop the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(table.size(), expected.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& [key, value] = table[i];
        const Expected& want = expected[i];
        EXPECT_EQ(key, want.key);
        // The type is checked apart from the value so that a failure tells a wrong type from a
        // wrong value.
        EXPECT_EQ(value.typeId(), int(want.type)) << want.key;
        if (want.type == QMetaType::QByteArray) {
            // Archived bytes are decoded first, so the check concerns the colour and not the exact
            // layout of the archive.
            const auto color = orvane::NonKeyedArchive::unarchiveColor(value.toByteArray());
            ASSERT_TRUE(color.has_value()) << want.key;
            EXPECT_EQ(*color, want.value.value<QColor>()) << want.key;
        } else {
            EXPECT_EQ(value, want.value) << want.key << ": " << qPrintable(value.toString());
        }
    }
    for (const char* key : AppDefaults::kUnregisteredKeys)
        EXPECT_FALSE(AppDefaults::registeredDefaults(documents()).contains(key)) << key;
}

TEST(RegisteredDefaults, FolderDefaultsFollowTheDocumentsFolder)
{
    const QVariantMap none = AppDefaults::registeredDefaults(QString());
    // Outside home the path stays absolute, and the closing slash is not doubled:
    // "/srv/shared/docs/" gives "/srv/shared/docs/Orvane Captures".
    const QVariantMap outside = AppDefaults::registeredDefaults("/srv/shared/docs/");
    for (const char* key : {"DefaultRecordFolder", "DefaultStillFolder", "DefaultGrabFolder", "DefaultClipListFolder"}) {
        ASSERT_TRUE(none.contains(key)) << key; // empty, not missing
        EXPECT_EQ(none.value(key).typeId(), QMetaType::QString);
        EXPECT_TRUE(none.value(key).toString().isEmpty());
        EXPECT_EQ(outside.value(key).toString(), "/srv/shared/docs/Orvane Captures");
    }
}

TEST(RegisteredDefaults, RegisteringWritesNothingAndStoredValuesWin)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Orvane.plist");
    UserDefaults defaults(path);
    defaults.setString("My Layout", "DefaultLayout");
    defaults.setColor(Qt::red, "TraceColor");
    // Taken after the two values are stored and before registering, so any byte written by
    // registering would differ from it.
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    AppDefaults::registerDefaults(defaults);
    // Synchronizing gives a registered value its chance to reach the file; without this a delayed
    // write could go unnoticed.
    defaults.synchronize();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // Just the two values set above count as stored. The reads of PeakColor and the others below
    // are answered from the registered defaults.
    EXPECT_EQ(defaults.storedKeys().size(), 2);
    EXPECT_EQ(defaults.stringForKey("DefaultLayout"), "My Layout");
    EXPECT_EQ(defaults.colorForKey("TraceColor"), QColor(Qt::red));
    EXPECT_EQ(defaults.integerForKey("LPCMByteCountPerChannel"), 3);
    EXPECT_EQ(defaults.colorForKey("PeakColor"), QColor::fromRgbF(1, 0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(defaults.boolForKey("EnableDefaultRecorder"));
}
