// Meters a source's audio and prints every 0.1 s poll: the average power and peak of each channel,
// in dB. The audio is the test pattern's 8-channel tone delivered through a real source, or a file
// decoded with FFmpeg; both are fed offline, as fast as they render. With --play the test pattern
// runs in real time and its tone plays through the preview graph (on the sound device, or on a null
// output where none opens). With --png the meter palettes are drawn to PNG files instead (see
// MeterShots.h; it needs a display, Xvfb will do).
//
//   orvane-audio-probe [--db -6] [--seconds 2] [--file sound.wav] [--play] [--png folder]
#include "MeterShots.h"
#include "app/PreviewAudioGraphs.h"
#include "foundation/KTMFAudioDescription.h"
#include "foundation/KTMFFFmpeg.h"
#include "scopes/AudioMeterLevels.h"
#include "scopes/AudioMeterSourceLink.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoSource.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

namespace {

// Every graph the meter makes renders offline; the probe pulls them in step with the audio fed.
struct OfflineMeters {
    // Borrowed pointers to outputs that the opener below gives away. Declared before levels, so
    // the list is still there while levels is destroyed. The opener captures this, so an
    // OfflineMeters must not be copied or moved.
    std::vector<OfflineAudioOutput*> outputs;
    AudioMeterLevels levels{[this](AudioOutputRenderer& renderer, uint32_t channels, double rate) {
        auto output = std::make_unique<OfflineAudioOutput>(renderer, channels, rate);
        outputs.push_back(output.get());
        return std::unique_ptr<AudioOutput>(std::move(output));
    }};
    // One poll. The order matters: pulling renders the audio just fed, checkLevels() then takes up
    // the result, and only then is it printed.
    void renderAndPrint(double seconds, uint32_t frames)
    {
        for (auto* output : outputs)
            output->pull(frames);
        levels.checkLevels();
        printPoll(seconds, levels);
    }
    // Static because --play prints a meter that belongs to no OfflineMeters. Works from a single
    // snapshot and expects as many peaks as levels.
    static void printPoll(double seconds, const AudioMeterLevels& levels)
    {
        const auto snapshot = levels.snapshot();
        std::printf("%7.2f s", seconds);
        for (size_t c = 0; c < snapshot.levels.size(); ++c)
            std::printf("  %zu: %7.2f/%7.2f", c, double(snapshot.levels[c]), double(snapshot.peaks[c]));
        std::printf("\n");
    }
};


int probeTestPattern(float decibels, double seconds, bool play)
{
    if (play)
        PreviewAudioGraphs::install();
    OfflineMeters meters;
    AudioMeterLevels realTimeLevels; // null outputs, for --play
    // Both meters exist in either mode, but only the chosen one is linked to the source.
    AudioMeterLevels& levels = play ? realTimeLevels : meters.levels;
    AudioMeterSourceLink palette(levels);
    VideoSource source;
    auto device = std::make_unique<TestPatternVideoDevice>();
    // The source takes over the device below; this pointer stays for setting it up and, offline,
    // for emitting frames.
    TestPatternVideoDevice* pattern = device.get();
    // Offline time in nanoseconds, moved only by the frame loop. With --play the pattern keeps its
    // own clock and this is unused.
    uint64_t now = 1000000000;
    if (!play)
        pattern->setHostClock([&now] { return now; });
    pattern->setDecibels(decibels);
    source.setVideoDevice(std::move(device));
    source.addPaletteToDelegates(&palette);
    pattern->setupAsyncWithAttributes({});
    if (play) {
        QElapsedTimer clock;
        clock.start();
        double nextPoll = 0.1;
        while (clock.elapsed() < qint64(seconds * 1000)) {
            // Returns once no events are left or after about 10 ms, so a steady stream of events
            // cannot hold up a poll for long.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (clock.elapsed() >= qint64(nextPoll * 1000)) {
                levels.checkLevels();
                OfflineMeters::printPoll(nextPoll, levels);
                // Steps from the planned time, not from the current one, so a late poll does not
                // shift those after it. Missed polls are caught up one per pass.
                nextPoll += 0.1;
            }
        }
    } else {
        // Three frames of 1/30 s make each 0.1 s poll.
        for (int frame = 1; frame <= int(seconds * 30); ++frame) {
            // Two seconds give 60 frames and so 20 polls; a length below 0.1 s prints nothing.
            now += 1000000000ull / 30;
            pattern->emitOneFrame();
            if (frame % 3 == 0)
                meters.renderAndPrint(frame / 30.0, 4800);
        }
    }
    // Unhooked first, so that the link is no longer a delegate when the source stops.
    source.removePaletteFromDelegates(&palette);
    source.stop();
    return 0;
}

