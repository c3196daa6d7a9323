#pragma once
// Where captured sound comes from. The owner reads an input from a thread of its own with blocking
// reads (never PortAudio's real-time callback), so what it does with the sound may take locks and
// call into the rest of the program:
//   - a sound-device input through PortAudio (openDeviceInput), the only code that talks to it;
//   - an offline input (OfflineAudioInput) whose owner pushes the sound and its capture times, for
//     tests, tools and benchmarks.
// Samples are 32-bit float, interleaved. Capture times are microseconds on CLOCK_MONOTONIC, the
// clock of V4L2's buffer timestamps, so captured sound and pictures share one time line.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A sound input device as the settings list it.
struct AudioInputDeviceInfo {
    std::string name;
    // Stable between runs while the same hardware is present: host API and device name.
    std::string uid;
    uint32_t maxChannels = 0;
    double defaultSampleRate = 0;
};

class AudioInput {
public:
    virtual ~AudioInput() = default;
    // start() answers false with the reason in `error`. stop() must not run while a read() does:
    // the reading thread stops reading first.
    virtual bool start(std::string* error) = 0;
    virtual void stop() = 0;
    virtual uint32_t channelCount() const = 0;
    virtual double sampleRate() const = 0;
    // "PortAudio" or "offline", for logs and tests.
    virtual const char* kind() const = 0;

    // Reads up to `maxFrames` frames into `samples` (room for maxFrames x channelCount floats),
    // waiting at most about a tenth of a second for them. Answers the frames read, 0 when none came
    // in that time (the caller decides whether to go on), or -1 when the input has failed, with the
    // reason in `error`. `captureMicros` receives the capture time of the first frame read.
    virtual int64_t read(float* samples, uint32_t maxFrames, uint64_t* captureMicros, std::string* error) = 0;
};

// The sound input devices PortAudio offers; empty, with the reason in `error`, when there are none.
std::vector<AudioInputDeviceInfo> listInputDevices(std::string* error);

// Opens the input device `uid` (the default input device when empty) for `channels` channels at
// `sampleRate`. Answers null and sets `error` when the device cannot be opened that way.
std::unique_ptr<AudioInput> openDeviceInput(const std::string& uid, uint32_t channels, double sampleRate,
                                            std::string* error);

// Sound its owner pushes, read back in order; reads wait on a condition for pushed sound.
class OfflineAudioInput final : public AudioInput {
public:
    OfflineAudioInput(uint32_t channels, double sampleRate);

    bool start(std::string* error) override;
    void stop() override;
    uint32_t channelCount() const override { return m_channels; }
    double sampleRate() const override { return m_sampleRate; }
    const char* kind() const override { return "offline"; }
    int64_t read(float* samples, uint32_t maxFrames, uint64_t* captureMicros, std::string* error) override;

    // Queues interleaved frames captured at `captureMicros` (whole frames only).
    void push(const std::vector<float>& samples, uint64_t captureMicros);
    // From now on reads fail with `reason`, as when a device is unplugged.
    void fail(const std::string& reason);
    // Makes start() fail with `reason`, as when a device is busy.
    void refuseStart(const std::string& reason);
    bool isRunning() const;

private:
    struct Chunk {
        std::vector<float> samples;
        uint64_t captureMicros = 0;
    };
    const uint32_t m_channels;
    const double m_sampleRate;
    mutable std::mutex m_mutex;
    std::condition_variable m_pushed;
    std::deque<Chunk> m_chunks;
    std::string m_failure;
    std::string m_startRefusal;
    bool m_running = false;
};
