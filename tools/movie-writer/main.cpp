// orvane-movie-writer: writes a movie of synthetic frames through the atom movie writer, the way a
// recording does: a 1920x1080 video track, a timecode track with a reel name and a 24-bit stereo
// sound track, the header rewritten after the first frame, every N records and at the end.
//
//   orvane-movie-writer out.mov [--codec 2vuy|v210] [--frames 60] [--header-last]
//       [--timecode 01:00:00;00] [--rate-code 5] [--reel "REEL 01"] [--no-timecode] [--no-sound]
//       [--resync-every 301] [--frame-delay-ms 0] [--raw-out frames.raw] [--stop-after n]
//
// Prints "frames <n> sound-frames <m>" when done; exits 1 on any failure.

#include "SyntheticMedia.h"

#include "foundation/FourCC.h"
#include "recording/movie/AtomRegistry.h"
#include "recording/movie/KTAtomMovie.h"
#include "recording/movie/SoundDescriptionBuilder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
// Time scale and duration together give 30000/1001, about 29.97 frames a second. The sound count
// for each frame is worked out from the same pair, which keeps both tracks equally long.
constexpr int32_t VideoTimeScale = 30000;
constexpr int64_t FrameDuration = 1001;
constexpr uint32_t SampleRate = 48000;

// Returns the exit code 1, so main can report and leave in one statement. Pass the movie only
// where its errorString() explains the failure; with null just the text is printed.
int fail(const char* what, const KTAtomMovie* movie)
{
    std::fprintf(stderr, "orvane-movie-writer: %s%s%s\n", what, movie ? ": " : "",
                 movie ? qPrintable(movie->errorString()) : "");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument("output", "The movie file to write.");
    parser.addOption({"codec", "2vuy or v210.", "codec", "2vuy"});
    parser.addOption({"frames", "Video frames to write.", "count", "60"});
    parser.addOption({"header-last", "Always write the header after the data."});
    parser.addOption({"timecode", "Start timecode.", "timecode", "01:00:00;00"});
    parser.addOption({"rate-code", "Timecode rate code (1-8).", "code", "5"});
    parser.addOption({"reel", "Reel name of the timecode track.", "name", "REEL 01"});
    parser.addOption({"no-timecode", "Write no timecode track."});
    parser.addOption({"no-sound", "Write no sound track."});
    parser.addOption({"resync-every", "Rewrite the header after this many records.", "count", "301"});
    parser.addOption({"frame-delay-ms", "Pause after each frame.", "ms", "0"});
    parser.addOption({"raw-out", "Also write the raw frames here.", "path"});
    parser.addOption({"stop-after", "Stop this process (SIGSTOP) once this many frames are written, so that "
                                    "it can be killed at a known point.", "count", "0"});
    parser.process(app);
    // showHelp() ends the process with code 2, so the code below can rely on there being exactly
    // one path.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    const QByteArray codecName = parser.value("codec").toLatin1();
    if (codecName != "2vuy" && codecName != "v210")
        return fail("codec must be 2vuy or v210", nullptr);
    const uint32_t codec = FourCC(codecName == "2vuy" ? "2vuy" : "v210");
    const uint64_t frameCount = parser.value("frames").toULongLong();
    // At least 1, because the value is a divisor in the loop; 0 or text that is not a number would
    // otherwise divide by zero.
    const uint64_t resyncEvery = std::max<uint64_t>(parser.value("resync-every").toULongLong(), 1);
    const int delay = parser.value("frame-delay-ms").toInt();
    const uint64_t stopAfter = parser.value("stop-after").toULongLong();

    registerMovieAtomKinds();
    auto movie = KTAtomMovie::initMovieWithPath(parser.positionalArguments().first());
    if (!movie)
        return fail("cannot create the movie file", nullptr);
    movie->setCurrentDataOffset(KTAtomMovie::RecordedDataOffset);
    movie->setForceHeaderLast(parser.isSet("header-last"));

    KTMFVideoDescription frameInfo;
    frameInfo.setCodec(codec);
    frameInfo.setWidth(Width);
    frameInfo.setHeight(Height);
    frameInfo.setTimeScale(VideoTimeScale);
    frameInfo.setFrameDuration(FrameDuration);
    frameInfo.setColorSpace(KTMFVideoDescription::ColorSpaceRec709);
    frameInfo.setInterlacingStyle(KTMFVideoDescription::Progressive);

    auto video = std::make_shared<KTAtomMovieVideoTrack>(movie.get());
    video->setTimeScale(VideoTimeScale);
    video->setTrackWidth(Width);
    video->setTrackHeight(Height);
    video->setSampleDescriptionVideo(frameInfo);
    movie->addMovieTrack(video);

    if (!parser.isSet("no-timecode")) {
        auto start = KTMFTimeCodeDescription::timecodeWithString(parser.value("timecode"), parser.value("rate-code").toInt());
        // The reel name has to be in the description before setTimeCodeDescription() receives it
        // below.
        start->setSourceName(parser.value("reel"));
        auto timecode = std::make_shared<KTAtomMovieTimecodeTrack>(movie.get());
        timecode->setTimeScale(600);
        movie->addMovieTrack(timecode);
        video->setTrackReference(timecode.get());
        if (!timecode->setTimeCodeDescription(*start))
            return fail("cannot write the timecode sample", movie.get());
    }

    std::shared_ptr<KTAtomMovieAudioTrack> sound;
    if (!parser.isSet("no-sound")) {
        // Two channels of 24 bits packed are 6 bytes for each sound frame, the layout fillSound()
        // produces. Change both together.
        const AudioStreamBasicDescription format = packedIntegerPCMFormat(SampleRate, 2, 24);
        sound = std::make_shared<KTAtomMovieAudioTrack>(movie.get());
        sound->setTimeScale(int32_t(SampleRate));
        if (!sound->setSampleDescriptionAudio(format, kAudioChannelLayoutTag_Stereo))
            return fail("cannot describe the sound format", nullptr);
        // One second of sound in both measures: 6 x 48000 = 288000 bytes, and 48000 sound frames.
        sound->enforceChunkSize(format.mBytesPerPacket * SampleRate, SampleRate);
        movie->addMovieTrack(sound);
    }

    // Without --raw-out the path is empty and the file is never opened; the loop therefore asks
    // isOpen() before each use.
    QFile raw(parser.value("raw-out"));
    if (parser.isSet("raw-out") && !raw.open(QIODevice::WriteOnly))
        return fail("cannot create the raw frame file", nullptr);

    // Both buffers live outside the loop so their memory can be used again; the fill functions
    // resize them on each call.
    QByteArray frame;
    QByteArray pcm;
    uint64_t soundFrames = 0;
    uint64_t records = 0;
    for (uint64_t n = 0; n < frameCount; ++n) {
        SyntheticMedia::fillFrame(codec, Width, Height, n, frame);
        // One sample lasting 1001 ticks of the 30000 scale. The sound call further down instead
        // passes many samples of one tick each.
        if (!video->writeSamples(frame.constData(), uint32_t(frame.size()), uint64_t(FrameDuration), 0, 1, 0))
            return fail("cannot write a frame", movie.get());
        if (raw.isOpen())
            raw.write(frame);
        ++records;
        // This comes before the first sound is written, so the first header is made when only one
        // video frame is in the file.
        if (n == 0 && !movie->resyncMovAtomsToDisk())
            return fail("cannot write the header", movie.get());
        if (sound) {
            // The count changes between 1601 and 1602. soundFrames carries the running total,
            // which is where fillSound() takes up the tone again.
            const uint32_t count = SyntheticMedia::soundFramesForVideoFrame(n, VideoTimeScale, FrameDuration, SampleRate);
            SyntheticMedia::fillSound(soundFrames, count, SampleRate, pcm);
            if (!sound->writeSamples(pcm.constData(), uint32_t(pcm.size()), 1, 0, count, 0))
                return fail("cannot write sound", movie.get());
            soundFrames += count;
            ++records;
        }
        // With sound, records grows by two a frame and can step over an exact multiple, so a
        // remainder of 1 counts too. At 301, frame index 150 brings it to 302, remainder 1, and
        // the header is rewritten; index 300 brings 602, remainder 0. Without sound only 0 counts.
        // The first frame is left out because its header was written just above.
        if (records % resyncEvery < (sound ? 2u : 1u) && n > 0 && !movie->resyncMovAtomsToDisk())
            return fail("cannot write the header", movie.get());
        // Counts from 1, so the default of 0 never matches.
        if (n + 1 == stopAfter) {
            // The raw file's buffer must reach the system before the stop, or a kill would lose
            // frames the movie already has.
            if (raw.isOpen())
                raw.flush();
            // SIGSTOP cannot be caught or ignored. If the process is continued rather than killed,
            // the loop goes on from here.
            raise(SIGSTOP);
        }
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    if (!movie->finishMovie())
        return fail("cannot finish the movie", movie.get());
    // Every failed track write has returned by now, so frameCount is also the number written. The
    // default 60 frames print 96096 sound frames.
    std::printf("frames %llu sound-frames %llu\n", (unsigned long long)frameCount, (unsigned long long)soundFrames);
    return 0;
}
