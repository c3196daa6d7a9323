// A warm demuxer allocates nothing per packet or frame: video with HDV2 metadata and timecodes,
// audio, and the packets of both. Its own program, because it counts every operator new and every
// malloc of the process.

#include "TsStreamWriter.h"

#include "sources/mpegts/KTtsDemuxer.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace orvane::test;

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
    // Two seconds to warm up and the two that follow them, built before counting starts: the second
    // pair continues the first's continuity counters and timestamps, as a live stream does.
    uint8_t vcc = 0, acc = 0, pcc = 0;
    auto twoSeconds = [&](int first) {
        std::vector<Packet> stream;
        for (int i = first; i < first + 60; ++i) {
            stream.push_back(hdv2Packet(pcc++, Hdv2Fields{.sourceFrameRate = 4, .f = i % 30, .trailing = {}}));
            const bool iFrame = i % 15 == 0;
            const QByteArray es = esFrame({.sequence = iFrame, .gop = iFrame, .pictureType = iFrame ? 1 : 2}) +
                                  QByteArray(40000, char(0x42));
            for (const auto& p : packetize(0x100, vcc, makePes(0xE0, 6006 + 3003 * i, 3003 * i, es)))
                stream.push_back(p);
            for (const auto& p : packetize(0x101, acc, makePes(0xC0, 3003 * i, 3003 * i, QByteArray(2304, char(0x11)))))
                stream.push_back(p);
        }
        return stream;
    };
    std::vector<Packet> warmUp{sectionPacket(0, 0, patSection(1, 0x1000)),
                               sectionPacket(0x1000, 0, pmtSection(1, {{0x02, 0x100}, {0x04, 0x101}}))};
    for (const auto& p : twoSeconds(0))
        warmUp.push_back(p);
    const std::vector<Packet> counted = twoSeconds(60);

    KTtsDemuxer demuxer;
    Counter counter;
    demuxer.setDelegate(&counter);
    for (const auto& p : warmUp) // buffers, recycled descriptions and timecodes
        demuxer.addPacketToParser(p.data());
    const int warmFrames = counter.frames;

    startAllocationCounting();
    for (const auto& p : counted)
        demuxer.addPacketToParser(p.data());
    stopAllocationCounting();
    EXPECT_EQ(allocationCount(), 0);
    EXPECT_GT(counter.frames - warmFrames, 50);
    EXPECT_GT(counter.audio, 100);
}

} // namespace
