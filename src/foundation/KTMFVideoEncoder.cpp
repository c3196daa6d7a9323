/*
 * Turns packed pictures into coded packets ready for a movie file, with FFmpeg doing the coding. A
 * picture given to encode() is converted into a rotating frame, numbered with a running count and
 * sent; receivePackets() then collects what the encoder has finished. The count stands in for time
 * inside the encoder, and m_inputPts turns it back into the caller's stamp on the way out. Packets
 * reach the handler through emitPacket() and release(), during encode() or flush(). With B frames
 * one packet stays behind, so a stream must end with flush().
 */
#include "foundation/KTMFVideoEncoder.h"

#include "foundation/KTLogging.h"
#include "foundation/KTMFCodedFrameInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Rewrites Annex B start codes as the 4-byte big-endian lengths movie files carry. False when the
// packet holds no start code (it then stays as it is).
bool annexBToLengthPrefixed(AVPacket* packet)
{
    const uint8_t* data = packet->data;
    const int size = packet->size;
    struct Unit {
        int start, length;
    };
    Unit units[64];
    int count = 0;
    const auto nextStart = [&](int from) {
        for (int k = from; k + 3 <= size; ++k)
            if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1)
                return k;
        return size;
    };
    int code = nextStart(0);
    if (code >= size)
        return false;
    int total = 0;
    while (code < size && count < 64) {
        const int start = code + 3;
        const int next = nextStart(start);
        // Zeros before the next start code are not part of the unit. With 00 00 00 01 65 AA 00 00
        // 00 01 41, the first code is found at 1, the unit starts at 4, the next code is found at
        // 7, and stepping back over the zero at 6 leaves the two bytes 65 AA.
        int end = next;
        while (end > start && data[end - 1] == 0)
            --end;
        units[count++] = {start, end - start};
        total += 4 + (end - start);
        code = next;
    }
    KTMFPacketPtr out(av_packet_alloc());
    if (!out || av_new_packet(out.get(), total) < 0)
        return false;
    uint8_t* w = out->data;
    for (int u = 0; u < count; ++u) {
        const uint32_t len = uint32_t(units[u].length);
        w[0] = uint8_t(len >> 24);
        w[1] = uint8_t(len >> 16);
        w[2] = uint8_t(len >> 8);
        w[3] = uint8_t(len);
        std::memcpy(w + 4, data + units[u].start, len);
        w += 4 + len;
    }
    // Time stamps, flags and side data must be copied across before the unref clears them from the
    // original.
    av_packet_copy_props(out.get(), packet);
    av_packet_unref(packet);
    av_packet_move_ref(packet, out.get());
    return true;
}

} // namespace

