// The sound of movie sources: every track decoded as the ffmpeg tool decodes it, through its insert
// to the source unscaled and to the speakers at the preview volume, with track index and count.

#include "foundation/KTMFAudioDescription.h"
#include "sources/MovieAudioPlayer.h"
#include "sources/MovieVideoDevice.h"
#include "QuietDeviceDelegate.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Channels = std::vector<std::vector<float>>;

// The tests give the tracks of one movie different sample rates, because the rate is what later
// tells the recorded buffers of the tracks apart.
struct SoundTrack {
    int rate;
    int channels;
    int frequency;
};

// A 2 s movie: a small moving picture and one sound track per entry of `tracks` (16-bit PCM).
QString makeMovie(const QTemporaryDir& dir, const QString& name, const std::vector<SoundTrack>& tracks)
{
    // The picture is input 0, so sound track i is input i + 1 in the mappings below.
    QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2"};
    for (const SoundTrack& track : tracks)
        arguments << "-f" << "lavfi" << "-i"
                  << QStringLiteral("sine=frequency=%1:duration=2:sample_rate=%2").arg(track.frequency).arg(track.rate);
    arguments << "-map" << "0:v";
    for (size_t i = 0; i < tracks.size(); ++i) {
        arguments << "-map" << QStringLiteral("%1:a").arg(i + 1);
        // Sets the channel count of output sound stream i. The generated sine is mono, so a count
        // of 2 makes ffmpeg spread it over both channels.
        arguments << QStringLiteral("-ac:a:%1").arg(i) << QString::number(tracks[i].channels);
    }
    arguments << "-c:v" << "rawvideo" << "-pix_fmt" << "uyvy422" << "-tag:v" << "2vuy" << "-c:a" << "pcm_s16le"
              << dir.filePath(name);
    runTool("ffmpeg", arguments);
    return dir.filePath(name);
}

// The track's samples as the ffmpeg tool decodes them to float, channel by channel.
Channels decodedTrack(const QString& path, int track, int channels)
{
    // The output is interleaved 32-bit little-endian floats without a header. It is read in place
    // as float, which relies on the host having the same byte order.
    const QByteArray raw =
        runTool("ffmpeg", {"-v", "error", "-i", path, "-map", QStringLiteral("0:a:%1").arg(track), "-f", "f32le", "-"});
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    // A frame is one sample of every channel: 16 bytes of stereo are 16 / 4 / 2 = 2 frames.
    const size_t frames = size_t(raw.size()) / sizeof(float) / size_t(channels);
    Channels result(static_cast<size_t>(channels), std::vector<float>(frames));
    // Separates the interleaved samples: with two channels, sample 3 of channel 1 is at 3 * 2 + 1
    // = 7.
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            result[size_t(c)][i] = samples[i * size_t(channels) + size_t(c)];
    return result;
}

// Expects one channel of floats per buffer, not interleaved. The samples are copied so that they
// can be compared after the callback has returned.
Channels copyBuffers(const AudioBufferList& buffers)
{
    Channels channels;
    for (uint32_t b = 0; b < buffers.mNumberBuffers; ++b) {
        const auto* samples = static_cast<const float*>(buffers.mBuffers[b].mData);
        channels.emplace_back(samples, samples + buffers.mBuffers[b].mDataByteSize / sizeof(float));
    }
    return channels;
}

// The sample a sync time stands for (cycles start on whole microseconds at 48 and 44.1 kHz).
size_t sampleAt(uint64_t syncTime, double rate)
{
    // Sync times 0 and 1 both mean the start. Otherwise microseconds are turned into samples with
    // rounding: 20000 gives 960 at 48 kHz and 882 at 44.1 kHz, and being one microsecond off does
    // not change the result.
    return syncTime <= 1 ? 0 : size_t(std::llround(double(syncTime) * rate / 1e6));
}

// Expects `got` to be `expected` from sample `first` on, each sample times `gain`.
void expectSlice(const Channels& got, const Channels& expected, size_t first, float gain)
{
    // Checked first because the loops index expected by the channels of got. A failed assertion
    // leaves this helper only, not the test that called it.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t c = 0; c < got.size(); ++c)
        for (size_t i = 0; i < got[c].size(); ++i) {
            // Beyond the end of the track silence is expected, so a last cycle that is only partly
            // filled also compares.
            const float want = first + i < expected[c].size() ? expected[c][first + i] * gain : 0.f;
            ASSERT_EQ(got[c][i], want) << "channel " << c << " sample " << first + i;
        }
}

