#pragma once
// Fakes for the recorder's neighbours: a writer client that keeps what it is told, a writer that
// finishes at once, clip-list services that keep clips and alerts, and synthetic frames and audio.

#include "recording/ClipListServices.h"
#include "recording/RecordingWriter.h"

#include "foundation/KTMFCompressionOptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace recordingtest {

class FakeClient : public RecordingWriterClient {
public:
    bool video = true, audio = true, timecode = true;
    QString reel = QStringLiteral("REEL 1");
    int32_t presetMinutes = 0;

    bool recordVideo() const override { return video; }
    bool recordAudio() const override { return audio; }
    bool recordTimecode() const override { return timecode; }
    QString reelName() const override { return reel; }
    int32_t totalMinutesForRecord() const override { return presetMinutes; }
    int64_t maxBufferSecondCount() const override { return 0; }
    void setFirstFrame(const KTMFTimeCodeDescription::Ptr& tc, uint64_t sync) override;
    KTMFTimeCodeDescription::Ptr firstFrameTC() const override;
    void setLastWrittenFrame(const KTMFTimeCodeDescription::Ptr& tc, uint64_t sync) override;
    void setRecordFormat(uint32_t, int32_t, int32_t, bool constant) override { constantSize = constant; }
    void setRecordedVideo(int32_t, uint32_t) override {}
    void writerLostFrame(const KTMFVideoDescription::Ptr&) override { ++lost; }
    void writerFailed(const QString&, const QString& error) override;
    void writerFinished() override { ++finished; }

    QString lastTimecode() const;
    QString firstTimecode() const;

    mutable std::mutex lock;
    KTMFTimeCodeDescription::Ptr first, last;
    std::atomic<int> finished{0}, lost{0}, firstFrames{0};
    std::atomic<bool> constantSize{false};
    QString failure;
};

// Finishes each recording as soon as it is stopped (on the main thread, as a writer would).
class FakeWriter : public RecordingWriter {
public:
    explicit FakeWriter(RecordingWriterClient* client, bool movie) : client(client), movie(movie) {}
    bool isMovieWriter() const override { return movie; }
    void startRecordAtPath(const QString& path) override { paths.append(path); }
    void stopRecord() override { ++stops; client->writerFinished(); }
    bool waitUntilIdle(std::chrono::milliseconds) override { return true; }
    void bufferFrame(const KTMFVideoSampleDataRef&, const KTMFVideoDescription::Ptr&, uint64_t) override {}
    uint32_t codecType() const override { return codec; }
    void setCodecType(uint32_t c) override { codec = c; }
    std::optional<CompressionOptions> compressionSessionOptions() const override { return options; }
    void setCompressionSessionOptions(const std::optional<CompressionOptions>& o) override { options = o; }
    void setMaxBufferSecondCount(int64_t) override {}

    RecordingWriterClient* client;
    bool movie;
    QStringList paths;
    int stops = 0;
    uint32_t codec = 0;
    std::optional<CompressionOptions> options;
};

// The compression dialog as a script: counts its runs, keeps what it was started on, answers `answer`.
struct ScriptedCompressionDialog : KTMFCompressionDialogPresenter {
    std::optional<CompressionOptions> runCompressionDialog(const CompressionOptions& initial) override
    {
        ++asked;
        seen = initial;
        return answer;
    }
    int asked = 0;
    CompressionOptions seen;
    std::optional<CompressionOptions> answer;
};

// 2vuy frames of 64 x 48 at 30000/1001, with a frame number in their bytes.
KTMFVideoDescription::Ptr smallFrameInfo(const KTMFTimeCodeDescription::Ptr& timecode = nullptr);
KTMFVideoSampleDataRef smallFrame(int number);

} // namespace recordingtest

class Recorder;

namespace recordingtest {

// Records `frames` frames of the test pattern's bars (frame format `input`, pixel format
// `pixelFormat`) through a recorder from the factory into `folder`, transcoding to `codec` (0:
// as they come). Answers the movie's path, empty when the recording did not finish. The device
// draws frames from a small pool that frames inside a slow encoder keep busy, so a transcoding
// recording may lose frames at the device: they are counted, and the file holds the rest.
struct PatternRecording {
    QString path;
    int droppedFrames = -1; // by the source: frames its device or the writer lost
    int framesWritten = -1;
    QString lastTimecode;
    std::shared_ptr<Recorder> recorder;
};
PatternRecording recordTestPattern(const QString& folder, uint32_t input, uint32_t pixelFormat, uint32_t codec,
                                   int frames, const std::function<void(Recorder&)>& configure = {});

} // namespace recordingtest
