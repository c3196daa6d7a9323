/*
 * Tests the queues that pass work and video frames between threads, and the time arithmetic used
 * beside them. The plain queue offers a dequeue that waits for an item and a tryDequeue that
 * returns nothing instead of waiting. The threaded tests run producers against consumers and end
 * either with a marker item or after a known number of items. Pooled buffers are also sent through
 * the queue to show that they return to their pool from the reader's thread.
 */
#include "foundation/FourCC.h"
#include "foundation/KTMFFifoFrameBuffer.h"
#include "foundation/KTMFThreadSafeKeyedQueue.h"
#include "foundation/KTMFThreadSafeQueue.h"
#include "foundation/KTMFTimeValue.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTPixelBuffer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Mixes both ways of taking an item to show that they share one order. The plain dequeue is called
// only while something is queued, because on an empty queue it would wait for a producer.
TEST(ThreadSafeQueue, KeepsOrderAndCounts)
{
    KTMFThreadSafeQueue<int> queue;
    for (int i : {1, 2, 3})
        queue.enqueue(i);
    EXPECT_EQ(queue.getQueuedCount(), 3);
    EXPECT_EQ(queue.dequeue(), 1);
    EXPECT_EQ(queue.getQueuedCount(), 2);
    EXPECT_EQ(queue.tryDequeue(), 2);
    EXPECT_EQ(queue.dequeue(), 3);
    EXPECT_EQ(queue.tryDequeue(), std::nullopt);
    EXPECT_EQ(queue.getQueuedCount(), 0);
}

TEST(ThreadSafeQueue, GrowsPastItsFirstBlockWithoutLosingOrder)
{
    KTMFThreadSafeQueue<int> queue;
    int next = 0;
    for (int round = 0; round < 50; ++round) {
        // Each round adds more than it removes, so the backlog grows while its start moves on:
        // round 5 adds 5, takes 2 and leaves 3. Values are round * 1000 + i with i below 50, so
        // they rise in the order of insertion and the final loop can check order by comparing
        // neighbours.
        for (int i = 0; i < round; ++i)
            queue.enqueue(round * 1000 + i);
        for (int i = 0; i < round / 2; ++i)
            queue.dequeue();
        next += round - round / 2;
    }
    EXPECT_EQ(queue.getQueuedCount(), next);
    int previous = -1;
    while (auto v = queue.tryDequeue()) {
        EXPECT_GT(*v, previous);
        previous = *v;
    }
}

// Holds the queue's lock from another thread, as a busy producer would.
template <class T>
struct LockableQueue : KTMFThreadSafeQueue<T> {
    // Exposes the mutex inherited from the queue; this-> is needed because the base class depends
    // on T.
    std::mutex& lock() { return this->mutex_; }
};

TEST(ThreadSafeQueue, TryDequeueDoesNotWaitForABusyLock)
{
    LockableQueue<int> queue;
    queue.enqueue(7);
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        std::lock_guard lock(queue.lock());
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    // Wait until the other thread really owns the mutex. It has to be another thread, since trying
    // a std::mutex that the caller already holds is undefined.
    while (!held)
        std::this_thread::yield();
    // An item is queued, yet nothing is returned: an empty result means none could be taken right
    // now, not that the queue is empty.
    EXPECT_EQ(queue.tryDequeue(), std::nullopt);
    release = true;
    // Joining first guarantees that the lock has been released, so the last attempt cannot meet it
    // again.
    holder.join();
    EXPECT_EQ(queue.tryDequeue(), 7);
}

