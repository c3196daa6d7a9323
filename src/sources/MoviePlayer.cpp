/*
 * Decodes a movie's video track and delivers each picture, with a description of it, at the time
 * the transport calls for. Opening prepares the demuxer, decoder and buffer pool; after that
 * either stepSynchronously() or the thread started by start() pulls pictures through decodeNext()
 * and handOnDecoded(). The transport calls only leave requests under m_mutex and wake that thread,
 * which carries them out in run(). The demuxer, decoder and m_frame are used without a lock, so
 * they belong to the thread while it exists, and stop() must come before anything else touches
 * them.
 */
#include "sources/MoviePlayer.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFTimeCodeDescription.h"
#include "foundation/KTRecycledBlocks.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/timecode.h>
}

#include <QFile>

#include <cmath>
#include <cstring>

namespace {

// The packed FFmpeg format a pixel format's rows can be copied from unchanged.
AVPixelFormat packedFormatFor(uint32_t fourcc)
{
    switch (fourcc) {
    case FourCC("2vuy"): return AV_PIX_FMT_UYVY422;
    case FourCC("yuvs"): return AV_PIX_FMT_YUYV422;
    case FourCC("BGRA"): return AV_PIX_FMT_BGRA;
    case FourCC("RGBA"): return AV_PIX_FMT_RGBA;
    case FourCC("ARGB"):
    case 32: return AV_PIX_FMT_ARGB;
    default: return AV_PIX_FMT_NONE;
    }
}

// The deck frame-rate code nearest to a frame rate (60, 59.94, 50, 30, 29.97, 25, 24, 23.98).
int32_t rateCodeFor(double fps)
{
    // The code is the position in this table plus one: 25 fps sits at index 5 and gives 6. The
    // entries a thousandth apart are told apart by distance, so 29.97 gives 5 and 30 gives 4.
    static const double rates[] = {60.0, 60000.0 / 1001, 50.0, 30.0, 30000.0 / 1001, 25.0, 24.0, 24000.0 / 1001};
    int32_t best = 4;
    double bestDistance = 1e9;
    for (int32_t i = 0; i < 8; ++i) {
        const double distance = std::fabs(rates[i] - fps);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i + 1;
        }
    }
    return best;
}

} // namespace

MoviePlayer::MoviePlayer(Deliver deliver, QObject* parent)
    : MoviePlayback(parent), m_deliver(std::move(deliver)), m_frame(av_frame_alloc()), m_packet(av_packet_alloc())
{
    KTMFRouteFFmpegLogs();
}

MoviePlayer::~MoviePlayer()
{
    stop();
    close();
}

// The thread must have been joined first, because it uses the decoder and demuxer without locking.
// Also called on half-opened movies, so each member may still be empty.
void MoviePlayer::close()
{
    m_decoder.reset();
    if (m_format)
        avformat_close_input(&m_format);
    m_stream = -1;
    m_cachedSample.reset();
    m_cachedInfo.reset();
}

uint32_t MoviePlayer::pixelFormatForTrack(uint32_t codecTag, int decodedFormat)
{
    // FFmpeg keeps a mov codec tag with its first character in the low byte.
    const uint32_t fourcc = ((codecTag & 0xff) << 24) | ((codecTag & 0xff00) << 8) | ((codecTag >> 8) & 0xff00)
                            | (codecTag >> 24);
    // The swap moves the first character to the high byte: a tag of 0x79757632, stored as "2vuy",
    // becomes 0x32767579.
    switch (fourcc) {
    case FourCC("2vuy"):
    case FourCC("yuvs"):
    case FourCC("v210"):
    case FourCC("r210"):
    case FourCC("BGRA"):
    case FourCC("RGBA"):
    case FourCC("ARGB"):
        return fourcc;
    case FourCC("raw "):
        // 32 stands for ARGB here and in packedFormatFor(), so these rows can be copied without
        // conversion.
        if (decodedFormat == AV_PIX_FMT_ARGB)
            return 32;
        break;
    default:
        break;
    }
    // Whatever has no packed format of its own, such as a compressed track, is delivered as 2vuy.
    return FourCC("2vuy");
}

