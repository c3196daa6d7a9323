/*
 * Checks how one video frame is carried from raw bytes to the code that reads it. Carriers either
 * copy, borrow or reference their bytes, and the tests establish which by comparing addresses,
 * overwriting the source or dropping the owner. Below them, pixel buffers take their row size from
 * format and width and return to a pool when the last reference goes. The sample source ties both
 * together: pixel formats are copied into pooled buffers, other codecs into plain copies, and
 * failures come back as a nil sample plus a log line. The fixtures capture the log, so refusals
 * can be counted as well as observed.
 */
#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTMFVideoSampleSource.h"
#include "foundation/KTPixelBuffer.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <QStringList>

extern "C" {
#include <libavcodec/packet.h>
}

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>


namespace {

// Collects the log lines of one test in memory. The sink captures this, so TearDown has to unset
// it before the fixture is destroyed; otherwise a later log call would write into a dead list.
class SampleDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KTLogging::setSink([this](int, const QString& line) { lines << line; });
        KTLogging::setLevelReader([] { return 0; });
    }
    void TearDown() override
    {
        KTLogging::setSink({});
        KTLogging::setLevelReader({});
    }
    QStringList lines;
};

// A nil sample stands for a dropped frame and is recognised by its kind, not by having zero bytes.
// Its data object is empty yet not null, unlike that of a pixel buffer carrier, which is null.
TEST_F(SampleDataTest, NilSampleIsKnownByTypeAndHasNoBytes)
{
    const auto nil = KTMFVideoSampleData::initNilSample();
    EXPECT_TRUE(nil->isNilSample());
    EXPECT_EQ(nil->getSamplePtr(), nullptr);
    EXPECT_EQ(nil->getSampleLength(), 0u);
    EXPECT_EQ(nil->getPixeBufferRef(), nullptr);
    EXPECT_TRUE(nil->getNSData().isEmpty());
    EXPECT_FALSE(nil->getNSData().isNull());
    // Locking must be callable on a nil sample too, so that a reader can lock whatever it was
    // handed before looking at the kind.
    nil->lockSampleData();
    nil->unlockSampleData();

    // An empty carrier of another kind is a frame with no bytes, not a dropped frame.
    EXPECT_FALSE(KTMFVideoSampleData::initWithNSData(QByteArray())->isNilSample());
    // A null pointer is no carrier at all, so the static check answers false for it rather than
    // treating it as a dropped frame.
    EXPECT_FALSE(KTMFVideoSampleData::isNilSample(nullptr));
}

TEST_F(SampleDataTest, CopiedBytesArePrivateAndPadded)
{
    std::vector<uint8_t> frame(100, 0xAB);
    const auto copy = KTMFVideoSampleData::initWithPtr(frame.data(), 100, true);
    // Overwriting the source after the carrier is made is what proves the copy: the loop below
    // still has to find 0xAB. Assigning the same count keeps the vector's storage, so the address
    // comparison stays meaningful.
    frame.assign(100, 0);
    ASSERT_EQ(copy->getSampleLength(), 100u);
    const uint8_t* bytes = copy->getSamplePtr();
    ASSERT_NE(bytes, frame.data());
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(bytes[i], 0xAB);
    // The copy is followed by kCopyPadding zero bytes that getSampleLength does not count, so a
    // reader may run past offset 99 by that much. This holds for copies; a borrowed carrier has
    // just the caller's memory behind it.
    for (uint32_t i = 100; i < 100 + KTMFVideoSampleData::kCopyPadding; ++i)
        ASSERT_EQ(bytes[i], 0) << i;

    // With the copy flag false the carrier points at the caller's memory, and its data object
    // wraps the same address instead of duplicating it.
    const auto borrowed = KTMFVideoSampleData::initWithPtr(frame.data(), 100, false);
    EXPECT_EQ(borrowed->getSamplePtr(), frame.data());
    EXPECT_EQ(borrowed->getNSData().constData(), reinterpret_cast<const char*>(frame.data()));
}

