#pragma once
// The alert-only writer: no file, no frame data. It gives the recorder the timecode and sync time
// of a recording's first frame and the timecode just after its last, so the clip gets its start,
// end and duration and its alerts their times.
//
// The stop marker waits in a track of its own that is never trimmed, and the buffer trims nothing
// while a recording runs (only the memory guard, and frames hold no data here): a marker in the
// frame track could be trimmed away (the recording would never end), and trimming frames would
// make the recording come out short.

#include "recording/RecordingSample.h"
#include "recording/RecordingWriter.h"

#include "foundation/KTMFSyncronizedSampleBuffer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class NilWriter final : public RecordingWriter, private KTMFSyncronizedSampleBufferDelegate {
public:
    explicit NilWriter(RecordingWriterClient* client);
    ~NilWriter() override;

    bool isMovieWriter() const override { return false; }
    void startRecordAtPath(const QString& path) override;
    void stopRecord() override;
    bool waitUntilIdle(std::chrono::milliseconds timeout) override;

    void bufferFrame(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo,
                     uint64_t syncTime) override;

    uint32_t codecType() const override { return m_codecType.load(); }
    void setCodecType(uint32_t codec) override { m_codecType.store(codec); }
    std::optional<CompressionOptions> compressionSessionOptions() const override;
    void setCompressionSessionOptions(const std::optional<CompressionOptions>& options) override;
    void setMaxBufferSecondCount(int64_t seconds) override;

private:
    void updateBuffering();
    void writingThreadLoop();
    void joinWritingThread();

    RecordingWriterClient* const m_client;
    const std::shared_ptr<KTRecycledBlocks> m_recordBlocks = RecordingSample::makeBlocks();
    KTMFSyncronizedSampleBuffer m_bufferingQueue;
    std::thread m_writingThread;
    std::atomic<uint64_t> m_mostRecentVideoSyncTime{0};
    std::atomic<bool> m_isRecording{false};
    std::atomic<bool> m_isStopping{false};
    std::atomic<uint32_t> m_codecType{0};
    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    bool m_threadRunning = false;
    std::optional<CompressionOptions> m_options;
    // Writing thread.
    uint32_t m_frameCount = 0;
    uint64_t m_firstVideoFrameDts = 0;
    uint64_t m_lastVideoFrameDts = 0;
};
