/*
 * Draws synthetic pictures, runs them through libavcodec and collects the packets, and also
 * decodes packets and measures how far two pictures differ. encode gets each picture from
 * testPicture, which paints in 16-bit RGB and leaves the wanted pixel format to convert. Encoding
 * and decoding both alternate sending and receiving, then send null so that delayed output comes
 * out too. A codec that is missing or will not open gives an empty result, so callers should check
 * counts first.
 */
#include "CodecFixtures.h"

#include <cmath>

namespace fixtures {

namespace {

// Format and size must be set before the buffer is requested, as they decide its planes. Rows may
// be padded, so pixels have to be addressed through linesize.
KTMFFramePtr allocFrame(AVPixelFormat format, int width, int height)
{
    KTMFFramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

// Takes packets until the encoder wants more input or has ended. Each payload is copied because
// the one AVPacket is unreferenced and reused.
void receivePackets(AVCodecContext* context, EncodedStream& stream)
{
    KTMFPacketPtr packet(av_packet_alloc());
    while (avcodec_receive_packet(context, packet.get()) == 0) {
        Packet p;
        p.data = QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
        p.pts = packet->pts;
        p.dts = packet->dts;
        p.key = packet->flags & AV_PKT_FLAG_KEY;
        p.flags = packet->flags;
        // The picture type is the fifth byte of the statistics, after a four-byte quality value,
        // hence the minimum size of 5.
        size_t statsSize = 0;
        if (const uint8_t* stats = av_packet_get_side_data(packet.get(), AV_PKT_DATA_QUALITY_STATS, &statsSize);
            stats && statsSize >= 5)
            p.pictureType = stats[4];
        stream.packets.push_back(std::move(p));
        av_packet_unref(packet.get());
    }
}

} // namespace

// Only pixels are converted. Timestamps are not carried over, which is why encode sets pts on the
// finished picture.
KTMFFramePtr convert(const AVFrame& source, AVPixelFormat format)
{
    KTMFFramePtr out = allocFrame(format, source.width, source.height);
    SwsContext* sws = sws_getContext(source.width, source.height, AVPixelFormat(source.format), source.width,
                                     source.height, format, SWS_BICUBIC, nullptr, nullptr, nullptr);
    sws_scale(sws, source.data, source.linesize, 0, source.height, out->data, out->linesize);
    sws_freeContext(sws);
    return out;
}

KTMFFramePtr testPicture(AVPixelFormat format, int width, int height, int index)
{
    KTMFFramePtr rgb = allocFrame(AV_PIX_FMT_RGB48LE, width, height);
    // The box moves 16 pixels right and 8 down per index and wraps: at 320x240, index 16 puts it
    // at x = 256 % 256 = 0 and y = 128 % 176 = 128. The lower bound of 1 avoids a modulo by zero
    // for pictures no larger than the box.
    const int boxX = (index * 16) % std::max(1, width - 64), boxY = (index * 8) % std::max(1, height - 64);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(rgb->data[0] + ptrdiff_t(rgb->linesize[0]) * y);
        for (int x = 0; x < width; ++x) {
            const bool inBox = x >= boxX && x < boxX + 64 && y >= boxY && y < boxY + 64;
            // The gradient stays below 58000, inside 16 bits; halfway across it is 8000 + 25000 =
            // 33000.
            row[3 * x + 0] = uint16_t(inBox ? 60000 : 8000 + 50000 * x / width);
            row[3 * x + 1] = uint16_t(inBox ? 50000 : 8000 + 50000 * y / height);
            // Blue is a diagonal ramp that repeats every 256 pixels, from 30000 up to 49921.
            row[3 * x + 2] = uint16_t(inBox ? 5000 : 30000 + 20000 * ((x + y) % 256) / 256);
        }
    }
    return convert(*rgb, format);
}

EncodedStream encode(const char* encoder, AVPixelFormat format, int width, int height, AVRational timeBase, int count,
                     const Options& options, const std::function<void(AVCodecContext*)>& configure)
{
    EncodedStream stream;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (!codec)
        return stream;
    KTMFCodecContextPtr context(avcodec_alloc_context3(codec));
    context->width = width;
    context->height = height;
    context->pix_fmt = format;
    context->time_base = timeBase;
    context->framerate = av_inv_q(timeBase);
    context->thread_count = 1;
    // Runs after the defaults and before opening, so it can override any of them, the thread count
    // included.
    if (configure)
        configure(context.get());
    AVDictionary* dict = nullptr;
    for (const auto& [key, value] : options)
        av_dict_set(&dict, key, value, 0);
    // Opening takes the options it knows out of the dictionary and leaves the rest, so the
    // dictionary is freed on success and failure alike.
    const int opened = avcodec_open2(context.get(), codec, &dict);
    av_dict_free(&dict);
    if (opened < 0)
        return stream;
    for (int i = 0; i < count; ++i) {
        KTMFFramePtr picture = testPicture(format, width, height, i);
        // Counted in units of the time base: with {1, 25}, picture 5 is shown at 0.2 s.
        picture->pts = i;
        if (avcodec_send_frame(context.get(), picture.get()) < 0)
            return {};
        receivePackets(context.get(), stream);
    }
    // A null frame starts draining; without it, pictures held for reordering or lookahead would be
    // lost.
    avcodec_send_frame(context.get(), nullptr);
    receivePackets(context.get(), stream);
    if (context->extradata_size > 0)
        stream.extradata = QByteArray(reinterpret_cast<const char*>(context->extradata), context->extradata_size);
    stream.width = width;
    stream.height = height;
    stream.pixelFormat = format;
    return stream;
}

std::vector<KTMFFramePtr> decode(AVCodecID codecId, const std::vector<QByteArray>& packets, const QByteArray& extradata)
{
    std::vector<KTMFFramePtr> frames;
    const AVCodec* codec = avcodec_find_decoder(codecId);
    if (!codec)
        return frames;
    KTMFCodecContextPtr context(avcodec_alloc_context3(codec));
    if (!extradata.isEmpty()) {
        // The context frees this with FFmpeg's allocator, so it must come from there. The zeroed
        // padding is needed because bitstream readers may read past the end.
        context->extradata = static_cast<uint8_t*>(av_mallocz(size_t(extradata.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
        memcpy(context->extradata, extradata.constData(), size_t(extradata.size()));
        context->extradata_size = int(extradata.size());
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return frames;
    KTMFPacketPtr packet(av_packet_alloc());
    const auto drain = [&] {
        for (;;) {
            // Each pass needs a new frame, since a filled one moves into the list.
            KTMFFramePtr frame(av_frame_alloc());
            if (avcodec_receive_frame(context.get(), frame.get()) < 0)
                break;
            frames.push_back(std::move(frame));
        }
    };
    for (const QByteArray& data : packets) {
        av_new_packet(packet.get(), int(data.size()));
        memcpy(packet->data, data.constData(), size_t(data.size()));
        avcodec_send_packet(context.get(), packet.get());
        av_packet_unref(packet.get());
        drain();
    }
    avcodec_send_packet(context.get(), nullptr);
    drain();
    return frames;
}

double psnrFirstPlane(const AVFrame& a, const AVFrame& b)
{
    const AVPixFmtDescriptor* da = av_pix_fmt_desc_get(AVPixelFormat(a.format));
    const AVPixFmtDescriptor* db = av_pix_fmt_desc_get(AVPixelFormat(b.format));
    // Brings deeper samples to the 8-bit scale and keeps the fraction: a 10-bit 940 becomes 235.
    const auto sample = [](const AVFrame& f, const AVPixFmtDescriptor* d, int x, int y) {
        const int depth = d->comp[0].depth;
        if (depth > 8)
            return double(reinterpret_cast<const uint16_t*>(f.data[0] + ptrdiff_t(f.linesize[0]) * y)[x]) /
                   double(1 << (depth - 8));
        return double(f.data[0][ptrdiff_t(f.linesize[0]) * y + x]);
    };
    // The size comes from the first frame, so the second must be at least as large.
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const double d = sample(a, da, x, y) - sample(b, db, x, y);
            sum += d * d;
        }
    const double mse = sum / (double(a.width) * a.height);
    // The fixed 100 avoids dividing by zero when the planes are equal. A mean squared error of 1
    // gives about 48.1 dB.
    return mse <= 1e-10 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace fixtures
