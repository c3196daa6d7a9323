// The sound-device input on PortAudio, read with blocking reads from its owner's thread: float,
// interleaved. Devices are named by host API and device name, which stay the same between runs
// while the hardware does (PortAudio's indexes do not).

#include "platform/audio/AudioInput.h"
#include "platform/audio/PortAudioLibrary.h"

#include "platform/PlatformLog.h"

#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

// Whole microseconds, with the remainder cut off: 5 s and 2500 ns give 5000002.
uint64_t monotonicMicros()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000ull + uint64_t(now.tv_nsec) / 1000ull;
}

// Joins the two names with a colon, as in "ALSA:USB Mic". A missing host name becomes "?" and a
// missing device name stays empty, so null names never reach std::string.
std::string uidOf(const PaDeviceInfo& info)
{
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info.hostApi);
    return std::string(host && host->name ? host->name : "?") + ":" + (info.name ? info.name : "");
}

// Wraps one PortAudio stream. open() has to succeed before start(), which uses the stream
// unchecked; openDeviceInput() hands out only opened inputs. The running flag makes repeated
// start() and stop() calls harmless and has no lock, so the owner must keep these calls and read()
// from overlapping.
class PortAudioInput final : public AudioInput {
public:
    PortAudioInput(uint32_t channels, double sampleRate) : m_channels(channels), m_sampleRate(sampleRate) {}
    ~PortAudioInput() override
    {
        stop();
        if (m_stream)
            Pa_CloseStream(m_stream);
    }

    PaError open(const PaStreamParameters& parameters)
    {
        // The null callback is what selects PortAudio's blocking reads; the null before the sample
        // rate means the stream has no output side.
        return Pa_OpenStream(&m_stream, &parameters, nullptr, m_sampleRate, paFramesPerBufferUnspecified, paClipOff,
                             nullptr, nullptr);
    }

    bool start(std::string* error) override
    {
        if (m_running)
            return true;
        const PaError status = Pa_StartStream(m_stream);
        if (status != paNoError) {
            if (error)
                *error = std::string("cannot start the sound input: ") + Pa_GetErrorText(status);
            return false;
        }
        // The latency is asked of the opened stream, since it may differ from the one suggested at
        // opening. It is in seconds, so 0.02 becomes 20000 microseconds; without stream
        // information it counts as 0.
        const PaStreamInfo* info = Pa_GetStreamInfo(m_stream);
        m_latencyMicros = info ? uint64_t(std::max(0.0, info->inputLatency) * 1e6) : 0;
        m_running = true;
        return true;
    }
    void stop() override
    {
        if (!m_running)
            return;
        Pa_StopStream(m_stream);
        m_running = false;
    }
    uint32_t channelCount() const override { return m_channels; }
    double sampleRate() const override { return m_sampleRate; }
    const char* kind() const override { return "PortAudio"; }

    int64_t read(float* samples, uint32_t maxFrames, uint64_t* captureMicros, std::string* error) override
    {
        if (!m_running) {
            if (error)
                *error = "the sound input is not started";
            return -1;
        }
        // What is waiting, or else one block of 10 ms: a read blocks only about that long.
        const long available = Pa_GetStreamReadAvailable(m_stream);
        // A negative count is a PortAudio error code, so it must be caught before the conversion
        // to unsigned below.
        if (available < 0) {
            if (error)
                *error = std::string("the sound input failed: ") + Pa_GetErrorText(PaError(available));
            return -1;
        }
        // At 48000 Hz a block is 480 frames. With 1200 waiting and room for 1024, 1024 are read
        // without blocking; with none waiting, 480 are asked for and the read waits for them. The
        // lower bound of 1 keeps very low rates from giving an empty block.
        const auto block = uint32_t(std::max(1.0, std::round(m_sampleRate / 100.0)));
        const uint32_t frames = std::min(maxFrames, std::max(uint32_t(available), block));
        if (frames == 0)
            return 0;
        const PaError status = Pa_ReadStream(m_stream, samples, frames);
        // An overflow means earlier input was dropped, but the buffer has still been filled, so it
        // is logged and the frames are delivered.
        if (status != paNoError && status != paInputOverflowed) {
            if (error)
                *error = std::string("the sound input failed: ") + Pa_GetErrorText(status);
            return -1;
        }
        if (status == paInputOverflowed)
            qCWarning(orvanePlatform, "sound input: samples were lost (the reader fell behind)");
        // The first frame read was captured before everything read and still waiting, plus the
        // input's latency.
        const long waiting = std::max(0L, Pa_GetStreamReadAvailable(m_stream));
        // With 1024 frames read and 176 still waiting at 48000 Hz, the first frame is 1200 frames
        // old, or 25000 microseconds, before the latency is added. Counting the waiting frames
        // keeps a slow reader from stamping its sound too late. An error from the second
        // availability query counts as no waiting frames.
        const auto behind = uint64_t(double(frames + uint64_t(waiting)) * 1e6 / m_sampleRate) + m_latencyMicros;
        const uint64_t now = monotonicMicros();
        // The comparison keeps the unsigned subtraction from wrapping round when the clock reads
        // less than the delay.
        if (captureMicros)
            *captureMicros = now > behind ? now - behind : 1;
        return int64_t(frames);
    }

private:
    PaStream* m_stream = nullptr;
    uint32_t m_channels;
    double m_sampleRate;
    bool m_running = false;
    uint64_t m_latencyMicros = 0;
};

} // namespace

