/*
 * Counts a recording's frames instead of writing them: bufferFrame queues records by sync time,
 * and a thread started for each recording takes them out and reports timecodes to the client. A
 * stop travels through the same buffer as a marker record, so the thread ends the recording when
 * it takes that marker. Atomics carry the recording state between threads, while m_lock guards the
 * options and the flag that waitUntilIdle watches.
 */
#include "recording/NilWriter.h"

#include "recording/RecordingTimecode.h"

#include "foundation/KTLogging.h"

NilWriter::NilWriter(RecordingWriterClient* client) : m_client(client)
{
    m_bufferingQueue.setDelegate(this);
    m_bufferingQueue.createNewTrack(RecordingTracks::Video);
    m_bufferingQueue.createNewTrack(RecordingTracks::Audio);
    m_bufferingQueue.createNewTrack(RecordingTracks::StopMarker)->setDoNotTrimSamples(true);
    updateBuffering();
}

NilWriter::~NilWriter()
{
    // stopRecord only queues the marker; the join below waits until the loop has taken it, because
    // the thread uses this object's members.
    if (m_isRecording.load())
        stopRecord();
    joinWritingThread();
}

void NilWriter::updateBuffering()
{
    // The trim depends on m_isRecording, so this runs again after each change of that flag.
    setRecordingTrim(m_bufferingQueue, m_isRecording.load(), m_client->maxBufferSecondCount());
}

void NilWriter::setMaxBufferSecondCount(int64_t)
{
    // The argument is ignored: the limit is read from the client.
    updateBuffering();
}

std::optional<CompressionOptions> NilWriter::compressionSessionOptions() const
{
    std::lock_guard lock(m_lock);
    return m_options;
}

void NilWriter::setCompressionSessionOptions(const std::optional<CompressionOptions>& options)
{
    std::lock_guard lock(m_lock);
    m_options = options;
}

void NilWriter::bufferFrame(const KTMFVideoSampleDataRef&, const KTMFVideoDescription::Ptr& frameInfo, uint64_t syncTime)
{
    // Zero is refused because m_firstVideoFrameDts uses it for "no frame yet".
    if (!frameInfo || syncTime == 0)
        return;
    auto record = RecordingSample::make(m_recordBlocks, RecordingSample::Type::Video);
    record->frameInfo = frameInfo;
    record->syncTime = syncTime;
    m_bufferingQueue.enqueueSample(std::move(record), RecordingTracks::Video, syncTime);
    m_mostRecentVideoSyncTime.store(syncTime);
}

void NilWriter::joinWritingThread()
{
    if (m_writingThread.joinable())
        m_writingThread.join();
}

void NilWriter::startRecordAtPath(const QString&)
{
    joinWritingThread(); // the last recording's thread has delivered its end already
    m_frameCount = 0;
    m_firstVideoFrameDts = 0;
    m_lastVideoFrameDts = 0;
    {
        std::lock_guard lock(m_lock);
        // Set before the thread exists, so a wait right after the start cannot find the writer
        // idle.
        m_threadRunning = true;
    }
    m_isStopping.store(false);
    m_isRecording.store(true);
    updateBuffering();
    m_writingThread = std::thread([this] { writingThreadLoop(); });
}

void NilWriter::stopRecord()
{
    // A stop while idle would leave a marker that ends the next recording at once.
    if (!m_isRecording.load() || m_isStopping.exchange(true))
        return;
    // One past the newest frame: if that has sync time 5000, the marker gets 5001 and sorts behind
    // it.
    m_bufferingQueue.enqueueSample(RecordingSample::marker(RecordingSample::Type::Stop), RecordingTracks::StopMarker,
                                   m_mostRecentVideoSyncTime.load() + 1);
}

bool NilWriter::waitUntilIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    return m_idle.wait_for(lock, timeout, [this] { return !m_threadRunning; });
}

void NilWriter::writingThreadLoop()
{
    KTMFTimeCodeDescription::Ptr first;
    for (;;) {
        auto record = std::static_pointer_cast<RecordingSample>(m_bufferingQueue.dequeueFirstSampleForAnyTrack());
        if (!record)
            continue;
        if (record->type == RecordingSample::Type::Stop)
            break;
        if (record->type != RecordingSample::Type::Video || !record->frameInfo)
            continue;
        const KTMFVideoDescription& frameInfo = *record->frameInfo;
        if (!first) {
            first = RecordingTimecode::firstFrameTimecode(frameInfo, m_client->reelName());
            m_client->setFirstFrame(first, record->syncTime);
        }
        m_lastVideoFrameDts = record->syncTime;
        if (m_firstVideoFrameDts == 0)
            m_firstVideoFrameDts = record->syncTime;
        ++m_frameCount;
        // The count already includes this frame, so after a first timecode of 10:00:00:00 the
        // third frame reports 10:00:00:03, the end of the clip.
        m_client->setLastWrittenFrame(RecordingTimecode::timecodeAfterFrames(*first, m_frameCount), 0);
    }
    // Frames behind the marker belong to no recording.
    m_isRecording.store(false);
    m_bufferingQueue.flushAllSamples();
    updateBuffering();
    // Called before the flag is cleared, so a successful waitUntilIdle means the client has been
    // told.
    m_client->writerFinished();
    {
        std::lock_guard lock(m_lock);
        m_threadRunning = false;
    }
    m_idle.notify_all();
}
