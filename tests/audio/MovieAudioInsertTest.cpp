// Movie audio inserts on a test player that plays FFmpeg-made stereo movies through the tap seam.
#include "AudioTestSupport.h"

#include "foundation/ACInsertManager.h"
#include "foundation/KTMFAudioDescription.h"
#include "sources/MovieAudioTap.h"

#include <gtest/gtest.h>

#include <map>

using namespace audiotest;

namespace {

// Decodes every sound track of a movie (with the ffmpeg tool) and plays them in fixed cycles,
// calling whatever tap each track has.
class TestMoviePlayer : public MovieAudioTapHost {
public:
    // Samples are held per channel, then per frame. A null tap means the track plays as decoded.
    struct Track {
        double rate = 0;
        uint32_t channels = 0;
        std::vector<std::vector<float>> samples; // per channel
        std::vector<std::vector<float>> played;  // what reached the speakers
        std::shared_ptr<MovieAudioTap> tap;
        // Cleared whenever a tap is set or removed, so that play() resets a new tap once before
        // its first render.
        bool tapReset = false;
        uint32_t discreteChannels = 0;
    };

    // Lists the sound tracks with ffprobe, one line each such as "48000,2", then decodes them one
    // by one to float and splits the interleaved samples by channel. Empty ffprobe output still
    // splits into one empty line, which has too few fields and so returns false.
    bool load(const QString& path)
    {
        bool ok = false;
        const QByteArray streams = runTool("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                                                       "stream=sample_rate,channels", "-of", "csv=p=0", path},
                                           &ok);
        for (const QByteArray& line : streams.trimmed().split('\n')) {
            const auto fields = line.split(',');
            if (fields.size() < 2)
                return false;
            Track track;
            track.rate = fields[0].toDouble();
            track.channels = fields[1].toUInt();
            // The track is appended only at the end of the loop, so tracks.size() is still the
            // index of the one being decoded: 0:a:0 first, then 0:a:1.
            const QByteArray raw = runTool("ffmpeg", {"-v", "error", "-i", path, "-map", QString("0:a:%1").arg(tracks.size()),
                                                      "-f", "f32le", "-"});
            const auto* interleaved = reinterpret_cast<const float*>(raw.constData());
            // Four bytes per float: 384000 bytes of stereo are 96000 samples, or 48000 frames.
            const size_t frames = size_t(raw.size()) / 4 / track.channels;
            track.samples.assign(track.channels, std::vector<float>(frames));
            for (size_t i = 0; i < frames; ++i)
                for (uint32_t c = 0; c < track.channels; ++c)
                    track.samples[c][i] = interleaved[i * track.channels + c];
            track.played.assign(track.channels, {});
            tracks.push_back(std::move(track));
        }
        return ok && !tracks.empty();
    }

    // Plays each track's next `frames` frames per cycle, carrying on from where the last call
    // stopped. One position serves all tracks, so they stay aligned even when one of them has no
    // tap or has ended.
    void play(uint32_t cycles, uint32_t frames)
    {
        for (uint32_t cycle = 0; cycle < cycles; ++cycle) {
            for (Track& track : tracks) {
                // Only whole cycles are played: 48000 samples in cycles of 1024 give 46 of them,
                // and the last 896 samples are left out.
                if (position + frames > track.samples[0].size())
                    continue;
                std::vector<std::vector<float>> out(track.channels, std::vector<float>(frames));
                const float* input[kAudioBufferListCapacity] = {};
                float* output[kAudioBufferListCapacity] = {};
                for (uint32_t c = 0; c < track.channels; ++c) {
                    input[c] = track.samples[c].data() + position;
                    output[c] = out[c].data();
                    // The output starts as a copy of the input, so a track without a tap plays
                    // unchanged, and a tap may change the samples in place.
                    std::copy_n(input[c], frames, output[c]);
                }
                if (track.tap) {
                    if (!track.tapReset)
                        track.tap->reset(track.rate, frames);
                    track.tapReset = true;
                    // The sample time is the track position: 0 for the first cycle, 1024 for the
                    // second at 1024 frames. The expected sync times in the tests rest on this.
                    track.tap->render(double(position), input, output, track.channels, frames);
                }
                for (uint32_t c = 0; c < track.channels; ++c)
                    track.played[c].insert(track.played[c].end(), out[c].begin(), out[c].end());
            }
            position += frames;
        }
    }