// Fills in a private encoder and hands it over only once the codec is open, so an early return
// through fail() frees whatever exists so far. `error` may be null and is written only on failure.
std::unique_ptr<KTMFVideoEncoder> KTMFVideoEncoder::create(const KTMFEncoderSettings& settings, PacketHandler handler,
                                                           QString* error)
{
    KTMFRouteFFmpegLogs();
    std::unique_ptr<KTMFVideoEncoder> encoder(new KTMFVideoEncoder);
    encoder->m_settings = settings;
    encoder->m_handler = std::move(handler);
    const auto fail = [&](const QString& why) -> std::unique_ptr<KTMFVideoEncoder> {
        if (error)
            *error = why;
        return nullptr;
    };

    QString why;
    if (!KTMFEncoderProfiles::profileFor(settings.codec, settings.width, settings.height, settings.timeScale,
                                         settings.frameDuration, settings.interlaced, &encoder->m_profile, &why,
                                         settings.dnxResolutionCode, settings.quality))
        return fail(why);
    const KTMFEncoderProfiles::Profile& profile = encoder->m_profile;
    const AVCodec* codec = avcodec_find_encoder_by_name(profile.encoderName);
    if (!codec)
        return fail(QString("FFmpeg has no %1 encoder").arg(profile.encoderName));

    KTMFEncoderSettings& s = encoder->m_settings;
    if (s.timeScale <= 0) {
        s.timeScale = 30000;
        s.frameDuration = 1001;
    }
    if (s.frameDuration <= 0)
        s.frameDuration =
            std::max<int64_t>(1, std::llround(s.timeScale / KTMFEncoderProfiles::framesPerSecond(s.timeScale, 0)));

    encoder->m_context.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = encoder->m_context.get();
    if (!c)
        return fail("out of memory");
    c->width = profile.width;
    c->height = profile.height;
    c->pix_fmt = profile.pixelFormat;
    // One tick is one frame, because encode() numbers frames instead of passing times: 1000 over
    // 25000 reduces to 1/25, and the frame rate is the inverse, 25/1.
    AVRational timeBase{int(s.frameDuration), s.timeScale};
    av_reduce(&timeBase.num, &timeBase.den, timeBase.num, timeBase.den, INT32_MAX);
    c->time_base = timeBase;
    c->framerate = av_inv_q(timeBase);
    c->gop_size = std::max(profile.gopSize, 1);
    c->max_b_frames = profile.maxBFrames;
    // As many threads as the cores this process may run on; encoders that can (ProRes, DNxHD,
    // v210) encode whole frames in parallel, which keeps every core busy where slices would wait
    // for the slowest one. A frame thread holds its picture, so the input rotation is sized after
    // opening.
    c->thread_count = 0;
    c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (profile.bitRate > 0) {
        c->bit_rate = profile.bitRate;
        if (std::strcmp(profile.encoderName, "mpeg2video") == 0) {
            // A little headroom over the mean rate: at exactly the mean the rate control gives up.
            c->rc_max_rate = profile.bitRate + profile.bitRate / 10;
            c->rc_buffer_size = int(std::min<int64_t>(profile.bitRate / 2, 9781248));
        }
    }
    if (profile.globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (profile.closedGOP)
        c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    if (s.interlaced && std::strcmp(profile.encoderName, "libx264") != 0) {
        c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
        if (std::strcmp(profile.encoderName, "mpeg2video") == 0)
            c->flags |= AV_CODEC_FLAG_INTERLACED_ME;
        c->field_order = s.topFieldFirst ? AV_FIELD_TT : AV_FIELD_BB;
    }
    const bool isH264 = std::strcmp(profile.encoderName, "libx264") == 0;
    AVDictionary* options = nullptr;
    if (profile.proresProfile >= 0 && std::strcmp(profile.encoderName, "prores_ks") == 0) {
        // Its own option: the context's generic "profile" would take a dictionary entry first.
        av_opt_set_int(c->priv_data, "profile", profile.proresProfile, 0);
        if (profile.proresQuantiser > 0)
            c->global_quality = FF_QP2LAMBDA * profile.proresQuantiser;
    } else if (profile.proresProfile >= 0) {
        c->profile = profile.proresProfile;
    }
    if (isH264) {
        av_dict_set(&options, "preset", "veryfast", 0);
        // Quality runs the opposite way to CRF, where lower is better: 1023 gives 0, 512 gives 26,
        // 0 gives 51, and a negative quality selects 18.
        const int crf = s.quality >= 0 ? std::clamp(51 - s.quality * 51 / 1023, 0, 51) : 18;
        av_dict_set_int(&options, "crf", crf, 0);
    } else if (s.quality >= 0 && std::strcmp(profile.encoderName, "mpeg2video") == 0) {
        // The same inversion onto the MPEG-2 quantiser: 1023 gives 2, 512 gives 17, 0 gives 31.
        // FF_QP2LAMBDA scales it to the lambda units that global_quality uses.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * std::clamp(31 - s.quality * 29 / 1023, 2, 31);
    }
    const int opened = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (opened < 0)
        return fail(QString("%1 refused %2x%3: %4")
                        .arg(profile.encoderName)
                        .arg(c->width)
                        .arg(c->height)
                        .arg(QString::fromStdString(ffErrorString(opened))));

    // Frame threads each hold a picture while they encode it (the count is known once opened).
    encoder->m_frames.resize(size_t(std::max(c->thread_count, 1) + profile.maxBFrames + 2));
    encoder->m_isH264 = isH264;
    if (isH264 && c->extradata_size > 0 &&
        !KTMFH264ParameterSets::parse(c->extradata, size_t(c->extradata_size), &encoder->m_sps, &encoder->m_pps))
        KTLOG(10, "cannot read the parameter sets of the H.264 encoder");
    encoder->m_received.reset(av_packet_alloc());
    return encoder;
}

KTMFVideoEncoder::~KTMFVideoEncoder() = default;

// Packets handed out during this call may belong to earlier pictures, since the encoder can delay
// and reorder. False means that this picture could not be prepared or sent.
bool KTMFVideoEncoder::encode(const uint8_t* pixels, int rowBytes, uint32_t pixelFormat, int width, int height,
                              int64_t pts, int64_t duration)
{
    if (m_flushed || !pixels)
        return false;
    (void)duration; // frames are taken to be of the session's frame duration
    AVCodecContext* c = m_context.get();
    KTMFFramePtr& slot = m_frames[m_nextFrame];
    m_nextFrame = (m_nextFrame + 1) % m_frames.size();
    // Still held by the encoder: a new buffer, not a copy of pixels that are overwritten below.
    if (slot && !av_frame_is_writable(slot.get()))
        slot.reset();
    if (!slot) {
        slot.reset(av_frame_alloc());
        slot->format = c->pix_fmt;
        slot->width = c->width;
        slot->height = c->height;
        if (av_frame_get_buffer(slot.get(), 0) < 0) {
            slot.reset();
            return false;
        }
    }
    AVFrame* frame = slot.get();
    if (!m_converter.packedToFrame(pixels, rowBytes, pixelFormat, width, height, *frame)) {
        KTLOG(1, "cannot feed %dx%d pixels to %s", width, height, m_profile.encoderName);
        return false;
    }
    // The encoder counts frames; the caller's time stamps are looked up again by that count.
    frame->pts = m_inputCount;
    // A 64-entry ring: picture 70 lands in entry 6 and replaces the stamp of picture 6, whose
    // packet must have come out by then. The count moves on only after a successful conversion, so
    // a picture that cannot be converted leaves no gap in the numbering.
    m_inputPts[size_t(m_inputCount) % m_inputPts.size()] = pts;
    ++m_inputCount;
    frame->interlaced_frame = m_settings.interlaced;
    frame->top_field_first = m_settings.topFieldFirst;
    const int sent = avcodec_send_frame(c, frame);
    if (sent < 0) {
        KTLOG(1, "encoding failed (%s)", ffErrorString(sent).c_str());
        return false;
    }
    // Draining after each send keeps room in the encoder, which may otherwise refuse the next
    // picture until its output is read.
    receivePackets();
    return true;
}

void KTMFVideoEncoder::flush()
{
    if (m_flushed)
        return;
    m_flushed = true;
    // A null frame tells the encoder that no more input comes, so it gives up the packets it was
    // delaying.
    avcodec_send_frame(m_context.get(), nullptr);
    receivePackets();
    if (m_held) {
        std::unique_ptr<KTMFEncodedPacket> last = std::move(m_held);
        release(*last);
    }
}

void KTMFVideoEncoder::receivePackets()
{
    AVCodecContext* c = m_context.get();
    while (avcodec_receive_packet(c, m_received.get()) == 0) {
        KTMFEncodedPacket out;
        out.packet.reset(av_packet_alloc());
        av_packet_move_ref(out.packet.get(), m_received.get());
        AVPacket* p = out.packet.get();
        const int64_t unit = m_settings.frameDuration;
        // The packet's pts and dts are frame counts here. For pts 3, dts 1 and a frame duration of
        // 1001 the offset is 2002; if the caller stamped picture 3 with 3003, the outgoing dts is
        // 1001. A packet without a dts gets offset 0.
        const int64_t dtsCount = p->dts == AV_NOPTS_VALUE ? p->pts : p->dts;
        out.pts = m_inputPts[size_t(p->pts) % m_inputPts.size()];
        out.displayOffset = (p->pts - dtsCount) * unit;
        out.dts = out.pts - out.displayOffset;
        out.duration = unit;
        out.key = p->flags & AV_PKT_FLAG_KEY;
        size_t statsSize = 0;
        const uint8_t* stats = av_packet_get_side_data(p, AV_PKT_DATA_QUALITY_STATS, &statsSize);
        // Byte 4 of the quality statistics is the picture type, after a 32-bit quality value.
        // H.264 goes by the disposable flag alone, so a B frame that others refer to counts as
        // predicted.
        const bool bidirectional = (p->flags & AV_PKT_FLAG_DISPOSABLE) ||
                                   (!m_isH264 && stats && statsSize >= 5 && stats[4] == AV_PICTURE_TYPE_B);
        using KTMFSampleFlags::PictureKind;
        const PictureKind kind = out.key ? PictureKind::Key
                                 : bidirectional ? PictureKind::Bidirectional
                                                 : PictureKind::Predicted;
        // The false is provisional: emitPacket() sets the flags again with true if the next packet
        // is shown before this key frame.
        out.sampleFlags = KTMFSampleFlags::flagsFor(kind, false);
        if (KTMFEncoderProfiles::isDNxCodec(m_settings.codec))
            KTMFDNxHeader::read(p->data, size_t(p->size), &out.dnxCompressionId, &out.dnxInterlaced);
        if (m_isH264)
            annexBToLengthPrefixed(p);
        emitPacket(out);
    }
}

// Moves the contents out of `packet` when it has to be held, so the caller must not use it
// afterwards. Without B frames nothing is reordered and the packet goes straight out.
void KTMFVideoEncoder::emitPacket(KTMFEncodedPacket& packet)
{
    if (m_profile.maxBFrames == 0) {
        release(packet);
        return;
    }
    // A key frame followed by a frame shown before it opens its GOP on the previous one.
    if (m_held) {
        // Packets arrive in coding order, so leading frames come right after their key frame: a
        // key frame at 12012 followed by a packet at 10010 is marked here.
        if (m_held->key && packet.pts < m_held->pts)
            m_held->sampleFlags = KTMFSampleFlags::flagsFor(KTMFSampleFlags::PictureKind::Key, true);
        std::unique_ptr<KTMFEncodedPacket> ready = std::move(m_held);
        release(*ready);
    }
    m_held = std::make_unique<KTMFEncodedPacket>(std::move(packet));
}

// The handler gets a reference to a packet that is not read again here, so it may move the coded
// bytes out. Without a handler the packet is dropped.
void KTMFVideoEncoder::release(KTMFEncodedPacket& packet)
{
    if (m_handler)
        m_handler(packet);
}
