// Launch time: from starting the application to the first frame drawn in its main window, against
// a bare Qt program that opens one OpenGL window and exits at its first frame (the anchor), both
// started as processes in the same iterations. Target: ratio <= 3. The application runs in a fresh
// temporary profile in which the agreement is already accepted; it exits on its own at the first
// drawn frame (ORVANE_QUIT_AFTER_FIRST_FRAME). Needs a display:
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/release/bench/app/bench_app_launch
#include "platform/UserDefaults.h"
#include "support/LoadAverage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLWindow>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

QString g_self;
QString g_application;

// Milliseconds from start to a clean exit of the program; -1 when it failed.
double timeRun(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

void BM_LaunchToFirstFrame(benchmark::State& state)
{
    double application = 0, anchor = 0;
    for (auto _ : state) {
        const double a = timeRun(g_application, {});
        const double b = timeRun(g_self, {QStringLiteral("--anchor-child")});
        if (a < 0 || b < 0) {
            state.SkipWithError("a launch failed (is there a display?)");
            return;
        }
        application += a;
        anchor += b;
        state.SetIterationTime(a / 1000);
    }
    state.counters["anchor_ms"] = anchor / double(state.iterations());
    state.counters["ratio"] = application / anchor;
}

BENCHMARK(BM_LaunchToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The anchor: one OpenGL window, gone at its first frame.
int anchorChild(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QOpenGLWindow window;
    QObject::connect(&window, &QOpenGLWindow::frameSwapped, &app, [] { QCoreApplication::exit(0); });
    window.resize(1440, 900);
    window.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--anchor-child") == 0)
        return anchorChild(argc, argv);

    // A fresh profile the application starts in, with the agreement accepted there only.
    QTemporaryDir profile;
    qputenv("HOME", profile.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", profile.filePath(".config").toUtf8());
    qputenv("XDG_DATA_HOME", profile.filePath(".local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", profile.filePath(".cache").toUtf8());
    qputenv("ORVANE_QUIT_AFTER_FIRST_FRAME", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    orvane::UserDefaults::standardUserDefaults().setInteger(1, QStringLiteral("EulaVersion"));
    orvane::UserDefaults::standardUserDefaults().synchronize();
    g_self = QCoreApplication::applicationFilePath();
    g_application = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../../src/app/orvane"));
    std::printf("application: %s\n", qUtf8Printable(QDir::cleanPath(g_application)));
    return orvane::bench::runBenchmarks(argc, argv);
}
