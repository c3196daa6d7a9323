/*
 * Puts incoming frame bytes into pixel buffers taken from a pool and wraps each buffer in a sample
 * carrier. The pooled calls share one path: the codec is mapped to a pool format, pooledBufferFor
 * settles the row bytes and fetches a buffer, the pixels are copied in, and carrierFor takes the
 * buffer over. The pool stays from frame to frame and is replaced when the size, format or row
 * bytes change. Calls given a ready-made object wrap it and leave the pool alone.
 */
#include "foundation/KTMFVideoSampleSource.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTStringHelpers.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t k32ARGB = 32;
constexpr uint32_t k32ARGBSwapped = 0x20000000;

} // namespace

uint32_t KTMFVideoSampleSource::poolPixelFormatForCodec(uint32_t codec)
{
    switch (codec) {
    case k32ARGB:
    case k32ARGBSwapped:
    case FourCC("ARGB"):
    case FourCC("BGRA"):
    case FourCC("RGBA"):
        // The 8-bit RGB orders share one pool format, so going from 'BGRA' to 'RGBA' at the same
        // size keeps the pool.
        return k32ARGB;
    case FourCC("2vuy"):
    case FourCC("yuvs"):
    case FourCC("v210"):
    case FourCC("v408"):
        return codec;
    case FourCC("r210"):
    case FourCC("R10k"):
        return FourCC("v410");
    default:
        return 0;
    }
}

std::shared_ptr<KTPixelBuffer> KTMFVideoSampleSource::pooledBufferFor(KTMFVideoDescription& frameMetadata,
                                                                     uint32_t poolFormat)
{
    // The bytes are copied unchanged whatever the pool's format says; readers go by the codec, so
    // the rows are the codec's own where it has them ('r210' pads to 64 pixels, unlike 'v410').
    const int32_t width = frameMetadata.width();
    const int32_t height = frameMetadata.height();
    size_t rowBytes = KTPixelBufferRowBytes(frameMetadata.codec(), width);
    // Serves 0x20000000, which poolPixelFormatForCodec accepts but KTPixelBufferRowBytes does not
    // know: it takes the row bytes of 32, so 1920 pixels give 7680. A width of 0 or less still
    // ends at 0 and makes the pool's creation fail below.
    if (rowBytes == 0)
        rowBytes = KTPixelBufferRowBytes(poolFormat, width);
    frameMetadata.setRowBytes(int32_t(rowBytes));

    if (bufferPool_) {
        const KTPixelBufferPool::Attributes& held = bufferPool_->pixelBufferAttributes();
        // Row bytes are compared as well because 'r210' and 'R10k' both use the 'v410' pool
        // format: at 720 pixels wide the first needs rows padded to 768 pixels, 3072 bytes, and
        // the second 2880.
        if (held.height != height || held.width != width || held.pixelFormat != poolFormat ||
            held.bytesPerRow != rowBytes) {
            bufferPool_.reset();
            KTLOG(KTLogging::Routine, "pool needs to be rebuilt");
        }
    }
    if (!bufferPool_) {
        KTLOG(KTLogging::Routine, "creating pixel buffer pool:%s (%ix%i)", qUtf8Printable(StringFromFourCC(poolFormat)),
              width, height);
        int status = kKTPixelBufferSuccess;
        // The row bytes are passed explicitly; left at 0, they would be worked out from the pool's
        // format and lose the padding of 'r210'.
        bufferPool_ = KTPixelBufferPool::create({poolFormat, width, height, rowBytes}, &status);
        if (!bufferPool_) {
            KTLOG(KTLogging::Routine, "error creating pixel buffer pool:%i", status);
            return nullptr;
        }
    }

    std::shared_ptr<KTPixelBuffer> buffer;
    const int status = bufferPool_->createPixelBuffer(buffer);
    if (status != kKTPixelBufferSuccess || !buffer) {
        KTLOG(KTLogging::Routine, "error creating pixel buffer:%i", status);
        return nullptr;
    }
    return buffer;
}

KTMFVideoSampleDataRef KTMFVideoSampleSource::carrierFor(std::shared_ptr<KTPixelBuffer> buffer)
{
    // The carrier's memory comes back to carrierBlocks_ when the last reader lets go of it.
    return std::allocate_shared<KTMFVideoSampleDataCVPixelBuffer>(
        KTRecyclingAllocator<KTMFVideoSampleDataCVPixelBuffer>(carrierBlocks_), std::move(buffer));
}