TEST_F(SampleDataTest, BorrowedBytesKeepTheirOwnerAlive)
{
    auto owner = std::make_shared<std::vector<uint8_t>>(10, 7);
    std::weak_ptr<std::vector<uint8_t>> watch = owner;
    // The fourth argument is a shared owner that the carrier keeps for as long as it borrows the
    // pointer. After owner.reset() that reference alone keeps the vector alive, which the weak
    // pointer shows by expiring once the carrier goes.
    auto carrier = KTMFVideoSampleData::initWithPtr(owner->data(), 10, false, owner);
    owner.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(carrier->getSamplePtr()[9], 7);
    carrier.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(SampleDataTest, DataObjectsAndPacketsAreNotCopied)
{
    const QByteArray data("coded frame");
    const auto fromData = KTMFVideoSampleData::initWithNSData(data);
    // QByteArray shares its storage between copies, so equal addresses show that the carrier holds
    // a reference to the data and no second buffer.
    EXPECT_EQ(fromData->getSamplePtr(), reinterpret_cast<const uint8_t*>(data.constData()));
    EXPECT_EQ(fromData->getSampleLength(), uint32_t(data.size()));

    AVPacket* packet = av_packet_alloc();
    ASSERT_EQ(av_new_packet(packet, 32), 0);
    std::memset(packet->data, 0x5A, 32);
    const auto fromPacket = KTMFVideoSampleData::initWithICMEncodedFrameRef(packet);
    // Compare the addresses before the packet is freed, because av_packet_free sets the local
    // pointer to null.
    EXPECT_EQ(fromPacket->getSamplePtr(), packet->data);
    av_packet_free(&packet); // the carrier holds its own reference
    ASSERT_NE(fromPacket->getICMEncodedFrameRef(), nullptr);
    EXPECT_EQ(fromPacket->getSampleLength(), 32u);
    EXPECT_EQ(fromPacket->getNSData(), QByteArray(32, 0x5A));

    // A null packet yields the nil sample rather than a null carrier, so callers can use the
    // result without a pointer check.
    EXPECT_TRUE(KTMFVideoSampleData::initWithICMEncodedFrameRef(nullptr)->isNilSample());
}

// Each byte holds its own index, so reading 16 at position 0 of the range confirms the offset. The
// range ends exactly at the parent's end, 16 + 48 = 64, and it alone keeps the parent alive once
// the local reference is dropped.
TEST_F(SampleDataTest, SubRangeFollowsItsParentAndKeepsItAlive)
{
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    auto parent = KTMFVideoSampleData::initWithPtr(bytes.data(), 64, true);
    const uint8_t* parentBytes = parent->getSamplePtr();
    std::weak_ptr<KTMFVideoSampleData> watch = parent;
    const auto range = KTMFVideoSampleData::initWithSubRangeOfSampleData(parent, 16, 48);
    parent.reset();
    ASSERT_FALSE(range->isNilSample());
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(range->getSamplePtr(), parentBytes + 16);
    EXPECT_EQ(range->getSampleLength(), 48u);
    EXPECT_EQ(range->getNSData().at(0), 16);
}

TEST_F(SampleDataTest, SubRangeOutsideItsParentIsRefused)
{
    const auto parent = KTMFVideoSampleData::initWithPtr("0123456789", 10, true);
    struct Case {
        int64_t offset;
        int64_t length;
        bool accepted;
    };
    // The ten-byte parent sets the limits: 4 + 6 = 10 just fits and 4 + 7 = 11 does not. An empty
    // range at offset 10 is accepted and is not a nil sample. The INT64_MAX rows would overflow if
    // offset and length were simply added, and they must be refused like any other range that is
    // too long.
    const Case cases[] = {
        {0, 10, true}, {10, 0, true}, {4, 6, true},  {4, 7, false},        {11, 0, false},
        {-1, 2, false}, {2, -1, false}, {INT64_MAX, 1, false}, {1, INT64_MAX, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the size check below means exactly one log line per refusal
        // and none for an accepted range.
        lines.clear();
        const auto range = KTMFVideoSampleData::initWithSubRangeOfSampleData(parent, c.offset, c.length);
        EXPECT_EQ(!range->isNilSample(), c.accepted) << c.offset << "+" << c.length;
        EXPECT_EQ(lines.size(), c.accepted ? 0 : 1);
    }
    EXPECT_TRUE(KTMFVideoSampleData::initWithSubRangeOfSampleData(nullptr, 0, 0)->isNilSample());
}

// The lock count lives in the pixel buffer, not in the carrier, so a carrier and a range over it
// add up to 2 on the same buffer. The sample length is the whole buffer: 8 pixels at 2 bytes give
// 16 per row, times 2 rows is 32.
TEST_F(SampleDataTest, PixelBufferCarrierCountsReadLocks)
{
    const auto buffer = KTPixelBuffer::create(FourCC("2vuy"), 8, 2);
    ASSERT_TRUE(buffer);
    const auto carrier = KTMFVideoSampleData::initWithCVPixelBufferRef(buffer);
    EXPECT_EQ(carrier->getPixeBufferRef(), buffer);
    EXPECT_EQ(carrier->getSamplePtr(), buffer->baseAddress());
    EXPECT_EQ(carrier->getSampleLength(), 32u);
    // No byte array backs this kind of carrier, so the data object is null; readers go through the
    // sample pointer or the buffer.
    EXPECT_TRUE(carrier->getNSData().isNull());

    // A sub-range locks the buffer it lies in.
    const auto range = KTMFVideoSampleData::initWithSubRangeOfSampleData(carrier, 16, 16);
    carrier->lockSampleData();
    range->lockSampleData();
    EXPECT_EQ(buffer->readLockCount(), 2);
    range->unlockSampleData();
    carrier->unlockSampleData();
    EXPECT_EQ(buffer->readLockCount(), 0);
    EXPECT_TRUE(lines.isEmpty());

    carrier->unlockSampleData(); // one unlock too many: logged, harmless
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("error unlocking cvpixelbuffer"))) << lines[0].toStdString();
    // The surplus unlock must not push the count below zero, or the next lock would leave it at 0
    // while a reader is active.
    EXPECT_EQ(buffer->readLockCount(), 0);
    EXPECT_NE(carrier->getSamplePtr(), nullptr);
}

