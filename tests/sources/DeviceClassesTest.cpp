/*
 * Checks how device classes are found by name, both built in and loaded from plugin files, and how
 * saved sources are named, listed and read back. The plugin and file tests work in temporary
 * folders, which are removed when each test ends. The saved-source test follows one round trip:
 * scan creates the folder, write fills it, scan lists what is there, and read turns a file back
 * into the map that was written.
 */
#include "sources/SavedSourceFiles.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoDeviceClasses.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(DeviceClasses, BuiltInClassesAndUnknownNames)
{
    // Registration comes first, since the lookups below go by class name.
    VideoDeviceClasses::registerBuiltInDeviceClasses();
    auto device = VideoDeviceClasses::makeDevice(QStringLiteral("TestPatternVideoDevice"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->deviceClassName(), QStringLiteral("TestPatternVideoDevice"));
    // QObject is a real Qt class but no video device, so a name known to Qt is not enough to get a
    // device.
    EXPECT_EQ(VideoDeviceClasses::makeDevice(QStringLiteral("QObject")), nullptr);
    EXPECT_EQ(VideoDeviceClasses::makeDevice(QStringLiteral("")), nullptr);
    const OVVideoDevicePlugin* plugin = VideoDeviceClasses::deviceClass(QStringLiteral("TestPatternVideoDevice"));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->pluginVersion(), 2);
    const QVariantList devices = plugin->DeviceList();
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].toMap().value("Name").toString(), QStringLiteral("Test Patterns"));
}

TEST(DeviceClasses, PluginsAreLoadedFromSubfoldersAndJunkIsSkipped)
{
    QTemporaryDir dir;
    // QFile::copy does not create folders, so the path must exist first. The two levels show that
    // the plugin search goes deeper than direct subfolders.
    QDir().mkpath(dir.filePath("vendor/deep"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_PLUGIN_PATH), dir.filePath("vendor/deep/test_device_plugin.so")));
    {
        // The inner scope closes the file, so its bytes are on disk before the plugins are loaded.
        QFile junk(dir.filePath("junk.so"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a library");
    }
    const auto loaded = VideoDeviceClasses::loadVideoDevicePlugins({dir.path()});
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], QStringLiteral("PluginTestDevice"));
    auto device = VideoDeviceClasses::makeDevice(QStringLiteral("PluginTestDevice"));
    EXPECT_NE(device, nullptr);
}

TEST(SavedSourceFiles, DeviceNamesCannotLeaveTheFolder)
{
    struct Case {
        const char* deviceName;
        const char* fileName; // nullptr: refused
    };
    // Slashes become dashes and the leading dots become underscores, while later dots stay:
    // "../../etc/passwd" gives "__-..-etc-passwd". Names with nothing but blanks are refused.
    const Case cases[] = {
        {"Test Patterns", "Test Patterns.ovs"},
        {"../../etc/passwd", "__-..-etc-passwd.ovs"},
        {"/abs/path", "-abs-path.ovs"},
        {".hidden", "_hidden.ovs"},
        {"", nullptr},
        {"   ", nullptr},
    };
    for (const Case& c : cases) {
        const auto name = SavedSourceFiles::fileNameForDeviceName(QString::fromUtf8(c.deviceName));
        if (!c.fileName) {
            EXPECT_FALSE(name.has_value()) << c.deviceName;
            continue;
        }
        ASSERT_TRUE(name.has_value()) << c.deviceName;
        EXPECT_EQ(*name, QString::fromUtf8(c.fileName));
        EXPECT_FALSE(name->contains(QLatin1Char('/')));
    }
    // The table holds C strings, which end at their first zero character, so a name with one
    // inside is joined here from parts.
    EXPECT_EQ(SavedSourceFiles::fileNameForDeviceName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")),
              std::optional<QString>(QStringLiteral("a-b.ovs")));
}

TEST(SavedSourceFiles, WriteScanAndReadBack)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Orvane");
    EXPECT_TRUE(SavedSourceFiles::scan(folder).isEmpty());
    EXPECT_TRUE(QDir(folder).exists()) << "the folder is created when missing";

    // Device ids are 64-bit (a FireWire GUID uses every bit) and must survive the file.
    const QVariantMap root{{"videoDevice", QVariantMap{{"deviceName", "Bars"},
                                                       {"deviceID", QVariant(quint64(0xFFEEDDCCBBAA9988ull))},
                                                       {"signedID", QVariant(qint64(-5))}}},
                           {"videoSource", QVariantMap{{"enableAdjustment", false}}},
                           {"sourceType", "TestPatternVideoDevice"},
                           {"recorderArray", QVariantList{}}};
    QDir().mkpath(folder + "/sub");
    ASSERT_TRUE(SavedSourceFiles::write(folder + "/Bars.ovs", root));
    ASSERT_TRUE(SavedSourceFiles::write(folder + "/sub/Other.ovs", root));
    {
        QFile garbage(folder + "/Broken.ovs");
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write("<?xml version=\"1.0\"?><plist><dict><key>x");
    }
    // The list holds Bars, Broken and sub/Other: scan goes by files, not by whether they can be
    // read. Sorting makes the index below independent of the scan order, and capital letters sort
    // before "sub".
    QStringList found = SavedSourceFiles::scan(folder);
    found.sort();
    ASSERT_EQ(found.size(), 3);
    EXPECT_TRUE(found[2].endsWith("sub/Other.ovs"));

    const auto back = SavedSourceFiles::read(folder + "/Bars.ovs");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, root);
    EXPECT_EQ(back->value("videoDevice").toMap().value("deviceID").toULongLong(), 0xFFEEDDCCBBAA9988ull);
    EXPECT_EQ(back->value("videoDevice").toMap().value("signedID").toLongLong(), -5);
    // A file cut off in the middle of a key and a file that does not exist both give an empty
    // optional.
    EXPECT_FALSE(SavedSourceFiles::read(folder + "/Broken.ovs").has_value());
    EXPECT_FALSE(SavedSourceFiles::read(folder + "/Missing.ovs").has_value());
}

} // namespace
