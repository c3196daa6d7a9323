#pragma once
// The carrier of one frame's bytes. Queues, engines, textures and writers only ask a carrier for a
// pointer and a length (and, where they care, for its pixel buffer or coded packet); the subclasses
// hide where the bytes live: a memory block, a QByteArray, a coded packet, a pixel buffer, or a byte
// range of another carrier. A dropped frame travels as the nil sample, a carrier with no bytes, so
// counters, queues and writers see the gap: test for it by type (isNilSample), never by length.
//
// Carriers never change after they are made and may be passed between threads. They are shared:
// KTMFVideoSampleDataRef (std::shared_ptr). Each keeps what it wraps alive; a sub-range keeps its
// parent alive.
//
// Readers bracket their reads with lockSampleData()/unlockSampleData() whatever the carrier; only a
// pixel-buffer carrier does anything with them (it counts read-only locks on its buffer).

#include "foundation/KTPixelBuffer.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

struct AVPacket;
class KTMFVideoSampleData;
using KTMFVideoSampleDataRef = std::shared_ptr<KTMFVideoSampleData>;

class KTMFVideoSampleData {
public:
    virtual ~KTMFVideoSampleData();
    KTMFVideoSampleData(const KTMFVideoSampleData&) = delete;
    KTMFVideoSampleData& operator=(const KTMFVideoSampleData&) = delete;

    // Bytes that copies of coded frames carry behind their data, zeroed, because decoders read a
    // little past the end of a frame (FFmpeg's AV_INPUT_BUFFER_PADDING_SIZE).
    static constexpr uint32_t kCopyPadding = 64;

    // The cluster's makers. Each returns a carrier of the matching kind.
    // copy true: a private copy of the bytes followed by kCopyPadding zero bytes (the length stays
    // `length`). copy false: borrows the caller's bytes; `keepAlive` (optional) is held for as long
    // as the carrier lives, so an owner of the bytes can be kept alive with it.
    static KTMFVideoSampleDataRef initWithPtr(const void* ptr, uint32_t length, bool copyData,
                                              std::shared_ptr<const void> keepAlive = {});
    static KTMFVideoSampleDataRef initWithNSData(const QByteArray& data);
    // Takes a new reference to the packet's data (no copy). The nil sample when the packet cannot
    // be referenced.
    static KTMFVideoSampleDataRef initWithICMEncodedFrameRef(const AVPacket* packet);
    static KTMFVideoSampleDataRef initWithCVPixelBufferRef(std::shared_ptr<KTPixelBuffer> pixelBuffer);
    // `length` bytes of `parent` from `offset`. A range that does not lie inside the parent (or a
    // negative offset or length) is refused with a log line and gives the nil sample: such ranges
    // come from malformed device data, and reading them would read outside the parent's bytes.
    static KTMFVideoSampleDataRef initWithSubRangeOfSampleData(KTMFVideoSampleDataRef parent, int64_t offset,
                                                               int64_t length);
    static KTMFVideoSampleDataRef initNilSample();

    static bool isNilSample(const KTMFVideoSampleData* sample);
    static bool isNilSample(const KTMFVideoSampleDataRef& sample) { return isNilSample(sample.get()); }
    bool isNilSample() const { return isNilSample(this); }

    // nullptr / 0 where the carrier has no bytes.
    virtual const uint8_t* getSamplePtr() const { return nullptr; }
    virtual uint32_t getSampleLength() const { return 0; }
    // The pixel buffer of a pixel-buffer carrier, else nullptr. (Spelled so.)
    virtual std::shared_ptr<KTPixelBuffer> getPixeBufferRef() const { return nullptr; }
    // The coded packet of an encoded-frame carrier, else nullptr.
    virtual const AVPacket* getICMEncodedFrameRef() const { return nullptr; }
    // The bytes as a QByteArray without copying, valid while the carrier lives. A null QByteArray
    // for carriers that have no such view (pixel buffers); an empty one for the nil sample.
    virtual QByteArray getNSData() const { return QByteArray(); }

    virtual void lockSampleData() const {}
    virtual void unlockSampleData() const {}

protected:
    KTMFVideoSampleData() = default;
};