// Row sizes follow each format's packing. 'v210' stores 48 pixels in 128 bytes and rounds up to
// whole groups: 1280 pixels need 27 groups, 27 * 128 = 3456, and 49 pixels already need two, 256.
// 'r210' rounds to 64 pixels of 4 bytes, so 1918 becomes 1920 and gives 7680, while 'R10k' does
// not round: 1918 * 4 = 7672. Zero is the answer for a codec that is no pixel format and for a
// width of zero.
TEST(PixelBuffer, RowBytesOfTheFormats)
{
    struct Case {
        uint32_t format;
        int width;
        size_t rowBytes;
    };
    const Case cases[] = {
        {FourCC("v210"), 1280, 3456}, {FourCC("v210"), 1920, 5120}, {FourCC("v210"), 720, 1920},
        {FourCC("v210"), 48, 128},    {FourCC("v210"), 49, 256},    {FourCC("2vuy"), 720, 1440},
        {FourCC("yuvs"), 1920, 3840}, {FourCC("BGRA"), 1920, 7680}, {32, 1920, 7680},
        {FourCC("v410"), 720, 2880},  {FourCC("v408"), 720, 2880},  {FourCC("dvc "), 720, 0},
        {FourCC("2vuy"), 0, 0},       {FourCC("r210"), 1918, 7680}, {FourCC("r210"), 1920, 7680},
        {FourCC("r210"), 1, 256},     {FourCC("R10k"), 1918, 7672},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KTPixelBufferRowBytes(c.format, c.width), c.rowBytes) << c.format << " " << c.width;
}