    // Takes only an existing track as the destination and otherwise returns a nonzero status with
    // nothing changed. A null tap removes the insert.
    int32_t setInsertTap(const MovieAudioDestination& destination, std::shared_ptr<MovieAudioTap> tap) override
    {
        if (destination.kind != MovieAudioDestination::Track || !hasTrack(destination.track))
            return -50;
        tracks[size_t(destination.track)].tap = std::move(tap);
        tracks[size_t(destination.track)].tapReset = false;
        return 0;
    }
    int32_t setTrackChannelLayoutDiscrete(int32_t track, uint32_t channelCount) override
    {
        // Kept only so that a test can see the request. The index is not checked here, so the
        // track must exist.
        tracks[size_t(track)].discreteChannels = channelCount;
        return 0;
    }
    bool hasTrack(int32_t track) const override { return track >= 0 && size_t(track) < tracks.size(); }

    std::vector<Track> tracks;
    size_t position = 0;
};

// Puts both kinds of callback into one list, so that a test can check their order as well as their
// contents.
struct RecordingDelegate : ACInsertSampleDelegate {
    struct Event {
        bool isFormat;
        AudioStreamBasicDescription format;
        uint64_t syncTime = 0;
        std::vector<std::vector<float>> data;
        void* userData;
    };
    void setAudioFormatASBD(const AudioStreamBasicDescription& format, const std::shared_ptr<KTMFAudioDescription>&,
                            void* userData) override
    {
        events.push_back({true, format, 0, {}, userData});
    }
    void setNewAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                         const std::shared_ptr<KTMFAudioDescription>& metaData, void* userData) override
    {
        // The metadata is dereferenced without a check, so buffers have to come with it; the
        // format callback ignores its own.
        Event event{false, format, metaData->syncTime(), {}, userData};
        for (uint32_t b = 0; b < buffers.mNumberBuffers; ++b) {
            const auto* samples = static_cast<const float*>(buffers.mBuffers[b].mData);
            // The samples are copied because the tests compare them after play() has returned. The
            // byte size over 4 is the float count: 4096 bytes are 1024 samples.
            event.data.emplace_back(samples, samples + buffers.mBuffers[b].mDataByteSize / 4);
        }
        events.push_back(std::move(event));
    }
    std::vector<Event> events;
};

// Makes one second of two stereo tracks: 1000 Hz with the left channel twice as loud as the right,
// and 500 Hz with equal channels. The differences let a swapped track or channel show up. The rate
// is part of the file name, so the two rates do not overwrite each other. Returns an empty string
// when ffmpeg fails.
QString makeMovie(double rate)
{
    const QString path = scratchDir() + QString("/two-tracks-%1.mov").arg(int(rate));
    const QString r = QString::number(int(rate));
    bool ok = false;
    runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=1000:duration=1:sample_rate=" + r, "-f",
                       "lavfi", "-i", "sine=frequency=500:duration=1:sample_rate=" + r, "-filter_complex",
                       "[0]pan=stereo|c0=4*c0|c1=2*c0[a];[1]pan=stereo|c0=c0|c1=c0[b]", "-map", "[a]", "-map", "[b]",
                       "-c:a", "pcm_s16le", path},
            &ok);
    return ok ? path : QString();
}

// What the movie-file device does for one enabled sound track.
void insertOnTrack(ACInsertManager& manager, ACInsertSampleDelegate& delegate, int32_t track, void* userData)
{
    manager.setInsertSampleDelegate(&delegate, userData);
    manager.insertDestinationChangedFrom({}, MovieAudioDestination::trackAt(track));
    manager.createInsertProcessor();
    // A failed ASSERT leaves only this helper, so the calling test goes on without the layouts
    // set.
    ASSERT_TRUE(manager.insertCanDoInputChannels(2, 2));
    manager.setInsertInputLayout(ACInsertProcessor::kDiscreteInOrderLayoutTag + 2);
    manager.setInsertOutputLayout(ACInsertProcessor::kDiscreteInOrderLayoutTag + 2);
}