// A memory block: owned (freed with the carrier by free()) or borrowed.
class KTMFVideoSampleDataPtrObject : public KTMFVideoSampleData {
public:
    // Borrowing.
    KTMFVideoSampleDataPtrObject(const void* ptr, uint32_t length, std::shared_ptr<const void> keepAlive = {});
    // freeWhenDone: the block came from malloc() and belongs to the carrier from now on.
    KTMFVideoSampleDataPtrObject(void* ptr, uint32_t length, bool freeWhenDone);
    ~KTMFVideoSampleDataPtrObject() override;

    const uint8_t* getSamplePtr() const override { return sampleptr_; }
    uint32_t getSampleLength() const override { return samplelength_; }
    QByteArray getNSData() const override;

private:
    const uint8_t* sampleptr_;
    uint32_t samplelength_;
    bool freeWhenDone_;
    std::shared_ptr<const void> keepAlive_;
};

// An immutable QByteArray (implicitly shared: never copied).
class KTMFVideoSampleDataNSDataObject : public KTMFVideoSampleData {
public:
    explicit KTMFVideoSampleDataNSDataObject(const QByteArray& data);
    const uint8_t* getSamplePtr() const override;
    uint32_t getSampleLength() const override;
    QByteArray getNSData() const override { return sampledata_; }

private:
    const QByteArray sampledata_;
};

// A coded frame from an encoder or a demuxer (its own reference to an FFmpeg packet).
class KTMFVideoSampleDataICMEncodedFrameObject : public KTMFVideoSampleData {
public:
    // Check valid() afterwards: referencing the packet can fail.
    explicit KTMFVideoSampleDataICMEncodedFrameObject(const AVPacket* packet);
    ~KTMFVideoSampleDataICMEncodedFrameObject() override;
    bool valid() const { return encodedFrame_ != nullptr; }

    const uint8_t* getSamplePtr() const override;
    uint32_t getSampleLength() const override;
    const AVPacket* getICMEncodedFrameRef() const override { return encodedFrame_; }
    QByteArray getNSData() const override;

private:
    AVPacket* encodedFrame_ = nullptr;
};

// A pixel buffer from a decoder or the sample source.
class KTMFVideoSampleDataCVPixelBuffer : public KTMFVideoSampleData {
public:
    explicit KTMFVideoSampleDataCVPixelBuffer(std::shared_ptr<KTPixelBuffer> pixelBuffer);

    const uint8_t* getSamplePtr() const override;
    uint32_t getSampleLength() const override;
    std::shared_ptr<KTPixelBuffer> getPixeBufferRef() const override { return pixelBuffer_; }
    // Read-only lock of the buffer; failures are logged and leave the carrier usable.
    void lockSampleData() const override;
    void unlockSampleData() const override;

private:
    const std::shared_ptr<KTPixelBuffer> pixelBuffer_;
};

// A byte range of another carrier (one DV frame inside a larger buffer, for example). Only made by
// initWithSubRangeOfSampleData, which checks the range.
class KTMFVideoSampleDataSubRangeObject : public KTMFVideoSampleData {
public:
    const uint8_t* getSamplePtr() const override;
    uint32_t getSampleLength() const override { return samplelength_; }
    QByteArray getNSData() const override;
    // Locks the parent, whose bytes these are.
    void lockSampleData() const override { sourceSample_->lockSampleData(); }
    void unlockSampleData() const override { sourceSample_->unlockSampleData(); }
    const KTMFVideoSampleDataRef& sourceSample() const { return sourceSample_; }

private:
    friend class KTMFVideoSampleData;
    KTMFVideoSampleDataSubRangeObject(KTMFVideoSampleDataRef parent, uint32_t offset, uint32_t length);
    const KTMFVideoSampleDataRef sourceSample_;
    const uint32_t sampleoffset_;
    const uint32_t samplelength_;
};

// The dropped-frame marker.
class KTMFVideoSampleNilSample final : public KTMFVideoSampleData {
public:
    KTMFVideoSampleNilSample() = default;
    QByteArray getNSData() const override { return QByteArray("", 0); }
};
