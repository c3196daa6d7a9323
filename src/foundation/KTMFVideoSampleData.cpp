/*
 * Wraps frame bytes from different sources behind one pointer-and-length interface. The static
 * makers pick the subclass; where a copy, a packet reference or a byte range cannot be had, they
 * return the nil sample, so callers get a carrier rather than a null reference. A carrier lets go
 * of its source when it is destroyed, and the views built by rawView() point into that source
 * without holding it.
 */
#include "foundation/KTMFVideoSampleData.h"

#include "foundation/KTLogging.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstdlib>
#include <cstring>

namespace {

// The result points at the carrier's memory and does not own it, so neither it nor its copies may
// be used after the carrier is gone. Null bytes give a null QByteArray whatever the length.
QByteArray rawView(const uint8_t* bytes, uint32_t length)
{
    if (!bytes)
        return QByteArray();
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(length));
}

} // namespace

KTMFVideoSampleData::~KTMFVideoSampleData() = default;

KTMFVideoSampleDataRef KTMFVideoSampleData::initWithPtr(const void* ptr, uint32_t length, bool copyData,
                                                        std::shared_ptr<const void> keepAlive)
{
    if (!copyData)
        return std::make_shared<KTMFVideoSampleDataPtrObject>(ptr, length, std::move(keepAlive));
    // A sample of 1000 bytes allocates 1064, while the carrier reports 1000. The size_t cast comes
    // before the addition, so on 64-bit systems a length near the 32-bit limit does not wrap round
    // to a tiny block.
    auto* block = static_cast<uint8_t*>(std::malloc(size_t(length) + kCopyPadding));
    if (!block) {
        KTLOG(KTLogging::Error, "cannot copy a sample of %u bytes", length);
        return initNilSample();
    }
    // A null pointer with a non-zero length gives a block of zeros of that length.
    if (ptr && length)
        std::memcpy(block, ptr, length);
    else
        std::memset(block, 0, length);
    std::memset(block + length, 0, kCopyPadding);
    // The bool picks the owning constructor, so the carrier's destructor frees this block; a
    // private copy has no use for keepAlive.
    return std::make_shared<KTMFVideoSampleDataPtrObject>(block, length, true);
}

KTMFVideoSampleDataRef KTMFVideoSampleData::initWithNSData(const QByteArray& data)
{
    return std::make_shared<KTMFVideoSampleDataNSDataObject>(data);
}

KTMFVideoSampleDataRef KTMFVideoSampleData::initWithICMEncodedFrameRef(const AVPacket* packet)
{
    auto carrier = std::make_shared<KTMFVideoSampleDataICMEncodedFrameObject>(packet);
    if (!carrier->valid())
        return initNilSample();
    return carrier;
}

KTMFVideoSampleDataRef KTMFVideoSampleData::initWithCVPixelBufferRef(std::shared_ptr<KTPixelBuffer> pixelBuffer)
{
    // A null buffer still makes a pixel-buffer carrier, not a nil sample; its pointer and length
    // are then nullptr and 0.
    return std::make_shared<KTMFVideoSampleDataCVPixelBuffer>(std::move(pixelBuffer));
}

KTMFVideoSampleDataRef KTMFVideoSampleData::initWithSubRangeOfSampleData(KTMFVideoSampleDataRef parent,
                                                                         int64_t offset, int64_t length)
{
    const int64_t parentLength = parent ? int64_t(parent->getSampleLength()) : 0;
    // Subtracting, rather than adding offset and length, avoids overflow, and the offset test
    // before it keeps the difference from going negative. With a 1000-byte parent, 900+200 is
    // refused because 200 > 100, while 1000+0 passes as an empty range. What passes fits the
    // 32-bit casts below, because the parent's length does.
    if (!parent || offset < 0 || length < 0 || offset > parentLength || length > parentLength - offset) {
        KTLOG(KTLogging::Warning, "sub-range %lld+%lld lies outside its sample of %lld bytes", (long long)offset,
              (long long)length, (long long)parentLength);
        return initNilSample();
    }
    // Plain new, because the constructor is private and open to this class by friendship, which
    // does not extend to std::make_shared.
    return KTMFVideoSampleDataRef(
        new KTMFVideoSampleDataSubRangeObject(std::move(parent), uint32_t(offset), uint32_t(length)));
}

KTMFVideoSampleDataRef KTMFVideoSampleData::initNilSample()
{
    return std::make_shared<KTMFVideoSampleNilSample>();
}

bool KTMFVideoSampleData::isNilSample(const KTMFVideoSampleData* sample)
{
    // A null pointer does not count as a nil sample: the cast yields null and the answer is false.
    return dynamic_cast<const KTMFVideoSampleNilSample*>(sample) != nullptr;
}

// ---------------------------------------------------------------------------------------------

KTMFVideoSampleDataPtrObject::KTMFVideoSampleDataPtrObject(const void* ptr, uint32_t length,
                                                           std::shared_ptr<const void> keepAlive)
    : sampleptr_(static_cast<const uint8_t*>(ptr)), samplelength_(length), freeWhenDone_(false),
      keepAlive_(std::move(keepAlive))
{
}

