#pragma once
// Plays the video track of a movie file with libavformat and libavcodec on one thread of its own.
// Each picture is handed on when its time comes on a monotonic clock scaled by the rate; while the
// rate is 0 the last picture is handed on again every 100 ms with its frame number unchanged, so
// scopes keep drawing. Seeks, steps and wind all run on the same thread, so pictures never come from
// two producers at once.
//
// FFmpeg cannot play backwards: a negative rate (and a step back) seeks to the key frame before the
// wanted time and decodes forward. While rewinding only key frames are shown, which keeps long-GOP
// files responsive.
//
// Pixel format of the pictures: the track's own for the uncompressed ones ('2vuy', 'yuvs', 'v210',
// 'r210', 'BGRA', 'RGBA', 'ARGB', 32-bit 'raw '), else '2vuy'.

#include "foundation/KTMFFFmpeg.h"
#include "foundation/KTMFPixelConverter.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTPixelBuffer.h"
#include "foundation/KTRecycledBlocks.h"
#include "sources/MovieMemoryInput.h"
#include "sources/MoviePlayback.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct AVFormatContext;

class MoviePlayer : public MoviePlayback {
    Q_OBJECT

public:
    // Called on the player thread with every picture (new or re-sent).
    using Deliver = std::function<void(const KTMFVideoSampleDataRef&, const KTMFVideoDescription::Ptr&)>;

    static constexpr int kMaximumDimension = 16384;
    static constexpr std::chrono::milliseconds kPausedResendInterval{100};

    explicit MoviePlayer(Deliver deliver, QObject* parent = nullptr);
    ~MoviePlayer() override;

    // Opens the file and prepares its first video track. An empty string on success, else the
    // reason (FFmpeg's own text where it has one). Stops a movie already playing.
    QString open(const QString& path);
    // The same for a movie held in memory.
    QString openData(const QByteArray& bytes);
    // Decodes and hands on the next picture on the caller's thread, for tools and fuzzers; false at
    // the end, or while the player thread runs.
    bool stepSynchronously();
    bool isOpen() const { return m_format != nullptr; }
    // Starts the player thread at rate 0: the first picture is shown and then re-sent.
    void start();
    // Joins the player thread; no picture is handed on after it returns.
    void stop();

    void setLooping(bool loop) { m_looping = loop; }
    // Pictures carry a timecode: the start timecode plus elapsed frames, or without one the
    // elapsed seconds at 30 frames (rate code 4).
    void setEnableTimecode(bool enable) { m_enableTimecode = enable; }
    bool looping() const { return m_looping; }
    // Decodes the current position again and hands it on (without moving).
    void forceOutOneFrame();
    // One picture forward (+1) or back (-1); the rate becomes 0.
    void step(int direction);

    // MoviePlayback
    Time duration() const override { return Time::fromSeconds(m_duration, m_timeScale); }
    Time currentTime() const override { return Time::fromSeconds(m_currentTime.load(), m_timeScale); }
    void setCurrentTime(const Time& time) override { setCurrentSeconds(time.seconds()); }
    // Shows the picture at `seconds` (clamped to the movie), also while stopped.
    void setCurrentSeconds(double seconds);
    float rate() const override { return m_rate.load(); }
    void setRate(float rate) override;

    // What the open movie delivers.
    uint32_t pixelFormat() const { return m_pixelFormat; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int32_t timeScale() const { return m_timeScale; }
    int64_t frameDuration() const { return m_frameDuration; }
    QString codecName() const { return m_codecName; }
    // The movie's start timecode ("timecode" of its tmcd track or streams), or empty.
    QString startTimecode() const { return m_startTimecode; }

    // Opens a movie file and reads its streams' parameters: an empty string, or the reason (FFmpeg's
    // text) with `format` left null.
    static QString openMovieFile(const QString& path, AVFormatContext** format);
    // The picture format for a video track: its codec tag (as FFmpeg stores it) and decoded pixel format.
    static uint32_t pixelFormatForTrack(uint32_t codecTag, int decodedFormat);
    // The Y'CbCr matrix tag of a picture: BT.709 2, BT.601 1, unknown by height (below 577: 1, else 2).
    static int32_t colorSpaceFor(int colorSpace, int height);
    // 4:3 and 16:9 pictures (by stored size and sample aspect) get their tag; any other shape 0.
    static int32_t aspectRatioFor(int width, int height, AVRational sampleAspect);

private:
    void run();
    // Reads the tracks of the just-opened m_format; `name` names the movie in logs.
    QString prepareOpened(const QByteArray& name);
    // Decodes the next picture into m_frame; false at the end of the file or on an error.
    bool decodeNext();
    // Seeks to the picture showing at `seconds`; with keyFrameOnly the key frame before it.
    bool seekTo(double seconds, bool keyFrameOnly);
    double frameSeconds(const AVFrame& frame) const;
    // Whole thirtieths of a second from the start to the frame: the timecode of a movie without one.
    int64_t elapsedThirtieths(const AVFrame& frame) const;
    // Packs m_frame, describes it and hands it on; the picture is cached for re-sending.
    void handOnDecoded();
    void handOnCached();
    void setRateFromThread(float rate);
    void close();

    Deliver m_deliver;
    // A movie opened from memory keeps its reader here, alive for as long as m_format.
    std::unique_ptr<MovieMemoryInput> m_memory;
    AVFormatContext* m_format = nullptr;
    KTMFCodecContextPtr m_decoder;
    KTMFFramePtr m_frame;
    KTMFPacketPtr m_packet;
    KTMFPixelConverter m_converter;
    std::shared_ptr<KTPixelBufferPool> m_pool;
    int m_stream = -1;
    AVRational m_timeBase{0, 1};
    int64_t m_startPts = 0;
    bool m_drained = false;

    uint32_t m_pixelFormat = 0;
    int m_width = 0;
    int m_height = 0;
    int32_t m_timeScale = 0;
    int64_t m_frameDuration = 0;
    double m_frameSecondsNominal = 0;
    double m_duration = 0;
    QString m_codecName;
    QString m_startTimecode;
    AVRational m_sampleAspect{0, 1};
    int64_t m_startTimecodeFrames = -1;
    int32_t m_timecodeRateCode = 4;

    KTMFVideoSampleDataRef m_cachedSample;
    KTMFVideoDescription::Ptr m_cachedInfo;

    // Requests from other threads, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_seekRequested = false;
    double m_seekTarget = 0;
    int m_stepRequest = 0;
    bool m_forceRequested = false;
    bool m_rateChangedRequest = false;

    std::atomic<float> m_rate{0.f};
    std::atomic<double> m_currentTime{0.0};
    std::atomic<bool> m_looping{false};
    std::atomic<bool> m_enableTimecode{false};
    // Memory of the picture descriptions, reused once their readers let them go.
    const std::shared_ptr<KTRecycledBlocks> m_descriptionBlocks = std::make_shared<KTRecycledBlocks>();
    std::thread m_thread;
};