int32_t MoviePlayer::colorSpaceFor(int colorSpace, int height)
{
    if (colorSpace == AVCOL_SPC_BT709)
        return KTMFVideoDescription::ColorSpaceRec709;
    if (colorSpace == AVCOL_SPC_BT470BG || colorSpace == AVCOL_SPC_SMPTE170M)
        return KTMFVideoDescription::ColorSpaceRec601;
    // Without a usable tag the height decides: 576 lines count as Rec. 601, 720 lines as Rec. 709.
    return height < 577 ? KTMFVideoDescription::ColorSpaceRec601 : KTMFVideoDescription::ColorSpaceRec709;
}

int32_t MoviePlayer::aspectRatioFor(int width, int height, AVRational sampleAspect)
{
    if (width <= 0 || height <= 0)
        return KTMFVideoDescription::AspectOther;
    const bool squareUnknown = sampleAspect.num <= 0 || sampleAspect.den <= 0;
    // Standard-definition frames without a sample aspect are the 4:3 pictures of their broadcast.
    if (squareUnknown && width == 720 && (height == 480 || height == 486 || height == 576))
        return KTMFVideoDescription::Aspect4x3;
    // The shape of the displayed picture, not of the stored one: 1440 x 1080 with a sample aspect
    // of 4:3 gives 1.778 and counts as 16:9. An unknown sample aspect counts as square.
    const double ratio = double(width) * (squareUnknown ? 1.0 : av_q2d(sampleAspect)) / double(height);
    if (std::fabs(ratio - 4.0 / 3.0) < 0.01)
        return KTMFVideoDescription::Aspect4x3;
    if (std::fabs(ratio - 16.0 / 9.0) < 0.01)
        return KTMFVideoDescription::Aspect16x9;
    return KTMFVideoDescription::AspectOther;
}

QString MoviePlayer::openMovieFile(const QString& path, AVFormatContext** format)
{
    const QByteArray name = QFile::encodeName(path);
    int error = avformat_open_input(format, name.constData(), nullptr, nullptr);
    if (error >= 0)
        error = avformat_find_stream_info(*format, nullptr);
    // A failed avformat_open_input has already freed the context and set it to null; after a
    // failed stream search it is still open and is closed here.
    if (error < 0) {
        if (*format)
            avformat_close_input(format);
        *format = nullptr;
        return QString::fromStdString(ffErrorString(error));
    }
    return {};
}

QString MoviePlayer::open(const QString& path)
{
    // The order matters: the thread has to be gone before close() frees the decoder and demuxer it
    // works with.
    stop();
    close();
    if (QString text = openMovieFile(path, &m_format); !text.isEmpty())
        return text;
    return prepareOpened(QFile::encodeName(path));
}

QString MoviePlayer::openData(const QByteArray& bytes)
{
    stop();
    close();
    // This assignment destroys the previous memory input, which the old demuxer may have been
    // reading through, so close() has to come before it.
    m_memory = std::make_unique<MovieMemoryInput>(bytes);
    if (QString text = m_memory->open(&m_format); !text.isEmpty())
        return text;
    return prepareOpened("a movie in memory");
}

bool MoviePlayer::stepSynchronously()
{
    // Refused while the thread exists, since both would use the same decoder and frame. A thread
    // stays joinable until stop() has joined it.
    if (!m_format || m_thread.joinable() || !decodeNext())
        return false;
    handOnDecoded();
    return true;
}

