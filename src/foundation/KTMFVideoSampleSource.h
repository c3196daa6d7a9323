#pragma once
// Turns the raw bytes a device receives (a capture card's frame, a test pattern, a relayed shared
// surface) into pixel-buffer carriers drawn from a pool kept for the current size and pixel format,
// and fills in the description's row bytes on the way. A running source therefore allocates no pixel
// memory per frame; a frame of another width, height or format rebuilds the pool. The carriers
// themselves are made in recycled memory, so once warm a pooled frame allocates nothing at all.
//
// One source per device, used on that device's delivery thread only (no locks).

#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTPixelBuffer.h"
#include "foundation/KTRecycledBlocks.h"

#include <memory>

class KTMFVideoSampleSource {
public:
    KTMFVideoSampleSource() = default;
    KTMFVideoSampleSource(const KTMFVideoSampleSource&) = delete;
    KTMFVideoSampleSource& operator=(const KTMFVideoSampleSource&) = delete;

    // Copies `length` bytes into a pooled pixel buffer when the description's codec is a pixel format
    // we pool ('2vuy', 'v210', 'yuvs', 'v408', 'RGBA', 'BGRA', 'ARGB', 'r210', 'R10k', 32 and its
    // byte-swapped form), storing the row bytes in the description; any other codec comes back as a
    // private copy (initWithPtr with copy) and the description is left alone. Failures log and give
    // the nil sample, so the device hands on a dropped frame. The bytes are always copied; `copy` is
    // kept for the callers' sake and has no effect.
    KTMFVideoSampleDataRef videoSampleDataForData(const void* bytes, uint32_t length,
                                                  KTMFVideoDescription& frameMetadata, bool copy = true);

    // A pooled frame of the description's size from `sourceRows` rows of `sourceRowBytes` each: each
    // row lands at the pool buffer's own pitch, so a sender's padded rows do not shear the picture;
    // with `flipped` the last row comes first; a description taller than the source repeats its last
    // row, and a row shorter than the pitch is padded with zeros. Only for codecs we pool; the nil
    // sample otherwise. Reads exactly sourceRows x sourceRowBytes bytes.
    KTMFVideoSampleDataRef videoSampleDataForRows(const uint8_t* bytes, size_t sourceRowBytes, size_t sourceRows,
                                                  KTMFVideoDescription& frameMetadata, bool flipped);

    // Carriers of the matching kind around the given object; the description is not looked at.
    KTMFVideoSampleDataRef videoSampleDataForNSData(const QByteArray& data, const KTMFVideoDescription& frameMetadata);
    KTMFVideoSampleDataRef videoSampleDataForICMEncodedFrameRef(const AVPacket* packet,
                                                                const KTMFVideoDescription& frameMetadata);
    KTMFVideoSampleDataRef videoSampleDataForCVPixelBufferRef(std::shared_ptr<KTPixelBuffer> pixelBuffer,
                                                              const KTMFVideoDescription& frameMetadata);
    KTMFVideoSampleDataRef videoSampleDataForSubRangeOfSampleData(KTMFVideoSampleDataRef parent, int64_t offset,
                                                                  int64_t length,
                                                                  const KTMFVideoDescription& frameMetadata);

    // The pool in use, or nullptr before the first pooled frame.
    const std::shared_ptr<KTPixelBufferPool>& bufferPool() const { return bufferPool_; }

    // The pool's pixel format for a codec we pool, 0 for any other: 32 (32-bit ARGB) for the 8-bit
    // RGB orders, 'v410' for the 10-bit RGB formats, the codec itself for the Y'CbCr ones.
    static uint32_t poolPixelFormatForCodec(uint32_t codec);

private:
    // A buffer of the pool for this description's size and codec (rebuilt when they change); sets
    // the description's row bytes. nullptr (logged) when none can be made.
    std::shared_ptr<KTPixelBuffer> pooledBufferFor(KTMFVideoDescription& frameMetadata, uint32_t poolFormat);
    KTMFVideoSampleDataRef carrierFor(std::shared_ptr<KTPixelBuffer> buffer);

    std::shared_ptr<KTPixelBufferPool> bufferPool_;
    const std::shared_ptr<KTRecycledBlocks> carrierBlocks_ = std::make_shared<KTRecycledBlocks>();
};