// Reads packets, decodes them, converts the result to interleaved floats and collects these until
// 0.1 s is there to meter. Ends after the wanted length or at the end of the file; a rest shorter
// than 0.1 s is not printed. Returns 1 when the file cannot be read or has no audio to decode.
int probeFile(const QString& path, double seconds)
{
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.toLocal8Bit().constData(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(input, nullptr) < 0) {
        std::fprintf(stderr, "audio-probe: cannot read %s\n", qPrintable(path));
        // Serves both failures: if opening failed, FFmpeg has already set input to null and this
        // does nothing; otherwise it closes the file.
        avformat_close_input(&input);
        return 1;
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // A negative stream means no usable audio was found. The decoder then stays null, and the test
    // below stops before streams[stream] is indexed.
    KTMFCodecContextPtr decoder(stream >= 0 ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder || avcodec_parameters_to_context(decoder.get(), input->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        std::fprintf(stderr, "audio-probe: %s has no audio we can decode\n", qPrintable(path));
        avformat_close_input(&input);
        return 1;
    }
    const int rate = decoder->sample_rate;
    // This capped count, not the decoder's own, sets the converter's output layout and the buffer
    // sizes below, so use it throughout.
    const int channels = std::min(decoder->ch_layout.nb_channels, int(kAudioBufferListCapacity));
    AudioStreamBasicDescription format;
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = format.mBytesPerFrame = uint32_t(4 * channels);
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = uint32_t(channels);
    format.mBitsPerChannel = 32;

    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    SwrContext* swr = nullptr;
    // The rate is the same on both sides, so only the sample format and the channel layout are
    // converted.
    swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, rate, &decoder->ch_layout, decoder->sample_fmt, rate, 0,
                        nullptr);
    KTMFSwrPtr converter(swr);
    swr_init(swr);

    OfflineMeters meters;
    meters.levels.newAudioFormat(format, nullptr);
    const int pollFrames = rate / 10;
    // Decoded frames rarely match a poll's length, so samples wait here. At 48 kHz a poll needs
    // 4800: five frames of 1024 make 5120, which gives one poll and leaves 320.
    std::vector<float> pending;
    std::vector<float> converted;
    double polled = 0;
    KTMFPacketPtr packet(av_packet_alloc());
    KTMFFramePtr frame(av_frame_alloc());
    while (polled < seconds && av_read_frame(input, packet.get()) >= 0) {
        // Packets of other streams, and those the decoder refuses, are passed over.
        if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0) {
            // One packet may yield no frame or several, so the decoder is emptied before the next
            // is read.
            while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
                // The sample count is an upper bound per channel; got below says how many were
                // really written, and only those are kept.
                converted.resize(size_t(swr_get_out_samples(swr, frame->nb_samples)) * size_t(channels));
                uint8_t* out = reinterpret_cast<uint8_t*>(converted.data());
                const int got = swr_convert(swr, &out, int(converted.size()) / channels,
                                            const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                if (got > 0)
                    pending.insert(pending.end(), converted.begin(), converted.begin() + got * channels);
                while (pending.size() >= size_t(pollFrames * channels)) {
                    AudioBufferList list;
                    list.mNumberBuffers = 1;
                    // Points straight into pending, so the block is erased only after it has been
                    // metered. The size is in bytes: 38400 for stereo at 48 kHz.
                    list.mBuffers[0] = {uint32_t(channels), uint32_t(pollFrames * channels * 4), pending.data()};
                    meters.levels.sourceHasAudioData(list, format, nullptr);
                    polled += 0.1;
                    meters.renderAndPrint(polled, 4800);
                    pending.erase(pending.begin(), pending.begin() + pollFrames * channels);
                }
            }
        }
        // The packet object is reused, so its data must be released each round, also for skipped
        // packets.
        av_packet_unref(packet.get());
    }
    avformat_close_input(&input);
    return 0;
}

} // namespace

// Runs one mode and returns its status: --png wins over --file, and --file over the test pattern.
// --play matters only for the test pattern.
int main(int argc, char** argv)
{
    // The meter pictures draw in GL contexts that share with the base context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity);
    // Qt wants context sharing requested before the application object exists, so the attributes
    // come first.
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"db", "Level of the test tone in dBFS.", "dB", "-6"});
    parser.addOption({"seconds", "How much audio to meter.", "seconds", "2"});
    parser.addOption({"file", "Meter this file instead of the test pattern.", "path"});
    parser.addOption({"play", "Run the test pattern in real time and play its tone."});
    parser.addOption({"png", "Draw the bar and surround meters to PNG files in this folder.", "folder"});
    parser.process(app);
    if (parser.isSet("png"))
        return drawMeterShots(parser.value("png"), parser.value("db").toFloat());
    // Text that is not a number becomes 0, and then nothing is metered.
    const double seconds = parser.value("seconds").toDouble();
    if (parser.isSet("file"))
        return probeFile(parser.value("file"), seconds);
    return probeTestPattern(parser.value("db").toFloat(), seconds, parser.isSet("play"));
}