QString MoviePlayer::prepareOpened(const QByteArray& name)
{
    int error = 0;
    const AVCodec* codec = nullptr;
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m_stream < 0 || !codec) {
        // The text is made before closing because the error code sits in m_stream, which close()
        // resets to -1.
        const QString text = QString::fromStdString(ffErrorString(m_stream < 0 ? m_stream : AVERROR_DECODER_NOT_FOUND));
        close();
        return text;
    }
    AVStream* stream = m_format->streams[m_stream];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > kMaximumDimension
        || parameters->height > kMaximumDimension) {
        // The text first: closing frees the parameters.
        const QString text = QStringLiteral("The movie's picture size %1 x %2 is not supported")
                                 .arg(parameters->width)
                                 .arg(parameters->height);
        close();
        return text;
    }
    // Every time below is multiplied or divided by the time base, so a zero or negative one cannot
    // be worked with.
    if (stream->time_base.num <= 0 || stream->time_base.den <= 0) {
        close();
        return QStringLiteral("The movie's video track has no time base");
    }
    m_timeBase = stream->time_base;
    // Subtracted from each timestamp, so that movie time begins at 0 even when the track's own
    // count starts later.
    m_startPts = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;

    m_decoder.reset(avcodec_alloc_context3(codec));
    error = m_decoder ? avcodec_parameters_to_context(m_decoder.get(), parameters) : AVERROR(ENOMEM);
    if (error >= 0) {
        m_decoder->pkt_timebase = stream->time_base;
        // As many decoding threads as the machine has: 1080p long-GOP movies need them to keep up.
        m_decoder->thread_count = 0;
        error = avcodec_open2(m_decoder.get(), codec, nullptr);
    }
    if (error < 0) {
        const QString text = QString::fromStdString(ffErrorString(error));
        close();
        return text;
    }

    m_width = parameters->width;
    m_height = parameters->height;
    // The container's sample aspect takes precedence; the codec's is used when the container gives
    // none.
    m_sampleAspect = stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio : parameters->sample_aspect_ratio;
    m_pixelFormat = pixelFormatForTrack(parameters->codec_tag, parameters->format);
    if (!KTMFPixelConverter::handlesPixelFormat(m_pixelFormat))
        m_pixelFormat = FourCC("2vuy");
    m_timeScale = int32_t(std::lround(1.0 / av_q2d(m_timeBase)));
    // The average rate is preferred, then FFmpeg's guessed base rate, then 30 fps, so the
    // divisions below have a positive rate.
    AVRational fps = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                         : stream->r_frame_rate;
    if (fps.num <= 0 || fps.den <= 0)
        fps = AVRational{30, 1};
    // One picture in time base units: 25 fps on a 1/600 base gives 24. At least 1, because the
    // nominal seconds derived from it are a divisor in handOnDecoded().
    m_frameDuration = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(fps), m_timeBase));
    m_frameSecondsNominal = double(m_frameDuration) * av_q2d(m_timeBase);
    // The track's own length comes first, then the container's, which counts in AV_TIME_BASE
    // units. With neither the duration is 0, and setCurrentSeconds() then clamps each target to 0.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        m_duration = double(stream->duration) * av_q2d(m_timeBase);
    else if (m_format->duration > 0)
        m_duration = double(m_format->duration) / AV_TIME_BASE;
    else
        m_duration = 0;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
    m_codecName = descriptor && descriptor->long_name ? QString::fromUtf8(descriptor->long_name) : QString();

    // The start timecode: a mov timecode track shows up as "timecode" metadata on a stream.
    m_startTimecode.clear();
    // -1 means no start timecode; handOnDecoded() then counts from zero in thirtieths of a second.
    m_startTimecodeFrames = -1;
    m_timecodeRateCode = rateCodeFor(av_q2d(fps));
    // Searched in order: the video track, the other streams, the container. The first entry found
    // is used, even if it turns out to be unreadable.
    const AVDictionaryEntry* entry = av_dict_get(stream->metadata, "timecode", nullptr, 0);
    for (unsigned i = 0; !entry && i < m_format->nb_streams; ++i)
        entry = av_dict_get(m_format->streams[i]->metadata, "timecode", nullptr, 0);
    if (!entry)
        entry = av_dict_get(m_format->metadata, "timecode", nullptr, 0);
    if (entry) {
        AVTimecode timecode{};
        if (av_timecode_init_from_string(&timecode, fps, entry->value, nullptr) == 0) {
            m_startTimecode = QString::fromUtf8(entry->value);
            m_startTimecodeFrames = timecode.start;
        } else {
            KTLOG(KTLogging::Warning, "ignoring the unreadable start timecode \"%s\" of %s", entry->value,
                  name.constData());
        }
    }

    m_pool = KTPixelBufferPool::create({m_pixelFormat, m_width, m_height, 0});
    if (!m_pool) {
        close();
        return QStringLiteral("No pixel buffers for a %1 x %2 movie").arg(m_width).arg(m_height);
    }
    m_drained = false;
    m_currentTime = 0.0;
    // At rate 0 a started thread shows the first picture and then waits.
    m_rate = 0.f;
    return {};
}