KTMFVideoSampleDataRef KTMFVideoSampleSource::videoSampleDataForData(const void* bytes, uint32_t length,
                                                                     KTMFVideoDescription& frameMetadata, bool)
{
    const uint32_t poolFormat = poolPixelFormatForCodec(frameMetadata.codec());
    if (poolFormat == 0)
        return KTMFVideoSampleData::initWithPtr(bytes, length, true);
    std::shared_ptr<KTPixelBuffer> buffer = pooledBufferFor(frameMetadata, poolFormat);
    if (!buffer)
        return KTMFVideoSampleData::initNilSample();
    buffer->lockBaseAddress(KTPixelBuffer::ReadWrite);
    // dataSize() is row bytes times height, so a '2vuy' frame of 1920x1080 may bring at most 3840
    // x 1080 = 4147200 bytes. The test must come before the copy, which would otherwise run past
    // the block.
    if (buffer->dataSize() < length || (!bytes && length > 0)) {
        KTLOG(KTLogging::Routine, "error loading cvpixelbuffer, size too small for sample %i < %i",
              int(buffer->dataSize()), int(length));
        buffer->unlockBaseAddress(KTPixelBuffer::ReadWrite);
        return KTMFVideoSampleData::initNilSample();
    }
    // One piece: the buffer's rows are exactly the row bytes stored above.
    if (length > 0)
        std::memcpy(buffer->baseAddress(), bytes, length);
    buffer->unlockBaseAddress(KTPixelBuffer::ReadWrite);
    return carrierFor(std::move(buffer));
}

KTMFVideoSampleDataRef KTMFVideoSampleSource::videoSampleDataForRows(const uint8_t* bytes, size_t sourceRowBytes,
                                                                     size_t sourceRows, KTMFVideoDescription& frameMetadata,
                                                                     bool flipped)
{
    const uint32_t poolFormat = poolPixelFormatForCodec(frameMetadata.codec());
    const int32_t height = frameMetadata.height();
    // An empty source has to stop here: sourceRows - 1 further down would wrap around to a huge
    // index. A height of 0 or less leaves no row to fill.
    if (poolFormat == 0 || !bytes || height <= 0 || sourceRows == 0)
        return KTMFVideoSampleData::initNilSample();
    std::shared_ptr<KTPixelBuffer> buffer = pooledBufferFor(frameMetadata, poolFormat);
    if (!buffer)
        return KTMFVideoSampleData::initNilSample();
    const size_t rowBytes = buffer->bytesPerRow();
    // Source bytes beyond the pitch are dropped. For 'v210' at 1280 pixels the pitch is 3456, so a
    // 3840-byte source row gives its first 3456 bytes, and a 3200-byte one gets 256 zero bytes
    // after it.
    const size_t copied = std::min(rowBytes, sourceRowBytes);
    buffer->lockBaseAddress(KTPixelBuffer::ReadWrite);
    uint8_t* destination = buffer->baseAddress();
    // Enough source rows are required as well, since one copy of the full height would read past
    // the end of a shorter source.
    if (!flipped && sourceRowBytes == rowBytes && sourceRows >= size_t(height)) {
        // Same pitch, same order: the rows are one run of bytes.
        std::memcpy(destination, bytes, rowBytes * size_t(height));
        buffer->unlockBaseAddress(KTPixelBuffer::ReadWrite);
        return carrierFor(std::move(buffer));
    }
    for (int32_t row = 0; row < height; ++row) {
        const int32_t target = flipped ? height - 1 - row : row;
        uint8_t* line = destination + size_t(target) * rowBytes;
        const size_t from = std::min(size_t(row), sourceRows - 1); // a frame described taller repeats its last row
        std::memcpy(line, bytes + from * sourceRowBytes, copied);
        if (copied < rowBytes)
            std::memset(line + copied, 0, rowBytes - copied); // pooled memory holds an older frame
    }
    buffer->unlockBaseAddress(KTPixelBuffer::ReadWrite);
    return carrierFor(std::move(buffer));
}

KTMFVideoSampleDataRef KTMFVideoSampleSource::videoSampleDataForNSData(const QByteArray& data,
                                                                       const KTMFVideoDescription&)
{
    return KTMFVideoSampleData::initWithNSData(data);
}

KTMFVideoSampleDataRef KTMFVideoSampleSource::videoSampleDataForICMEncodedFrameRef(const AVPacket* packet,
                                                                                   const KTMFVideoDescription&)
{
    return KTMFVideoSampleData::initWithICMEncodedFrameRef(packet);
}

KTMFVideoSampleDataRef KTMFVideoSampleSource::videoSampleDataForCVPixelBufferRef(
    std::shared_ptr<KTPixelBuffer> pixelBuffer, const KTMFVideoDescription&)
{
    return KTMFVideoSampleData::initWithCVPixelBufferRef(std::move(pixelBuffer));
}

KTMFVideoSampleDataRef KTMFVideoSampleSource::videoSampleDataForSubRangeOfSampleData(KTMFVideoSampleDataRef parent,
                                                                                     int64_t offset, int64_t length,
                                                                                     const KTMFVideoDescription&)
{
    return KTMFVideoSampleData::initWithSubRangeOfSampleData(std::move(parent), offset, length);
}
