/*
 * Queues a source's audio in a ring buffer on one side and renders it as float channels on the
 * other. newAudioSamples() stores each buffer at m_writeSampleLocation and advances it.
 * renderAudio() works in blocks through render(), which hands the graph to m_converter, and
 * fillBufferForAudioDecompression() gives out ring data from m_readSampleLocation. Both positions
 * are atomics counting ring slots, where a slot is one frame of linear PCM or one MPEG packet. The
 * constructor judges the format once; a refused one gets neither ring nor converter.
 */
#include "foundation/KTMFAudioGraph.h"

#include "foundation/KTLogging.h"
#include "foundation/KTMFAudioGraphConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kMPEGAudio = FourCC("mpeg");
constexpr uint32_t kMPEGSlotBytes = 1152;
constexpr uint32_t kMPEGSlots = 3000;
constexpr double kRingSeconds = 3.0;
constexpr uint32_t kMaxChannels = 32;
constexpr double kLowestRate = 1000;
constexpr double kHighestRate = 768000;
constexpr uint32_t kMaxFramesPerMPEGPacket = 4608;

bool isNonInterleaved(const AudioStreamBasicDescription& f)
{
    return f.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
}

void logFormat(const AudioStreamBasicDescription& f)
{
    KTLOG(1, "SampleRate=%f", f.mSampleRate);
    KTLOG(1, "FormatFlags=%08lX", (unsigned long)f.mFormatFlags);
    KTLOG(1, "BytesPerPacket=%ld", (long)f.mBytesPerPacket);
    KTLOG(1, "FramesPerPacket=%ld", (long)f.mFramesPerPacket);
    KTLOG(1, "BytesPerFrame=%ld", (long)f.mBytesPerFrame);
    KTLOG(1, "BitsPerChannel=%ld", (long)f.mBitsPerChannel);
    KTLOG(1, "ChannelsPerFrame=%ld", (long)f.mChannelsPerFrame);
}

// Shows a status as its four bytes, highest first, for codes that spell text: 0x666D743F gives
// "fmt?", while -1 has no printable byte and gives "....".
std::string fourCharacters(int32_t status)
{
    const auto u = uint32_t(status);
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = char((u >> (24 - 8 * i)) & 0xFF);
        text[size_t(i)] = (c >= 32 && c < 127) ? c : '.';
    }
    return text;
}

} // namespace

bool KTMFAudioGraph::isMPEGAudio(const AudioStreamBasicDescription& format)
{
    return format.mFormatID == kMPEGAudio || format.mFormatID == kAudioFormatMPEGLayer2;
}

// Returns the reason a format is refused, or null when it is accepted. The order matters: the
// channel count is known to be non-zero before the modulo by it, and MPEG returns before the byte
// sizes are checked, since its slots do not depend on them.
const char* KTMFAudioGraph::formatProblem(const AudioStreamBasicDescription& f)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(f.mSampleRate >= kLowestRate && f.mSampleRate <= kHighestRate))
        return "sample rate outside 1 kHz to 768 kHz";
    if (f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > kMaxChannels)
        return "channel count outside 1 to 32";
    if (isMPEGAudio(f)) {
        if (f.mFramesPerPacket == 0 || f.mFramesPerPacket > kMaxFramesPerMPEGPacket)
            return "MPEG audio without a usable frames-per-packet count";
        return nullptr;
    }
    if (f.mFormatID != kAudioFormatLinearPCM)
        return "neither linear PCM nor MPEG audio";
    if (f.mBytesPerFrame == 0)
        return "0 bytes per frame";
    if (f.mFramesPerPacket != 1 || f.mBytesPerPacket != f.mBytesPerFrame)
        return "linear PCM packets of more than one frame";
    if (!isNonInterleaved(f) && f.mBytesPerFrame % f.mChannelsPerFrame != 0)
        return "bytes per frame not a multiple of the channel count";
    if (KTMFAudioGraphConverter::sourceSampleFormat(f) == AV_SAMPLE_FMT_NONE)
        return "a sample layout the converter does not read";
    return nullptr;
}

