// Stream formats and buffer lists come from devices and peers. The harness builds a graph for a
// format taken from the input, pushes buffer lists whose count, channels and sizes come from the
// input too (the samples are the input's remaining bytes), and renders offline between pushes.
// Whatever comes in, the graph must refuse or play it without reading past what it was given.
#include "foundation/KTLogging.h"
#include "foundation/KTMFAudioGraph.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return v;
    }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    size_t left() const { return m_size - m_at; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class OfflineGraph : public KTMFAudioGraph {
public:
    explicit OfflineGraph(const AudioStreamBasicDescription& format) : KTMFAudioGraph(format, {}) { createDefaultAU(); }
    ~OfflineGraph() override { stopOutput(); }
    OfflineAudioOutput* offline() const { return static_cast<OfflineAudioOutput*>(output()); }

protected:
    bool setupGraph() override
    {
        return attachOutput(std::make_unique<OfflineAudioOutput>(renderer(), outputASBD().mChannelsPerFrame, 48000));
    }
};

AudioStreamBasicDescription formatFrom(Reader& in)
{
    static const double rates[] = {48000, 44100, 32000, 96000, 8000, 0, -1, NAN, INFINITY, 1e12, 999, 768001};
    static const uint32_t ids[] = {FourCC("lpcm"), FourCC(".mp2"), FourCC("mpeg"), FourCC("ac-3"), 0};
    AudioStreamBasicDescription f;
    const uint8_t pick = in.byte();
    f.mSampleRate = rates[pick % std::size(rates)];
    f.mFormatID = ids[(pick >> 4) % std::size(ids)];
    f.mFormatFlags = in.byte() & 0x3F;
    const uint8_t sizes = in.byte();
    f.mChannelsPerFrame = in.byte() % 40;
    f.mBitsPerChannel = (sizes & 0x80) ? in.byte() : 8u * (1u + (sizes & 7));
    const uint32_t sampleBytes = (f.mBitsPerChannel + 7) / 8;
    const bool planar = f.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerFrame = (sizes & 0x40) ? in.byte() : sampleBytes * (planar ? 1 : f.mChannelsPerFrame);
    f.mBytesPerPacket = (sizes & 0x20) ? in.byte() : f.mBytesPerFrame;
    f.mFramesPerPacket = (sizes & 0x10) ? in.u32() % 5000 : (f.mFormatID == FourCC("lpcm") ? 1 : 1152);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (KTLogging::suppressLogs(true),
                               QLoggingCategory::setFilterRules(QStringLiteral("orvane.*=false")), true);
    (void)quiet;
    Reader in(data, size);
    const AudioStreamBasicDescription format = formatFrom(in);
    OfflineGraph graph(format);
    std::vector<std::vector<uint8_t>> storage;
    for (int push = 0; push < 8 && in.left() > 0; ++push) {
        AudioBufferList list;
        list.mNumberBuffers = in.byte() % (kAudioBufferListCapacity + 1);
        const uint32_t bytes = (uint32_t(in.byte()) << 4 | in.byte()) % 8192;
        storage.resize(list.mNumberBuffers);
        for (uint32_t b = 0; b < list.mNumberBuffers; ++b) {
            // Each buffer holds exactly what it claims; a claimed size may differ per buffer.
            const uint32_t claimed = (in.byte() & 1) ? bytes : bytes / 2;
            storage[b].assign(claimed, 0);
            for (auto& v : storage[b])
                v = in.byte();
            list.mBuffers[b] = {in.byte() % 10u, claimed, claimed ? storage[b].data() : nullptr};
        }
        graph.newAudioSamples(list, format, push);
        if (graph.offline())
            graph.offline()->pull(1 + in.byte() * 16u);
    }
    return 0;
}
