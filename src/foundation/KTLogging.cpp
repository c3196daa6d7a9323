/*
 * Filters, formats and delivers log lines, either to an installed sink or to syslog and, on a
 * terminal, stderr. The threshold is an atomic that is read on first use, so a dropped message
 * costs no lock once it is loaded. The sink, the level reader and the log-once set share one
 * mutex, which is released before callbacks run. Loading the level again also empties the log-once
 * set.
 */
#include "foundation/KTLogging.h"

#include "platform/UserDefaults.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <syslog.h>
#include <unistd.h>

namespace {

struct LogState {
    std::mutex mutex; // guards sink, reader and the log-once set; the threshold is atomic
    KTLogging::Sink sink;
    KTLogging::LevelReader reader;
    std::set<size_t> loggedOnce;
};

LogState& state()
{
    // Built on first use, so logging also works from the static initializers of other source
    // files.
    static LogState s;
    return s;
}

// Marks a threshold not loaded yet; the first call to threshold() replaces it.
constexpr int kUnread = INT_MIN;
std::atomic<int> gThreshold{kUnread};

int readLevel()
{
    KTLogging::LevelReader reader;
    {
        // The reader is copied under the lock and called outside it. The mutex is not recursive,
        // so a reader that called back into a locking method would otherwise deadlock.
        std::lock_guard lock(state().mutex);
        reader = state().reader;
    }
    if (reader)
        return reader();
    // Read, not registered: a missing value means 0.
    return int(orvane::UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("LogLevel")));
}

void writeLine(int severity, const QString& line)
{
    KTLogging::Sink sink;
    {
        // As with the reader, the sink runs without the lock, so it may log or replace itself.
        std::lock_guard lock(state().mutex);
        sink = state().sink;
    }
    if (sink) {
        sink(severity, line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    syslog(severity >= KTLogging::Error ? LOG_ERR : severity >= KTLogging::Warning ? LOG_WARNING : LOG_INFO,
           "%s", bytes.constData());
    if (isatty(STDERR_FILENO))
        std::fprintf(stderr, "%s\n", bytes.constData());
}

QString formatMessage(const char* format, va_list args)
{
    va_list copy;
    // The measuring pass consumes its argument list, so it works on a copy and leaves the original
    // for the second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return QString();
    // The extra byte holds the terminator that vsnprintf writes, and is chopped off afterwards.
    QByteArray buffer(length + 1, '\0');
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    buffer.chop(1);
    return QString::fromUtf8(buffer);
}

} // namespace

int KTLogging::threshold()
{
    int value = gThreshold.load(std::memory_order_relaxed);
    if (value == kUnread) {
        initialize();
        value = gThreshold.load(std::memory_order_relaxed);
    }
    return value;
}

void KTLogging::initialize()
{
    const int level = readLevel();
    {
        std::lock_guard lock(state().mutex);
        state().loggedOnce.clear();
    }
    gThreshold.store(level, std::memory_order_relaxed);
}

void KTLogging::logFile(const char* file, int lineNumber, int severity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logFileV(file, lineNumber, severity, format, args);
    va_end(args);
}

void KTLogging::logFileV(const char* file, int lineNumber, int severity, const char* format, va_list args)
{
    // Tested before formatting, so dropped messages cost little. A severity equal to the threshold
    // is logged.
    if (severity < threshold())
        return;
    const QString message = formatMessage(format, args);
    const char* slash = file ? std::strrchr(file, '/') : nullptr;
    const QString name = QString::fromUtf8(slash ? slash + 1 : (file ? file : ""));
    writeLine(severity, QStringLiteral("%1:%2 %3").arg(name).arg(lineNumber).arg(message));
}

void KTLogging::logOnceWithSeverity(int severity, const char* format, ...)
{
    if (severity < threshold())
        return;
    va_list args;
    va_start(args, format);
    const QString message = formatMessage(format, args);
    va_end(args);
    // The hash covers the formatted text, so one format with different arguments is logged once
    // for each distinct message.
    const size_t hash = qHash(message);
    {
        std::lock_guard lock(state().mutex);
        // The test and the insertion happen under one lock, so of several threads with the same
        // message only one writes it.
        if (!state().loggedOnce.insert(hash).second)
            return;
    }
    writeLine(severity, message);
}

void KTLogging::resetLogOnceCorpus()
{
    std::lock_guard lock(state().mutex);
    state().loggedOnce.clear();
}

void KTLogging::suppressLogs(bool suppress)
{
    // Ending suppression reads the level again instead of restoring a saved one, which also lets
    // log-once messages appear again.
    if (suppress)
        gThreshold.store(INT_MAX, std::memory_order_relaxed);
    else
        initialize();
}

void KTLogging::setSink(Sink sink)
{
    std::lock_guard lock(state().mutex);
    state().sink = std::move(sink);
}

void KTLogging::setLevelReader(LevelReader reader)
{
    {
        // The inner scope must end before initialize(), which takes the same mutex. An empty
        // reader brings back the user-defaults level.
        std::lock_guard lock(state().mutex);
        state().reader = std::move(reader);
    }
    initialize();
}
