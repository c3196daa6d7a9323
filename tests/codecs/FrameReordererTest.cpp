/*
 * Feeds bare descriptions to KTMFFrameReorderer and checks when held frames are released and in
 * what order. Frames leave by rising pts, but sync times and timecodes are dealt out in order of
 * arrival. A group is released by flushFrames, by a flagged frame or, with low latency, by a
 * positive display offset; the frame that triggers the release stays behind as the start of the
 * next group. Picture data plays no part, so samples are nil or null.
 */
#include "foundation/KTMFFrameReorderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Collector : KTMFFrameReordererDelegate {
    void frameReorderer(KTMFFrameReorderer*, const KTMFVideoSampleDataRef&, const KTMFVideoDescription::Ptr& info) override
    {
        out.push_back(info);
    }
    std::vector<KTMFVideoDescription::Ptr> out;
};

// The defaults describe an interframe frame that triggers no release, so each test spells out only
// what matters to it.
KTMFVideoDescription::Ptr frame(int64_t pts, uint64_t syncTime, int64_t offset = 0, uint32_t flags = 0,
                                bool interFrame = true)
{
    auto d = std::make_shared<KTMFVideoDescription>();
    d->setPts(pts);
    d->setSyncTime(syncTime);
    d->setDisplayOffsetTime(offset);
    d->setSampleFlags(flags);
    d->setIsInterframeCompression(interFrame);
    d->setTimecode(std::make_shared<KTMFTimeCodeDescription>());
    return d;
}

TEST(FrameReorderer, ReleasesInPresentationOrderWithArrivalSyncTimes)
{
    Collector c;
    KTMFFrameReorderer r;
    r.setDelegate(&c);
    // The frames arrive with pts 3, 1, 2 and sync times 10, 20, 30, and must leave as 1 with 10, 2
    // with 20 and 3 with 30.
    const auto a = frame(3, 10), b = frame(1, 20), d = frame(2, 30);
    for (const auto& f : {a, b, d})
        r.newFrameWithSample(KTMFVideoSampleData::initNilSample(), f);
    EXPECT_TRUE(c.out.empty());
    r.flushFrames();
    ASSERT_EQ(c.out.size(), 3u);
    const int64_t pts[] = {1, 2, 3};
    const uint64_t sync[] = {10, 20, 30};
    const KTMFTimeCodeDescription::Ptr timecodes[] = {a->timecode(), b->timecode(), d->timecode()};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.out[size_t(i)]->pts(), pts[i]);
        EXPECT_EQ(c.out[size_t(i)]->dts(), pts[i]);
        EXPECT_EQ(c.out[size_t(i)]->syncTime(), sync[i]);
        EXPECT_EQ(c.out[size_t(i)]->timecode(), timecodes[i]) << "timecodes follow arrival order too";
        EXPECT_EQ(c.out[size_t(i)]->displayOffsetTime(), 0);
    }
}

TEST(FrameReorderer, PartialSyncFlagCompletesTheGroup)
{
    Collector c;
    KTMFFrameReorderer r;
    r.setDelegate(&c);
    r.newFrameWithSample(nullptr, frame(2, 10));
    r.newFrameWithSample(nullptr, frame(1, 20));
    // The flagged frame releases the two before it and is itself held, which leaves one frame in
    // the reorderer.
    r.newFrameWithSample(nullptr, frame(5, 30, 0, 0x10000));
    ASSERT_EQ(c.out.size(), 2u);
    EXPECT_EQ(c.out[0]->pts(), 1);
    EXPECT_EQ(r.heldFrameCount(), 1u);
}

TEST(FrameReorderer, LowLatencyFlushesOnAPositiveOffsetWithTwoHeld)
{
    Collector c;
    KTMFFrameReorderer r;
    r.setDelegate(&c);
    r.setEmitFramesLowLatency(true);
    r.newFrameWithSample(nullptr, frame(3, 10, 2002));
    r.newFrameWithSample(nullptr, frame(1, 20, 0, 0x10000)); // offset 0 never flushes, flags or not
    EXPECT_TRUE(c.out.empty());
    r.newFrameWithSample(nullptr, frame(2, 30, 0));
    EXPECT_TRUE(c.out.empty());
    // Three frames are held and the offset is positive, so they leave as 1, 2, 3 while pts 6
    // stays. The last to leave gets sync time 30, that of the third arrival.
    r.newFrameWithSample(nullptr, frame(6, 40, 2002));
    ASSERT_EQ(c.out.size(), 3u);
    EXPECT_EQ(c.out[0]->pts(), 1);
    EXPECT_EQ(c.out[2]->syncTime(), 30u);

    Collector single;
    KTMFFrameReorderer one;
    one.setDelegate(&single);
    one.setEmitFramesLowLatency(true);
    one.newFrameWithSample(nullptr, frame(3, 10, 2002));
    one.newFrameWithSample(nullptr, frame(6, 20, 2002)); // only one held: no flush yet
    EXPECT_TRUE(single.out.empty());
}

TEST(FrameReorderer, NonInterFrameStreamsAndDisplayOrderOffPassStraightThrough)
{
    Collector c;
    KTMFFrameReorderer r;
    r.setDelegate(&c);
    // A frame not marked as interframe needs no reordering and leaves at once, without a flush.
    r.newFrameWithSample(nullptr, frame(3, 10, 0, 0, false));
    EXPECT_EQ(c.out.size(), 1u);
    r.setEmitFramesInDisplayOrder(false);
    r.newFrameWithSample(nullptr, frame(2, 20));
    EXPECT_EQ(c.out.size(), 2u);
    EXPECT_EQ(r.heldFrameCount(), 0u);
}

} // namespace