TEST(PixelBuffer, BadGeometryIsRefused)
{
    int status = 0;
    // A row size of 0 asks for the size derived from the format. 'dvc ' has none, so creation
    // returns null and the reason is given through the status pointer.
    EXPECT_EQ(KTPixelBuffer::create(FourCC("dvc "), 720, 480, 0, &status), nullptr);
    EXPECT_EQ(status, kKTPixelBufferInvalidArgument);
    EXPECT_EQ(KTPixelBufferPool::create({FourCC("2vuy"), 720, 0, 0}, &status), nullptr);
    EXPECT_EQ(status, kKTPixelBufferInvalidArgument);
    const auto explicitRows = KTPixelBuffer::create(FourCC("r210"), 720, 2, 3072, &status);
    ASSERT_TRUE(explicitRows);
    // An explicit row size is taken as given, and the data size is rows times height: 3072 * 2 =
    // 6144.
    EXPECT_EQ(explicitRows->dataSize(), 6144u);
}

TEST(PixelBuffer, PoolReusesBuffersOnceWarm)
{
    const auto pool = KTPixelBufferPool::create({FourCC("v210"), 1280, 720, 0});
    ASSERT_TRUE(pool);
    // The attributes were given with 0 bytes per row; the pool reports the derived value, 27
    // groups of 128 bytes.
    EXPECT_EQ(pool->pixelBufferAttributes().bytesPerRow, 3456u);

    std::shared_ptr<KTPixelBuffer> first;
    ASSERT_EQ(pool->createPixelBuffer(first), kKTPixelBufferSuccess);
    EXPECT_EQ(first->dataSize(), 3456u * 720);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first->baseAddress()) % 64, 0u);
    const uint8_t* memory = first->baseAddress();
    // Dropping the last reference is what returns a buffer to the pool; there is no explicit
    // release call.
    first.reset();
    EXPECT_EQ(pool->freeBufferCount(), 1u);

    // A stream of frames with up to three in flight allocates three buffers and no more.
    std::vector<std::shared_ptr<KTPixelBuffer>> inFlight;
    bool sawFirstMemoryAgain = false;
    for (int frame = 0; frame < 100; ++frame) {
        std::shared_ptr<KTPixelBuffer> buffer;
        ASSERT_EQ(pool->createPixelBuffer(buffer), kKTPixelBufferSuccess);
        sawFirstMemoryAgain |= buffer->baseAddress() == memory;
        inFlight.push_back(buffer);
        // Two buffers stay held between rounds, so the next request makes three live at once.
        // Frame 0 reuses the memory returned above, frames 1 and 2 allocate, and from frame 3 on
        // the oldest has already come back, hence the count of 3.
        if (inFlight.size() > 2)
            inFlight.erase(inFlight.begin());
    }
    EXPECT_TRUE(sawFirstMemoryAgain);
    EXPECT_EQ(pool->allocationCount(), 3u);
}

TEST(PixelBuffer, WarmPoolHandsOutWithoutAllocating)
{
    const auto pool = KTPixelBufferPool::create({FourCC("2vuy"), 1920, 1080, 0});
    std::shared_ptr<KTPixelBuffer> buffer;
    // The first round allocates the buffer and the second takes it back out, so one-time costs of
    // both directions are paid before counting starts. The expected zero also covers the control
    // blocks of the shared pointers handed out.
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        ASSERT_EQ(pool->createPixelBuffer(buffer), kKTPixelBufferSuccess);
        buffer.reset();
    }
    // Every operator new and malloc of this program counts (the program links the allocation counter).
    orvane::test::startAllocationCounting();
    for (int frame = 0; frame < 100; ++frame) {
        pool->createPixelBuffer(buffer);
        buffer.reset();
    }
    orvane::test::stopAllocationCounting();
    EXPECT_EQ(orvane::test::allocationCount(), 0);
}

