#pragma once
// Re-encodes a source's frames on the fly for recording. Each frame either passes through unchanged
// (no codec change wanted) or is decoded to the pixel format the encoder prefers
// (KTMFDecompressionSession) and encoded again (KTMFCompressionSession); the inner sessions are made
// on the first frame that needs them. Frames of packed pixels ('2vuy', 'v210', ...) skip the decoder:
// the encoder reads them directly. A frame nothing can encode is passed on as a nil sample. Whatever
// the route, the delegate receives every frame, nil samples included, with its sync time.
//
// Sync times reach the delegate in order: frames inside the decoder and encoder come out in the
// order they went in, and a nil sample (a dropped frame) passed on while frames are still inside is
// given the sync time of the oldest of them, not its own later one, so that it cannot overtake them
// (the recorder's sample buffer empties itself on a backwards time).
//
// Lifetime: create() takes a self-reference; destroy() ends the inner sessions and gives it back.
// The delegate is not owned and must outlive destroy().

#include "foundation/KTMFCompressionOptions.h"
#include "foundation/KTMFCompressionSession.h"
#include "foundation/KTMFDecompressionSession.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

class KTMFTranscodeSessionDelegate {
public:
    virtual ~KTMFTranscodeSessionDelegate() = default;
    virtual void frameWasTranscoded(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo,
                                    uint64_t syncTime);
};

class KTMFTranscodeSession final : public std::enable_shared_from_this<KTMFTranscodeSession>,
                                   private KTMFDecompressionSessionDelegate,
                                   private KTMFCompressionSessionDelegate {
public:
    // The code the recorder sets together with dialog options.
    static constexpr uint32_t kCustomCodecType = 0x7FFFFFFF;

    // No codec and no options: everything passes through.
    static std::shared_ptr<KTMFTranscodeSession> create();
    static std::shared_ptr<KTMFTranscodeSession> initWithDestinationCodec(uint32_t codec);
    static std::shared_ptr<KTMFTranscodeSession> initWithDestinationSessionOptionsRef(const CompressionOptions& options);
    ~KTMFTranscodeSession() override;

    uint32_t codecType() const { return m_codecType; }
    void setCodecType(uint32_t codec) { m_codecType = codec; }
    const std::optional<CompressionOptions>& compressionSessionOptions() const { return m_options; }
    void setCompressionSessionOptions(const std::optional<CompressionOptions>& options) { m_options = options; }
    void setAsyncDecompression(bool async) { m_decompAsync = async; }
    KTMFTranscodeSessionDelegate* delegate() const { return m_delegate; }
    void setDelegate(KTMFTranscodeSessionDelegate* delegate) { m_delegate = delegate; }
    std::shared_ptr<KTMFDecompressionSession> decompSession() const;
    std::shared_ptr<KTMFCompressionSession> compSession() const;
    int32_t frameCount() const;

    // Makes the inner sessions for frames of this format now, when they are to be re-encoded, so
    // that the first frame does not wait for an encoder and its threads to start.
    void prepare(const KTMFVideoDescription::Ptr& frameInfo);
    // Submits one frame with its sync time (written into the description). Always true.
    bool newSample(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo, uint64_t syncTime);
    // Delivers every frame still inside the session before it returns.
    void flushFrames();
    // Ends the inner sessions (frames still inside are flushed first) and gives back the self-reference.
    void destroy();
    // The same as destroy(), with flushFrames() first when asked; the session is not used again.
    void resetSessionFlushAvailableFrames(bool flush);

    // The output format a source will be recorded in for a destination codec (a family is resolved
    // to its concrete codec through the source's frame format and rate).
    KTMFVideoDescription::Ptr outputFrameInfoForSourceFrameInfo(const KTMFVideoDescription& source, uint32_t destCodec);
    // The same for dialog options; nullptr when the options name no codec.
    KTMFVideoDescription::Ptr outputFrameInfoForSourceFrameInfo(const KTMFVideoDescription& source,
                                                                const CompressionOptions& options);
    // The concrete codec chosen by the last call above.
    int32_t destfourcc() const { return m_destfourcc; }

private:
    KTMFTranscodeSession() = default;
    bool makeInnerSessions(const KTMFVideoDescription::Ptr& frameInfo);
    void deliver(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo, uint64_t syncTime);
    void endCompression();

    void frameWasDecompressed(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo) override;
    void asyncDecompressionFinished(KTMFDecompressionSession* session) override;
    void videoFrameWasCompressed(const KTMFVideoSampleDataRef& sample,
                                 const KTMFVideoDescription::Ptr& frameInfo) override;

    std::shared_ptr<KTMFTranscodeSession> m_self;
    uint32_t m_codecType = 0;
    int32_t m_destfourcc = 0;
    std::optional<CompressionOptions> m_options;
    bool m_decompAsync = false;
    KTMFTranscodeSessionDelegate* m_delegate = nullptr;

    mutable std::mutex m_lock; // the inner sessions; held around compressing
    std::shared_ptr<KTMFDecompressionSession> m_decompSession;
    std::shared_ptr<KTMFCompressionSession> m_compSession;

    mutable std::mutex m_deliveryLock; // order of deliveries
    int32_t m_frameCount = 0;
    uint64_t m_lastDeliveredSyncTime = 0;
    std::deque<uint64_t> m_inFlight; // sync times of frames inside the inner sessions, in order
};