std::vector<AudioInputDeviceInfo> listInputDevices(std::string* error)
{
    std::vector<AudioInputDeviceInfo> devices;
    const PaError initialised = portAudioInitialise();
    if (initialised != paNoError) {
        if (error)
            *error = std::string("PortAudio did not initialise: ") + Pa_GetErrorText(initialised);
        return devices;
    }
    // A negative count, PortAudio's way to report an error, skips the loop and ends as an empty
    // list with "no sound input device".
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex index = 0; index < count; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (!info || info->maxInputChannels < 1)
            continue;
        devices.push_back({info->name ? info->name : "", uidOf(*info), uint32_t(info->maxInputChannels),
                           info->defaultSampleRate});
    }
    if (devices.empty() && error)
        *error = "no sound input device";
    return devices;
}

std::unique_ptr<AudioInput> openDeviceInput(const std::string& uid, uint32_t channels, double sampleRate,
                                            std::string* error)
{
    auto fail = [error](const std::string& text) -> std::unique_ptr<AudioInput> {
        if (error)
            *error = text;
        return nullptr;
    };
    // Written as a negated comparison so that NaN is refused too.
    if (channels == 0 || !(sampleRate > 0))
        return fail("no channels or no sample rate to capture");
    const PaError initialised = portAudioInitialise();
    if (initialised != paNoError)
        return fail(std::string("PortAudio did not initialise: ") + Pa_GetErrorText(initialised));
    PaDeviceIndex device = paNoDevice;
    if (uid.empty()) {
        device = Pa_GetDefaultInputDevice();
    } else {
        // Compares the same string that listInputDevices() reports. When two devices share host
        // API and name, the one with the lowest index is taken.
        for (PaDeviceIndex index = 0; index < Pa_GetDeviceCount(); ++index) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
            if (info && info->maxInputChannels > 0 && uidOf(*info) == uid) {
                device = index;
                break;
            }
        }
    }
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    // Covers both an absent default device and a uid that matched nothing, as each leaves the
    // device at paNoDevice and the information null.
    if (!info || info->maxInputChannels < 1)
        return fail(uid.empty() ? std::string("no default input device") : "the sound input \"" + uid + "\" is not connected");
    if (channels > uint32_t(info->maxInputChannels))
        return fail("the sound input has only " + std::to_string(info->maxInputChannels) + " channels");

    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = int(channels);
    parameters.sampleFormat = paFloat32;
    // The higher of the device's default latencies gives more buffering, so a reader that is
    // briefly late is less likely to lose samples.
    parameters.suggestedLatency = info->defaultHighInputLatency;

    auto input = std::make_unique<PortAudioInput>(channels, sampleRate);
    const PaError opened = input->open(parameters);
    if (opened != paNoError)
        return fail(std::string("cannot open the sound input: ") + Pa_GetErrorText(opened));
    return input;
}
