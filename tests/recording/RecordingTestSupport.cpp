/*
 * Supplies the recording tests with a client that remembers what a writer reports, small synthetic
 * frames, and a complete recording of the test pattern. The client's timecodes and error text
 * share one mutex, because a writer may report from its own thread while a test reads. The
 * complete recording links source, device and recorder, emits the frames by hand, stops, and runs
 * the event loop until the finish has arrived. It therefore needs a running Qt application object.
 */
#include "RecordingTestSupport.h"

#include "foundation/FourCC.h"

#include <cstring>

namespace recordingtest {

// Counts calls as well as keeping the timecode, so a test can tell whether a writer announced its
// first frame more than once.
void FakeClient::setFirstFrame(const KTMFTimeCodeDescription::Ptr& tc, uint64_t)
{
    std::lock_guard guard(lock);
    first = tc;
    ++firstFrames;
}

KTMFTimeCodeDescription::Ptr FakeClient::firstFrameTC() const
{
    std::lock_guard guard(lock);
    return first;
}

void FakeClient::setLastWrittenFrame(const KTMFTimeCodeDescription::Ptr& tc, uint64_t)
{
    std::lock_guard guard(lock);
    last = tc;
}

// A later error replaces an earlier one; an empty text means that none was reported.
void FakeClient::writerFailed(const QString&, const QString& error)
{
    std::lock_guard guard(lock);
    failure = error;
}

// The text is made under the lock, so the timecode cannot be replaced between the test for null
// and its use.
QString FakeClient::lastTimecode() const
{
    std::lock_guard guard(lock);
    return last ? last->timecodeString() : QString();
}

// Empty both before the first frame and when that frame had no timecode; firstFrames tells the two
// apart.
QString FakeClient::firstTimecode() const
{
    std::lock_guard guard(lock);
    return first ? first->timecodeString() : QString();
}

KTMFVideoDescription::Ptr smallFrameInfo(const KTMFTimeCodeDescription::Ptr& timecode)
{
    auto info = std::make_shared<KTMFVideoDescription>();
    info->setCodec(FourCC("2vuy"));
    info->setWidth(64);
    info->setHeight(48);
    // 64 pixels at 2 bytes each. With 48 rows that makes the 6144 bytes smallFrame() allocates, so
    // the two functions must change together.
    info->setRowBytes(128);
    info->setTimeScale(30000);
    info->setFrameDuration(1001);
    info->setFramerate(29.97f);
    info->setTimecode(timecode);
    return info;
}

KTMFVideoSampleDataRef smallFrame(int number)
{
    QByteArray bytes(64 * 48 * 2, char(0x80));
    // The number overwrites the first bytes in the machine's own byte order and leaves the rest an
    // even fill, so each frame can be told from the others.
    std::memcpy(bytes.data(), &number, sizeof number);
    return KTMFVideoSampleData::initWithNSData(bytes);
}

} // namespace recordingtest

#include "support/Waiting.h"

#include "recording/QuickTimeRecorder.h"
#include "recording/Recorder.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoSource.h"

#include <QCoreApplication>

namespace recordingtest {

PatternRecording recordTestPattern(const QString& folder, uint32_t input, uint32_t pixelFormat, uint32_t codec,
                                   int frames, const std::function<void(Recorder&)>& configure)
{
    VideoSource source;
    auto owned = std::make_unique<TestPatternVideoDevice>();
    // Taken before the move below hands the device to the source; valid as long as the source
    // lives.
    TestPatternVideoDevice* device = owned.get();
    source.setVideoDevice(std::move(owned));
    device->setSelectedVideoInput(input);
    device->setSelectedVideoFormat(pixelFormat);
    device->setSelectedTestPattern(int32_t(FourCC("cbar")));
    device->setEnableVideo(true);
    device->setupDevice();
    // The first frame settles the default recorder (none here). Its sync time is 0, which no
    // buffer takes, so it could not be recorded anyway.
    device->emitOneFrame();

    auto recorder = Recorder::makeWithMovieWriter();
    recorder->setSource(&source);
    source.addRecorder(recorder);
    recorder->setCaptureFolder(folder);
    if (codec) {
        recorder->setEnableTranscode(true);
        recorder->setTranscodeCodec(codec);
    }
    // Runs last before the start, so it can override the folder and codec set above.
    if (configure)
        configure(*recorder);
    recorder->startRecording();
    // Fetched after configure(), which may change the track flags and with them the writer. The
    // cast holds only while a movie writer is in place, so configure() must not leave the recorder
    // with alerts alone.
    auto* writer = static_cast<QuickTimeRecorder*>(recorder->fileWriter().get());
    for (int n = 0; n < frames; ++n) {
        device->emitOneFrame();
        // Admission loses frames once 16 wait: pace on the queue, not on a clock.
        orvane::test::waitUntil([&] { return writer->queuedFrameCount() < 4; }, std::chrono::seconds(60));
    }
    // Lost frames are counted as the device emits them: read the count before the event loop runs
    // the device's own timer again.
    const int dropped = source.droppedFrameCount();
    recorder->stopRecording();
    const bool finished = orvane::test::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return !recorder->isRecording();
        },
        std::chrono::seconds(120));
    // Filled only after a finish; on a timeout the path stays empty and both counts stay -1.
    PatternRecording result;
    if (finished) {
        result.path = recorder->outputMoviePath();
        result.droppedFrames = dropped;
        result.framesWritten = int(recorder->framesWritten());
        // Null when no frame was written.
        if (const auto last = recorder->lastWrittenFrameTC())
            result.lastTimecode = last->timecodeString();
    }
    // Handed back in either case, and it outlives the source, which ends with this function.
    result.recorder = recorder;
    source.setHasRecorder(false);
    source.stop();
    return result;
}

} // namespace recordingtest