TEST(ThreadSafeQueue, ManyProducersAndConsumersDeliverEachItemOnce)
{
    constexpr int kProducers = 4;
    constexpr int kItems = 10000;
    constexpr int kConsumers = 3;
    KTMFThreadSafeQueue<std::shared_ptr<int>> queue(QStringLiteral("stress"));
    // One counter per item. Item numbers are p * kItems + i, so producer 2's item 5 is 20005 and
    // no two producers share a slot; a lost item shows as 0 and a duplicate as 2.
    std::vector<std::atomic<int>> seen(kProducers * kItems);
    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&] {
            for (;;) {
                std::shared_ptr<int> item = queue.dequeue();
                if (!item)
                    return; // poison pill
                seen[size_t(*item)].fetch_add(1);
            }
        });
    }
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i)
                queue.enqueue(std::make_shared<int>(p * kItems + i));
        });
    }
    // Consumers were started first, so producers sit behind them at indexes 3 to 6. They must
    // finish before the null items go in, because a null queued ahead of real items could stop a
    // consumer while work remains. Each consumer takes one null and exits, hence one per consumer.
    for (int p = 0; p < kProducers; ++p)
        threads[size_t(kConsumers + p)].join();
    for (int c = 0; c < kConsumers; ++c)
        queue.enqueue(nullptr);
    for (int c = 0; c < kConsumers; ++c)
        threads[size_t(c)].join();
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i].load(), 1) << i;
}

TEST(ThreadSafeQueue, SingleConsumerSeesEachProducersOrder)
{
    KTMFThreadSafeQueue<std::pair<int, int>> queue;
    constexpr int kItems = 5000;
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i)
                queue.enqueue({p, i});
        });
    // Starting at -1 makes the first expected number 0. Producers may interleave freely, but each
    // one's own numbers must arrive without a gap, and the loop ends after exactly 3 * kItems
    // items, so no end marker is needed.
    int last[3] = {-1, -1, -1};
    for (int n = 0; n < 3 * kItems; ++n) {
        const auto [p, i] = queue.dequeue();
        ASSERT_EQ(i, last[p] + 1);
        last[p] = i;
    }
    for (auto& t : producers)
        t.join();
}

// The frame road: a device thread fills pooled buffers, a consumer reads and drops them, and the
// buffers go back to the pool from the consumer's thread. Each frame's pixels must be the ones the
// producer wrote, never a later frame's, and the pool must stay small.
TEST(ThreadSafeQueue, PooledFramesCrossThreadsIntact)
{
    const auto pool = KTPixelBufferPool::create({FourCC("2vuy"), 64, 8, 0});
    KTMFThreadSafeQueue<KTMFVideoSampleDataRef> queue;
    constexpr int kFrames = 2000;
    std::thread producer([&] {
        for (int i = 0; i < kFrames; ++i) {
            // Throttles the producer and so bounds the pool. At most 4 frames are queued when a
            // buffer is taken, one more is being filled and one is with the reader, which makes 6
            // live buffers, within the limit of 8 checked at the end.
            while (queue.getQueuedCount() > 4)
                std::this_thread::yield();
            std::shared_ptr<KTPixelBuffer> buffer;
            ASSERT_EQ(pool->createPixelBuffer(buffer), kKTPixelBufferSuccess);
            std::memset(buffer->baseAddress(), i & 0xFF, buffer->dataSize());
            queue.enqueue(KTMFVideoSampleData::initWithCVPixelBufferRef(std::move(buffer)));
        }
        queue.enqueue(KTMFVideoSampleData::initNilSample());
    });
    for (int i = 0;; ++i) {
        const KTMFVideoSampleDataRef frame = queue.dequeue();
        // The nil sample marks the end of the stream, so it is tested before any bytes are read.
        if (frame->isNilSample())
            break;
        frame->lockSampleData();
        const uint8_t* bytes = frame->getSamplePtr();
        // Checks 11 spread-out bytes of the 1024 in each frame. The expected value comes from the
        // reader's own counter, so a frame out of order fails as well as one overwritten too
        // early.
        for (uint32_t b = 0; b < frame->getSampleLength(); b += 97)
            ASSERT_EQ(bytes[b], uint8_t(i & 0xFF)) << "frame " << i;
        frame->unlockSampleData();
    }
    producer.join();
    EXPECT_LE(pool->allocationCount(), 8u);
}

TEST(ThreadSafeQueue, DescriptionShowsLabelAndAddress)
{
    KTMFThreadSafeQueue<int> queue;
    EXPECT_TRUE(queue.description().startsWith(QStringLiteral("KTMFThreadSafeQueue ((null)) <0x")));
    queue.setQueuelabel(QStringLiteral("QTRecorder transcode"));
    const QRegularExpression form(QStringLiteral("^KTMFThreadSafeQueue \\(QTRecorder transcode\\) <0x[0-9a-f]+>$"));
    EXPECT_TRUE(form.match(queue.description()).hasMatch()) << queue.description().toStdString();
    // The address shown is that of the queue object itself, which tells apart two queues with the
    // same label.
    EXPECT_TRUE(queue.description().contains(QString::number(quintptr(&queue), 16)));
}