void MoviePlayer::start()
{
    if (!m_format || m_thread.joinable())
        return;
    {
        // stop() leaves m_quit set, so it has to be cleared before a new thread reads it.
        std::lock_guard lock(m_mutex);
        m_quit = false;
    }
    m_thread = std::thread([this] { run(); });
}

void MoviePlayer::stop()
{
    {
        // Set under the mutex so that the thread cannot miss it between testing its wait condition
        // and going to sleep. The join waits for the picture in progress, and a call from the
        // player thread itself, such as from the deliver callback, would have the thread join
        // itself.
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void MoviePlayer::setCurrentSeconds(double seconds)
{
    {
        // There is one target, not a queue: a later seek replaces one the thread has not taken up
        // yet, so dragging a slider does not pile up work. In a 10 s movie a target of 12 becomes
        // 10.
        std::lock_guard lock(m_mutex);
        m_seekRequested = true;
        m_seekTarget = std::clamp(seconds, 0.0, std::max(0.0, m_duration));
    }
    m_wake.notify_all();
}

void MoviePlayer::setRate(float rate)
{
    // exchange() stores the new rate and returns the old one in a single step, so setting the same
    // rate again neither wakes the thread nor emits a signal.
    if (m_rate.exchange(rate) == rate)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_rateChangedRequest = true;
    }
    m_wake.notify_all();
    emit rateChanged(rate);
}

// For run() itself, which reads m_rate on its next pass and so needs no request and no waking.
void MoviePlayer::setRateFromThread(float rate)
{
    if (m_rate.exchange(rate) != rate)
        emit rateChanged(rate);
}

void MoviePlayer::forceOutOneFrame()
{
    {
        std::lock_guard lock(m_mutex);
        m_forceRequested = true;
    }
    m_wake.notify_all();
}

void MoviePlayer::step(int direction)
{
    // Stopped first, so that the thread rests on the stepped picture instead of playing on from
    // it.
    setRate(0.f);
    {
        std::lock_guard lock(m_mutex);
        // One pending step at most: two calls before the thread gets to them move one picture. A
        // direction of 0 steps forward.
        m_stepRequest = direction < 0 ? -1 : 1;
    }
    m_wake.notify_all();
}

double MoviePlayer::frameSeconds(const AVFrame& frame) const
{
    int64_t pts = frame.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = frame.pts;
    // A picture without any timestamp is taken to be at the current time.
    if (pts == AV_NOPTS_VALUE)
        return m_currentTime.load();
    return double(pts - m_startPts) * av_q2d(m_timeBase);
}

int64_t MoviePlayer::elapsedThirtieths(const AVFrame& frame) const
{
    int64_t pts = frame.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = frame.pts;
    // Counted on the stream's own time base: through seconds in floating point a picture at
    // exactly 31/30 s lands a hair below and would count one frame short.
    if (pts != AV_NOPTS_VALUE && m_timeBase.den > 0 && m_timeBase.num > 0)
        return std::max<int64_t>(0, av_rescale_rnd(pts - m_startPts, int64_t(m_timeBase.num) * 30, m_timeBase.den,
                                                   AV_ROUND_DOWN));
    return std::max<int64_t>(0, int64_t(std::floor(frameSeconds(frame) * 30.0 + 1e-6)));
}

bool MoviePlayer::decodeNext()
{
    // The decoder is asked for a picture first and is fed a packet only when it wants more,
    // because one packet may yield no picture or several. On success the picture is in m_frame; on
    // failure m_frame is empty.
    for (;;) {
        int error = avcodec_receive_frame(m_decoder.get(), m_frame.get());
        if (error == 0)
            return true;
        if (error != AVERROR(EAGAIN)) {
            if (error != AVERROR_EOF)
                KTLOG(KTLogging::Warning, "movie decoding stopped: %s", ffErrorString(error).c_str());
            return false;
        }
        // No more packets will come, so a decoder still asking for input has nothing left to give.
        if (m_drained)
            return false;
        error = av_read_frame(m_format, m_packet.get());
        if (error < 0) {
            // The end (or an unreadable rest): let the decoder give up what it still holds.
            avcodec_send_packet(m_decoder.get(), nullptr);
            // Keeps the next pass from reading on. Only a seek, which flushes the decoder, or a
            // new open clears it.
            m_drained = true;
            continue;
        }
        // Packets of other streams, such as sound, are read and dropped.
        if (m_packet->stream_index == m_stream) {
            error = avcodec_send_packet(m_decoder.get(), m_packet.get());
            if (error < 0 && error != AVERROR(EAGAIN))
                KTLOG(KTLogging::Warning, "skipping a damaged movie picture: %s", ffErrorString(error).c_str());
        }
        av_packet_unref(m_packet.get());
    }
}

bool MoviePlayer::seekTo(double seconds, bool keyFrameOnly)
{
    // In the track's own count: 2 s on a 1/600 base with a start of 300 is 1500. The backward flag
    // lands on a key frame at or before it, from which decoding can begin.
    const int64_t target = m_startPts + int64_t(std::llround(std::max(0.0, seconds) / av_q2d(m_timeBase)));
    int error = av_seek_frame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD);
    if (error < 0) {
        KTLOG(KTLogging::Warning, "movie seek failed: %s", ffErrorString(error).c_str());
        return false;
    }
    // Drops pictures held from the old position and ends the drained state; after the end of the
    // file the decoder takes no packets without this.
    avcodec_flush_buffers(m_decoder.get());
    m_drained = false;
    if (!decodeNext())
        return false;
    if (keyFrameOnly)
        return true;
    // Decode forward to the picture at the wanted time; past the end, the last picture.
    KTMFFramePtr previous(av_frame_alloc());
    // Half a picture of tolerance absorbs rounding: at 25 fps a target of 1.0 s accepts the first
    // picture at 0.98 s or later.
    while (frameSeconds(*m_frame) < seconds - 0.5 * m_frameSecondsNominal) {
        av_frame_unref(previous.get());
        av_frame_move_ref(previous.get(), m_frame.get());
        if (!decodeNext()) {
            // The failed decode left m_frame empty, so the last good picture can move back into
            // it.
            av_frame_move_ref(m_frame.get(), previous.get());
            return true;
        }
    }
    return true;
}