// Works out the ring and fetch layout for a format that formatProblem() has accepted. Stereo
// 16-bit at 48 kHz asks for 144000 slots: interleaved, in one ring buffer of 4-byte slots;
// non-interleaved, in two ring buffers of 2-byte slots.
KTMFAudioGraph::RingGeometry KTMFAudioGraph::ringGeometry(const AudioStreamBasicDescription& f)
{
    RingGeometry g;
    g.mpeg = isMPEGAudio(f);
    if (g.mpeg) {
        g.ringBuffers = 1;
        g.bytesPerSlot = kMPEGSlotBytes;
        g.capacitySlots = kMPEGSlots;
    } else {
        g.ringBuffers = isNonInterleaved(f) ? f.mChannelsPerFrame : 1;
        g.bytesPerSlot = f.mBytesPerFrame;
        g.capacitySlots = uint32_t(f.mSampleRate * kRingSeconds);
    }
    // The capacity has to be a power of two because m_slotSizes is indexed with position &
    // (capacity - 1).
    g.ringCapacity = KTMFAudioRingBuffer::nextPowerOfTwo(g.capacitySlots);
    const bool splitFetch = f.mFormatID == kAudioFormatLinearPCM && isNonInterleaved(f);
    g.fetchBuffers = splitFetch ? f.mChannelsPerFrame : 1;
    g.fetchChannelsPerBuffer = splitFetch ? 1 : f.mChannelsPerFrame;
    return g;
}

std::unique_ptr<KTMFAudioGraph> KTMFAudioGraph::initWithASBD(const AudioStreamBasicDescription& format)
{
    std::unique_ptr<KTMFAudioGraph> graph(new KTMFAudioGraph(format, {}));
    graph->createDefaultAU();
    return graph;
}

KTMFAudioGraph::KTMFAudioGraph(const AudioStreamBasicDescription& format, OutputOpener opener)
    : m_sourceFormat(format), m_opener(std::move(opener))
{
    // A refused format returns before allocateBuffers(); the capacity checks in newAudioSamples()
    // and fillBufferForAudioDecompression() cover that state.
    m_formatProblem = formatProblem(format);
    if (m_formatProblem) {
        KTLOG(KTLogging::Warning, "audio graph: refusing the stream format (%s)", m_formatProblem);
        return;
    }
    m_geometry = ringGeometry(format);
    allocateBuffers(m_geometry.ringBuffers, format, m_geometry.capacitySlots);
}

KTMFAudioGraph::~KTMFAudioGraph()
{
    stopOutput();
}

void KTMFAudioGraph::stopOutput()
{
    if (m_output)
        m_output->stop();
}

void KTMFAudioGraph::allocateBuffers(uint32_t bufferCount, const AudioStreamBasicDescription& format,
                                     uint32_t capacityFrames)
{
    KTLOG(1, "alloc buffers");
    (void)format;
    // The ring comes first because its rounded capacity sizes everything after it. Each fetch
    // buffer has room for the whole ring, so no count that the ring can hold overruns it.
    // m_fetchBufferList points into m_fetchStorage, so the two must be set up together.
    m_ring.allocate(bufferCount, m_geometry.bytesPerSlot, capacityFrames);
    const size_t fetchBytes = size_t(m_ring.capacity()) * m_geometry.bytesPerSlot;
    m_fetchStorage.assign(m_geometry.fetchBuffers, std::vector<uint8_t>(fetchBytes));
    m_fetchBufferList.mNumberBuffers = m_geometry.fetchBuffers;
    for (uint32_t b = 0; b < m_geometry.fetchBuffers; ++b) {
        m_fetchBufferList.mBuffers[b].mNumberChannels = m_geometry.fetchChannelsPerBuffer;
        m_fetchBufferList.mBuffers[b].mDataByteSize = uint32_t(std::min<size_t>(fetchBytes, UINT32_MAX));
        m_fetchBufferList.mBuffers[b].mData = m_fetchStorage[b].data();
    }
    if (m_geometry.mpeg) {
        m_slotSizes.reset(new std::atomic<uint32_t>[m_ring.capacity()]);
        for (uint32_t i = 0; i < m_ring.capacity(); ++i)
            m_slotSizes[i].store(0);
    }
    m_writeSampleLocation = 0;
    m_readSampleLocation = 0;
}