TEST(PixelBuffer, BuffersOutliveTheirPool)
{
    auto pool = KTPixelBufferPool::create({FourCC("2vuy"), 16, 16, 0});
    std::shared_ptr<KTPixelBuffer> buffer;
    ASSERT_EQ(pool->createPixelBuffer(buffer), kKTPixelBufferSuccess);
    // The buffer is still in use when the pool's last outside reference goes, so its memory must
    // not depend on that reference, and the reset below has to work without one.
    pool.reset();
    std::memset(buffer->baseAddress(), 1, buffer->dataSize()); // still ours; freed below (ASan checks)
    buffer.reset();
}

TEST(PixelBuffer, PoolKeepsOnlyItsLimitOfFreeBuffers)
{
    const auto pool = KTPixelBufferPool::create({FourCC("BGRA"), 4, 4, 0});
    // The limit applies to idle buffers, not to those handed out: all five requests succeed, and
    // when they come back together two are kept and the other three are let go.
    pool->setMaximumFreeBuffers(2);
    std::vector<std::shared_ptr<KTPixelBuffer>> burst(5);
    for (auto& b : burst)
        ASSERT_EQ(pool->createPixelBuffer(b), kKTPixelBufferSuccess);
    burst.clear();
    EXPECT_EQ(pool->freeBufferCount(), 2u);
}

// Adds a source that lives through the whole test, so its pool carries over from one delivery to
// the next. The description is updated by the source, and the frame bytes stay available for
// comparison afterwards.
class SampleSourceTest : public SampleDataTest {
protected:
    KTMFVideoSampleDataRef deliver(uint32_t codec, int width, int height, uint32_t length)
    {
        description.setCodec(codec);
        description.setWidth(width);
        description.setHeight(height);
        frame.assign(length, 0x42);
        return source.videoSampleDataForData(frame.data(), length, description, true);
    }
    // Counts over the whole test, because the captured lines are not cleared between deliveries;
    // expected numbers are therefore running totals.
    int linesContaining(const char* text) const
    {
        int n = 0;
        for (const QString& line : lines)
            n += line.contains(QLatin1String(text)) ? 1 : 0;
        return n;
    }
    KTMFVideoSampleSource source;
    KTMFVideoDescription description;
    std::vector<uint8_t> frame;
};

TEST_F(SampleSourceTest, PixelFormatsGoToPoolsWithTheirRowBytes)
{
    struct Case {
        uint32_t codec;
        int width;
        uint32_t poolFormat;
        int32_t rowBytes;
    };
    // The 32-bit layouts share pool format 32 at 4 bytes a pixel, 640 * 4 = 2560. The 'r210' and
    // 'R10k' rows at 720 ask for the same pool format and size but 3072 and 2880 bytes per row, so
    // a pool matched on format and size alone would hand out the wrong rows.
    const Case cases[] = {
        {FourCC("v210"), 1280, FourCC("v210"), 3456}, {FourCC("v210"), 1920, FourCC("v210"), 5120},
        {FourCC("v210"), 720, FourCC("v210"), 1920},  {FourCC("2vuy"), 720, FourCC("2vuy"), 1440},
        {FourCC("yuvs"), 720, FourCC("yuvs"), 1440},  {FourCC("BGRA"), 1920, 32, 7680},
        {FourCC("ARGB"), 640, 32, 2560},              {FourCC("RGBA"), 640, 32, 2560},
        {0x20000000, 640, 32, 2560},                  {32, 640, 32, 2560},
        // 'r210' rows are padded to 64 pixels; 'R10k' after it shares the pool format, not the rows.
        {FourCC("r210"), 720, FourCC("v410"), 3072},  {FourCC("R10k"), 720, FourCC("v410"), 2880},
        {FourCC("r210"), 1918, FourCC("v410"), 7680},
        {FourCC("v408"), 720, FourCC("v408"), 2880},
    };
    for (const Case& c : cases) {
        const auto sample = deliver(c.codec, c.width, 4, uint32_t(c.rowBytes) * 4);
        ASSERT_FALSE(sample->isNilSample()) << c.codec;
        // The source writes the row size it worked out back into the caller's description.
        EXPECT_EQ(description.rowBytes(), c.rowBytes) << c.codec << " " << c.width;
        const auto buffer = sample->getPixeBufferRef();
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->pixelFormat(), c.poolFormat);
        EXPECT_EQ(buffer->bytesPerRow(), size_t(c.rowBytes));
        EXPECT_EQ(std::memcmp(buffer->baseAddress(), frame.data(), frame.size()), 0);
        // Filling the buffer must leave no write lock behind when the sample is handed over.
        EXPECT_EQ(buffer->writeLockCount(), 0);
    }
}

