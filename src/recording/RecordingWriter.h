#pragma once
// A recorder drives one writer at a time: the movie writer (QuickTimeRecorder) or the alert-only
// writer (NilWriter). The writer reports back through RecordingWriterClient, which the recorder
// implements; tests drive writers with clients of their own.
//
// Threads: startRecordAtPath, stopRecord and the setters run on the main thread; bufferFrame and
// bufferAudio on the source's device threads; the client calls come from the writer's threads
// (writerFinished from the writing thread, after the file is complete: the recorder moves it to
// the main thread).

#include "foundation/AudioTypes.h"
#include "foundation/KTMFCompressionOptions.h"
#include "foundation/KTMFTimeCodeDescription.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class RecordingWriterClient {
public:
    virtual ~RecordingWriterClient() = default;

    // Settings the writer reads while it records.
    virtual bool recordVideo() const = 0;
    virtual bool recordAudio() const = 0;
    virtual bool recordTimecode() const = 0;
    virtual QString reelName() const = 0;
    virtual int32_t totalMinutesForRecord() const = 0;
    virtual int64_t maxBufferSecondCount() const = 0;

    // The first written frame (its timecode carries the reel name) and the timecode just after the
    // last one; `lastSync` 0 leaves the last sync time as it is (the alert-only writer has none).
    virtual void setFirstFrame(const KTMFTimeCodeDescription::Ptr& timecode, uint64_t syncTime) = 0;
    virtual KTMFTimeCodeDescription::Ptr firstFrameTC() const = 0;
    virtual void setLastWrittenFrame(const KTMFTimeCodeDescription::Ptr& timecode, uint64_t syncTime) = 0;
    // The format the source is recorded in, once per transcode session.
    virtual void setRecordFormat(uint32_t fourCC, int32_t width, int32_t height, bool constantFrameSize) = 0;
    // The recorded video of the running recording (its clip's frame rate and codec).
    virtual void setRecordedVideo(int32_t framesPerSecond, uint32_t codec) = 0;

    // A frame the writer lost (admission, trimmed while recording, failed write): counted by the
    // recording and by the source.
    virtual void writerLostFrame(const KTMFVideoDescription::Ptr& frameInfo) = 0;
    // A write, header rewrite or finish failed: the recording ends; the user is told.
    virtual void writerFailed(const QString& path, const QString& errorString) = 0;
    // The recording is complete (writing thread).
    virtual void writerFinished() = 0;
};

class RecordingWriter {
public:
    virtual ~RecordingWriter() = default;

    virtual bool isMovieWriter() const = 0;
    bool canStoreReelName() const { return true; }

    virtual void startRecordAtPath(const QString& path) = 0;
    virtual void stopRecord() = 0;
    // True once no recording runs any more (the writing thread has ended), waiting up to `timeout`.
    virtual bool waitUntilIdle(std::chrono::milliseconds timeout) = 0;

    virtual void bufferFrame(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo,
                             uint64_t syncTime) = 0;
    virtual bool takesAudio() const { return false; }
    virtual void bufferAudio(const AudioBufferList&, const AudioStreamBasicDescription&, uint64_t) {}

    virtual uint32_t codecType() const = 0;
    virtual void setCodecType(uint32_t codec) = 0;
    virtual std::optional<CompressionOptions> compressionSessionOptions() const = 0;
    virtual void setCompressionSessionOptions(const std::optional<CompressionOptions>& options) = 0;
    virtual void setMaxBufferSecondCount(int64_t seconds) = 0;
};
