/*
 * Drives a buffer that holds time-stamped samples in named tracks, hands out the one with the
 * smallest sync time, and trims old ones by time window, sample count or memory use. Samples go in
 * through the fixture's add() and come out through drain(), syncTimesHeld() or direct takes; those
 * trimmed away reach the recording delegate, where takeReleased() collects them. The fixture
 * creates the video, audio and exempt pill tracks in that order, which also settles ties. Some
 * tests run producers or a consumer on their own threads, so the recorded releases and log lines
 * are kept under locks.
 */
#include "foundation/KTLogging.h"
#include "foundation/KTMFSyncronizedSampleBuffer.h"

#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The byte size is only a number reported to the buffer for its memory count; no memory of that
// size is allocated. The id lets a test recognise a sample when it comes out.
struct TestSample : KTMFSyncronizedSampleBufferItem {
    TestSample(int i, uint64_t b) : id(i), bytes(b) {}
    uint64_t sampleByteSize() const override { return bytes; }
    int id;
    uint64_t bytes;
};

// A null item gives -1, an id that no test sample uses. The cast holds because the tests enqueue
// nothing but TestSample.
int idOf(const KTMFSyncronizedSampleBufferItemRef& item)
{
    return item ? static_cast<const TestSample&>(*item).id : -1;
}

struct RecordingDelegate : KTMFSyncronizedSampleBufferDelegate {
    void releaseSampleDictAndBuffers(const KTMFSyncronizedSampleBufferItemRef& sample, const QString& key) override
    {
        std::lock_guard lock(mutex);
        released.emplace_back(idOf(sample), key);
    }
    std::vector<std::pair<int, QString>> takeReleased()
    {
        std::lock_guard lock(mutex);
        // The exchange leaves an empty list behind, so each call returns just the releases since
        // the one before.
        return std::exchange(released, {});
    }
    std::mutex mutex;
    std::vector<std::pair<int, QString>> released;
};

const QString kVideo = QStringLiteral("video");
const QString kAudio = QStringLiteral("audio");
const QString kPill = QStringLiteral("poisonpill");

class SampleBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KTLogging::setSink([this](int, const QString& line) {
            std::lock_guard lock(logMutex);
            lines << line;
        });
        KTLogging::setLevelReader([] { return 0; });
        buffer.setDelegate(&delegate);
        buffer.createNewTrack(kVideo);
        buffer.createNewTrack(kAudio);
        // Samples in this track are exempt from trims and flushes, so a pill meant to stop a
        // consumer cannot be thrown away before it is taken.
        buffer.createNewTrack(kPill)->setDoNotTrimSamples(true);
    }
    void TearDown() override
    {
        // The sink uses the fixture's mutex and list, so it must be gone before they are
        // destroyed.
        KTLogging::setSink({});
        KTLogging::setLevelReader({});
    }
    void add(const QString& key, int id, uint64_t syncTime, uint64_t bytes = 100)
    {
        buffer.enqueueSample(std::make_shared<TestSample>(id, bytes), key, syncTime);
    }
    std::vector<int> drain()
    {
        std::vector<int> ids;
        // The count is checked before each take because dequeueFirstSampleForAnyTrack() blocks on
        // an empty buffer and would hang the test.
        while (buffer.totalSampleCountAllTracks() > 0)
            ids.push_back(idOf(buffer.dequeueFirstSampleForAnyTrack()));
        return ids;
    }
    // Empties the track while reading it. What it returns are the ids, so it gives sync times only
    // for samples that were added with an id equal to their time.
    std::vector<uint64_t> syncTimesHeld(const QString& key)
    {
        std::vector<uint64_t> times;
        while (buffer.trackForKey(key)->getSampleCount() > 0)
            times.push_back(uint64_t(idOf(buffer.dequeueSampleForTrack(key))));
        return times;
    }
    RecordingDelegate delegate;
    KTMFSyncronizedSampleBuffer buffer; // after the delegate: it must outlive the buffer
    std::mutex logMutex;
    QStringList lines;
};

TEST_F(SampleBufferTest, TakesTheSmallestSyncTimeAcrossTracks)
{
    // A limit of 100 is far above the five samples added, so trimming does not interfere with the
    // order under test.
    buffer.setTrimTechnique(KTMFSyncronizedSampleBuffer::TrimSampleCount, 100);
    add(kAudio, 1, 5000000);
    add(kVideo, 2, 4000000);
    add(kVideo, 3, 6000000);
    add(kAudio, 4, 6000000); // equal times: the track created first wins
    add(kAudio, 5, 7000000);
    EXPECT_EQ(drain(), (std::vector<int>{2, 1, 3, 4, 5}));
    EXPECT_EQ(buffer.heldBytes(), 0u);
}