void KTMFAudioGraph::createDefaultAU()
{
    std::lock_guard lock(m_lock);
    if (m_output) {
        m_output->stop();
        m_output.reset();
    }
    m_outputFormat = floatNonInterleavedFormat(kOutputSampleRate, m_sourceFormat.mChannelsPerFrame);
    if (m_formatProblem)
        return; // refused, and said so once

    int32_t status = 0;
    m_converter = KTMFAudioGraphConverter::create(m_sourceFormat, m_outputFormat, &status);
    if (!m_converter) {
        KTLOG(1, "AudioConverterNew => output err %4.4s %08X %d\n", fourCharacters(status).c_str(), unsigned(status),
              int(status));
        KTLOG(1, "source format:");
        logFormat(m_sourceFormat);
        KTLOG(1, "dest Format:");
        logFormat(m_outputFormat);
        return;
    }
    const uint32_t channels = m_sourceFormat.mChannelsPerFrame;
    // The planes are built before the output is started further down, because rendering may begin
    // as soon as it runs. m_renderPlanes points into m_renderStorage, whose vectors must keep
    // their size.
    m_renderStorage.assign(channels, std::vector<float>(kMaxRenderFrames));
    m_renderPlanes.resize(channels);
    for (uint32_t c = 0; c < channels; ++c)
        m_renderPlanes[c] = m_renderStorage[c].data();

    if (setupGraph()) {
        const bool started = m_output && m_output->start();
        KTLOG(1, "AUGraphStart %i\n", started ? 0 : -1);
    } else {
        KTLOG(1, "err in setupGraph\n");
    }
}

bool KTMFAudioGraph::setupGraph()
{
    // With no output attached, createDefaultAU() logs the failure and starts nothing; the
    // converter and render planes already exist by then.
    return false;
}

bool KTMFAudioGraph::attachOutput(std::unique_ptr<AudioOutput> output)
{
    if (!output) {
        KTLOG(1, "kAudioUnitProperty_SetRenderCallback err %4.4s %08X %d", "nil ", 0u, 0);
        return false;
    }
    m_output = std::move(output);
    return true;
}

// Does nothing by default. renderAudio() calls it for each block before copying the planes out, so
// samples changed here in place reach the output.
void KTMFAudioGraph::processRendered(float* const*, uint32_t, uint32_t)
{
}

bool KTMFAudioGraph::isSetupToPlayASBD(const AudioStreamBasicDescription& format) const
{
    return format.sameFormatIgnoringReserved(m_sourceFormat);
}

void KTMFAudioGraph::refuseOnce(const char* what)
{
    if (m_refusalLogged)
        return;
    m_refusalLogged = true;
    KTLOG(KTLogging::Warning, "audio graph: dropping buffer lists that disagree with the stream format (%s)", what);
}

// The buffers must match the ring's layout and agree in size, because newAudioSamples() takes the
// frame count from the first one alone. Linear PCM must also come in whole frames: with 4-byte
// frames, 1024 bytes are 256 frames and 1026 bytes are refused. Null data is accepted only with
// size 0.
bool KTMFAudioGraph::acceptsBufferList(const AudioBufferList& buffers) const
{
    if (buffers.mNumberBuffers != m_geometry.ringBuffers)
        return false;
    const uint32_t channelsPerBuffer = m_geometry.mpeg ? m_sourceFormat.mChannelsPerFrame : m_geometry.fetchChannelsPerBuffer;
    const uint32_t size = buffers.mBuffers[0].mDataByteSize;
    for (uint32_t b = 0; b < buffers.mNumberBuffers; ++b) {
        const AudioBuffer& buffer = buffers.mBuffers[b];
        if (buffer.mDataByteSize != size || (size && !buffer.mData))
            return false;
        if (!m_geometry.mpeg && buffer.mNumberChannels != channelsPerBuffer)
            return false;
    }
    return m_geometry.mpeg || size % m_sourceFormat.mBytesPerFrame == 0;
}

