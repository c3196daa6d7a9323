// A warm demuxer allocates nothing per packet or frame: video with HDV2 metadata and timecodes,
// audio, and the packets of both. Its own program, because it counts every operator new.

#include "TsStreamWriter.h"

#include "sources/mpegts/KTtsDemuxer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

void* operator new(size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace tstest;

class Counter : public KTDemuxerDelegate {
public:
    int frames = 0, audio = 0;
    bool videoFrameWasDemuxed(const uint8_t*, size_t, const KTMFVideoDescription::Ptr& info) override
    {
        frames += info->timecode() ? 1 : 0;
        return true;
    }
    void audioSamplesWereDemuxed(const AudioBufferList&, const AudioStreamBasicDescription&, uint64_t) override { ++audio; }
};

TEST(TsDemuxerAllocation, WarmDemuxerAllocatesNothingPerFrame)
{
    // Two seconds of packets, built before counting starts.
    std::vector<Packet> stream;
    uint8_t vcc = 0, acc = 0, pcc = 0;
    stream.push_back(sectionPacket(0, 0, patSection(1, 0x1000)));
    stream.push_back(sectionPacket(0x1000, 0, pmtSection(1, {{0x02, 0x100}, {0x04, 0x101}})));
    for (int i = 0; i < 60; ++i) {
        stream.push_back(hdv2Packet(pcc++, Hdv2Fields{.sourceFrameRate = 4, .f = i % 30, .trailing = {}}));
        const bool iFrame = i % 15 == 0;
        const QByteArray es = esFrame({.sequence = iFrame, .gop = iFrame, .pictureType = iFrame ? 1 : 2}) +
                              QByteArray(40000, char(0x42));
        for (const auto& p : packetize(0x100, vcc, makePes(0xE0, 6006 + 3003 * i, 3003 * i, es)))
            stream.push_back(p);
        for (const auto& p : packetize(0x101, acc, makePes(0xC0, 3003 * i, 3003 * i, QByteArray(2304, char(0x11)))))
            stream.push_back(p);
    }

    KTtsDemuxer demuxer;
    Counter counter;
    demuxer.setDelegate(&counter);
    for (const auto& p : stream) // warm-up: buffers, recycled descriptions and timecodes
        demuxer.addPacketToParser(p.data());
    const int warmFrames = counter.frames;

    allocations = 0;
    counting = true;
    for (const auto& p : stream)
        demuxer.addPacketToParser(p.data());
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(counter.frames - warmFrames, 50);
    EXPECT_GT(counter.audio, 100);
}

} // namespace