TEST_F(SampleBufferTest, KeyWithoutTrackKeepsNothing)
{
    auto sample = std::make_shared<TestSample>(1, 10);
    std::weak_ptr<TestSample> watch = sample;
    // Moving the sample in leaves the test with no reference of its own, so the weak pointer
    // expires unless the buffer has kept one.
    buffer.enqueueSample(std::move(sample), QStringLiteral("nosuchtrack"), 10);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(buffer.totalSampleCountAllTracks(), 0u);
}

TEST_F(SampleBufferTest, SyncSkipEmptiesTrimmableTracksFirst)
{
    buffer.setTrimTechnique(KTMFSyncronizedSampleBuffer::TrimSampleCount, 100);
    add(kVideo, 1, 1000);
    add(kVideo, 2, 2000);
    add(kVideo, 3, 2000); // equal: accepted
    add(kAudio, 4, 1500);
    add(kPill, 5, 9000);
    EXPECT_TRUE(delegate.takeReleased().empty());

    // 1999 lies below the track's latest time of 2000. The reset releases video and audio track by
    // track, then stores the new sample. The pill stays and comes out after it, as 9000 is later
    // than 1999.
    add(kVideo, 6, 1999); // backwards
    EXPECT_EQ(delegate.takeReleased(),
              (std::vector<std::pair<int, QString>>{{1, kVideo}, {2, kVideo}, {3, kVideo}, {4, kAudio}}));
    EXPECT_TRUE(lines.filter(QStringLiteral("bufferqueue caught sync skip in track <KTMFSyncronizedSampleBufferTrack "
                                            "(video): 0x"))
                    .size() == 1)
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("(2000 !> 1999)--resetting buffer")).size() == 1);
    EXPECT_EQ(drain(), (std::vector<int>{6, 5}));
}

TEST_F(SampleBufferTest, TimeWindowKeepsTheLastMicroseconds)
{
    struct Case {
        uint64_t window;
        std::vector<uint64_t> appended;
        std::vector<uint64_t> kept;
    };
    // The cut-off is the latest time minus the window: 2100 - 1000 = 1100, so 600 goes and 1100
    // stays. With a window of 5000 the unsigned subtraction would wrap around, so that case has to
    // keep everything. A window of 0 keeps just the newest.
    const Case cases[] = {
        {1000, {100, 600, 1100, 1600, 2100}, {1100, 1600, 2100}}, // cut-off 1100 stays
        {5000, {100, 600, 1100, 1600, 2100}, {100, 600, 1100, 1600, 2100}}, // last below the window
        {0, {100, 200, 300}, {300}},
    };
    for (const Case& c : cases) {
        buffer.flushAllSamples();
        // A new track does not carry the latest time of the case before. After 2100, a first
        // sample at 100 could otherwise pass for a jump backwards.
        buffer.createNewTrack(kVideo);
        buffer.setTrimTechnique(KTMFSyncronizedSampleBuffer::TrimTimeWindow, c.window);
        for (uint64_t t : c.appended)
            add(kVideo, int(t), t);
        EXPECT_EQ(syncTimesHeld(kVideo), c.kept) << "window " << c.window;
    }
}

TEST_F(SampleBufferTest, SampleCountNeverExceedsItsValue)
{
    buffer.setTrimTechnique(KTMFSyncronizedSampleBuffer::TrimSampleCount, 3);
    for (int i = 1; i <= 10; ++i) {
        add(kVideo, i, uint64_t(i));
        ASSERT_LE(buffer.trackForKey(kVideo)->getSampleCount(), 3u);
    }
    // Ten samples against a limit of 3 leave the newest three and release the other seven.
    EXPECT_EQ(syncTimesHeld(kVideo), (std::vector<uint64_t>{8, 9, 10}));
    EXPECT_EQ(delegate.takeReleased().size(), 7u);
}

