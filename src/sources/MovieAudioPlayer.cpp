/*
 * Plays a movie's sound tracks in step with an external clock. Opening gives each usable track a
 * decoder, a converter to planar float and a sample queue. A thread then renders in short cycles:
 * it reads packets until a track's queue covers the cycle, passes the samples through an optional
 * tap and hands them to a preview sink. When sound and clock drift apart, a seek realigns the
 * tracks. Demuxer, decoders and queues are used without a lock, so the thread has to be stopped
 * before anything is opened or closed.
 */
#include "sources/MovieAudioPlayer.h"

#include "foundation/AudioTypes.h"
#include "foundation/KTLogging.h"
#include "sources/MoviePlayer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>

// State of one playable track. Samples move from convert through queue into input and output, as
// one float plane per channel.
struct MovieAudioPlayer::Track {
    int streamIndex = -1;
    AVRational timeBase{0, 1};
    int64_t startPts = 0;
    int sampleRate = 0;
    uint32_t channels = 0;
    KTMFCodecContextPtr decoder;
    KTMFSwrPtr resampler;
    AVAudioFifo* queue = nullptr;
    // After a seek: the sample the next cycle starts at, and whether the first decoded picture of
    // sound still has to be lined up with it.
    int64_t position = 0;
    bool aligning = false;

    // convert grows to the largest decoded frame met so far; input and output are sized once, for
    // the longest cycle.
    std::vector<std::vector<float>> convert;
    std::vector<std::vector<float>> input;
    std::vector<std::vector<float>> output;
    uint32_t maximumFrames = 0;

    std::shared_ptr<MovieAudioTap> tap;
    // Whether the present tap has had its reset() call; cleared when another tap is set.
    bool tapReset = false;
    std::unique_ptr<PreviewAudioSink> sink;

    ~Track()
    {
        // The queue is a raw pointer and must be freed here; decoder and resampler are released by
        // their own holders.
        if (queue)
            av_audio_fifo_free(queue);
    }
    // Frames of cycle `cycle` since the last seek: whole samples, so odd rates lose none.
    uint32_t framesOfCycle(int64_t cycle) const
    {
        // The difference of two running totals, each rounded down, carries the fractions over.
        // With 22050 Hz and, say, 100 cycles a second, the counts would alternate between 220 and
        // 221 and add up to exactly 22050 each second.
        return uint32_t((cycle + 1) * sampleRate / kCyclesPerSecond - cycle * sampleRate / kCyclesPerSecond);
    }
};

MovieAudioPlayer::MovieAudioPlayer() : m_packet(av_packet_alloc()), m_frame(av_frame_alloc())
{
    KTMFRouteFFmpegLogs();
}

MovieAudioPlayer::~MovieAudioPlayer()
{
    // close() destroys the tracks the thread works on, so the thread has to end first.
    stop();
    close();
}

void MovieAudioPlayer::close()
{
    std::lock_guard lock(m_tapMutex);
    m_tracks.clear();
    m_trackInfo.clear();
    // Closing also sets m_format to null, which is how seek(), renderCycle() and start() know that
    // nothing is open.
    if (m_format)
        avformat_close_input(&m_format);
    m_endOfFile = false;
    m_cycle = 0;
}

QString MovieAudioPlayer::open(const QString& path)
{
    stop();
    close();
    if (QString text = MoviePlayer::openMovieFile(path, &m_format); !text.isEmpty())
        return text;
    return prepareOpened(QFile::encodeName(path));
}

QString MovieAudioPlayer::openData(const QByteArray& bytes)
{
    stop();
    close();
    // Replaced only after close(), because the previous format context reads through the previous
    // memory input.
    m_memory = std::make_unique<MovieMemoryInput>(bytes);
    if (QString text = m_memory->open(&m_format); !text.isEmpty())
        return text;
    return prepareOpened("a movie in memory");
}