void KTMFAudioGraph::newAudioSamples(const AudioBufferList& buffers, const AudioStreamBasicDescription& format, uint64_t)
{
    if (!format.sameFormatIgnoringReserved(m_sourceFormat) || m_ring.capacity() == 0)
        return;
    if (!acceptsBufferList(buffers)) {
        refuseOnce(buffers.mNumberBuffers != m_geometry.ringBuffers ? "buffer count" : "buffer sizes or channels");
        return;
    }
    const int64_t at = m_writeSampleLocation.load(std::memory_order_relaxed);
    KTMFAudioRingBuffer::Status status;
    uint32_t count;
    if (m_geometry.mpeg) {
        // One packet per slot; a longer packet keeps its first slot's worth, and the slot remembers
        // how many bytes were pushed so that no more are read.
        uint8_t slot[kMPEGSlotBytes] = {};
        const uint32_t bytes = std::min(buffers.mBuffers[0].mDataByteSize, kMPEGSlotBytes);
        if (bytes)
            std::memcpy(slot, buffers.mBuffers[0].mData, bytes);
        AudioBufferList one;
        one.mNumberBuffers = 1;
        one.mBuffers[0] = {1, kMPEGSlotBytes, slot};
        // The index wraps with the ring: in a ring of 4096 slots, position 4100 uses entry 4.
        m_slotSizes[uint64_t(at) & (m_ring.capacity() - 1)].store(bytes, std::memory_order_relaxed);
        count = 1;
        status = m_ring.store(one, count, at);
    } else {
        count = buffers.mBuffers[0].mDataByteSize / m_sourceFormat.mBytesPerFrame;
        status = m_ring.store(buffers, count, at);
    }
    // Stored with release after the samples are in the ring, so a reader that loads the position
    // with acquire also sees them. It moves on even when store() reports an error.
    m_writeSampleLocation.store(at + count, std::memory_order_release);
    if (status != KTMFAudioRingBuffer::Ok)
        KTLOG(1, "store error %i", int(status));
}

// Gives the caller pointers into m_fetchStorage, which the next fetch overwrites. MPEG goes out
// one packet per call, whatever was asked. On failure the caller's list and count are left
// untouched.
int32_t KTMFAudioGraph::fillBufferForAudioDecompression(uint32_t* packetCount, AudioBufferList* buffers)
{
    if (m_ring.capacity() == 0)
        return kNoRingBuffer;
    const int64_t read = m_readSampleLocation.load(std::memory_order_relaxed);
    const uint32_t count = m_geometry.mpeg ? 1 : *packetCount;
    if (!m_ring.fetch(m_fetchBufferList, count, read)) {
        // A reader the writer has lapped would ask for the same vanished range for ever: it starts
        // again a short latency behind the writer.
        const int64_t oldest = m_ring.startTime();
        // Only a reader that fell behind is moved. One that is waiting for audio not yet written
        // keeps its position and asks for the same range next time. The latency is turned into
        // slots and rounded up: at 48 kHz with 1152 frames per packet, one second is 41.67 slots,
        // so 42. Taking the larger of the two positions keeps the reader from landing before the
        // oldest slot held.
        if (read < oldest) {
            const int64_t write = m_writeSampleLocation.load(std::memory_order_acquire);
            const double perSlot = m_geometry.mpeg ? double(m_sourceFormat.mFramesPerPacket) : 1.0;
            const auto latency = int64_t(std::ceil(kRecoveryLatencySeconds * m_sourceFormat.mSampleRate / perSlot));
            m_readSampleLocation.store(std::max(oldest, write - latency), std::memory_order_relaxed);
        }
        return kRangeNotInRing;
    }
    if (m_geometry.mpeg) {
        *packetCount = 1;
        m_fetchBufferList.mBuffers[0].mDataByteSize =
            m_slotSizes[uint64_t(read) & (m_ring.capacity() - 1)].load(std::memory_order_relaxed);
    }
    // Linear PCM advances by the bytes the fetch delivered, not by the count requested, and the
    // position is capped at the writer's so that it cannot run past it.
    const int64_t advance = m_geometry.mpeg ? 1
                                            : int64_t(m_fetchBufferList.mBuffers[0].mDataByteSize /
                                                      std::max<uint32_t>(m_sourceFormat.mBytesPerPacket, 1));
    m_readSampleLocation.store(std::min(read + advance, m_writeSampleLocation.load(std::memory_order_acquire)),
                               std::memory_order_relaxed);
    buffers->mNumberBuffers = m_fetchBufferList.mNumberBuffers;
    for (uint32_t b = 0; b < m_fetchBufferList.mNumberBuffers; ++b)
        buffers->mBuffers[b] = m_fetchBufferList.mBuffers[b];
    if (m_fetchBufferList.mBuffers[0].mDataByteSize == 0)
        *packetCount = 0;
    return 0;
}

