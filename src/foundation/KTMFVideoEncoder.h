#pragma once
// One FFmpeg video encoder fed with packed pixel buffers: it converts each buffer to the encoder's
// planar layout, encodes it, and hands out every packet with what the movie file needs: sample flags
// in the movie file's numbering, the display offset, the DNxHD compression id and field order, and
// (for H.264) length-prefixed NAL units with the parameter sets split out of the extradata.
//
// Open-GOP key frames (a key frame whose leading B frames need the previous GOP) can only be
// recognised when the next packet arrives, so for codecs with B frames each packet is held until
// its successor is known; flush() releases the last one.
//
// Used on one thread at a time (the compression session serialises its calls).

#include "foundation/KTMFEncoderProfiles.h"
#include "foundation/KTMFFFmpeg.h"
#include "foundation/KTMFPixelConverter.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct KTMFEncoderSettings {
    uint32_t codec = 0;
    int width = 0;
    int height = 0;
    int timeScale = 0;
    int64_t frameDuration = 0;
    bool interlaced = false;
    bool topFieldFirst = true;
    int quality = -1; // 0 (least) .. 1023 (lossless); -1 keeps the codec's recording default
    int dnxResolutionCode = -1; // -1: from height, time scale, codec and field coding
};

struct KTMFEncodedPacket {
    KTMFPacketPtr packet;      // owns the coded bytes
    int64_t pts = 0;           // in the stream's time scale
    int64_t dts = 0;
    int64_t duration = 0;
    int64_t displayOffset = 0; // pts - dts
    uint32_t sampleFlags = 0;
    bool key = false;
    int32_t dnxCompressionId = -1; // DNxHD only
    bool dnxInterlaced = false;
};

class KTMFVideoEncoder {
public:
    using PacketHandler = std::function<void(KTMFEncodedPacket&)>;

    // Null (with `error` set) when the codec cannot be encoded or the encoder refuses the settings.
    static std::unique_ptr<KTMFVideoEncoder> create(const KTMFEncoderSettings& settings, PacketHandler handler,
                                                    QString* error);
    ~KTMFVideoEncoder();

    // Encodes one picture of `pixelFormat` pixels. `pts` and `duration` are in the time scale.
    bool encode(const uint8_t* pixels, int rowBytes, uint32_t pixelFormat, int width, int height, int64_t pts,
                int64_t duration);

    // Drains the encoder and releases every held packet. The encoder cannot be fed afterwards.
    void flush();

    // The packed format decoders should hand this encoder, at the size it encodes.
    uint32_t preferredPixelFormat() const { return m_profile.preferredPixelBuffer; }
    int codedWidth() const { return m_profile.width; }
    int codedHeight() const { return m_profile.height; }
    const KTMFEncoderProfiles::Profile& profile() const { return m_profile; }

    // H.264 parameter sets from the encoder's extradata (empty for other codecs).
    const QList<QByteArray>& sequenceParameterSets() const { return m_sps; }
    const QList<QByteArray>& pictureParameterSets() const { return m_pps; }

private:
    KTMFVideoEncoder() = default;
    AVFrame* nextPicture();
    void warmUp();
    void receivePackets();
    void emitPacket(KTMFEncodedPacket& packet);
    void release(KTMFEncodedPacket& packet);

    KTMFEncoderSettings m_settings;
    KTMFEncoderProfiles::Profile m_profile;
    PacketHandler m_handler;
    KTMFCodecContextPtr m_context;
    // Input pictures in rotation: an encoder with B frames or frame threads still references the
    // last few pictures it was given, so a picture's buffer is reused only when it comes round
    // again. There is one more than the encoder can hold (its threads and B frames), so a steady
    // stream finds each free when its turn comes and allocates nothing.
    std::vector<KTMFFramePtr> m_frames;
    size_t m_nextFrame = 0;
    KTMFPacketPtr m_received;
    KTMFPixelConverter m_converter;
    QList<QByteArray> m_sps;
    QList<QByteArray> m_pps;
    int64_t m_inputCount = 0;
    int64_t m_warmUpFrames = 0; // the first pictures are warmUp()'s, their packets dropped
    std::array<int64_t, 64> m_inputPts{}; // caller time stamps by frame count (more than any encoder delay)
    std::unique_ptr<KTMFEncodedPacket> m_held; // waits for its successor (B-frame codecs)
    bool m_isH264 = false;
    bool m_flushed = false;
};