void MoviePlayer::handOnDecoded()
{
    const AVFrame& frame = *m_frame;
    // The pool's buffers have the size the track declared, and a picture of another size would not
    // fit the copy below.
    if (frame.width != m_width || frame.height != m_height) {
        KTLOG(KTLogging::Warning, "movie picture of %d x %d in a %d x %d track skipped", frame.width, frame.height,
              m_width, m_height);
        return;
    }
    std::shared_ptr<KTPixelBuffer> buffer;
    if (m_pool->createPixelBuffer(buffer) != 0 || !buffer)
        return;
    const int rowBytes = int(buffer->bytesPerRow());
    bool packed = false;
    if (frame.format == packedFormatFor(m_pixelFormat)) {
        // The two row lengths can differ through padding, so the shorter is copied. FFmpeg marks
        // bottom-up pictures with a negative linesize: its size gives the length, its sign the
        // direction of the steps.
        const size_t rowLength = std::min<size_t>(size_t(rowBytes), size_t(std::abs(frame.linesize[0])));
        for (int row = 0; row < m_height; ++row)
            std::memcpy(buffer->baseAddress() + size_t(row) * size_t(rowBytes),
                        frame.data[0] + ptrdiff_t(row) * frame.linesize[0], rowLength);
        packed = true;
    } else {
        packed = m_converter.frameToPacked(frame, m_pixelFormat, m_width, m_height, buffer->baseAddress(), rowBytes);
    }
    if (!packed)
        return;

    const double seconds = frameSeconds(frame);
    auto info = std::allocate_shared<KTMFVideoDescription>(KTRecyclingAllocator<KTMFVideoDescription>(m_descriptionBlocks));
    info->setWidth(m_width);
    info->setHeight(m_height);
    info->setRowBytes(rowBytes);
    info->setCodec(m_pixelFormat);
    info->setTimeScale(m_timeScale);
    info->setFrameDuration(m_frameDuration);
    info->setFramerate(float(1.0 / m_frameSecondsNominal));
    // Derived from the time rather than counted, so it stays right after a seek: 1.0 s at 0.04 s a
    // picture is number 25.
    const uint64_t frameNumber = uint64_t(std::max<int64_t>(0, std::llround(seconds / m_frameSecondsNominal)));
    info->setFrameNumber(frameNumber);
    // Sync times count from 1 so that a picture at time 0 is not mistaken for no time at all.
    info->setSyncTime(uint64_t(std::max<int64_t>(0, std::llround(seconds * 1e6))) + 1);
    info->setPts(frame.pts);
    info->setDts(frame.pkt_dts);
    info->setDisplayOffsetTime(0);
    info->setColorSpace(colorSpaceFor(frame.colorspace, m_height));
    // The decoder's field order, so that a recording tags progressive pictures as progressive.
    info->setInterlacingStyle(!frame.interlaced_frame ? KTMFVideoDescription::Progressive
                              : frame.top_field_first ? KTMFVideoDescription::UpperFieldFirst
                                                      : KTMFVideoDescription::LowerFieldFirst);
    info->setDisplayAspectRatio(aspectRatioFor(m_width, m_height, m_sampleAspect));
    info->setIsIFrame(frame.key_frame != 0);
    // With a start timecode the frame number is added to it: 01:00:00:00 at 25 fps is 90000
    // frames, so picture 25 shows 90025. Without one the elapsed thirtieths are shown with rate
    // code 4, which is 30 fps.
    if (m_enableTimecode.load()) {
        if (m_startTimecodeFrames >= 0)
            info->setTimecode(KTMFTimeCodeDescription::timecodeWithFrames(
                int32_t(m_startTimecodeFrames + int64_t(frameNumber)), m_timecodeRateCode));
        else
            info->setTimecode(KTMFTimeCodeDescription::timecodeWithFrames(int32_t(elapsedThirtieths(frame)), 4));
    }

    // Kept so that handOnCached() can deliver it again while paused.
    m_cachedSample = KTMFVideoSampleData::initWithCVPixelBufferRef(std::move(buffer));
    m_cachedInfo = info;
    // Set before the delivery and the signal, so that a receiver asking for the current time gets
    // this picture's.
    m_currentTime = seconds;
    if (m_deliver)
        m_deliver(m_cachedSample, m_cachedInfo);
    emit timeChanged();
}

