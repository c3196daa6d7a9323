/*
 * Checks how resource files are found and read: a folder named in the environment is searched
 * first, the build tree of the test executable is among the folders, and missing paths or paths
 * leading out of a folder give empty results. The override test builds a small resource tree on
 * disk and points the environment variable at it through a scoped guard.
 */
#include "platform/ResourceLocator.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using orvane::ResourceLocator;

namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    // The old value and its presence are captured in the initialisers, before the body overwrites
    // the variable. The name is kept as a pointer, so it must outlive the guard.
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // An unset variable and an empty one both leave m_old empty, so m_had decides between
        // restoring and unsetting.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

} // namespace

TEST(ResourceLocator, OverrideFolderComesFirst)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("kernels"));
    QFile file(dir.filePath("kernels/probe.bc"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BC");
    file.close();

    ScopedEnv env("ORVANE_RESOURCE_DIR", dir.path().toLocal8Bit());
    EXPECT_EQ(ResourceLocator::searchFolders().value(0), QDir::cleanPath(dir.path()));
    EXPECT_EQ(ResourceLocator::kernelBitcodePath("probe"), dir.filePath("kernels/probe.bc"));
    bool ok = false;
    EXPECT_EQ(ResourceLocator::read("kernels/probe.bc", &ok), "BC");
    EXPECT_TRUE(ok);
}

TEST(ResourceLocator, FindsTheBuildTreeOfTheTestExecutable)
{
    const QString build = QDir::cleanPath(orvane::test::binaryDir() + "/resources");
    EXPECT_TRUE(ResourceLocator::searchFolders().contains(build)) << qPrintable(ResourceLocator::searchFolders().join(", "));
}

TEST(ResourceLocator, MissingAndEscapingPathsGiveNothing)
{
    // Starts as true so that the false checked below must come from read.
    bool ok = true;
    EXPECT_TRUE(ResourceLocator::locate("kernels/no-such-kernel.bc").isEmpty());
    EXPECT_TRUE(ResourceLocator::read("no/such/file", &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(ResourceLocator::locate("../CMakeCache.txt").isEmpty());
    EXPECT_TRUE(ResourceLocator::locate("/etc/passwd").isEmpty());
}
