/*
 * Runs GoogleTest tests one per process, each with a temporary home folder and an X display.
 * runJourneysMain has two roles, chosen by ORVANE_JOURNEY_CHILD: the parent lists the tests and
 * starts this same executable again for each one, and the child prepares a session and then runs
 * its test. The session works through the process environment, so start() has to come before
 * anything that reads HOME, the XDG variables or DISPLAY. The session holds the pids of the
 * display server and window manager it starts, and its destructor stops them.
 */
#include "harness/TestSession.h"

#include <gtest/gtest.h>

#ifndef __has_feature
// Compilers without this Clang feature test could not parse the sanitizer condition further down;
// zero makes each such test false there.
#define __has_feature(x) 0
#endif

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <execinfo.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace journey {

namespace {

// Replaces this process by the program args[0] (searched on PATH).
[[noreturn]] void execute(const std::vector<std::string>& args)
{
    // The pointers borrow from args, which must stay alive until the exec. The null entry marks
    // the end for execvp.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Starts a program; it gets SIGTERM should this process die first, so a crashed journey leaves
// no display server behind. `keepFd` stays open in the child.
pid_t spawn(const std::vector<std::string>& args, int keepFd = -1, bool quiet = true)
{
    // Taken before the fork: if the parent dies before the child's prctl call, no signal will
    // come, and the changed parent pid is the only sign of it.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(127);
    if (quiet) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    // Drops inherited descriptors from 3 up, so the program holds no stray pipe ends; the standard
    // streams stay.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd)
            ::close(fd);
    execute(args);
}

// Asks politely, then waits up to 200 x 10 ms = 2 s before killing. Either way the child is
// reaped, and pid becomes -1 so a second call does nothing.
void stop(pid_t& pid)
{
    // Covers a program never started and a failed fork. It also keeps -1 away from kill(), where
    // it would address every process the user may signal.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    pid = -1;
}

bool waitForFile(const QString& path, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (QFile::exists(path))
            return true;
        ::usleep(20000);
    }
    return false;
}

} // namespace

TestSession::TestSession() = default;

TestSession::~TestSession()
{
    // The window manager is a client of the server, so it goes first.
    stop(m_windowManager);
    stop(m_server);
    // Empty when no folder was made. QDir takes an empty path as the current directory, which must
    // not be removed.
    if (!m_profile.isEmpty()) {
        if (qEnvironmentVariableIntValue("ORVANE_JOURNEY_KEEP_PROFILE"))
            std::fprintf(stderr, "journey: profile kept in %s\n", qPrintable(m_profile));
        else
            QDir(m_profile).removeRecursively();
    }
}

bool TestSession::start(QString* error)
{
    // The profile: nothing of the developer's settings, layouts or sources is read or written.
    QByteArray pattern = QDir::temp().filePath(QStringLiteral("orvane-journey-XXXXXX")).toLocal8Bit();
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) {
        *error = QStringLiteral("no temporary profile: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_profile = QString::fromLocal8Bit(pattern);
    const QDir profile(m_profile);
    const QStringList folders = {".config", ".local/share", ".cache", ".local/state", "runtime", "Movies", "tmp"};
    for (const QString& folder : folders)
        profile.mkpath(folder);
    ::chmod(qPrintable(profile.filePath("runtime")), 0700);
    qputenv("HOME", m_profile.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", profile.filePath(".config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", profile.filePath(".local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", profile.filePath(".cache").toLocal8Bit());
    qputenv("XDG_STATE_HOME", profile.filePath(".local/state").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", profile.filePath("runtime").toLocal8Bit());
    // The desktop's own dialogs and themes stay out: the Qt dialogs are the ones a journey drives.
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    qunsetenv("SESSION_MANAGER");
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS"))
        qputenv("LP_NUM_THREADS", "2");

    // With a given display both pids stay -1, so the destructor leaves that display running. The
    // temporary profile still applies.
    const QByteArray given = qgetenv("ORVANE_JOURNEY_DISPLAY");
    if (!given.isEmpty()) {
        m_display = QString::fromLocal8Bit(given);
        qputenv("DISPLAY", given);
        return true;
    }

    // Xvfb picks a free display number and writes it to the pipe once it accepts connections.
    int fds[2];
    if (::pipe(fds) != 0) {
        *error = QStringLiteral("no pipe for Xvfb");
        return false;
    }
    // Xvfb inherits the write end under the same number, hence keepFd. This process closes its own
    // copy next; otherwise read() would never report the end of the pipe if Xvfb exited early.
    m_server = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1200x24", "-nolisten",
                      "tcp", "-noreset"},
                     fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    char buffer[16];
    // The number may arrive in pieces, so reading goes on until the newline. Each wait lasts at
    // most 20 s.
    while (::poll(&readable, 1, 20000) > 0) {
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, size_t(got));
        if (number.find('\n') != std::string::npos)
            break;
    }
    ::close(fds[0]);
    // For example "99\n" becomes "99" and the display ":99". Nothing left means a timeout or an
    // early exit.
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    if (number.empty()) {
        *error = QStringLiteral("Xvfb did not start (is it installed?)");
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromStdString(number);
    qputenv("DISPLAY", m_display.toLocal8Bit());

    // openbox runs its start-up command once it manages the screen.
    const QString ready = profile.filePath("tmp/window-manager-ready");
    // DISPLAY is already set, so openbox inherits it. The profile is new, so the ready file can
    // only come from this start.
    m_windowManager = spawn({"openbox", "--sm-disable", "--startup", "touch " + ready.toStdString()});
    if (!waitForFile(ready, 20000)) {
        *error = QStringLiteral("openbox did not start on %1 (is it installed?)").arg(m_display);
        return false;
    }
    return true;
}

// ---- the journeys' main -------------------------------------------------------------------------

namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !__has_feature(address_sanitizer) && \
    !__has_feature(thread_sanitizer)
#define JOURNEY_PRINTS_CRASHES 1
// Without a sanitizer, a crash prints the stack before the process dies, so the report says where.
void printCrash(int signal)
{
    const char* name = strsignal(signal);
    ::write(STDERR_FILENO, "journey: crashed with ", 22);
    ::write(STDERR_FILENO, name, std::strlen(name));
    ::write(STDERR_FILENO, "\n", 1);
    // backtrace_symbols_fd writes straight to the descriptor without malloc, as the heap may be
    // damaged by now. Restoring the default action and raising again lets the process die of the
    // same signal, which runChild reports.
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}
#endif

void printCrashes()
{
#ifdef JOURNEY_PRINTS_CRASHES
    for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        ::signal(signal, printCrash);
#endif
}

// Forks directly rather than through spawn, so the test's output stays visible. Returns 0 only for
// a clean pass; a failed exec gives 127.
int runChild(const QString& self, const QString& test, std::vector<std::string> extra)
{
    std::vector<std::string> args{self.toStdString(), "--gtest_filter=" + test.toStdString()};
    args.insert(args.end(), extra.begin(), extra.end());
    ::setenv("ORVANE_JOURNEY_CHILD", "1", 1);
    const pid_t pid = ::fork();
    if (pid == 0)
        execute(args);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Follows the shell convention: SIGSEGV, 11, gives 139.
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "journey %s: killed by signal %d (%s)\n", qPrintable(test), WTERMSIG(status),
                     strsignal(WTERMSIG(status)));
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

// Asks this executable for its list and joins each suite line with the indented names below it:
// "Suite." and "  Opens" give "Suite.Opens". The single quotes keep the shell from expanding
// wildcards in the filter. A failed popen gives an empty list.
QStringList selectedTests(const QString& self, const std::string& filter)
{
    QStringList tests;
    const std::string command = "'" + self.toStdString() + "' --gtest_list_tests --gtest_filter='" + filter + "'";
    FILE* list = ::popen(command.c_str(), "r");
    if (!list)
        return tests;
    QString suite;
    char line[1024];
    while (std::fgets(line, sizeof line, list)) {
        QString text = QString::fromLocal8Bit(line);
        // GoogleTest appends parameter values after a '#'; they are not part of the name.
        const int comment = text.indexOf(QLatin1Char('#'));
        if (comment >= 0)
            text.truncate(comment);
        if (text.trimmed().isEmpty())
            continue;
        if (!text.startsWith(QLatin1Char(' ')))
            suite = text.trimmed();
        else
            tests << suite + text.trimmed();
    }
    ::pclose(list);
    return tests;
}

} // namespace

int runJourneysMain(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Comes before the child check, so the listing that selectedTests requests needs no profile or
    // display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsSet("ORVANE_JOURNEY_CHILD")) {
        printCrashes();
        TestSession session;
        QString error;
        if (!session.start(&error)) {
            std::fprintf(stderr, "journey: %s\n", qPrintable(error));
            return 1;
        }
        return RUN_ALL_TESTS();
    }
    // The link gives an absolute path, so starting the children does not depend on argv[0] or
    // PATH.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QStringList tests = selectedTests(self, GTEST_FLAG_GET(filter));
    if (tests.isEmpty()) {
        std::fprintf(stderr, "journeys: no test matches the filter\n");
        return 1;
    }
    // InitGoogleTest took its own flags out of argv; the one a child needs to run a disabled
    // journey goes back in, or the child would select nothing and pass.
    std::vector<std::string> extra;
    if (GTEST_FLAG_GET(also_run_disabled_tests))
        extra.emplace_back("--gtest_also_run_disabled_tests");
    for (int i = 1; i < argc; ++i)
        extra.emplace_back(argv[i]);
    // Tests run one after another, and a failure or crash does not stop the rest.
    QStringList failed;
    for (const QString& test : tests)
        if (runChild(self, test, extra) != 0)
            failed << test;
    std::fprintf(stderr, "journeys: %d of %d passed\n", int(tests.size() - failed.size()), int(tests.size()));
    for (const QString& test : failed)
        std::fprintf(stderr, "journeys: FAILED %s\n", qPrintable(test));
    return failed.isEmpty() ? 0 : 1;
}

} // namespace journey