KTMFVideoSampleDataPtrObject::KTMFVideoSampleDataPtrObject(void* ptr, uint32_t length, bool freeWhenDone)
    : sampleptr_(static_cast<const uint8_t*>(ptr)), samplelength_(length), freeWhenDone_(freeWhenDone)
{
}

// An owned block must go back through free(), matching the malloc() in initWithPtr; a borrowed one
// is left to its owner.
KTMFVideoSampleDataPtrObject::~KTMFVideoSampleDataPtrObject()
{
    if (freeWhenDone_)
        std::free(const_cast<uint8_t*>(sampleptr_));
}

QByteArray KTMFVideoSampleDataPtrObject::getNSData() const
{
    return rawView(sampleptr_, samplelength_);
}

// ---------------------------------------------------------------------------------------------

KTMFVideoSampleDataNSDataObject::KTMFVideoSampleDataNSDataObject(const QByteArray& data) : sampledata_(data) {}

const uint8_t* KTMFVideoSampleDataNSDataObject::getSamplePtr() const
{
    return reinterpret_cast<const uint8_t*>(sampledata_.constData());
}

uint32_t KTMFVideoSampleDataNSDataObject::getSampleLength() const
{
    return uint32_t(sampledata_.size());
}

// ---------------------------------------------------------------------------------------------

KTMFVideoSampleDataICMEncodedFrameObject::KTMFVideoSampleDataICMEncodedFrameObject(const AVPacket* packet)
{
    if (!packet)
        return;
    encodedFrame_ = av_packet_alloc();
    // av_packet_free also sets the pointer to null, which is how valid() comes to report the
    // failure.
    if (encodedFrame_ && av_packet_ref(encodedFrame_, packet) < 0)
        av_packet_free(&encodedFrame_);
}

KTMFVideoSampleDataICMEncodedFrameObject::~KTMFVideoSampleDataICMEncodedFrameObject()
{
    av_packet_free(&encodedFrame_);
}

const uint8_t* KTMFVideoSampleDataICMEncodedFrameObject::getSamplePtr() const
{
    return encodedFrame_ ? encodedFrame_->data : nullptr;
}

uint32_t KTMFVideoSampleDataICMEncodedFrameObject::getSampleLength() const
{
    return encodedFrame_ && encodedFrame_->size > 0 ? uint32_t(encodedFrame_->size) : 0;
}

QByteArray KTMFVideoSampleDataICMEncodedFrameObject::getNSData() const
{
    return rawView(getSamplePtr(), getSampleLength());
}

// ---------------------------------------------------------------------------------------------

KTMFVideoSampleDataCVPixelBuffer::KTMFVideoSampleDataCVPixelBuffer(std::shared_ptr<KTPixelBuffer> pixelBuffer)
    : pixelBuffer_(std::move(pixelBuffer))
{
}

const uint8_t* KTMFVideoSampleDataCVPixelBuffer::getSamplePtr() const
{
    return pixelBuffer_ ? pixelBuffer_->baseAddress() : nullptr;
}

uint32_t KTMFVideoSampleDataCVPixelBuffer::getSampleLength() const
{
    return pixelBuffer_ ? uint32_t(pixelBuffer_->dataSize()) : 0;
}

void KTMFVideoSampleDataCVPixelBuffer::lockSampleData() const
{
    if (!pixelBuffer_)
        return;
    const int status = pixelBuffer_->lockBaseAddress(KTPixelBuffer::ReadOnly);
    if (status != kKTPixelBufferSuccess)
        KTLOG(KTLogging::Routine, "error locking cvpixelbuffer %i", status);
}

void KTMFVideoSampleDataCVPixelBuffer::unlockSampleData() const
{
    if (!pixelBuffer_)
        return;
    const int status = pixelBuffer_->unlockBaseAddress(KTPixelBuffer::ReadOnly);
    if (status != kKTPixelBufferSuccess)
        KTLOG(KTLogging::Routine, "error unlocking cvpixelbuffer %i", status);
}

// ---------------------------------------------------------------------------------------------

KTMFVideoSampleDataSubRangeObject::KTMFVideoSampleDataSubRangeObject(KTMFVideoSampleDataRef parent, uint32_t offset,
                                                                     uint32_t length)
    : sourceSample_(std::move(parent)), sampleoffset_(offset), samplelength_(length)
{
}

// Ranges can nest, each adding its own offset: offset 50 within a range that starts at 100 gives
// byte 150 of the outer carrier. The parent is asked on each call, so no pointer is stored here.
const uint8_t* KTMFVideoSampleDataSubRangeObject::getSamplePtr() const
{
    const uint8_t* base = sourceSample_->getSamplePtr();
    return base ? base + sampleoffset_ : nullptr;
}

QByteArray KTMFVideoSampleDataSubRangeObject::getNSData() const
{
    return rawView(getSamplePtr(), samplelength_);
}