TEST(MovieAudioInsert, SyncTimesAreWholeMicrosecondsNeverZeroNorNegative)
{
    struct Row {
        double sampleTime, rate;
        uint64_t syncTime;
    };
    // Time is sampleTime / rate in microseconds, held to at least 1: 48 samples at 48000 are 1 ms,
    // or 1000, while 0 and -480 both give 1.
    const Row rows[] = {{48000, 48000, 1000000}, {44100, 44100, 1000000}, {48, 48000, 1000},
                        {0, 48000, 1},           {-480, 48000, 1},        {1e9, 44100, 22675736961}};
    for (const Row& row : rows)
        EXPECT_EQ(ACInsertProcessor::syncTimeForSampleTime(row.sampleTime, row.rate), row.syncTime) << row.sampleTime;
}

TEST(MovieAudioInsert, ChannelCapabilityRules)
{
    struct Row {
        std::vector<ACInsertChannelPair> pairs;
        bool hasList;
        uint32_t in, out;
        bool inWritable, outWritable, answer;
    };
    // Without a list, input and output counts must match, and an empty list accepts nothing. A
    // pair of -1 also needs equal counts, while -1 with -2 takes any two. A positive number must
    // match exactly. Other negative numbers are an upper limit that counts only if that side is
    // writable: -4 takes 3 inputs but not 5, and refuses 3 when not writable.
    const Row rows[] = {
        {{}, false, 2, 2, false, false, true},        {{}, false, 2, 1, false, false, false},
        {{{-1, -1}}, true, 6, 6, false, false, true}, {{{-1, -1}}, true, 6, 2, false, false, false},
        {{{-1, -2}}, true, 1, 8, false, false, true}, {{{-2, -1}}, true, 8, 1, false, false, true},
        {{{2, 2}}, true, 2, 2, false, false, true},   {{{2, 2}}, true, 1, 1, false, false, false},
        {{{-4, 2}}, true, 3, 2, true, false, true},   {{{-4, 2}}, true, 5, 2, true, false, false},
        {{{-4, 2}}, true, 3, 2, false, false, false}, {{{2, -1}}, true, 2, 7, false, false, true},
        {{{-8, -8}}, true, 4, 6, true, true, true},   {{}, true, 2, 2, true, true, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(insertCanDoChannels(row.hasList ? &row.pairs : nullptr, row.in, row.out, row.inWritable, row.outWritable),
                  row.answer)
            << row.in << " in, " << row.out << " out";
}

TEST(MovieAudioInsert, StereoMoviesTapFormatFirstThenBuffersAndPlayAtThePreviewVolume)
{
    for (double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        const QString path = makeMovie(rate);
        ASSERT_FALSE(path.isEmpty());
        TestMoviePlayer player;
        ASSERT_TRUE(player.load(path));
        ASSERT_EQ(player.tracks.size(), 2u);
        RecordingDelegate delegate;
        // Declared after the player and the delegate it is given pointers to, so it is destroyed
        // before them.
        ACInsertManager manager(&player);
        insertOnTrack(manager, delegate, 0, reinterpret_cast<void*>(1));
        EXPECT_EQ(player.tracks[0].discreteChannels, 2u);
        manager.setPreviewVolume(0.5f);
        player.play(10, 1024);

        // One format event, then one buffer event for each of the 10 cycles.
        ASSERT_EQ(delegate.events.size(), 11u);
        EXPECT_TRUE(delegate.events[0].isFormat);
        EXPECT_EQ(delegate.events[0].format.mSampleRate, rate);
        EXPECT_EQ(delegate.events[0].format.mFormatFlags, 0x29u);
        EXPECT_EQ(delegate.events[0].format.mChannelsPerFrame, 2u);
        for (size_t e = 1; e < delegate.events.size(); ++e) {
            const auto& event = delegate.events[e];
            EXPECT_FALSE(event.isFormat);
            EXPECT_EQ(event.userData, reinterpret_cast<void*>(1));
            ASSERT_EQ(event.data.size(), 2u);
            const uint64_t expected = ACInsertProcessor::syncTimeForSampleTime(double((e - 1) * 1024), rate);
            EXPECT_EQ(event.syncTime, expected);
            // Event e holds cycle e - 1. The samples match the decoded ones in full although the
            // preview volume is 0.5, so the delegate hears the sound before the volume is applied.
            EXPECT_EQ(event.data[1], std::vector<float>(player.tracks[0].samples[1].begin() + long((e - 1) * 1024),
                                                        player.tracks[0].samples[1].begin() + long(e * 1024)));
        }
        EXPECT_EQ(delegate.events[1].syncTime, 1u);
        // The fraction is dropped, not rounded: 1024 samples at 44100 are 23219.95 microseconds
        // and must give 23219.
        EXPECT_EQ(delegate.events[2].syncTime, uint64_t(1024 * 1000000 / uint64_t(rate)));
        // 10240 is the 10 cycles of 1024. At 48000 the 1000 Hz period is 48 samples, so a step of
        // 97 moves one sample along the wave each time and reaches every phase.
        for (size_t i = 0; i < 10240; i += 97)
            EXPECT_FLOAT_EQ(player.tracks[0].played[0][i], player.tracks[0].samples[0][i] * 0.5f);
        // The other track has no insert: it plays as decoded and reaches no delegate.
        EXPECT_EQ(player.tracks[1].played[0], std::vector<float>(player.tracks[1].samples[0].begin(),
                                                                 player.tracks[1].samples[0].begin() + 10240));
    }
}

TEST(MovieAudioInsert, ADestinationChangeMovesTheInsertAndKeepsTheVolume)
{
    const QString path = makeMovie(48000);
    TestMoviePlayer player;
    ASSERT_TRUE(player.load(path));
    RecordingDelegate delegate;
    ACInsertManager manager(&player);
    insertOnTrack(manager, delegate, 0, reinterpret_cast<void*>(1));
    manager.setPreviewVolume(0.25f);
    player.play(2, 1024);
    const auto first = manager.currentProcessor();

    EXPECT_EQ(manager.insertDestinationChangedFrom(MovieAudioDestination::trackAt(0), MovieAudioDestination::trackAt(1)), 0);
    EXPECT_NE(manager.currentProcessor(), first);
    // The new processor takes over the volume and the layouts; the test sets neither again.
    EXPECT_EQ(manager.currentProcessor()->previewVolume(), 0.25f);
    EXPECT_EQ(manager.currentProcessor()->inputLayoutTag(), ACInsertProcessor::kDiscreteInOrderLayoutTag + 2);
    EXPECT_FALSE(player.tracks[0].tap);
    ASSERT_TRUE(player.tracks[1].tap);
    delegate.events.clear();
    player.play(2, 1024);
    // Counted from the clear above: the format is sent again after the move, then the two buffers.
    ASSERT_EQ(delegate.events.size(), 3u);
    EXPECT_TRUE(delegate.events[0].isFormat);
    // The player had already played 2 * 1024 = 2048 frames, so the first buffer after the move
    // starts at frame 2048 of the other track.
    EXPECT_EQ(delegate.events[1].data[0][100], player.tracks[1].samples[0][2048 + 100]);
    // The first 2048 played frames date from before the move, when this track had no insert; the
    // volume applies only from there on.
    EXPECT_FLOAT_EQ(player.tracks[1].played[0][2048 + 100], player.tracks[1].samples[0][2048 + 100] * 0.25f);
    EXPECT_EQ(player.tracks[0].played[0][2048 + 100], player.tracks[0].samples[0][2048 + 100]);
}

} // namespace