// Keeps the input of each cycle and leaves the output untouched. The vector has no lock: the test
// that uses it calls renderCycle itself and reads the cycles afterwards.
class RecordingTap : public MovieAudioTap {
public:
    void reset(double rate, uint32_t) override { resetRate = rate; }
    void render(double sampleTime, const float* const* input, float* const*, uint32_t channels, uint32_t frames) override
    {
        Channels cycle(channels);
        for (uint32_t c = 0; c < channels; ++c)
            cycle[c].assign(input[c], input[c] + frames);
        cycles.push_back({sampleTime, std::move(cycle)});
    }
    // Starts at 0, so finding the track's rate here proves that reset was called.
    double resetRate = 0;
    std::vector<std::pair<double, Channels>> cycles;
};

TEST(MovieSound, TracksDecodeLikeFfmpegAndLineUpAfterASeek)
{
    QTemporaryDir dir;
    const QString path = makeMovie(dir, "two.mov", {{48000, 2, 1000}, {44100, 1, 500}});
    const Channels first = decodedTrack(path, 0, 2);
    const Channels second = decodedTrack(path, 1, 1);

    MovieAudioPlayer player;
    player.setHeard(false);
    // An empty string means success; otherwise open returns the reason for the failure.
    ASSERT_EQ(player.open(path), QString());
    ASSERT_EQ(player.tracks().size(), 2u);
    EXPECT_EQ(player.tracks()[0].channelCount, 2u);
    EXPECT_EQ(player.tracks()[1].sampleRate, 44100.0);
    // An insert belongs to a single track. The movie as a whole is refused, and so is index 2, the
    // first one past the end since indices start at 0.
    EXPECT_EQ(player.setInsertTap(MovieAudioDestination::movie(), std::make_shared<RecordingTap>()), -50);
    EXPECT_EQ(player.setInsertTap(MovieAudioDestination::trackAt(2), std::make_shared<RecordingTap>()), -50);
    auto taps = std::vector{std::make_shared<RecordingTap>(), std::make_shared<RecordingTap>()};
    ASSERT_EQ(player.setInsertTap(MovieAudioDestination::trackAt(0), taps[0]), 0);
    ASSERT_EQ(player.setInsertTap(MovieAudioDestination::trackAt(1), taps[1]), 0);

    for (int cycle = 0; cycle < 5; ++cycle)
        ASSERT_TRUE(player.renderCycle());
    EXPECT_EQ(taps[0]->resetRate, 48000.0);
    EXPECT_EQ(taps[1]->resetRate, 44100.0);
    for (int cycle = 0; cycle < 5; ++cycle) {
        // A cycle is 20 ms for both tracks, 960 samples at 48 kHz and 882 at 44.1 kHz, so the
        // sample times of the two stay in step although their rates differ.
        EXPECT_EQ(taps[0]->cycles[size_t(cycle)].first, cycle * 960.0);
        EXPECT_EQ(taps[1]->cycles[size_t(cycle)].first, cycle * 882.0);
        expectSlice(taps[0]->cycles[size_t(cycle)].second, first, size_t(cycle) * 960, 1.f);
        expectSlice(taps[1]->cycles[size_t(cycle)].second, second, size_t(cycle) * 882, 1.f);
    }

    // Seeks land on the sample of their time, also between packets.
    for (double seconds : {1.5, 0.0137, 0.0}) {
        SCOPED_TRACE(seconds);
        // Cleared so that cycles[0] is the first cycle after the seek.
        taps[0]->cycles.clear();
        taps[1]->cycles.clear();
        player.seek(seconds);
        ASSERT_TRUE(player.renderCycle());
        // Each track rounds the time to its own rate: 0.0137 s is sample 658 at 48 kHz (657.6) and
        // sample 604 at 44.1 kHz (604.17).
        const auto at48 = size_t(std::llround(seconds * 48000));
        const auto at441 = size_t(std::llround(seconds * 44100));
        EXPECT_EQ(taps[0]->cycles[0].first, double(at48));
        expectSlice(taps[0]->cycles[0].second, first, at48, 1.f);
        expectSlice(taps[1]->cycles[0].second, second, at441, 1.f);
    }

    // A detached tap is not called again; at the end the cycles run out.
    ASSERT_EQ(player.setInsertTap(MovieAudioDestination::trackAt(1), nullptr), 0);
    // Cleared after the detaching, so anything found in it later could only come from a call that
    // should not happen.
    taps[1]->cycles.clear();
    // 0.1 s of the 2 s is left, which is 5 cycles of 20 ms.
    player.seek(1.9);
    int cycles = 0;
    // The limit of 100 turns a player that does not reach its end into a failed count instead of
    // an endless loop.
    while (player.renderCycle() && cycles < 100)
        ++cycles;
    EXPECT_EQ(cycles, 5);
    EXPECT_TRUE(taps[1]->cycles.empty());
}