TEST_F(SampleBufferTest, MemoryGuardShedsTheOldestSecondWhenOverBudget)
{
    buffer.setTrimTechnique(KTMFSyncronizedSampleBuffer::TrimMemoryGuard, 0);
    buffer.setMemoryBudget(1000);
    // 100 bytes every 0.5 s in video, audio in between; budget reached at exactly 1000 bytes.
    for (int i = 0; i < 5; ++i) {
        add(kVideo, 10 + i, 2000000 + uint64_t(i) * 500000);
        add(kAudio, 20 + i, 2250000 + uint64_t(i) * 500000);
    }
    EXPECT_EQ(buffer.heldBytes(), 1000u);
    EXPECT_TRUE(delegate.takeReleased().empty()); // at the budget nothing happens

    // A time earlier than those in the other tracks is no sync skip, because the order is checked
    // within each track. This one byte takes the total to 1001 and so over the budget.
    add(kPill, 99, 1900000, 1); // exempt, but its earliest time counts for the cut-off
    // Over budget: cut-off 1.9 s + 1 s drops video 2.0, 2.5 and audio 2.25, 2.75 s.
    EXPECT_EQ(delegate.takeReleased(),
              (std::vector<std::pair<int, QString>>{{10, kVideo}, {11, kVideo}, {20, kAudio}, {21, kAudio}}));
    // 1001 bytes less four samples of 100 leaves 601.
    EXPECT_EQ(buffer.heldBytes(), 601u);
    EXPECT_EQ(buffer.trackForKey(kPill)->getSampleCount(), 1u);
}

TEST_F(SampleBufferTest, MemoryGuardIsTheDefaultAndAnyUnknownTechnique)
{
    EXPECT_EQ(buffer.trimTechnique(), KTMFSyncronizedSampleBuffer::TrimMemoryGuard);
    buffer.setTrimTechnique(7, 0);
    buffer.setMemoryBudget(150);
    add(kVideo, 1, 1000000);
    // Two samples make 200 bytes against a budget of 150. The cut-off is 1 s + 1 s = 2 s, so the
    // first goes and the one at 3 s stays.
    add(kVideo, 2, 3000000);
    EXPECT_EQ(delegate.takeReleased(), (std::vector<std::pair<int, QString>>{{1, kVideo}}));
}

TEST_F(SampleBufferTest, SyncTimeZeroIsRefusedAndHandedToTheDelegate)
{
    // An emptied track reports 0 as its earliest sync time, so refusing 0 keeps that answer
    // distinct from the time of a stored sample.
    add(kVideo, 1, 0);
    EXPECT_EQ(buffer.totalSampleCountAllTracks(), 0u);
    EXPECT_EQ(delegate.takeReleased(), (std::vector<std::pair<int, QString>>{{1, kVideo}}));
    EXPECT_EQ(lines.filter(QStringLiteral("sync time 0")).size(), 1);
}

TEST_F(SampleBufferTest, ExemptTrackSurvivesFlushesAndTrims)
{
    buffer.setTrimTechnique(KTMFSyncronizedSampleBuffer::TrimSampleCount, 0);
    add(kPill, 1, 10);
    add(kVideo, 2, 20);
    EXPECT_EQ(buffer.trackForKey(kPill)->getSampleCount(), 1u);
    // The answer is false because nothing was removed: the limit of 0 has already emptied the
    // video track, and the pill is exempt although its time of 10 lies below the cut-off.
    EXPECT_FALSE(buffer.trimAllTracksToSyncTime(1000));
    EXPECT_FALSE(buffer.trackForKey(kPill)->trimTrackToSampleCount(0));
    buffer.flushAllSamples();
    buffer.flushAllSamplesForTrack(kPill);
    EXPECT_EQ(buffer.totalSampleCountAllTracks(), 1u);
    EXPECT_EQ(idOf(buffer.dequeueFirstSampleForAnyTrack()), 1);
}

TEST_F(SampleBufferTest, TrackTrimsAndTheirAnswers)
{
    buffer.setTrimTechnique(KTMFSyncronizedSampleBuffer::TrimSampleCount, 100);
    for (uint64_t t : {10, 20, 30})
        add(kVideo, int(t), t);
    auto track = buffer.trackForKey(kVideo);
    EXPECT_EQ(track->earliestSyncTime(), 10u);
    // Trims answer whether they removed anything. A cut-off of 10 removes nothing, while 30
    // removes the samples at 10 and 20.
    EXPECT_FALSE(track->trimTrackToSyncTime(10)); // a sample at exactly the cut-off stays
    EXPECT_TRUE(track->trimTrackToSyncTime(30));
    EXPECT_EQ(track->earliestSyncTime(), 30u);
    EXPECT_EQ(track->latestSyncTime(), 30u);
    buffer.dequeueFirstSampleForAnyTrack();
    EXPECT_EQ(track->earliestSyncTime(), 0u);
    EXPECT_EQ(track->latestSyncTime(), 30u); // never lowered by takes
}