QString MovieAudioPlayer::prepareOpened(const QByteArray& name)
{
    int error = 0;
    std::vector<std::unique_ptr<Track>> tracks;
    std::vector<TrackInfo> infos;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream* stream = m_format->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_AUDIO) {
            // Lets the demuxer skip these packets, which nothing here would decode.
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        const int channels = parameters->ch_layout.nb_channels;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        // The channel limit keeps the fixed plane arrays further down within bounds, and a time
        // base without positive parts could not be used for rescaling.
        if (!codec || parameters->sample_rate < 1000 || parameters->sample_rate > 768000 || channels < 1
            || channels > int(kAudioBufferListCapacity) || stream->time_base.num <= 0 || stream->time_base.den <= 0) {
            KTLOG(KTLogging::Warning, "movie sound track %u of %s is not played (codec, rate or channels)", i,
                  name.constData());
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        auto track = std::make_unique<Track>();
        track->streamIndex = int(i);
        track->timeBase = stream->time_base;
        // Timestamps are later taken relative to this value, so a track whose first pts is not
        // zero still counts from sample 0.
        track->startPts = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        track->sampleRate = parameters->sample_rate;
        track->channels = uint32_t(channels);
        track->decoder.reset(avcodec_alloc_context3(codec));
        error = track->decoder ? avcodec_parameters_to_context(track->decoder.get(), parameters) : AVERROR(ENOMEM);
        if (error >= 0) {
            track->decoder->pkt_timebase = stream->time_base;
            error = avcodec_open2(track->decoder.get(), codec, nullptr);
        }
        SwrContext* resampler = nullptr;
        if (error >= 0) {
            AVChannelLayout& layout = track->decoder->ch_layout;
            // Layout and rate are equal on both sides and only the sample format changes. One
            // input sample therefore gives one output sample, which queueFrame() relies on when it
            // sizes its planes.
            error = swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLTP, parameters->sample_rate, &layout,
                                        track->decoder->sample_fmt, parameters->sample_rate, 0, nullptr);
        }
        // Owned before swr_init(), so a failure from here on frees it together with the track.
        track->resampler.reset(resampler);
        if (error >= 0)
            error = swr_init(resampler);
        // Room for one second to begin with; the FIFO grows by itself when more is written.
        track->queue = error >= 0 ? av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, parameters->sample_rate) : nullptr;
        // A track that fails is left out while the others still play, so opening succeeds even if
        // no track remains.
        if (error < 0 || !track->queue) {
            KTLOG(KTLogging::Warning, "movie sound track %u of %s is not played: %s", i, name.constData(),
                  ffErrorString(error < 0 ? error : AVERROR(ENOMEM)).c_str());
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        // A cycle has either the rounded-down length or one sample more, so this size fits them
        // all.
        track->maximumFrames = track->framesOfCycle(0) + 1;
        track->input.assign(track->channels, std::vector<float>(track->maximumFrames));
        track->output.assign(track->channels, std::vector<float>(track->maximumFrames));

        TrackInfo info;
        info.sampleRate = parameters->sample_rate;
        info.channelCount = track->channels;
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
        info.codecName = descriptor && descriptor->long_name ? QString::fromUtf8(descriptor->long_name)
                                                             : QStringLiteral("Unknown");
        char layoutName[128] = {};
        info.layoutName = av_channel_layout_describe(&track->decoder->ch_layout, layoutName, sizeof layoutName) > 0
                              ? QString::fromUtf8(layoutName)
                              : QStringLiteral("Unknown Layout");
        infos.push_back(info);
        tracks.push_back(std::move(track));
    }
    {
        // The slow setup above runs without the lock; only the exchange of the finished lists
        // needs it.
        std::lock_guard lock(m_tapMutex);
        m_tracks = std::move(tracks);
        m_trackInfo = std::move(infos);
    }
    // Sets position and alignment, so that the first cycle too is lined up with sample 0.
    seek(0.0);
    return {};
}

