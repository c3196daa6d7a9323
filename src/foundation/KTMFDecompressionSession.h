#pragma once
// Turns the coded frames of a source into pixel-buffer frames of one pixel format and size, with
// libavcodec on the session's own worker thread. Frames already in the wanted format and size are
// not decoded: they pass straight through, without a copy. Decoded frames of inter-frame codecs go
// through a KTMFFrameReorderer. Under load the session drops frames and reports each drop as a nil
// sample, so counts downstream stay right.
//
// Sync times: libavcodec returns pictures in display order, each belonging to a packet submitted
// earlier in decode order. The session stamps each picture with the sync time and timecode of the
// oldest submission not yet stamped, so pictures leave with the sync times rising in the order the
// frames came in, as the reorderer does for held frames.
//
// Lifetime: create() takes an extra reference of the session to itself, which destroy() gives back
// after the worker has stopped. Owners call destroy() and then drop their reference. The delegate
// is not owned and must outlive destroy().

#include "foundation/KTMFFFmpeg.h"
#include "foundation/KTMFFrameReorderer.h"
#include "foundation/KTMFImageDescription.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTPixelBuffer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

class KTMFDecompressionSession;
class KTMFQuickTimeAsyncQueue;
class KTMFVideoDecoder;
class KTMFPixelConverter;

// Receives the session's frames. Both calls default to doing nothing.
class KTMFDecompressionSessionDelegate {
public:
    virtual ~KTMFDecompressionSessionDelegate() = default;
    // Every output frame, nil samples included: on the submitting thread for pass-through frames and
    // submission drops, on the worker for decoded frames.
    virtual void frameWasDecompressed(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo);
    // Once, from destroy(), after the worker has stopped.
    virtual void asyncDecompressionFinished(KTMFDecompressionSession* session);
};

class KTMFDecompressionSession final : public std::enable_shared_from_this<KTMFDecompressionSession>,
                                       private KTMFFrameReordererDelegate {
public:
    // Decoder accuracy: 1023 maximum (the default), 768 high, 512 normal, 256 low.
    static constexpr uint32_t kDefaultPreviewQuality = 1023;

    // A session with its worker running, holding a reference to itself until destroy().
    static std::shared_ptr<KTMFDecompressionSession> create();
    ~KTMFDecompressionSession() override;

    // Settings, before set-up.
    void setAsyncDecompression(bool async) { m_decompAsync = async; }
    bool asyncDecompression() const { return m_decompAsync; }
    void setPreviewQuality(uint32_t quality) { m_previewQuality = quality; }
    uint32_t previewQuality() const { return m_previewQuality; }
    void setDelegate(KTMFDecompressionSessionDelegate* delegate) { m_delegate = delegate; }
    KTMFDecompressionSessionDelegate* delegate() const { return m_delegate; }

    // The devices' set-up: decode frames of `imageDescription` into `decompFormat` pixel buffers of
    // width x height. When the description's codec already is that format no decoder is made.
    void setupWithDescriptionHandle(const KTMFImageDescription::Ptr& imageDescription, int32_t width, int32_t height,
                                    int32_t timeScale, uint32_t decompFormat);
    // The transcode session's set-up: format and size come from the attributes (the compressor's
    // preferred input); a decoder is always made.
    void setupWithDescriptionHandle(const KTMFImageDescription::Ptr& imageDescription, int32_t timeScale,
                                    const KTPixelBufferPool::Attributes& destinationPixelBufferAttributes);

    // Submits one frame. `timeValue` is carried, not used.
    void newSample(const KTMFVideoSampleDataRef& sample, int32_t timeValue, const KTMFVideoDescription::Ptr& frameInfo);

    // Delivers every frame still inside the session (the decoder's delayed pictures and the
    // reorderer's held ones) before it returns. An inter-frame stream then waits for its next key
    // frame, since the decoder's reference pictures are gone.
    void flushFrames();

    // Stops the worker, releases the decoder, tells the delegate, and gives back the self-reference.
    // Frames still held are released undelivered: call flushFrames() first to keep them.
    void destroy();

    std::shared_ptr<KTMFFrameReorderer> frameReorderer() const { return m_frameReorderer; }
    // The worker (tests queue work on it to simulate a slow decoder).
    KTMFQuickTimeAsyncQueue* decompQueue() const { return m_decompQueue.get(); }
    int32_t frameCount() const { return m_frameCount; }
    uint32_t destCodecType() const { return m_destCodecType; }
    int32_t destWidth() const { return m_destWidth; }
    int32_t destHeight() const { return m_destHeight; }

    // The drop thresholds: more waiting operations than these drop a frame.
    static constexpr int32_t kSubmissionDropThreshold = 10;
    static constexpr int32_t kWorkerDropThreshold = 20;

private:
    KTMFDecompressionSession();
    void finishSetup(const KTMFImageDescription::Ptr& imageDescription, int32_t timeScale, bool makeDecoder);
    void waitForWorker();
    void deliver(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo);
    void passThrough(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo);

    // Worker side.
    void setupDecompressor();
    void decompOneFrame(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo);
    void frameWasDecompressed(const AVFrame& picture, int64_t token);
    void drainDecoder();
    void stampFromArrivalOrder(KTMFVideoDescription& out);
    bool makeDecoder(const QByteArray& extradata);
    void frameReorderer(KTMFFrameReorderer* reorderer, const KTMFVideoSampleDataRef& sample,
                        const KTMFVideoDescription::Ptr& frameInfo) override;

    std::shared_ptr<KTMFDecompressionSession> m_self;
    std::unique_ptr<KTMFQuickTimeAsyncQueue> m_decompQueue;
    std::shared_ptr<KTMFFrameReorderer> m_frameReorderer;
    KTMFDecompressionSessionDelegate* m_delegate = nullptr;
    bool m_decompAsync = false;
    uint32_t m_previewQuality = kDefaultPreviewQuality;
    bool m_hasFoundIFrame = false;

    int32_t m_timeScale = 0;
    int32_t m_destWidth = 0;
    int32_t m_destHeight = 0;
    uint32_t m_destCodecType = 0;
    uint32_t m_sourceCodec = 0;
    int32_t m_sourceWidth = 0;
    int32_t m_sourceHeight = 0;

    // Worker state.
    int32_t m_frameCount = 0;
    int32_t m_durationCount = 0;
    std::unique_ptr<KTMFVideoDecoder> m_decoder;
    std::unique_ptr<KTMFPixelConverter> m_converter;
    bool m_rawSource = false;          // an uncompressed layout: converted, not decoded
    bool m_decoderHasParameterSets = false;
    struct Submission {
        KTMFVideoDescription::Ptr frameInfo;
        int32_t index; // frameCount at submission
    };
    std::map<int64_t, Submission> m_pending; // token -> submitted frame, until its picture comes out
    struct Stamp {
        uint64_t syncTime;
        KTMFTimeCodeDescription::Ptr timecode;
    };
    std::deque<Stamp> m_arrivalStamps; // sync times and timecodes in submission order
    std::shared_ptr<KTPixelBufferPool> m_pool;
    KTMFFramePtr m_rawPicture; // uncompressed sources are unpacked into it
};
