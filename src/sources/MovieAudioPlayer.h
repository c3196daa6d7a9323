#pragma once
// Plays the sound tracks of a movie file beside its pictures. It reads the file with a demuxer of
// its own (the picture thread seeks and flushes its own freely) and renders every track in cycles
// of 1/50 s: each cycle decodes the track's next samples to float non-interleaved audio at the
// track's own rate, calls the track's insert tap (the seam of MovieAudioTap.h) and plays what the
// tap leaves in the output through a preview audio sink.
//
// On its thread the player follows the pictures' clock: it plays while their rate is 1 and is
// silent at any other rate (winding and stepping have no sound); when it starts again, or drifts
// more than a quarter second from the pictures, it seeks to their time.

#include "foundation/KTMFFFmpeg.h"
#include "sources/MovieAudioTap.h"
#include "sources/MovieMemoryInput.h"
#include "sources/PreviewAudioSink.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVAudioFifo;
struct AVFormatContext;

class MovieAudioPlayer final : public MovieAudioTapHost {
public:
    static constexpr int64_t kCyclesPerSecond = 50;
    // How far the sound may wander from the pictures before it seeks back to them.
    static constexpr double kMaximumDrift = 0.25;

    struct TrackInfo {
        double sampleRate = 0;
        uint32_t channelCount = 0;
        QString codecName;
        QString layoutName;
    };
    // The pictures' transport, read on the player thread.
    struct Clock {
        std::function<float()> rate;
        std::function<double()> seconds;
    };

    MovieAudioPlayer();
    ~MovieAudioPlayer() override;
    MovieAudioPlayer(const MovieAudioPlayer&) = delete;
    MovieAudioPlayer& operator=(const MovieAudioPlayer&) = delete;

    // Opens the sound tracks of a movie (stopping the thread and dropping any taps). An empty
    // string on success, also for a movie without sound; else the reason.
    QString open(const QString& path);
    // The same for a movie held in memory.
    QString openData(const QByteArray& bytes);
    void close();
    const std::vector<TrackInfo>& tracks() const { return m_trackInfo; }

    // Whether rendered cycles are played through preview audio sinks (made on the first cycle).
    void setHeard(bool heard) { m_heard = heard; }

    // Moves every track to `seconds`; the next cycle starts there.
    void seek(double seconds);
    // Renders one cycle of every track; false once every track has run out.
    bool renderCycle();

    // Runs the cycles on a thread of its own, following `clock`; stop() joins it.
    void start(Clock clock);
    void stop();

    // MovieAudioTapHost. Only track destinations: the tracks may differ in rate and channels, so
    // there is no one movie mix to tap.
    int32_t setInsertTap(const MovieAudioDestination& destination, std::shared_ptr<MovieAudioTap> tap) override;
    int32_t setTrackChannelLayoutDiscrete(int32_t track, uint32_t channelCount) override;
    bool hasTrack(int32_t track) const override;

private:
    struct Track;

    QString prepareOpened(const QByteArray& name);

    // Reads one packet and decodes it into its track's queue; false at the end of the file.
    bool readPacket();
    void decodeInto(Track& track, bool flush);
    void queueFrame(Track& track, const AVFrame& frame);
    void run(Clock clock);

    std::unique_ptr<MovieMemoryInput> m_memory;
    AVFormatContext* m_format = nullptr;
    std::vector<std::unique_ptr<Track>> m_tracks;
    std::vector<TrackInfo> m_trackInfo;
    KTMFPacketPtr m_packet;
    KTMFFramePtr m_frame;
    bool m_endOfFile = false;
    int64_t m_cycle = 0;
    bool m_heard = true;

    // Guards the taps against the render cycle: a detached tap is never called again.
    std::mutex m_tapMutex;

    std::mutex m_threadMutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    std::thread m_thread;
};