// Moves all tracks to one time and restarts the cycle count. It takes no lock, so it may run only
// on the render thread or while that thread is stopped.
void MovieAudioPlayer::seek(double seconds)
{
    if (!m_format || m_tracks.empty())
        return;
    seconds = std::max(0.0, seconds);
    // The backward flag asks for a point at or before the target; queueFrame() trims the surplus
    // sound.
    const int error = av_seek_frame(m_format, -1, int64_t(seconds * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD);
    if (error < 0)
        KTLOG(KTLogging::Warning, "movie sound seek failed: %s", ffErrorString(error).c_str());
    m_endOfFile = false;
    m_cycle = 0;
    for (auto& track : m_tracks) {
        // Besides dropping old sound, this lets a decoder that was drained at the end of the file
        // accept packets again.
        avcodec_flush_buffers(track->decoder.get());
        av_audio_fifo_reset(track->queue);
        // 1.5 s at 48000 Hz gives sample 72000.
        track->position = int64_t(std::llround(seconds * track->sampleRate));
        // After a failed seek the file does not stand at the wanted time, so its sound is queued
        // without trimming or lead-in.
        track->aligning = error >= 0;
    }
}

// Reads one packet for whichever track owns it, so a call made for one track may fill another's
// queue. At the end it returns false, although the final drain may just have added samples.
bool MovieAudioPlayer::readPacket()
{
    if (m_endOfFile)
        return false;
    const int error = av_read_frame(m_format, m_packet.get());
    if (error < 0) {
        // The end (or an unreadable rest): the decoders give up what they still hold.
        m_endOfFile = true;
        for (auto& track : m_tracks)
            decodeInto(*track, true);
        return false;
    }
    for (auto& track : m_tracks) {
        if (track->streamIndex != m_packet->stream_index)
            continue;
        const int sent = avcodec_send_packet(track->decoder.get(), m_packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN))
            KTLOG(KTLogging::Warning, "skipping damaged movie sound: %s", ffErrorString(sent).c_str());
        // Taking out all finished frames after each packet leaves the decoder room for the next
        // one.
        decodeInto(*track, false);
        break;
    }
    av_packet_unref(m_packet.get());
    return true;
}

void MovieAudioPlayer::decodeInto(Track& track, bool flush)
{
    // A null packet starts draining: the decoder hands out its delayed frames and takes no more
    // input until it is flushed.
    if (flush)
        avcodec_send_packet(track.decoder.get(), nullptr);
    while (avcodec_receive_frame(track.decoder.get(), m_frame.get()) == 0) {
        queueFrame(track, *m_frame);
        av_frame_unref(m_frame.get());
    }
}

