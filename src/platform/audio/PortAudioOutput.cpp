// The sound-device output on PortAudio: float, non-interleaved, the default output device, the first
// min(source, device) channels.

#include "platform/audio/AudioOutput.h"
#include "platform/audio/PortAudioLibrary.h"

#include "platform/PlatformLog.h"

#include <portaudio.h>

#include <algorithm>
#include <mutex>

namespace {

// Plays audio by letting PortAudio's callback thread pull blocks from a renderer, with a silent
// fallback for machines where no device opens. The opening function brings PortAudio up, clamps
// the channel count to the device, builds the output and opens its stream; the stream stays idle
// until start(). From then on each callback hands PortAudio's buffers straight to the renderer
// together with a running sample position. The renderer is held by reference, so it must outlive
// the output, and the object's address is the callback context, so it must stay put while the
// stream exists.
class PortAudioOutput final : public AudioOutput {
public:
    PortAudioOutput(AudioOutputRenderer& renderer, uint32_t channels, double sampleRate)
        : m_renderer(renderer), m_channels(channels), m_sampleRate(sampleRate)
    {
    }
    ~PortAudioOutput() override
    {
        // Stopping comes first, so no callback is still using this object when the stream is
        // closed.
        stop();
        if (m_stream)
            Pa_CloseStream(m_stream);
    }

    PaError open(const PaStreamParameters& parameters)
    {
        // The null argument means no input side. paClipOff turns off PortAudio's own clipping, so
        // samples outside -1 to 1 are passed on as rendered.
        return Pa_OpenStream(&m_stream, nullptr, &parameters, m_sampleRate, paFramesPerBufferUnspecified, paClipOff,
                             &PortAudioOutput::callback, this);
    }

    bool start() override
    {
        if (m_running)
            return true;
        const PaError status = Pa_StartStream(m_stream);
        if (status != paNoError) {
            qCWarning(orvanePlatform, "audio output: cannot start the device stream: %s", Pa_GetErrorText(status));
            return false;
        }
        m_running = true;
        return true;
    }
    void stop() override
    {
        if (!m_running)
            return;
        Pa_StopStream(m_stream); // returns after the last callback has finished
        m_running = false;
    }
    bool isRunning() const override { return m_running; }
    uint32_t channelCount() const override { return m_channels; }
    double sampleRate() const override { return m_sampleRate; }
    const char* kind() const override { return "PortAudio"; }

    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* context)
    {
        // With paNonInterleaved the output pointer is an array of one buffer pointer per channel,
        // which is what the cast below relies on.
        auto* self = static_cast<PortAudioOutput*>(context);
        self->m_renderer.renderAudio(static_cast<float* const*>(output), self->m_channels, uint32_t(frames),
                                     self->m_sampleTime);
        // Advanced after rendering, so a block is stamped with its first frame: blocks of 512 get
        // 0, 512, 1024. Stopping does not reset it, so a restart carries on from the last
        // position.
        self->m_sampleTime += frames;
        return paContinue;
    }

private:
    AudioOutputRenderer& m_renderer;
    PaStream* m_stream = nullptr;
    uint32_t m_channels;
    double m_sampleRate;
    bool m_running = false;
    uint64_t m_sampleTime = 0; // the callback thread's alone
};

} // namespace

std::unique_ptr<AudioOutput> openDeviceOutput(AudioOutputRenderer& renderer, uint32_t channels, double sampleRate,
                                              std::string* error)
{
    auto fail = [error](const std::string& text) -> std::unique_ptr<AudioOutput> {
        if (error)
            *error = text;
        return nullptr;
    };
    if (channels == 0)
        return fail("no channels to play");
    const PaError initialised = portAudioInitialise();
    if (initialised != paNoError)
        return fail(std::string("PortAudio did not initialise: ") + Pa_GetErrorText(initialised));
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info || info->maxOutputChannels < 1)
        return fail("no default output device");

    PaStreamParameters parameters{};
    parameters.device = device;
    // A request for 6 channels on a stereo device opens 2, and channelCount() then reports 2. The
    // check above keeps the result at 1 or more.
    parameters.channelCount = int(std::min<uint32_t>(channels, uint32_t(info->maxOutputChannels)));
    parameters.sampleFormat = paFloat32 | paNonInterleaved;
    parameters.suggestedLatency = info->defaultLowOutputLatency;

    auto output = std::make_unique<PortAudioOutput>(renderer, uint32_t(parameters.channelCount), sampleRate);
    const PaError opened = output->open(parameters);
    if (opened != paNoError)
        return fail(std::string("cannot open the default output device: ") + Pa_GetErrorText(opened));
    return output;
}

std::unique_ptr<AudioOutput> openDeviceOrNullOutput(AudioOutputRenderer& renderer, uint32_t channels,
                                                    double sampleRate)
{
    std::string error;
    if (auto device = openDeviceOutput(renderer, channels, sampleRate, &error))
        return device;
    // Logged once per process, so later fallbacks are silent even when their reason differs. The
    // null output gets the requested channel count, not a clamped one.
    static std::once_flag logged;
    std::call_once(logged, [&error] {
        qCInfo(orvanePlatform, "audio output: %s; monitoring audio runs on the null output", error.c_str());
    });
    return makeNullOutput(renderer, channels, sampleRate);
}
