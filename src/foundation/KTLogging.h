#pragma once
// The one logging facility of the application (and of the relay server).
//
// Messages carry a severity: 1 routine, 8 warning, 10 error. Anything below the threshold (the
// integer user default "LogLevel", 0 when unset, read at first use) is dropped before its
// arguments are formatted, because log calls sit on per-frame paths.
//
// Use the macro, which passes the source position:
//     KTLOG(10, "cannot open %s: %s", qUtf8Printable(path), strerror(errno));
// The format is printf-style (GCC 12 has no std::format); pass QStrings through qUtf8Printable.

#include <QString>

#include <cstdarg>
#include <functional>

class KTLogging {
public:
    KTLogging() = delete;

    // Severities used across the system.
    static constexpr int Routine = 1;
    static constexpr int Warning = 8;
    static constexpr int Error = 10;

    // Writes "<file>:<line> <message>" when severity >= threshold. `file` is a source path; only its
    // last component is written.
    static void logFile(const char* file, int lineNumber, int severity, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    static void logFileV(const char* file, int lineNumber, int severity, const char* format, va_list args);

    // Writes a message only the first time its text comes up in a run.
    static void logOnceWithSeverity(int severity, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Forgets every message logOnceWithSeverity has written.
    static void resetLogOnceCorpus();

    // true drops everything below the largest int; false re-reads "LogLevel" and forgets the
    // log-once messages.
    static void suppressLogs(bool suppress);

    // Re-reads "LogLevel" and empties the log-once set (what first use does).
    static void initialize();

    static int threshold();
    static bool wouldLog(int severity) { return severity >= threshold(); }

    // Where finished lines go. The default writes to syslog(3), and to stderr when stderr is a
    // terminal. Tests install their own sink; pass an empty function to restore the default.
    using Sink = std::function<void(int severity, const QString& line)>;
    static void setSink(Sink sink);

    // Where the threshold comes from. The default reads "LogLevel" from the standard user defaults
    // (platform/UserDefaults.h); tests may install another.
    using LevelReader = std::function<int()>;
    static void setLevelReader(LevelReader reader);
};

#define KTLOG(severity, ...)                                                            \
    do {                                                                                \
        if (KTLogging::wouldLog(severity))                                              \
            KTLogging::logFile(__FILE__, __LINE__, (severity), __VA_ARGS__);            \
    } while (0)
