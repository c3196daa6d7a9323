#pragma once
// The captured sound of a live source: reads its sound input on a thread of its own with blocking
// reads, in blocks of 10 ms, and hands each block with its capture time (microseconds on
// CLOCK_MONOTONIC, the clock of the pictures' timestamps) to the device. The buffer is made once
// when the capture is made; a block allocates nothing.

#include "foundation/AudioTypes.h"
#include "platform/audio/AudioInput.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class LiveAudioCapture {
public:
    // Called on the capture thread for every block read.
    using Sink = std::function<void(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                    uint64_t captureMicros)>;
    // Called on the capture thread, once, when the input fails; the thread then ends.
    using FailureHandler = std::function<void(const std::string& reason)>;

    explicit LiveAudioCapture(std::unique_ptr<AudioInput> input);
    ~LiveAudioCapture();
    LiveAudioCapture(const LiveAudioCapture&) = delete;
    LiveAudioCapture& operator=(const LiveAudioCapture&) = delete;

    // The format of the blocks: what the input delivers (float, interleaved), through the capture
    // format rule.
    const AudioStreamBasicDescription& format() const { return m_format; }
    const AudioInput& input() const { return *m_input; }

    // Starts the input and the thread; false with the reason in `error` when the input does not start.
    bool start(Sink sink, FailureHandler onFailure, std::string* error);
    // Ends the thread (within one read) and stops the input. Idempotent.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

private:
    void readLoop();

    std::unique_ptr<AudioInput> m_input;
    AudioStreamBasicDescription m_format;
    uint32_t m_blockFrames;
    std::vector<float> m_block;
    Sink m_sink;
    FailureHandler m_onFailure;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};