// A second item under the same key replaces the waiting one, so the count stays at 1 and the
// reader gets the newer value.
TEST(ThreadSafeKeyedQueue, OneObjectPerKey)
{
    KTMFThreadSafeKeyedQueue<QString, int> queue;
    queue.enqueue(1, QStringLiteral("video"));
    queue.enqueue(2, QStringLiteral("video"));
    EXPECT_EQ(queue.getQueuedCount(), 1);
    EXPECT_EQ(queue.dequeue(), 2);
    EXPECT_EQ(queue.tryDequeue(), std::nullopt);
}

TEST(FifoFrameBuffer, CopiesTheBytesAndHandsBackTheParts)
{
    KTMFFifoFrameBuffer fifo;
    char bytes[4] = {1, 2, 3, 4};
    int token = 0;
    fifo.enqueNewSmaples(bytes, 4, -5, &token);
    // Changed after queuing, so reading back 1 proves that the bytes were copied. The last
    // argument is handed back as the same pointer, without being copied or dereferenced.
    bytes[0] = 9;
    QByteArray sample;
    int32_t length = 0, time = 0;
    void* ref = nullptr;
    EXPECT_EQ(fifo.dequeueSample(&sample, &length, &time, &ref), 0);
    EXPECT_EQ(sample, QByteArray("\x01\x02\x03\x04", 4));
    EXPECT_EQ(length, 4);
    EXPECT_EQ(time, -5);
    EXPECT_EQ(ref, &token);
}

TEST(TimeValue, ConversionsTruncateAsStoredNumbersExpect)
{
    // The scale is first turned into whole microseconds per unit: 1000000 / 600 is cut to 1666,
    // and 600 * 1666 = 999600. Rescaling inherits that loss, 999600 * 30000 / 1000000 = 29988,
    // where exact arithmetic would give 30000.
    EXPECT_EQ(TimeValueToMicroseconds(600, 600), 999600u);
    EXPECT_EQ(TimeValueToMicroseconds(1, 30000), 33u);
    EXPECT_EQ(TimeValueToMicroseconds(1001, 30000), 33033u);
    EXPECT_EQ(MicrosecondsToTimeValue(1000000, 600), 600u);
    EXPECT_EQ(RescaleTimeValue(600, 600, 30000), 29988u);
    EXPECT_FLOAT_EQ(TimeValueToSeconds(3003, 30000), 0.1001f);
    EXPECT_EQ(SecondsToTimeValue(1.5f, 600), 900);
    // Truncation goes toward zero, so -0.9 becomes 0 and not -1.
    EXPECT_EQ(SecondsToTimeValue(-0.9f, 1), 0);
    // The exact form multiplies before dividing, 1001000000 / 30000 = 33366, and it saturates at
    // INT64_MAX instead of overflowing.
    EXPECT_EQ(TimeValueToMicrosecondsExact(1001, 30000), 33366);
    EXPECT_EQ(TimeValueToMicrosecondsExact(INT64_MAX, 1), INT64_MAX);
}

// A zero scale would otherwise be a division by zero; each conversion answers 0, and the
// microsecond form does the same for a negative scale.
TEST(TimeValue, AScaleOfZeroGivesZero)
{
    EXPECT_EQ(TimeValueToSeconds(5, 0), 0.0f);
    EXPECT_EQ(TimeValueToMicroseconds(5, 0), 0u);
    EXPECT_EQ(TimeValueToMicroseconds(5, -600), 0u);
    EXPECT_EQ(MicrosecondsToTimeValue(5, 0), 0u);
    EXPECT_EQ(RescaleTimeValue(5, 0, 600), 0u);
    EXPECT_EQ(SecondsToTimeValue(5.0f, 0), 0);
    EXPECT_EQ(TimeValueToMicrosecondsExact(5, 0), 0);
}

} // namespace