TEST_F(SampleBufferTest, BlockedConsumerGetsThePoisonPillAfterAFlush)
{
    // The window is 10 seconds and the times below span about a millisecond, so only the flush can
    // discard samples here.
    buffer.setTrimTechnique(KTMFSyncronizedSampleBuffer::TrimTimeWindow, 10000000);
    std::promise<std::vector<int>> result;
    std::atomic<pid_t> consumerId{0};
    std::atomic<int> taken{0};
    std::thread consumer([&] {
        consumerId = orvane::test::currentThreadId();
        std::vector<int> ids;
        for (;;) {
            // This call sleeps while all tracks are empty; the checks for a sleeping thread below
            // depend on it.
            const int id = idOf(buffer.dequeueFirstSampleForAnyTrack());
            ++taken;
            ids.push_back(id);
            if (id == 999)
                break;
        }
        result.set_value(ids);
    });
    // The consumer stores its own thread id, so the test has to wait for it before it can ask
    // whether that thread is asleep.
    EXPECT_TRUE(orvane::test::waitUntil([&] { return consumerId.load() != 0; }));
    EXPECT_TRUE(orvane::test::waitUntilAsleep(consumerId)) << "blocked on the empty buffer";
    add(kVideo, 1, 1000);
    add(kAudio, 2, 1200);
    // Both samples must have been taken first; otherwise the next check could still see the
    // consumer in its first sleep.
    EXPECT_TRUE(orvane::test::waitUntil([&] { return taken.load() == 2; }));
    EXPECT_TRUE(orvane::test::waitUntilAsleep(consumerId)) << "blocked again on the emptied buffer";
    // The consumer may take this sample before the flush or lose it to the flush. Both are
    // allowed, which is why only the last id is checked at the end.
    add(kVideo, 3, 2000);
    buffer.flushAllSamples();
    add(kPill, 999, 2001);
    auto ids = result.get_future();
    ASSERT_EQ(ids.wait_for(5s), std::future_status::ready) << "consumer missed the pill";
    consumer.join();
    EXPECT_EQ(ids.get().back(), 999);
}

TEST_F(SampleBufferTest, ProducersOnManyThreadsDeliverInTimeOrderPerTrack)
{
    // The limit is far above the 10000 samples added in all, so a release to the delegate would be
    // an error.
    buffer.setTrimTechnique(KTMFSyncronizedSampleBuffer::TrimSampleCount, 1000000);
    constexpr int kPerTrack = 5000;
    // Video gets even sync times and audio odd ones, so no two samples tie.
    std::thread video([&] {
        for (int i = 1; i <= kPerTrack; ++i)
            add(kVideo, i, uint64_t(i) * 2);
    });
    std::thread audio([&] {
        for (int i = 1; i <= kPerTrack; ++i)
            add(kAudio, 100000 + i, uint64_t(i) * 2 + 1);
    });
    int lastVideo = 0, lastAudio = 100000;
    // The loop takes exactly as many samples as the two threads add, so no take waits for one that
    // never comes.
    for (int n = 0; n < 2 * kPerTrack; ++n) {
        const int id = idOf(buffer.dequeueFirstSampleForAnyTrack());
        // Audio ids start above 100000, so the id tells the track. How the tracks interleave
        // depends on which producer is ahead, so only the order within each track is checked.
        int& last = id >= 100000 ? lastAudio : lastVideo;
        ASSERT_EQ(id, last + 1);
        last = id;
    }
    video.join();
    audio.join();
    EXPECT_EQ(buffer.totalSampleCountAllTracks(), 0u);
    EXPECT_TRUE(delegate.takeReleased().empty());
}

TEST_F(SampleBufferTest, RecreatingATrackDropsItsSamplesQuietly)
{
    add(kVideo, 1, 10);
    // Replacing a track discards its samples without telling the delegate, unlike a trim, but
    // their bytes still come off the total.
    buffer.createNewTrack(kVideo);
    EXPECT_EQ(buffer.totalSampleCountAllTracks(), 0u);
    EXPECT_TRUE(delegate.takeReleased().empty());
    EXPECT_EQ(buffer.heldBytes(), 0u);
    // Taking from an unknown key returns null at once instead of waiting.
    EXPECT_EQ(buffer.dequeueSampleForTrack(QStringLiteral("nosuchtrack")), nullptr);
}

} // namespace