void MovieAudioPlayer::queueFrame(Track& track, const AVFrame& frame)
{
    // The resampler and queue were set up for one rate and channel count, so a frame that differs
    // in either cannot go through them.
    if (frame.nb_samples <= 0 || frame.ch_layout.nb_channels != int(track.channels)
        || frame.sample_rate != track.sampleRate) {
        KTLOG(KTLogging::Warning, "movie sound of another shape than its track skipped");
        return;
    }
    const size_t samples = size_t(frame.nb_samples);
    if (track.convert.empty() || track.convert[0].size() < samples)
        track.convert.assign(track.channels, std::vector<float>(samples));
    uint8_t* planes[kAudioBufferListCapacity] = {};
    for (uint32_t c = 0; c < track.channels; ++c)
        planes[c] = reinterpret_cast<uint8_t*>(track.convert[c].data());
    const int converted = swr_convert(track.resampler.get(), planes, int(samples),
                                      const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    if (converted <= 0)
        return;
    int skip = 0;
    if (track.aligning) {
        // The first sound after a seek: drop what lies before the wanted sample, or lead in with
        // silence (at most a second) when the sound starts after it.
        track.aligning = false;
        const int64_t pts = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
        if (pts != AV_NOPTS_VALUE) {
            // Converts from the track's time base to samples: 90000 ticks of 1/90000 s at 48000 Hz
            // give sample 48000.
            const int64_t first =
                av_rescale_q(pts - track.startPts, track.timeBase, AVRational{1, track.sampleRate});
            if (first < track.position) {
                // With position 48000, a first sample of 47500 and 1024 converted samples, 500 are
                // skipped and 524 queued.
                skip = int(std::min<int64_t>(track.position - first, converted));
                if (skip == converted)
                    track.aligning = true; // all of it lies before: line up the next one
            } else if (first > track.position) {
                // With position 48000 and a first sample of 48100, 100 zeros go in ahead of the
                // sound. One zero plane serves all channels, as the FIFO only reads from it.
                const int silence = int(std::min<int64_t>(first - track.position, track.sampleRate));
                std::vector<float> zeros(static_cast<size_t>(silence), 0.f);
                void* zeroPlanes[kAudioBufferListCapacity] = {};
                for (uint32_t c = 0; c < track.channels; ++c)
                    zeroPlanes[c] = zeros.data();
                av_audio_fifo_write(track.queue, zeroPlanes, silence);
            }
        }
    }
    if (skip >= converted)
        return;
    void* from[kAudioBufferListCapacity] = {};
    // The planes are byte pointers, so the skip is scaled from samples to bytes.
    for (uint32_t c = 0; c < track.channels; ++c)
        from[c] = planes[c] + size_t(skip) * sizeof(float);
    av_audio_fifo_write(track.queue, from, converted - skip);
}

// Renders one cycle of every track and returns whether any of them still had sound; false tells
// run() that the end is reached.
bool MovieAudioPlayer::renderCycle()
{
    if (!m_format || m_tracks.empty())
        return false;
    bool anySound = false;
    for (auto& trackPointer : m_tracks) {
        Track& track = *trackPointer;
        const uint32_t frames = track.framesOfCycle(m_cycle);
        // The loop also ends when the file does, so the queue may hold less than a full cycle
        // afterwards.
        while (av_audio_fifo_size(track.queue) < int(frames) && readPacket()) {
        }
        float* input[kAudioBufferListCapacity] = {};
        float* output[kAudioBufferListCapacity] = {};
        for (uint32_t c = 0; c < track.channels; ++c) {
            input[c] = track.input[c].data();
            output[c] = track.output[c].data();
        }
        // A failed read gives a negative count, which is treated as no samples and filled with
        // silence below.
        const int read = std::max(0, av_audio_fifo_read(track.queue, reinterpret_cast<void**>(input), int(frames)));
        if (read > 0)
            anySound = true;
        for (uint32_t c = 0; c < track.channels; ++c) {
            std::fill(input[c] + read, input[c] + frames, 0.f);
            // The output starts as a copy of the input, so a track without a tap plays unchanged.
            std::copy_n(input[c], frames, output[c]);
        }
        {
            // Held during the tap's whole render call, so setInsertTap() cannot swap the tap in
            // the middle of it.
            std::lock_guard lock(m_tapMutex);
            if (track.tap) {
                // The reset is put off until the tap's first cycle, so it happens on the rendering
                // thread just before render().
                if (!track.tapReset)
                    track.tap->reset(double(track.sampleRate), track.maximumFrames);
                track.tapReset = true;
                track.tap->render(double(track.position), input, output, track.channels, frames);
            }
        }
        if (m_heard) {
            const AudioStreamBasicDescription format = floatNonInterleavedFormat(track.sampleRate, track.channels);
            // Made on first use; if none could be made, the next cycle tries again.
            if (!track.sink) {
                track.sink = makePreviewAudioSink(format);
                // The tap already applied the preview volume.
                if (track.sink)
                    track.sink->setPreviewVolume(1.f);
            }
            if (track.sink) {
                AudioBufferList list;
                list.mNumberBuffers = track.channels;
                // Non-interleaved sound: each channel gets its own buffer with a channel count of
                // 1.
                for (uint32_t c = 0; c < track.channels; ++c)
                    list.mBuffers[c] = {1, frames * uint32_t(sizeof(float)), output[c]};
                // Sample 72000 at 48000 Hz gives 1500000 microseconds. The lower bound turns the 0
                // of the very first cycle into 1.
                const uint64_t syncTime = std::max<uint64_t>(
                    1, uint64_t(track.position) * 1000000ull / uint64_t(track.sampleRate));
                track.sink->newAudioSamples(list, format, syncTime);
            }
        }
        // Advances by the full cycle even where silence filled it, so the tracks stay level with
        // one another.
        track.position += frames;
    }
    ++m_cycle;
    return anySound;
}

int32_t MovieAudioPlayer::setInsertTap(const MovieAudioDestination& destination, std::shared_ptr<MovieAudioTap> tap)
{
    constexpr int32_t kParameterError = -50;
    if (destination.kind != MovieAudioDestination::Track || !hasTrack(destination.track))
        return kParameterError;
    // renderCycle() renders under the same mutex, so once this returns the player no longer calls
    // the previous tap. A null tap leaves the track without one.
    std::lock_guard lock(m_tapMutex);
    Track& track = *m_tracks[size_t(destination.track)];
    track.tap = std::move(tap);
    track.tapReset = false;
    return 0;
}

int32_t MovieAudioPlayer::setTrackChannelLayoutDiscrete(int32_t track, uint32_t channelCount)
{
    // The tracks are decoded channel by channel in their stored order already; only their own count fits.
    if (!hasTrack(track) || m_tracks[size_t(track)]->channels != channelCount)
        return -50;
    return 0;
}

bool MovieAudioPlayer::hasTrack(int32_t track) const
{
    return track >= 0 && size_t(track) < m_tracks.size();
}

void MovieAudioPlayer::start(Clock clock)
{
    // The thread stays joinable until stop() has joined it, so a second start without a stop does
    // nothing.
    if (!m_format || m_tracks.empty() || m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_threadMutex);
        // stop() leaves the flag set even when no thread was running, and run() would return at
        // once.
        m_quit = false;
    }
    m_thread = std::thread([this, clock = std::move(clock)] { run(clock); });
}