TEST(MovieSound, FilesWithoutSoundOrNotMoviesPlayNothing)
{
    QTemporaryDir dir;
    MovieAudioPlayer player;
    // A movie without sound opens without an error and simply has no tracks; renderCycle then
    // reports false at once.
    EXPECT_EQ(player.open(makeMovie(dir, "silent.mov", {})), QString());
    EXPECT_TRUE(player.tracks().empty());
    EXPECT_FALSE(player.renderCycle());
    // The same player is used again, so a failed open must leave it with nothing to play.
    EXPECT_FALSE(player.open(dir.filePath("missing.mov")).isEmpty());
    EXPECT_FALSE(player.renderCycle());
}

// The source's side of a movie device: sidebar rows and audio, which arrives on the sound thread.
class SoundSpy : public QuietDeviceDelegate {
public:
    // Formats and buffers share one list, because their order matters: a track's format has to
    // arrive before its first buffer.
    struct Event {
        bool isFormat;
        double rate;
        uint32_t trackIndex, trackCount;
        uint64_t syncTime;
        Channels samples;
    };
    void setAudioFormatASBD(const AudioStreamBasicDescription& format,
                            const std::shared_ptr<KTMFAudioDescription>& metaData) override
    {
        // A format has no time and no samples of its own, so these stay 0 and empty.
        record({true, format.mSampleRate, metaData->trackIndex(), metaData->totalTrackCount(), 0, {}});
    }
    void setNewAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                         const std::shared_ptr<KTMFAudioDescription>& metaData) override
    {
        // The samples are copied while the arguments are built, before record takes the lock.
        record({false, format.mSampleRate, metaData->trackIndex(), metaData->totalTrackCount(), metaData->syncTime(),
                copyBuffers(buffers)});
    }
    void registerParameterOfType(const QString& kind, const QVariantMap& attributes) override
    {
        rows.push_back({kind, attributes});
    }

    void record(Event event)
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        arrived.notify_all();
    }
    // Waits until every rate in `rates` has at least `buffers` buffers.
    bool waitForBuffers(const std::vector<double>& rates, size_t buffers)
    {
        // Buffers are counted by sample rate, so the tracks of one movie need different rates. The
        // condition runs with the lock held and therefore reads events directly instead of calling
        // snapshot.
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 20s, [&] {
            for (double rate : rates)
                if (size_t(std::count_if(events.begin(), events.end(),
                                         [&](const Event& e) { return !e.isFormat && e.rate == rate; }))
                    < buffers)
                    return false;
            return true;
        });
    }
    std::vector<Event> snapshot()
    {
        std::lock_guard lock(mutex);
        // A copy, so the test can go through the events without holding the lock.
        return events;
    }

    std::vector<std::pair<QString, QVariantMap>> rows;

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Event> events;
};

// Keeps what the preview sinks are given to play, per sample rate.
struct HeardSound {
    struct Buffer {
        uint64_t syncTime;
        Channels samples;
    };
    // Taken by the sinks when they add a buffer and by the test when it reads them. It sits beside
    // the map because several sinks share this one record.
    std::mutex mutex;
    std::map<double, std::vector<Buffer>> buffers;
};

class RecordingSink : public PreviewAudioSink {
public:
    // Keeps a reference, so the record has to outlive every sink made for it.
    explicit RecordingSink(HeardSound& heard) : m_heard(heard) {}
    void newAudioSamples(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                         uint64_t syncTime) override
    {
        std::lock_guard lock(m_heard.mutex);
        m_heard.buffers[format.mSampleRate].push_back({syncTime, copyBuffers(buffers)});
    }
    // The volume is already applied to the samples a sink receives, so the sink's own volume has
    // to stay at 1; anything else would scale the sound twice.
    void setPreviewVolume(float volume) override { EXPECT_EQ(volume, 1.f); }

private:
    HeardSound& m_heard;
};

class MovieDeviceSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Installed before a test makes its device, so that the preview goes into the record
        // instead of a real output. It captures the fixture and is therefore removed in TearDown.
        setPreviewAudioSinkFactory([this](const AudioStreamBasicDescription&) -> std::unique_ptr<PreviewAudioSink> {
            return std::make_unique<RecordingSink>(heard);
        });
    }
    void TearDown() override
    {
        // Stopped before the factory is taken away and before the members it reports to are
        // destroyed. A test that has already let go of its device leaves a null pointer here.
        if (device)
            device->stop();
        setPreviewAudioSinkFactory(nullptr);
    }

    QTemporaryDir dir;
    HeardSound heard;
    SoundSpy spy;
    std::unique_ptr<MovieVideoDevice> device;
};

TEST_F(MovieDeviceSound, EachTrackReachesTheSourceUnscaledAndIsHeardAtThePreviewVolume)
{
    struct Case {
        const char* name;
        std::vector<SoundTrack> tracks;
        // A single track is reported with index 0 and count 0; only with several tracks are the
        // real index and count given.
        uint32_t expectedCount;
    };
    for (const Case& c : {Case{"one.mov", {{48000, 2, 1000}}, 0}, Case{"two.mov", {{48000, 2, 1000}, {44100, 1, 500}}, 2}}) {
        SCOPED_TRACE(c.name);
        const QString path = makeMovie(dir, c.name, c.tracks);
        std::vector<Channels> expected;
        std::vector<double> rates;
        for (size_t t = 0; t < c.tracks.size(); ++t) {
            expected.push_back(decodedTrack(path, int(t), c.tracks[t].channels));
            rates.push_back(c.tracks[t].rate);
        }
        // Hides the fixture's spy, so each case starts with an empty record.
        SoundSpy spy;
        heard.buffers.clear();
        device = std::make_unique<MovieVideoDevice>();
        device->setSourceDelegate(&spy);
        ASSERT_TRUE(device->openMovieAtPath(path));
        EXPECT_TRUE(device->hasAudio());
        EXPECT_TRUE(device->enableAudio());
        EXPECT_EQ(device->trackInsertCount(), c.tracks.size());
        EXPECT_EQ(device->previewVolume(), MovieVideoDevice::kInitialPreviewVolume);
        // Set before play, so the first buffers are already heard at half volume.
        device->setPreviewVolume(0.5f);
        device->deviceControlPlay();
        // Eight buffers of every track go by at 0.5 before the volume changes. The sixteen awaited
        // in all are about 0.32 s of sound, well within the 2 s of the movie.
        ASSERT_TRUE(spy.waitForBuffers(rates, 8));
        // Turning the volume up changes what is heard only.
        device->setPreviewVolume(1.f);
        ASSERT_TRUE(spy.waitForBuffers(rates, 16));
        device->stop();

        std::map<double, bool> announced;
        for (const SoundSpy::Event& event : spy.snapshot()) {
            // Finds the track by its rate. An unknown rate gives the end position, which equals
            // rates.size() and fails the next check.
            const auto track = size_t(std::find(rates.begin(), rates.end(), event.rate) - rates.begin());
            ASSERT_LT(track, rates.size());
            EXPECT_EQ(event.trackCount, c.expectedCount);
            EXPECT_EQ(event.trackIndex, c.expectedCount ? track : 0u);
            if (event.isFormat) {
                announced[event.rate] = true;
                continue;
            }
            EXPECT_TRUE(announced[event.rate]) << "audio before its format";
            // Compared with gain 1 although the preview volume was 0.5 for half of the time: the
            // source's samples must not depend on it.
            expectSlice(event.samples, expected[track], sampleAt(event.syncTime, event.rate), 1.f);
        }
        std::lock_guard lock(heard.mutex);
        for (size_t t = 0; t < rates.size(); ++t) {
            // For a rate no sink has received, the lookup adds an empty list, which the next line
            // reports as a failure.
            const auto& buffers = heard.buffers[rates[t]];
            ASSERT_FALSE(buffers.empty());
            bool louder = false;
            for (const HeardSound::Buffer& buffer : buffers) {
                const size_t first = sampleAt(buffer.syncTime, rates[t]);
                // Sample 10 serves to measure the gain. A cycle holds whole periods of the tone
                // (960 samples are 20 periods of 1000 Hz, 882 are 10 of 500 Hz), so in a buffer
                // that starts on a cycle it lies at the same point of the wave, away from the zero
                // crossing.
                const float sample = expected[t][0][first + 10];
                const float gain = sample == 0.f ? 0.5f : buffer.samples[0][10] / sample;
                // Only the two volumes that were set may occur. The tolerance allows for the
                // rounding of the division.
                ASSERT_TRUE(std::fabs(gain - 0.5f) < 1e-6f || std::fabs(gain - 1.f) < 1e-6f) << gain;
                louder = louder || std::fabs(gain - 1.f) < 1e-6f;
                // The measured gain is replaced by the exact volume, because expectSlice compares
                // without a tolerance and over the whole buffer. A buffer that changed volume part
                // way through would fail.
                expectSlice(buffer.samples, expected[t], first, std::fabs(gain - 1.f) < 1e-6f ? 1.f : 0.5f);
            }
            // Shows that the change of volume during playback really reached the sink.
            EXPECT_TRUE(louder);
        }
        // The device points to the spy of this round and has to go before that spy does.
        device.reset();
    }
}

