#pragma once
// Plays or meters the audio of one source stream. A producer pushes buffers in the stream's own
// format (any linear PCM layout, or MPEG audio packets) into a ring; the graph's output pulls from
// it on its render thread through a converter to 48 kHz, 32-bit float, non-interleaved audio.
//
// The base owns the ring, the converter, the render callback and the output's life. A subclass
// decides in setupGraph() which output the graph ends in and what it does to the rendered audio
// (processRendered); a plain graph has neither, logs "err in setupGraph" and never renders.
// Subclass constructors call createDefaultAU() last, once their own members exist.
//
// Threads: one producer calls newAudioSamples; the output's thread renders. The render path takes
// no lock and, for linear PCM, allocates nothing once warm (MPEG packets are decoded by libavcodec
// on the render thread, which allocates per packet). The graph stops its output before anything the
// render path reads goes away.

#include "foundation/AudioTypes.h"
#include "foundation/KTMFAudioRingBuffer.h"
#include "platform/audio/AudioOutput.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class KTMFAudioGraphConverter;

class KTMFAudioGraph : protected AudioOutputRenderer {
public:
    // Makes the output a graph ends in; empty means the subclass's own choice (device or null).
    using OutputOpener =
        std::function<std::unique_ptr<AudioOutput>(AudioOutputRenderer& renderer, uint32_t channels, double sampleRate)>;

    // Render-path status codes.
    static constexpr int32_t kNoRingBuffer = -2020;
    static constexpr int32_t kRangeNotInRing = -2022;
    static constexpr int32_t kNoUserData = -51;
    // Set in the render flags of a render that produced silence.
    static constexpr uint32_t kRenderOutputIsSilence = 16;
    static constexpr double kOutputSampleRate = 48000.0;
    // How far behind the writer a reader that lost its place starts again.
    static constexpr double kRecoveryLatencySeconds = 0.1;
    // The largest block converted in one go; larger pulls are rendered in blocks.
    static constexpr uint32_t kMaxRenderFrames = 4096;

    // How a source format is held in the ring and fetched from it.
    struct RingGeometry {
        uint32_t ringBuffers = 0;
        uint32_t bytesPerSlot = 0;
        uint32_t capacitySlots = 0; // as asked for
        uint32_t ringCapacity = 0;  // raised to a power of two
        uint32_t fetchBuffers = 0;
        uint32_t fetchChannelsPerBuffer = 0;
        bool mpeg = false;
    };
    static RingGeometry ringGeometry(const AudioStreamBasicDescription& format);

    // Why a format from a device or peer cannot be played, or nullptr when it can.
    static const char* formatProblem(const AudioStreamBasicDescription& format);
    static bool isMPEGAudio(const AudioStreamBasicDescription& format);

    // A plain graph: converter and ring, no output.
    static std::unique_ptr<KTMFAudioGraph> initWithASBD(const AudioStreamBasicDescription& format);
    ~KTMFAudioGraph() override;
    KTMFAudioGraph(const KTMFAudioGraph&) = delete;
    KTMFAudioGraph& operator=(const KTMFAudioGraph&) = delete;

    bool isSetupToPlayASBD(const AudioStreamBasicDescription& format) const;
    // Producer thread. The sync time is accepted and not used.
    void newAudioSamples(const AudioBufferList& buffers, const AudioStreamBasicDescription& format, uint64_t syncTime);

    const AudioStreamBasicDescription& inputASBD() const { return m_sourceFormat; }
    const AudioStreamBasicDescription& outputASBD() const { return m_outputFormat; }
    // The output the graph ends in (null when set-up failed), and whether it was started.
    AudioOutput* output() const { return m_output.get(); }
    bool isRunning() const { return m_output && m_output->isRunning(); }
    bool hasConverter() const { return m_converter != nullptr; }
    int64_t writeSampleLocation() const { return m_writeSampleLocation.load(); }
    int64_t readSampleLocation() const { return m_readSampleLocation.load(); }

    // One render as the output would ask for it, into `channels` (as many as the source has). Tests
    // and tools use it directly; answers the status and sets `flags` (kRenderOutputIsSilence).
    int32_t render(float* const* channels, uint32_t frames, uint32_t* flags);

protected:
    KTMFAudioGraph(const AudioStreamBasicDescription& format, OutputOpener opener);

    // Builds the output format, the converter and the output; starts it when setupGraph() says so.
    void createDefaultAU();
    // Subclass hook: open an output (attachOutput) and set up the processing; true to start.
    virtual bool setupGraph();
    // Makes `output` pull from this graph (attachAudioUnitToSourceFrames).
    bool attachOutput(std::unique_ptr<AudioOutput> output);
    const OutputOpener& opener() const { return m_opener; }
    // What an output pulls from.
    AudioOutputRenderer& renderer() { return *this; }
    // Render thread, after conversion: the graph's own processing of every source channel, in place.
    virtual void processRendered(float* const* channels, uint32_t channelCount, uint32_t frames);
    // Subclass destructors call it first: nothing renders into a half-destroyed graph.
    void stopOutput();
    // The graph object's lock: set-up and level reads.
    std::mutex& graphLock() const { return m_lock; }

private:
    friend class KTMFAudioGraphConverter;
    void renderAudio(float* const* channels, uint32_t channelCount, uint32_t frames, uint64_t sampleTime) override;
    void allocateBuffers(uint32_t bufferCount, const AudioStreamBasicDescription& format, uint32_t capacityFrames);
    bool acceptsBufferList(const AudioBufferList& buffers) const;
    void refuseOnce(const char* what);
    // Supplies the converter with the next source packets: fetches them into the fetch buffers and
    // points `buffers` at them (no copy). Answers 0, kNoRingBuffer or kRangeNotInRing.
    int32_t fillBufferForAudioDecompression(uint32_t* packetCount, AudioBufferList* buffers);

    AudioStreamBasicDescription m_sourceFormat;
    AudioStreamBasicDescription m_outputFormat;
    OutputOpener m_opener;
    const char* m_formatProblem = nullptr;
    bool m_refusalLogged = false;
    RingGeometry m_geometry;
    KTMFAudioRingBuffer m_ring;
    std::vector<std::vector<uint8_t>> m_fetchStorage;
    AudioBufferList m_fetchBufferList;
    std::unique_ptr<std::atomic<uint32_t>[]> m_slotSizes; // MPEG: bytes stored in each slot
    std::atomic<int64_t> m_writeSampleLocation{0};
    std::atomic<int64_t> m_readSampleLocation{0};
    std::unique_ptr<KTMFAudioGraphConverter> m_converter;
    std::vector<std::vector<float>> m_renderStorage;
    std::vector<float*> m_renderPlanes;
    std::unique_ptr<AudioOutput> m_output;
    mutable std::mutex m_lock;
};