TEST_F(SampleSourceTest, OtherCodecsArePrivateCopies)
{
    // An arbitrary marker: for a codec without pixel rows the source must leave the description's
    // row size alone, which is checked below.
    description.setRowBytes(1234);
    const auto sample = deliver(FourCC("dvc "), 720, 480, 120000);
    EXPECT_EQ(sample->getPixeBufferRef(), nullptr);
    EXPECT_EQ(sample->getSampleLength(), 120000u);
    EXPECT_NE(sample->getSamplePtr(), frame.data());
    EXPECT_EQ(sample->getSamplePtr()[120000 + 15], 0);
    EXPECT_EQ(description.rowBytes(), 1234);
    EXPECT_EQ(source.bufferPool(), nullptr);
}

TEST_F(SampleSourceTest, PoolLivesAsLongAsTheFormat)
{
    deliver(FourCC("2vuy"), 720, 486, 1440 * 486);
    const auto pool = source.bufferPool();
    deliver(FourCC("2vuy"), 720, 486, 1440 * 486);
    EXPECT_EQ(source.bufferPool(), pool);
    EXPECT_EQ(linesContaining("creating pixel buffer pool:2vuy (720x486)"), 1);
    EXPECT_EQ(linesContaining("pool needs to be rebuilt"), 0);

    // Only the height changes, and the row size stays 1440, yet that is enough to replace the
    // pool.
    deliver(FourCC("2vuy"), 720, 480, 1440 * 480);
    EXPECT_NE(source.bufferPool(), pool);
    EXPECT_EQ(linesContaining("pool needs to be rebuilt"), 1);
    EXPECT_EQ(linesContaining("creating pixel buffer pool:"), 2);

    deliver(FourCC("BGRA"), 720, 480, 2880 * 480);
    // Pool format 32 is the bytes 00 00 00 20, printed as three escapes and a space; the second
    // space in the expected text separates it from the size.
    EXPECT_EQ(linesContaining("creating pixel buffer pool:$00$00$00  (720x480)"), 1);
}

TEST_F(SampleSourceTest, WarmSourceAllocatesNoPixelMemory)
{
    // Each returned sample is discarded at once, so its buffer is back in the pool before the next
    // delivery and fifty frames share one allocation.
    for (int i = 0; i < 50; ++i)
        deliver(FourCC("v210"), 1280, 720, 3456 * 720);
    EXPECT_EQ(source.bufferPool()->allocationCount(), 1u);
}

TEST_F(SampleSourceTest, FailuresGiveTheNilSample)
{
    // One byte more than 1440 * 486 = 699840. The frame is refused as a whole instead of being cut
    // to fit.
    const auto tooLong = deliver(FourCC("2vuy"), 720, 486, 1440 * 486 + 1);
    EXPECT_TRUE(tooLong->isNilSample());
    EXPECT_EQ(linesContaining("error loading cvpixelbuffer, size too small for sample 699840 < 699841"), 1);

    // A width of zero has no row size, so this fails earlier, when the pool is created, and logs a
    // different message.
    const auto noSize = deliver(FourCC("2vuy"), 0, 486, 16);
    EXPECT_TRUE(noSize->isNilSample());
    EXPECT_EQ(linesContaining("error creating pixel buffer pool:"), 1);
}

} // namespace
