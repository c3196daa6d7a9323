#include "platform/audio/PortAudioLibrary.h"

#include <mutex>

namespace {

class PortAudioLibrary {
public:
    static PortAudioLibrary& shared()
    {
        static PortAudioLibrary library;
        return library;
    }
    PaError initialise()
    {
        std::call_once(m_once, [this] { m_status = Pa_Initialize(); });
        return m_status;
    }
    ~PortAudioLibrary()
    {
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