void MovieAudioPlayer::stop()
{
    {
        std::lock_guard lock(m_threadMutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // Waits for the cycle in progress. It must not be called from the clock or a tap, where the
    // thread would try to join itself.
    if (m_thread.joinable())
        m_thread.join();
}

void MovieAudioPlayer::run(Clock clock)
{
    using SteadyClock = std::chrono::steady_clock;
    constexpr auto kCycle = std::chrono::microseconds(1000000 / kCyclesPerSecond);
    constexpr auto kIdle = std::chrono::milliseconds(10);
    constexpr int64_t kDriftCheckCycles = 10;
    bool inStep = false;
    bool ended = false;
    SteadyClock::time_point anchor;
    int64_t cyclesSinceAnchor = 0;
    double startSeconds = 0;

    std::unique_lock lock(m_threadMutex);
    while (!m_quit) {
        // At any rate other than normal speed the sound pauses and the clock is polled every 10
        // ms. Clearing inStep forces a seek once normal speed returns.
        if (clock.rate() != 1.f) {
            inStep = false;
            m_wake.wait_for(lock, kIdle, [this] { return m_quit; });
            continue;
        }
        // Unlocked while rendering, so stop() can set the flag without waiting for decoding or a
        // tap.
        lock.unlock();
        const double pictureSeconds = clock.seconds();
        const double soundSeconds = startSeconds + double(cyclesSinceAnchor) / double(kCyclesPerSecond);
        // Seeks on the first cycle after a pause, and after that only when a check at every tenth
        // cycle finds more than kMaximumDrift between sound and picture.
        if (!inStep || (cyclesSinceAnchor % kDriftCheckCycles == 0 && std::fabs(soundSeconds - pictureSeconds) > kMaximumDrift)) {
            seek(pictureSeconds);
            startSeconds = pictureSeconds;
            anchor = SteadyClock::now();
            cyclesSinceAnchor = 0;
            inStep = true;
            ended = false;
        }
        // After the end nothing more is rendered, but cycles are still counted, so a picture that
        // jumps back shows up as drift and leads to a seek.
        if (!ended)
            ended = !renderCycle();
        ++cyclesSinceAnchor;
        lock.lock();
        // The deadline is counted from the anchor, not from now, so a late cycle does not delay
        // those after it: the wait returns at once until the thread has caught up.
        m_wake.wait_until(lock, anchor + cyclesSinceAnchor * kCycle, [this] { return m_quit; });
    }
}
