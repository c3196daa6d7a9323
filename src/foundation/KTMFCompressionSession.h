#pragma once
// Encodes pixel-buffer frames with an FFmpeg encoder and hands each encoded frame, with a
// description rebuilt from the encoder's output, to its delegate. Made by the transcode session for
// one recording format: from an output description (the codec's fixed recording settings, with the
// DNxHD resolution code of the recorder's tables), or from the compression dialog's options.
//
// Output descriptions are copies of the description of the frame each packet was made from, with the
// encoder's codec, flags (key 0, P 0x1, B 0x8000001, open-GOP key 0x10000), display offset and size.
// Two things differ from a plain copy, because the recorder needs them:
// - Sync times and timecodes are handed out in emission order: with B frames, packets leave in
//   decode order, and giving each the sync time of its own picture would make them fall back.
// - H.264 descriptions carry the sequence and picture parameter sets the movie writer builds its
//   avcC record from.
//
// Calls are serialised by the caller (the transcode session's lock); the delegate is called inside
// compressFrame() and flushFrames(). create...() takes a self-reference that destroy() gives back.

#include "foundation/KTMFCompressionOptions.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoEncoder.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTPixelBuffer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>

class KTMFCompressionSessionDelegate {
public:
    virtual ~KTMFCompressionSessionDelegate() = default;
    virtual void videoFrameWasCompressed(const KTMFVideoSampleDataRef& sample,
                                         const KTMFVideoDescription::Ptr& frameInfo);
};

class KTMFCompressionSession final : public std::enable_shared_from_this<KTMFCompressionSession> {
public:
    // For the codec of an output description. A DNxHD description ('AVdn', 'dnx*') gets its codec
    // rewritten to 'AVdn' (codecType keeps the code given). A session whose encoder cannot be made
    // (logged) passes every frame on as a nil sample (lost); so does a frame the encoder refuses.
    static std::shared_ptr<KTMFCompressionSession> initWithFrameInfo(const KTMFVideoDescription::Ptr& frameInfo);
    // For options of the compression dialog.
    static std::shared_ptr<KTMFCompressionSession> initWithCompressSessionOptionsRef(const CompressionOptions& options,
                                                                                    int32_t width, int32_t height,
                                                                                    int32_t timeScale);
    // From size, codec and time scale alone (DNxHD codes from the table without field coding); the
    // average data rate is not used.
    static std::shared_ptr<KTMFCompressionSession> initWithWidth(int32_t width, int32_t height, uint32_t codec,
                                                                 int32_t averageDataRate, int32_t timeScale);
    ~KTMFCompressionSession();

    void compressFrame(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo);
    // Completes every pending frame; the session stays usable.
    void flushFrames();
    // Completes pending frames, releases the encoder and gives back the self-reference.
    void destroy();

    // The packed format and size the encoder wants its input in; all zero without an encoder.
    KTPixelBufferPool::Attributes getOptimalSourcePixelBufferAttributes() const;

    // Runs the compression dialog through its presenter; nothing when cancelled ("err = -128").
    static std::optional<CompressionOptions> getCSessionOptionsFromStdCompression(
        const CompressionOptions& initial = CompressionOptions());

    KTMFCompressionSessionDelegate* delegate() const { return m_delegate; }
    void setDelegate(KTMFCompressionSessionDelegate* delegate) { m_delegate = delegate; }
    uint32_t codecType() const { return m_codecType; }
    void setCodecType(uint32_t codec) { m_codecType = codec; }
    uint64_t displayTime() const { return m_displayTime; }
    bool hasEncoder() const { return m_encoder != nullptr; }

private:
    KTMFCompressionSession() = default;
    static std::shared_ptr<KTMFCompressionSession> make();
    bool makeEncoder(const KTMFEncoderSettings& settings);
    void videoFrameWasCompressed(KTMFEncodedPacket& packet);

    std::shared_ptr<KTMFCompressionSession> m_self;
    KTMFCompressionSessionDelegate* m_delegate = nullptr;
    uint32_t m_codecType = 0;
    uint64_t m_displayTime = 0;
    KTMFEncoderSettings m_settings;
    std::unique_ptr<KTMFVideoEncoder> m_encoder;
    bool m_encoderFlushed = false;
    std::map<int64_t, KTMFVideoDescription::Ptr> m_references; // display time -> the frame's description
    struct Stamp {
        uint64_t syncTime;
        KTMFTimeCodeDescription::Ptr timecode;
    };
    std::deque<Stamp> m_stamps; // of frames submitted and not yet emitted, in submission order
};
