#pragma once
// The movie writer. Three stages on three kinds of thread:
//   admission (device threads): frames into the transcode queue (a frame that can be lost becomes
//     a lost frame once 16 wait), audio copies straight into the sample buffer;
//   the transcode thread (one per writer): frames through a KTMFTranscodeSession into the sample
//     buffer's "video" track;
//   the writing thread (one per recording, the only thread touching its movie): records in
//     sync-time order into the video, timecode and sound tracks, the header rewritten at the first
//     frame and after every 301st counted record, the file completed at the stop marker.
//
// The transcode thread holds no reference to the writer; the destructor queues a shutdown record
// and joins it, and ends a running recording first (its file is completed). A stop while no
// recording runs is ignored. A write, header rewrite or finish that fails ends the recording and
// is reported through the client; so does a change of the frame format mid-recording (the track
// keeps its first description, so later frames could not be decoded).

#include "recording/RecordingSample.h"
#include "recording/RecordingWriter.h"
#include "recording/movie/KTAtomMovie.h"
#include "recording/movie/VideoFrameChunking.h"

#include "foundation/KTMFAudioConverter.h"
#include "foundation/KTMFSyncronizedSampleBuffer.h"
#include "foundation/KTMFThreadSafeQueue.h"
#include "foundation/KTMFTranscodeSession.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class QuickTimeRecorder final : public RecordingWriter,
                                private KTMFTranscodeSessionDelegate,
                                private KTMFSyncronizedSampleBufferDelegate,
                                private KTMFAudioConverterDelegate {
public:
    // Admission: this many waiting frames make a frame that can be lost a lost frame.
    static constexpr int32_t kAdmissionLimit = 16;
    // Header rewrites: after this many counted records.
    static constexpr uint32_t kRecordsPerHeaderRewrite = 301;
    // A recording cut off early (a crash, a kill) keeps its first frames: the header is rewritten
    // once this many records in, then in the rhythm above.
    static constexpr uint32_t kRecordsBeforeFirstReadableHeader = 15;
    // The header area at the start of the file, reserved on disk when the file is made.
    static constexpr uint64_t kHeaderReserve = KTAtomMovie::RecordedDataOffset;

    explicit QuickTimeRecorder(RecordingWriterClient* client);
    ~QuickTimeRecorder() override;

    bool isMovieWriter() const override { return true; }
    void startRecordAtPath(const QString& path) override;
    void stopRecord() override;
    bool waitUntilIdle(std::chrono::milliseconds timeout) override;

    void bufferFrame(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo,
                     uint64_t syncTime) override;
    bool takesAudio() const override { return true; }
    void bufferAudio(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                     uint64_t syncTime) override;

    uint32_t codecType() const override;
    void setCodecType(uint32_t codec) override;
    std::optional<CompressionOptions> compressionSessionOptions() const override;
    void setCompressionSessionOptions(const std::optional<CompressionOptions>& options) override;
    void setMaxBufferSecondCount(int64_t seconds) override;

    // Header rewrites so far (every recording), for tests.
    uint64_t headerRewriteCount() const { return m_headerRewrites.load(); }
    // Frames waiting for the transcode thread (admission looks at this).
    int32_t queuedFrameCount() const { return m_transcodeQueue.getQueuedCount(); }

private:
    // Transcode thread.
    void dequeueFramesForTranscode();
    void buildSession(const KTMFVideoDescription& frameInfo);
    void endSession();
    void frameWasTranscoded(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo,
                            uint64_t syncTime) override;
    // Sample buffer (its lock held).
    void releaseSampleDictAndBuffers(const KTMFSyncronizedSampleBufferItemRef& sample, const QString& trackKey) override;

    // Writing thread.
    void writingThreadLoop();
    bool setUpOutputMovie(const QString& path);
    bool firstVideoSample(const KTMFVideoDescription::Ptr& frameInfo, uint64_t syncTime);
    void setupVideoTrackForFrameInfo(const KTMFVideoDescription& frameInfo);
    void setupTimeCodeTrack(const KTMFTimeCodeDescription& first);
    bool allocateInterleavedSamples(int32_t seconds);
    bool writeVideo(const RecordingSample& record);
    void finishFile();
    bool resyncHeader();
    void fail(const QString& what);
    // Sound (QuickTimeRecorderSound.cpp).
    void setupAudioTrackList(const AudioStreamBasicDescription& format, uint32_t bufferCount);
    bool addSoundTrack(size_t index, const AudioStreamBasicDescription& format);
    bool writeAudioToMovie(const RecordingSample& record);
    bool writeAudioBuffers(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                           uint64_t syncTime);
    void convertedAudioOutput(const AudioBufferList& buffers, const AudioStreamBasicDescription& asbd,
                              const KTMFAudioDescription::Ptr& metaData) override;

    void updateBuffering();
    void joinWritingThread();

    RecordingWriterClient* const m_client;
    VideoFrameChunking m_frameChunkInfo;
    // Frame records: those the device threads queue for transcoding and those the transcode
    // thread queues for writing.
    const std::shared_ptr<KTRecycledBlocks> m_recordBlocks = RecordingSample::makeBlocks();
    // The bytes of audio records, copied once from the device's buffers.
    const std::shared_ptr<KTRecycledBlocks> m_audioBlocks = RecordingSample::makeAudioBlocks();
    KTMFThreadSafeQueue<std::shared_ptr<RecordingSample>> m_transcodeQueue{QStringLiteral("QTRecorder transcode")};
    KTMFSyncronizedSampleBuffer m_bufferingQueue;
    std::thread m_transcodeThread;
    std::thread m_writingThread;

    // Main thread and transcode thread: the target and whether the session must be rebuilt.
    mutable std::mutex m_settingsLock;
    uint32_t m_codecType = 0;
    std::optional<CompressionOptions> m_options;
    std::atomic<bool> m_sessionOutdated{false};

    // Recording state: start, stop, the writing thread's end.
    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    bool m_threadRunning = false;
    std::atomic<bool> m_isRecording{false};
    std::atomic<uint64_t> m_recordingNumber{0};
    std::atomic<bool> m_isStopping{false}; // a stop was asked and no recording started since
    // The last recording whose start marker the transcode thread has handled (under m_lock): its
    // writer reads the buffer only then, once a codec changed just before the start has emptied
    // the buffer of frames in the old codec.
    uint64_t m_armedRecording = 0;
    std::condition_variable m_armed;

    // The latest audio format and buffer count, for the sound tracks made at the first frame.
    mutable std::mutex m_audioFormatLock;
    AudioStreamBasicDescription m_sourceFormat{};
    uint32_t m_cachedAudioBufferCount = 0;

    // Transcode thread.
    // Between a stop marker and the next start marker in the transcode queue: frames stop here. Kept
    // by queue order, not by the stop's flag, so frames admitted before a stop are still recorded.
    bool m_transcodeStopped = false;
    std::shared_ptr<KTMFTranscodeSession> m_transcodeSession;
    bool m_sessionIsNew = false; // no frame has gone in yet: the buffer is emptied first
    KTMFVideoDescription::Ptr m_cachedSourceFormat;
    std::atomic<uint64_t> m_mostRecentVideoSyncTime{0};

    // Writing thread.
    QString m_path;
    std::unique_ptr<KTAtomMovie> m_outputMovie;
    std::shared_ptr<KTAtomMovieVideoTrack> m_videoTrack;
    std::shared_ptr<KTAtomMovieTimecodeTrack> m_timecodeTrack;
    std::vector<std::shared_ptr<KTAtomMovieAudioTrack>> m_soundTrackList; // by buffer index; null: left out
    bool m_soundTracksMade = false;
    std::unique_ptr<KTMFAudioConverter> m_mpegToPCMAudioConverter;
    bool m_convertedTrackMade = false;
    KTMFVideoDescription::Ptr m_cachedVideoTrackFormat;
    KTMFTimeCodeDescription::Ptr m_firstFrameTC;
    uint32_t m_frameCount = 0;
    uint32_t m_samplecounter = 0; // not reset between recordings
    uint32_t m_recordsThisRecording = 0;
    uint64_t m_firstVideoFrameDts = 0;
    uint64_t m_lastVideoFrameDts = 0;
    uint64_t m_firstAudioFrameDts = 0;
    uint64_t m_lastAudioFrameDts = 0;
    uint64_t m_audioFramesWritten = 0; // of track 0 since the first video frame
    std::vector<uint8_t> m_silence;     // zeros, kept for the next run of audio to line up
    KTMFAudioDescription::Ptr m_convertedMetaData; // handed to the converter with each MPEG record
    bool m_failed = false;
    std::atomic<uint64_t> m_headerRewrites{0};
};