// Repeats the last picture with its old description; the time has not moved, so no signal is sent.
void MoviePlayer::handOnCached()
{
    if (m_cachedSample && m_deliver)
        m_deliver(m_cachedSample, m_cachedInfo);
}

void MoviePlayer::run()
{
    using Clock = std::chrono::steady_clock;
    // The first picture is shown at any rate, so that an opened movie is not blank while paused.
    if (decodeNext())
        handOnDecoded();
    // Playback is timed from a pair of anchors, a host time and the movie time shown then. Each
    // due time is reckoned from them, not from the previous picture, so small delays do not add
    // up.
    Clock::time_point anchorHost = Clock::now();
    double anchorMedia = m_currentTime.load();
    auto reanchor = [&] {
        anchorHost = Clock::now();
        anchorMedia = m_currentTime.load();
    };
    // Evaluated with m_mutex held, as a wait condition is.
    auto requested = [this] { return m_quit || m_seekRequested || m_stepRequest != 0 || m_forceRequested || m_rateChangedRequest; };
    // Played forward to its end: playing forward again starts from the beginning, as a player
    // does, instead of ending at once. Any move of the position (a seek, a step) clears it.
    bool endReached = false;

    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (m_seekRequested || m_stepRequest != 0)
            endReached = false;
        // Each request is cleared under the lock and carried out without it, so callers are not
        // held up by decoding and a slot run on this thread can make a new request without
        // deadlock. Starting over afterwards picks up whatever arrived meanwhile.
        if (m_seekRequested) {
            m_seekRequested = false;
            const double target = m_seekTarget;
            lock.unlock();
            if (seekTo(target, false))
                handOnDecoded();
            reanchor();
            lock.lock();
            continue;
        }
        if (m_stepRequest != 0) {
            const int direction = m_stepRequest;
            m_stepRequest = 0;
            lock.unlock();
            // Forward is simply the next picture. Backward needs a seek, since decoding only runs
            // forward: from 1.0 s at 25 fps it aims for 0.96 s.
            if (direction > 0) {
                if (decodeNext())
                    handOnDecoded();
            } else if (seekTo(m_currentTime.load() - m_frameSecondsNominal, false)) {
                handOnDecoded();
            }
            reanchor();
            lock.lock();
            continue;
        }
        if (m_forceRequested) {
            m_forceRequested = false;
            lock.unlock();
            // Decoded anew rather than repeated from the cache, so its description is built again
            // with the current timecode setting.
            if (seekTo(m_currentTime.load(), false))
                handOnDecoded();
            reanchor();
            lock.lock();
            continue;
        }
        if (m_rateChangedRequest) {
            m_rateChangedRequest = false;
            // Without this the new rate would apply to time already played: 10 s after the anchor,
            // a change from 1 to 2 would make the picture at 10.04 s due at 5.02 s, long past, and
            // playback would race.
            reanchor();
        }

        const float rate = m_rate.load();
        if (rate == 0.f) {
            // False means the interval passed without a request, and then the picture is sent
            // again. A request falls through to the top of the loop.
            if (!m_wake.wait_for(lock, kPausedResendInterval, requested)) {
                lock.unlock();
                handOnCached();
                lock.lock();
            }
            continue;
        }

        lock.unlock();
        bool decoded = false;
        Clock::time_point due;
        if (rate > 0.f) {
            if (endReached) {
                endReached = false;
                if (seekTo(0.0, false))
                    handOnDecoded();
                anchorHost = Clock::now();
                anchorMedia = 0.0;
            }
            decoded = decodeNext();
            if (!decoded && m_looping.load()) {
                // The wanted picture is already in m_frame after the seek, so it goes through the
                // same wait and delivery as any other.
                decoded = seekTo(0.0, false);
                anchorHost = Clock::now();
                anchorMedia = 0.0;
            }
            if (decoded) {
                // At rate 2, with the anchor at 10.0 s, a picture at 10.5 s is due 0.25 s after
                // the anchor. A due time already past makes the wait below return at once.
                const double ahead = (frameSeconds(*m_frame) - anchorMedia) / double(rate);
                due = anchorHost + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ahead));
            }
        } else {
            // Backwards: the key frame before the current picture, shown after the time the wind
            // takes to get there.
            const double current = m_currentTime.load();
            if (current > 0.0) {
                // Aiming one picture earlier keeps the seek from landing on the current key frame
                // again. From 5.0 s with a key frame at 4.0 s, rate -2 shows that one after 0.5 s.
                // At time 0 nothing is left, and the wind ends.
                decoded = seekTo(current - m_frameSecondsNominal, true);
                if (decoded) {
                    const double back = std::max(0.0, current - frameSeconds(*m_frame)) / double(-rate);
                    due = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(back));
                }
            }
        }
        if (!decoded) {
            // Only running out forward makes the next play start over; a wind that reached the
            // beginning can play on from there.
            endReached = rate > 0.f;
            setRateFromThread(0.f);
            emit didEnd();
            lock.lock();
            m_rateChangedRequest = false;
            continue;
        }
        lock.lock();
        // A request ends the wait early, yet the decoded picture is still handed on, so the
        // current time keeps step with the decoder before the request is carried out. Only
        // quitting drops it.
        m_wake.wait_until(lock, due, requested);
        if (m_quit)
            break;
        lock.unlock();
        handOnDecoded();
        lock.lock();
    }
}
