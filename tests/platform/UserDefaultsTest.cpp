/*
 * Checks a settings store kept in a property list file, where registered defaults answer for keys
 * that have no stored value. Tests that concern persistence write through one UserDefaults object,
 * let it go out of scope, and open a second one on the same path. Others cover reading a value as
 * another type, the change signal, and a file that cannot be parsed. The last test checks the
 * standard folders and the tilde forms of paths.
 */
#include "platform/UserDefaults.h"

#include "platform/PropertyList.h"
#include "platform/StandardFolders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using orvane::UserDefaults;

namespace {

// The test framework builds a new fixture for each test, so each one starts with an empty folder
// and no defaults file.
class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("Defaults.plist"); }
};

} // namespace

TEST_F(UserDefaultsTest, RegisteringWritesNothingAndStoredValueWins)
{
    {
        // The inner scope destroys this object before the file is opened again, so the values read
        // later must have come from disk.
        UserDefaults defaults(path());
        defaults.registerDefaults({{"EulaVersion", 0}, {"DefaultLayout", "Standard Layout"}, {"enable3d", false}});
        EXPECT_EQ(defaults.integerForKey("EulaVersion"), 0);
        EXPECT_EQ(defaults.stringForKey("DefaultLayout"), "Standard Layout");
        EXPECT_FALSE(defaults.hasStoredValue("DefaultLayout"));
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_TRUE(defaults.storedKeys().isEmpty());

        defaults.setString("My Layout", "DefaultLayout");
        defaults.setBool(true, "enable3d");
    }
    UserDefaults reopened(path());
    reopened.registerDefaults({{"DefaultLayout", "Standard Layout"}, {"enable3d", false}});
    EXPECT_EQ(reopened.stringForKey("DefaultLayout"), "My Layout");
    EXPECT_TRUE(reopened.boolForKey("enable3d"));
    // DefaultLayout and enable3d were stored; EulaVersion was only registered, so it is not
    // counted.
    EXPECT_EQ(reopened.storedKeys().size(), 2);

    // Removing the stored value uncovers the registered one instead of leaving the key empty.
    reopened.removeObject("DefaultLayout");
    EXPECT_EQ(reopened.stringForKey("DefaultLayout"), "Standard Layout");
}

// The store is a property list, so the types survive a restart (an INI store would turn them all
// into strings).
TEST_F(UserDefaultsTest, TypesSurviveTheFile)
{
    const QVariantMap dict{{"x", 1}, {"name", "a"}};
    const QVariantList array{1, "two", QByteArray("3")};
    {
        UserDefaults defaults(path());
        defaults.setInteger(3, "LPCMByteCountPerChannel");
        defaults.setDouble(0.25, "ratio");
        // The length is given because the data begins with a zero byte, at which a plain C string
        // would end.
        defaults.setObject(QByteArray("\x00\x01\xff", 3), "blob");
        defaults.setObject(array, "recentClips");
        defaults.setObject(dict, "window");
        defaults.setColor(QColor::fromRgbF(0.8f, 0.8f, 0.6f, 0.4f), "GratColor");
    }
    // Reads the file without UserDefaults, so the integer type is proved to be in the file itself
    // and not restored by a typed reader.
    const QVariant root = orvane::PropertyList::readFile(path());
    ASSERT_EQ(root.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(root.toMap().value("LPCMByteCountPerChannel").typeId(), QMetaType::Int);

    UserDefaults defaults(path());
    EXPECT_NE(defaults.objectForKey("LPCMByteCountPerChannel").typeId(), QMetaType::QString);
    EXPECT_EQ(defaults.integerForKey("LPCMByteCountPerChannel"), 3);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("ratio"), 0.25);
    EXPECT_EQ(defaults.dataForKey("blob"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(defaults.arrayForKey("recentClips"), array);
    EXPECT_EQ(defaults.dictionaryForKey("window"), dict);
    const auto color = defaults.colorForKey("GratColor");
    ASSERT_TRUE(color.has_value());
    // The components were given as floats, so they are compared with a tolerance rather than for
    // equality with the double constants.
    EXPECT_NEAR(color->alphaF(), 0.4, 1e-6);
    EXPECT_NEAR(color->blueF(), 0.6, 1e-6);
}

TEST_F(UserDefaultsTest, TypedReadersOfMissingAndMismatchedValues)
{
    UserDefaults defaults(path());
    // Nothing is stored here: the typed readers convert registered values, so the text "12" reads
    // as the integer 12 and the number 5 as the string "5".
    defaults.registerDefaults({{"text", "12"}, {"yes", "YES"}, {"number", 5}, {"list", QVariantList{1, 2}}});
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_TRUE(defaults.stringForKey("missing").isEmpty());
    EXPECT_FALSE(defaults.colorForKey("missing").has_value());
    EXPECT_EQ(defaults.integerForKey("text"), 12);
    EXPECT_TRUE(defaults.boolForKey("yes"));
    EXPECT_TRUE(defaults.boolForKey("number"));
    EXPECT_EQ(defaults.stringForKey("number"), "5");
    EXPECT_TRUE(defaults.dataForKey("text").isEmpty());
    EXPECT_TRUE(defaults.stringArrayForKey("list").isEmpty()); // not strings
    EXPECT_FALSE(defaults.colorForKey("text").has_value());
}

TEST_F(UserDefaultsTest, ChangeSignalForStoreAndRemove)
{
    UserDefaults defaults(path());
    QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
    defaults.registerDefaults({{"a", 1}});
    EXPECT_EQ(spy.count(), 0);
    defaults.setInteger(2, "a");
    defaults.removeObject("a");
    defaults.removeObject("a"); // nothing stored: no change
    // One signal for the set and one for the first removal; registering and the second removal add
    // none.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), "a");
}

TEST_F(UserDefaultsTest, UnreadableFileIsKeptAside)
{
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The XML stops inside the dictionary, so the key "a" never gets a value and the document
        // cannot be parsed.
        file.write("<?xml version=\"1.0\"?><plist><dict><key>a</key>");
    }
    UserDefaults defaults(path());
    EXPECT_FALSE(defaults.hasStoredValue("a"));
    defaults.setInteger(1, "b");
    // The name is matched with a wildcard because only its beginning is fixed; exactly one copy
    // may exist, even after a new value was set.
    const QStringList kept = QDir(dir.path()).entryList({"Defaults.plist.unreadable-*"});
    EXPECT_EQ(kept.size(), 1);
}

TEST(StandardFolders, XdgLocationsAndTilde)
{
    // The expected paths come from the XDG variables, so both must be set in the environment the
    // tests run in.
    EXPECT_EQ(orvane::StandardFolders::applicationSupport(), qEnvironmentVariable("XDG_DATA_HOME") + "/Orvane");
    EXPECT_EQ(UserDefaults::standardFilePath(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/Orvane/Orvane.plist");
    const QString home = QDir::homePath();
    EXPECT_EQ(orvane::StandardFolders::abbreviateWithTilde(home + "/Documents/x"), "~/Documents/x");
    // The path begins with the same characters as the home folder but is a sibling of it, so it
    // must stay unabbreviated.
    EXPECT_EQ(orvane::StandardFolders::abbreviateWithTilde(home + "x/y"), home + "x/y");
    EXPECT_EQ(orvane::StandardFolders::expandTilde("~/Documents"), home + "/Documents");
    EXPECT_EQ(orvane::StandardFolders::expandTilde("~user/x"), "~user/x");
}