TEST_F(MovieDeviceSound, SidebarRowsAndTextsDescribeTheMovie)
{
    const QString path = makeMovie(dir, "two.mov", {{48000, 2, 1000}, {44100, 1, 500}});
    device = std::make_unique<MovieVideoDevice>();
    device->setSourceDelegate(&spy);
    ASSERT_TRUE(device->openMovieAtPath(path));

    struct Row {
        const char* kind;
        const char* label;
        const char* value;
    };
    // In the order in which the device registers them, since rows are compared by position. A null
    // value stands for a heading, which has no binding and reads back as an empty string.
    const Row rows[] = {{"GroupItem", "Movie", nullptr},       {"PathFieldItem", "Path", "moviePath"},
                        {"GroupItem", "Video", nullptr},       {"CheckBoxItem", "Loop", "loopMovie"},
                        {"TextItem", "", "videoFormat"},       {"GroupItem", "Audio", nullptr},
                        {"SliderItem", "Preview", "previewVolume"}, {"TextItem", "", "audioFormat"}};
    // Stops the test on a wrong count, because the loop indexes spy.rows by the length of the
    // expected table.
    ASSERT_EQ(spy.rows.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const auto& [kind, attributes] = spy.rows[i];
        EXPECT_EQ(kind, QString::fromLatin1(rows[i].kind));
        EXPECT_EQ(attributes.value("SideBarItemNameKey").toString(), QString::fromLatin1(rows[i].label));
        EXPECT_EQ(attributes.value("SideBarItemValueBinding").toString(),
                  rows[i].value ? QString::fromLatin1(rows[i].value) : QString());
        EXPECT_EQ(attributes.value("SideBarItemBindObject").value<QObject*>(), device.get());
    }
    // Row 6, counted from 0, is the preview slider. It can be used only while enableAudio holds.
    EXPECT_EQ(spy.rows[6].second.value("SideBarItemEnabledBinding").toString(), QStringLiteral("enableAudio"));
    EXPECT_EQ(spy.rows[6].second.value("SideBarItemMaxValue").toDouble(), 1.0);

    // The texts name what ffprobe names.
    const auto probe = [&](const char* streams, const char* entries) {
        return QString::fromUtf8(runTool("ffprobe", {"-v", "error", "-select_streams", streams, "-show_entries",
                                                     QStringLiteral("stream=%1").arg(entries), "-of", "csv=p=0", path}))
            .trimmed()
            .split('\n');
    };
    const QStringList video = probe("v", "codec_long_name,width,height,avg_frame_rate");
    ASSERT_EQ(video.size(), 1);
    const QStringList v = video[0].split(',');
    // The codec name and size come from ffprobe, but the frame rate is written out, because
    // ffprobe gives it as a fraction and the movie was made at 25 fps.
    EXPECT_EQ(device->videoFormat(), QStringLiteral("%1 (%2 x %3)\n25.00 fps \n ").arg(v[0], v[1], v[2]));
    QString audio;
    for (const QString& line : probe("a", "codec_long_name,sample_rate,channel_layout")) {
        const QStringList a = line.split(',');
        // ffprobe lists the sample rate before the channel layout, while the device's text names
        // the layout first, hence a[2] before a[1].
        audio += QStringLiteral("%1, %2, %3 Hz\n").arg(a[0], a[2], a[1]);
    }
    EXPECT_EQ(device->audioFormat(), audio);

    // Set again, the same source registers nothing twice.
    device->setSourceDelegate(&spy);
    EXPECT_EQ(spy.rows.size(), std::size(rows));
}

} // namespace