// Fills one float plane per source channel. Requests above kMaxRenderFrames are cut into blocks
// and passed back to this method, so the recursion goes one level deep. Their flags are combined,
// so the silence flag means at least one block was silent.
int32_t KTMFAudioGraph::render(float* const* channels, uint32_t frames, uint32_t* flags)
{
    *flags = 0;
    const uint32_t count = m_sourceFormat.mChannelsPerFrame;
    if (frames > kMaxRenderFrames) {
        int32_t status = 0;
        std::vector<float*> shifted(channels, channels + count);
        for (uint32_t done = 0; done < frames && status == 0; done += kMaxRenderFrames) {
            uint32_t blockFlags = 0;
            for (uint32_t c = 0; c < count; ++c)
                shifted[c] = channels[c] + done;
            status = render(shifted.data(), std::min(kMaxRenderFrames, frames - done), &blockFlags);
            *flags |= blockFlags;
        }
        return status;
    }
    int32_t status = m_converter ? m_converter->fill(*this, channels, frames) : kNoRingBuffer;
    // Running out of audio is not an error: the block becomes silence and the status 0.
    // kNoRingBuffer is still returned to the caller, after the converter has been reset.
    if (status == kRangeNotInRing) {
        *flags |= kRenderOutputIsSilence;
        status = 0;
    } else if (status == kNoRingBuffer && m_converter) {
        m_converter->reset();
    }
    if (*flags & kRenderOutputIsSilence || status != 0)
        for (uint32_t c = 0; c < count; ++c)
            std::fill_n(channels[c], frames, 0.f);
    return status;
}

// Renders into the graph's own planes, which hold kMaxRenderFrames each, and copies them out block
// by block. The channel counts may differ: 2 source channels into 6 outputs leave outputs 2 to 5
// zeroed, and source channels beyond channelCount are not copied. The render status is not needed
// here because render() zeroes a block that failed.
void KTMFAudioGraph::renderAudio(float* const* channels, uint32_t channelCount, uint32_t frames, uint64_t)
{
    const uint32_t sourceChannels = uint32_t(m_renderPlanes.size());
    for (uint32_t done = 0; done < frames;) {
        const uint32_t block = std::min(frames - done, kMaxRenderFrames);
        uint32_t flags = 0;
        render(m_renderPlanes.data(), block, &flags);
        processRendered(m_renderPlanes.data(), sourceChannels, block);
        for (uint32_t c = 0; c < channelCount; ++c) {
            if (c < sourceChannels)
                std::copy_n(m_renderPlanes[c], block, channels[c] + done);
            else
                std::fill_n(channels[c] + done, block, 0.f);
        }
        done += block;
    }
}
