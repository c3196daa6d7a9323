/*
 * Installs an FFmpeg log callback that turns a message of warning level or worse into one line of
 * text and hands it to the application's log.
 */
#include "foundation/KTMFFFmpeg.h"

#include "foundation/KTLogging.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {

void logCallback(void* context, int level, const char* format, va_list args)
{
    // FFmpeg's levels rise with verbosity, so a larger number is a less important message.
    if (level > AV_LOG_WARNING)
        return;
    const int severity = level <= AV_LOG_ERROR ? 8 : 1;
    if (!KTLogging::wouldLog(severity))
        return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    const size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n')
        line[length - 1] = 0;
    KTLOG(severity, "%s", line);
}

} // namespace

void KTMFRouteFFmpegLogs()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logCallback); });
}
