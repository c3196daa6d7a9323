#include "platform/audio/PortAudioLibrary.h"

#include "platform/PlatformLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <dlfcn.h>

namespace {

// The sound libraries under PortAudio (ALSA, and JACK where PortAudio was built with it) print
// their device probing straight to stderr. They are reached by name, not linked: each is already
// loaded with PortAudio when present, and a build of PortAudio without one simply has none to route.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);
using JackMessageFunction = void (*)(const char* message);
using JackSetMessageFunction = void (*)(JackMessageFunction function);

// Off once the process is ending: the log may be gone by the time PortAudio is terminated, and what
// the libraries say then is of no use to anyone.
std::atomic_bool g_logging{true};

void logAlsaMessage(const char* file, int line, const char* function, int err, const char* format, ...)
{
    if (!g_logging.load())
        return;
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (err != 0)
        qCDebug(orvanePlatform, "ALSA %s:%d (%s): %s: %s", file ? file : "?", line, function ? function : "?", message,
                std::strerror(err < 0 ? -err : err));
    else
        qCDebug(orvanePlatform, "ALSA %s:%d (%s): %s", file ? file : "?", line, function ? function : "?", message);
}

void logJackMessage(const char* message)
{
    if (!g_logging.load())
        return;
    qCDebug(orvanePlatform, "JACK: %s", message ? message : "");
}

void routeSoundLibraryDiagnostics()
{
    if (auto setAlsa = reinterpret_cast<AlsaSetErrorHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")))
        setAlsa(&logAlsaMessage);
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto setJack = reinterpret_cast<JackSetMessageFunction>(dlsym(RTLD_DEFAULT, name)))
            setJack(&logJackMessage);
}

class PortAudioLibrary {
public:
    static PortAudioLibrary& shared()
    {
        static PortAudioLibrary library;
        return library;
    }
    PaError initialise()
    {
        std::call_once(m_once, [this] {
            routeSoundLibraryDiagnostics();
            m_status = Pa_Initialize();
        });
        return m_status;
    }
    ~PortAudioLibrary()
    {
        g_logging.store(false);
        if (m_status == paNoError)
            Pa_Terminate();
    }

private:
    std::once_flag m_once;
    PaError m_status = paNotInitialized;
};

} // namespace

PaError portAudioInitialise()
{
    return PortAudioLibrary::shared().initialise();
}
