#include "app/AppController.h"
#include "app/QtMessageRouting.h"
#include "app/SourceControllerInterface.h"

#include "foundation/KTLogging.h"
#include "platform/UserDefaults.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

class FakeSourceController : public SourceControllerInterface {
public:
    void destroyAllSources() override { ++calls; }
    size_t openSourceCount() const override { return 0; }
    bool aSourceIsRecording() const override { return false; }
    int calls = 0;
};

// Whether the process has installed a SIGTERM handler (the "SigCgt" mask of /proc/<pid>/status),
// waiting up to 30 s.
bool catchesSigterm(qint64 pid)
{
    for (int i = 0; i < 300; ++i) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("SigCgt:") && (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1)
                    return true;
            }
        }
        QThread::msleep(100);
    }
    return false;
}

} // namespace

TEST(AppController, QuitLogsAndClosesAllSources)
{
    QTemporaryDir dir;
    orvane::UserDefaults defaults(dir.filePath("d.plist"));
    AppController controller(&defaults);
    controller.registerDefaults();
    EXPECT_EQ(defaults.stringForKey("DefaultSource"), "none");

    FakeSourceController sources;
    controller.setSourceController(&sources);
    QStringList lines;
    KTLogging::setSink([&](int, const QString& line) { lines << line; });
    KTLogging::setLevelReader([] { return 0; });
    controller.applicationWillTerminate();
    KTLogging::setSink({});
    KTLogging::setLevelReader({});
    EXPECT_EQ(sources.calls, 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(" quitting, closing any open sources")) << qPrintable(lines.first());

    controller.setSourceController(nullptr);
    controller.applicationWillTerminate(); // no source controller yet: nothing to close
}

// Without OpenGL the executable starts, stops at the "Unsupported graphics card" alert, and a SIGTERM
// there ends it with a failure status, without writing defaults. Qt's offscreen platform makes GLX
// contexts whenever it can reach an X display, so the child gets neither a display nor GLX.
TEST(AppEntry, WithoutGraphicsWaitsAtTheAlertAndFailsWhenTerminated)
{
    const QString exe = orvane::test::binaryDir() + "/src/app/orvane";
    if (!QFileInfo(exe).isExecutable())
        GTEST_SKIP() << "orvane is not built";
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QPA_OFFSCREEN_NO_GLX", "1");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(env);
    process.start(exe, {});
    ASSERT_TRUE(process.waitForStarted(10000));
    // Wait until it handles SIGTERM (slow to start under sanitizers), then see it still running.
    ASSERT_TRUE(catchesSigterm(process.processId()));
    EXPECT_FALSE(process.waitForFinished(500)); // the alert waits for the user
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1); // a start that never got a window is no success
    EXPECT_FALSE(QFileInfo::exists(home.filePath(".config/Orvane/Orvane.plist")));
}

TEST(AppLogging, QtMessagesReachTheLogWithSeverity)
{
    QList<QPair<int, QString>> lines;
    KTLogging::setSink([&](int severity, const QString& line) { lines.append({severity, line}); });
    KTLogging::setLevelReader([] { return 0; });
    AppLogging::installQtMessageRouting();
    qWarning("disk %d is slow", 2);
    qCritical("disk %d failed", 3);
    qInstallMessageHandler(nullptr);
    KTLogging::setSink({});
    KTLogging::setLevelReader({});
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].first, KTLogging::Warning);
    EXPECT_TRUE(lines[0].second.endsWith(" disk 2 is slow")) << qPrintable(lines[0].second);
    EXPECT_EQ(lines[1].first, KTLogging::Error);
}
