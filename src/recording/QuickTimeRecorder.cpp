#include "recording/QuickTimeRecorder.h"

#include "recording/RecordingTimecode.h"
#include "recording/movie/AtomRegistry.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"

#include <QDir>

#include <cmath>

QuickTimeRecorder::QuickTimeRecorder(RecordingWriterClient* client) : m_client(client)
{
    registerMovieAtomKinds();
    m_bufferingQueue.setDelegate(this);
    m_bufferingQueue.createNewTrack(RecordingTracks::Video);
    m_bufferingQueue.createNewTrack(RecordingTracks::Audio);
    m_bufferingQueue.createNewTrack(RecordingTracks::PoisonPill)->setDoNotTrimSamples(true);
    updateBuffering();
    m_transcodeThread = std::thread([this] { dequeueFramesForTranscode(); });
}

QuickTimeRecorder::~QuickTimeRecorder()
{
    stopRecord(); // a running recording is completed, not cut off
    m_transcodeQueue.enqueue(RecordingSample::marker(RecordingSample::Type::Shutdown));
    m_transcodeThread.join();
    joinWritingThread();
    // The marker of a recording whose writing thread already ended is never taken.
}

void QuickTimeRecorder::updateBuffering()
{
    setRecordingTrim(m_bufferingQueue, m_isRecording.load(), m_client->maxBufferSecondCount());
}

void QuickTimeRecorder::setMaxBufferSecondCount(int64_t)
{
    updateBuffering();
}

uint32_t QuickTimeRecorder::codecType() const
{
    std::lock_guard lock(m_settingsLock);
    return m_codecType;
}

void QuickTimeRecorder::setCodecType(uint32_t codec)
{
    std::lock_guard lock(m_settingsLock);
    if (codec == m_codecType)
        return;
    m_codecType = codec;
    // The transcode thread owns the session: it rebuilds it before its next frame.
    m_sessionOutdated.store(true);
}

std::optional<CompressionOptions> QuickTimeRecorder::compressionSessionOptions() const
{
    std::lock_guard lock(m_settingsLock);
    return m_options;
}

void QuickTimeRecorder::setCompressionSessionOptions(const std::optional<CompressionOptions>& options)
{
    std::lock_guard lock(m_settingsLock);
    // The options' own equality: a change of quality alone makes a new session too.
    if (options == m_options)
        return;
    m_options = options;
    m_sessionOutdated.store(true);
}

// ---- Admission (device threads) ------------------------------------------------------------------

void QuickTimeRecorder::bufferFrame(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo,
                                    uint64_t syncTime)
{
    // A device hands its lost frames on as nil samples after warning the source, which has
    // counted them with its recorders already.
    if (!frameInfo || !sample || KTMFVideoSampleData::isNilSample(sample))
        return;
    if (m_transcodeQueue.getQueuedCount() >= kAdmissionLimit) {
        const bool droppable = !frameInfo->isInterframeCompression()
                               || (frameInfo->sampleFlags() & KTMFVideoDescription::SampleFlagDroppable);
        if (droppable) {
            // Outside a recording the frame only trims the pre-roll: nothing was lost.
            if (m_isRecording.load())
                m_client->writerLostFrame(frameInfo);
            return;
        }
    }
    auto record = RecordingSample::make(m_recordBlocks, RecordingSample::Type::Video);
    record->sample = sample;
    record->frameInfo = frameInfo;
    record->syncTime = syncTime;
    m_transcodeQueue.enqueue(std::move(record));
}

void QuickTimeRecorder::bufferAudio(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                    uint64_t syncTime)
{
    const uint32_t count = std::min(buffers.mNumberBuffers, kAudioBufferListCapacity);
    for (uint32_t i = 0; i < count; ++i)
        if (buffers.mBuffers[i].mDataByteSize == 0 || !buffers.mBuffers[i].mData)
            return; // an empty buffer drops the whole list
    auto record = RecordingSample::make(m_recordBlocks, RecordingSample::Type::Audio);
    record->syncTime = syncTime;
    record->audioFormat = format;
    if (!record->copyAudio(buffers, count, m_audioBlocks)) {
        KTLOG(1, "memfullerr 1");
        return;
    }
    {
        std::lock_guard lock(m_audioFormatLock);
        m_sourceFormat = format;
        m_cachedAudioBufferCount = count;
    }
    m_bufferingQueue.enqueueSample(std::move(record), RecordingTracks::Audio, syncTime);
}

// ---- Transcode thread -----------------------------------------------------------------------------

void QuickTimeRecorder::endSession()
{
    if (m_transcodeSession) {
        m_transcodeSession->flushFrames();
        m_transcodeSession->destroy();
        m_transcodeSession.reset();
    }
    m_cachedSourceFormat.reset();
}

void QuickTimeRecorder::dequeueFramesForTranscode()
{
    for (;;) {
        std::shared_ptr<RecordingSample> record = m_transcodeQueue.dequeue();
        if (record->type == RecordingSample::Type::Shutdown) {
            endSession();
            return;
        }
        if (record->type == RecordingSample::Type::Start) {
            m_transcodeStopped = false;
            // A codec chosen just before the start: the new session now, so that the pre-roll in
            // the old codec is gone before the writer reads its first frame.
            if (m_transcodeSession && m_sessionOutdated.exchange(false)) {
                const KTMFVideoDescription::Ptr format = m_cachedSourceFormat;
                endSession();
                buildSession(*format);
                m_sessionIsNew = false;
                m_bufferingQueue.flushAllSamples();
            }
            {
                std::lock_guard lock(m_lock);
                m_armedRecording = record->recordingNumber;
            }
            m_armed.notify_all();
            continue;
        }
        if (record->type == RecordingSample::Type::Stop) {
            m_transcodeStopped = true;
            endSession();
            m_bufferingQueue.enqueueSample(std::move(record), RecordingTracks::PoisonPill,
                                           m_mostRecentVideoSyncTime.load() + 1);
            continue;
        }
        if (m_sessionOutdated.exchange(false))
            endSession();
        const KTMFVideoDescription::Ptr& frameInfo = record->frameInfo;
        if (!m_transcodeSession || !frameInfo->isEqualVideoFormat(m_cachedSourceFormat.get())) {
            endSession();
            buildSession(*frameInfo);
        }
        // Between a stop and the next start no frame goes on, but the session for the frames
        // that come is made (above) while the recorder waits: opening an encoder and its threads
        // takes long enough to lose the first frames of a take on a busy machine.
        if (m_transcodeStopped)
            continue;
        if (m_sessionIsNew) {
            // A new session starts from an empty buffer: no pre-roll of another format or codec,
            // and none after a stop.
            m_sessionIsNew = false;
            m_bufferingQueue.flushAllSamples();
        }
        m_transcodeSession->newSample(record->sample, frameInfo, record->syncTime);
    }
}

void QuickTimeRecorder::buildSession(const KTMFVideoDescription& frameInfo)
{
    KTLOG(1, "building transcode session for record");
    uint32_t codec;
    std::optional<CompressionOptions> options;
    {
        std::lock_guard lock(m_settingsLock);
        codec = m_codecType;
        options = m_options;
    }
    if (codec == KTMFTranscodeSession::kCustomCodecType && !options)
        codec = 0; // custom without options: pass the frames through rather than record nothing
    std::shared_ptr<KTMFTranscodeSession> session =
        options ? KTMFTranscodeSession::initWithDestinationSessionOptionsRef(*options)
                : (codec ? KTMFTranscodeSession::initWithDestinationCodec(codec) : KTMFTranscodeSession::create());
    // Decoding and encoding run while this thread waits, so frames that the encoder cannot take
    // yet wait in the transcode queue, where admission decides which may be lost. (An
    // asynchronous decoder would drop frames of its own once ten wait for it, interframe ones
    // too, while the queue admission looks at stays empty.)
    session->setAsyncDecompression(false);
    session->setDelegate(this);
    KTMFVideoDescription::Ptr output;
    if (options)
        output = session->outputFrameInfoForSourceFrameInfo(frameInfo, *options);
    else if (codec)
        output = session->outputFrameInfoForSourceFrameInfo(frameInfo, codec);
    const uint32_t recordedCodec = output && output->codec() ? output->codec() : frameInfo.codec();
    const int32_t width = output ? output->width() : frameInfo.width();
    const int32_t height = output ? output->height() : frameInfo.height();
    const bool constantSize =
        m_frameChunkInfo.getConstantFrameSizeForCodec(recordedCodec, width, height, frameInfo.timeScale()) > 0;
    m_client->setRecordFormat(recordedCodec, width, height, constantSize);
    m_cachedSourceFormat = frameInfo.copy();
    session->prepare(frameInfo.copy());
    m_transcodeSession = std::move(session);
    m_sessionIsNew = true;
}

void QuickTimeRecorder::frameWasTranscoded(const KTMFVideoSampleDataRef& sample,
                                           const KTMFVideoDescription::Ptr& frameInfo, uint64_t syncTime)
{
    auto record = RecordingSample::make(m_recordBlocks, RecordingSample::Type::Video);
    record->sample = sample;
    record->frameInfo = frameInfo;
    record->syncTime = syncTime;
    m_bufferingQueue.enqueueSample(std::move(record), RecordingTracks::Video, syncTime);
    m_mostRecentVideoSyncTime.store(syncTime);
}

void QuickTimeRecorder::releaseSampleDictAndBuffers(const KTMFSyncronizedSampleBufferItemRef& item,
                                                    const QString& trackKey)
{
    // A frame trimmed or flushed from the buffer during a recording is a lost frame.
    const auto* record = static_cast<const RecordingSample*>(item.get());
    if (!trackKey.isEmpty() && m_isRecording.load() && record && record->type == RecordingSample::Type::Video
        && record->frameInfo)
        m_client->writerLostFrame(record->frameInfo);
}

// ---- Recording control (main thread) --------------------------------------------------------------

void QuickTimeRecorder::joinWritingThread()
{
    if (m_writingThread.joinable())
        m_writingThread.join();
}

void QuickTimeRecorder::startRecordAtPath(const QString& path)
{
    joinWritingThread(); // the previous recording's thread has reported its end already
    m_path = path;
    {
        std::lock_guard lock(m_lock);
        m_threadRunning = true;
        m_isStopping.store(false);
        m_recordingNumber.fetch_add(1);
        // Frames queued after a stop and before this start are dropped at the transcode stage.
        auto marker = RecordingSample::marker(RecordingSample::Type::Start);
        marker->recordingNumber = m_recordingNumber.load();
        m_transcodeQueue.enqueue(std::move(marker));
    }
    m_isRecording.store(true);
    updateBuffering();
    m_writingThread = std::thread([this] { writingThreadLoop(); });
}

void QuickTimeRecorder::stopRecord()
{
    std::lock_guard lock(m_lock);
    // Ignored while idle: a marker queued then would end the next recording at its start.
    if (!m_isRecording.load() || m_isStopping.load())
        return;
    m_isStopping.store(true);
    auto marker = RecordingSample::marker(RecordingSample::Type::Stop);
    marker->recordingNumber = m_recordingNumber.load();
    m_transcodeQueue.enqueue(std::move(marker));
}

bool QuickTimeRecorder::waitUntilIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    return m_idle.wait_for(lock, timeout, [this] { return !m_threadRunning; });
}

// ---- Writing thread --------------------------------------------------------------------------------

void QuickTimeRecorder::fail(const QString& what)
{
    if (m_failed)
        return;
    m_failed = true;
    const QString error = m_outputMovie && !m_outputMovie->errorString().isEmpty() ? m_outputMovie->errorString() : what;
    KTLOG(1, "%s", qUtf8Printable(what));
    m_client->writerFailed(m_path, error);
}

bool QuickTimeRecorder::setUpOutputMovie(const QString& path)
{
    KTLOG(1, "Creating media at path: %s", qUtf8Printable(QDir::cleanPath(path)));
    m_outputMovie = KTAtomMovie::initMovieWithPath(path);
    if (!m_outputMovie)
        return false;
    m_outputMovie->setCurrentDataOffset(KTAtomMovie::RecordedDataOffset);
    // The first header goes to the start of the file before any data: reserve that space now, so
    // the rewrite cannot land in a hole that a full disk then refuses to fill.
    return m_outputMovie->reserveHeaderArea(kHeaderReserve);
}

bool QuickTimeRecorder::resyncHeader()
{
    m_headerRewrites.fetch_add(1);
    return m_outputMovie && m_outputMovie->resyncMovAtomsToDisk(true);
}

void QuickTimeRecorder::writingThreadLoop()
{
    m_failed = false;
    m_frameCount = 0;
    m_firstVideoFrameDts = m_lastVideoFrameDts = 0;
    m_firstAudioFrameDts = m_lastAudioFrameDts = 0;
    m_audioFramesWritten = 0;
    m_recordsThisRecording = 0;
    m_soundTracksMade = m_convertedTrackMade = false;
    if (!setUpOutputMovie(m_path))
        fail(QStringLiteral("could not create the movie file"));
    {
        // Bounded: a transcode thread held up by a slow encoder must not stop the take.
        std::unique_lock lock(m_lock);
        const uint64_t recording = m_recordingNumber.load();
        m_armed.wait_for(lock, std::chrono::seconds(2), [&] { return m_armedRecording >= recording; });
    }
    bool started = false;
    while (!m_failed) {
        auto record = std::static_pointer_cast<RecordingSample>(m_bufferingQueue.dequeueFirstSampleForAnyTrack());
        if (!record)
            continue;
        if (record->type == RecordingSample::Type::Stop) {
            if (record->recordingNumber == m_recordingNumber.load())
                break;
            continue;
        }
        if (record->type == RecordingSample::Type::Video) {
            if (!record->frameInfo)
                continue;
            if (!record->sample || KTMFVideoSampleData::isNilSample(record->sample)) {
                m_client->writerLostFrame(record->frameInfo);
                continue;
            }
            const KTMFVideoDescription& frameInfo = *record->frameInfo;
            if (m_frameCount == 0 && frameInfo.isInterframeCompression() && !frameInfo.isIFrame()) {
                KTLOG(1, "tossing frame, waiting for I-frame");
                continue;
            }
            if (!started) {
                if (!firstVideoSample(record->frameInfo, record->syncTime))
                    break;
                started = true;
            } else if (!frameInfo.isEqualVideoFormat(m_cachedVideoTrackFormat.get())) {
                // The track keeps its first description: frames of another format would be
                // written under it and could not be decoded.
                fail(QStringLiteral("the frame format changed, ending the recording"));
                break;
            }
            m_lastVideoFrameDts = record->syncTime;
            if (m_firstVideoFrameDts == 0) {
                m_firstVideoFrameDts = record->syncTime;
                KTLOG(1, "setting firstVideoFrameDts: %llu", (unsigned long long)record->syncTime);
            }
            if (!writeVideo(*record))
                break;
        } else if (record->type == RecordingSample::Type::Audio) {
            if (!started)
                continue; // audio before the first frame is not aligned, only discarded
            if (!writeAudioToMovie(*record))
                break;
        }
        const bool firstReadableHeader = ++m_recordsThisRecording == kRecordsBeforeFirstReadableHeader;
        if (++m_samplecounter >= kRecordsPerHeaderRewrite || firstReadableHeader) {
            if (!firstReadableHeader)
                m_samplecounter = 0;
            if (!resyncHeader()) {
                fail(QStringLiteral("could not rewrite the movie header"));
                break;
            }
        }
    }
    KTLOG(1, "wrote last sample");
    finishFile();
    m_client->writerFinished();
    {
        std::lock_guard lock(m_lock);
        m_threadRunning = false;
    }
    m_idle.notify_all();
}

bool QuickTimeRecorder::firstVideoSample(const KTMFVideoDescription::Ptr& frameInfo, uint64_t syncTime)
{
    m_cachedVideoTrackFormat = frameInfo;
    if (!m_outputMovie)
        return false;
    m_firstFrameTC = RecordingTimecode::firstFrameTimecode(*frameInfo, m_client->reelName());
    if (m_client->recordVideo() && !m_videoTrack) {
        setupVideoTrackForFrameInfo(*frameInfo);
        if (m_client->recordTimecode())
            setupTimeCodeTrack(*m_firstFrameTC);
    }
    m_client->setFirstFrame(m_firstFrameTC, syncTime);
    if (m_client->recordAudio() && !m_soundTracksMade) {
        AudioStreamBasicDescription format;
        uint32_t buffers;
        {
            std::lock_guard lock(m_audioFormatLock);
            format = m_sourceFormat;
            buffers = m_cachedAudioBufferCount;
        }
        setupAudioTrackList(format, buffers);
    }
    const int32_t minutes = m_client->totalMinutesForRecord();
    if (minutes > 0) {
        if (m_client->recordAudio())
            for (const auto& track : m_soundTrackList)
                if (track)
                    track->setShouldWriteSampleSentinals(false);
        if (m_videoTrack)
            m_videoTrack->setShouldWriteSampleSentinals(false);
        if (!allocateInterleavedSamples(minutes * 60)) {
            fail(QStringLiteral("could not reserve the preset duration"));
            return false;
        }
    }
    if (!resyncHeader()) {
        fail(QStringLiteral("could not write the movie header"));
        return false;
    }
    return true;
}

void QuickTimeRecorder::setupVideoTrackForFrameInfo(const KTMFVideoDescription& frameInfo)
{
    m_videoTrack = std::make_shared<KTAtomMovieVideoTrack>(m_outputMovie.get());
    m_videoTrack->setTrackWidth(frameInfo.displayWidth());
    m_videoTrack->setTrackHeight(frameInfo.displayHeight());
    m_videoTrack->setTimeScale(frameInfo.timeScale());
    m_outputMovie->addMovieTrack(m_videoTrack);
    m_videoTrack->setSampleDescriptionVideo(frameInfo);
    m_client->setRecordedVideo(int32_t(frameInfo.framerate() > 0 ? frameInfo.framerate()
                                                                  : (frameInfo.frameDuration() > 0
                                                                         ? double(frameInfo.timeScale())
                                                                               / double(frameInfo.frameDuration())
                                                                         : 0)),
                               frameInfo.codec());
}

void QuickTimeRecorder::setupTimeCodeTrack(const KTMFTimeCodeDescription& first)
{
    m_timecodeTrack = std::make_shared<KTAtomMovieTimecodeTrack>(m_outputMovie.get());
    m_timecodeTrack->setTimeScale(600);
    m_outputMovie->addMovieTrack(m_timecodeTrack);
    // The reference exists before the first frame is written.
    m_videoTrack->setTrackReference(m_timecodeTrack.get());
    if (!m_timecodeTrack->setTimeCodeDescription(first))
        fail(QStringLiteral("could not write the timecode sample"));
}

bool QuickTimeRecorder::allocateInterleavedSamples(int32_t seconds)
{
    const KTMFVideoDescription& format = *m_cachedVideoTrackFormat;
    const bool video = m_client->recordVideo() && m_videoTrack;
    int size = 0;
    if (video) {
        size = m_frameChunkInfo.getConstantFrameSizeForCodec(format.codec(), format.width(), format.height(),
                                                            format.timeScale());
        if (size < 1) {
            KTLOG(1, "couldn't find samplesize for frameinfo, can't prealloc sample tables");
            return true;
        }
    }
    const auto framesPerSecond = uint32_t(std::ceil(double(format.timeScale()) / double(format.frameDuration())));
    for (int32_t second = 0; second < seconds; ++second) {
        if (m_client->recordAudio()) {
            for (const auto& track : m_soundTrackList) {
                if (!track)
                    continue;
                const auto rate = uint32_t(track->timeScale());
                if (!track->preAllocateSamples(uint64_t(track->enforcedChunkSize()), 1, 0, rate, 0))
                    return false;
            }
        }
        if (video) {
            for (uint32_t frame = 0; frame < framesPerSecond; ++frame)
                if (!m_videoTrack->preAllocateSamples(uint64_t(size), uint64_t(format.frameDuration()),
                                                      format.displayOffsetTime(), 1, format.sampleFlags()))
                    return false;
        }
    }
    KTLOG(1, "preallocated %i seconds of sample tables (video==%i)", seconds, size);
    return true;
}

bool QuickTimeRecorder::writeVideo(const RecordingSample& record)
{
    const KTMFVideoDescription& frameInfo = *record.frameInfo;
    if (m_videoTrack) {
        record.sample->lockSampleData();
        const bool written = m_videoTrack->writeSamples(record.sample->getSamplePtr(), record.sample->getSampleLength(),
                                                        uint64_t(frameInfo.frameDuration()),
                                                        frameInfo.displayOffsetTime(), 1, frameInfo.sampleFlags());
        record.sample->unlockSampleData();
        if (!written) {
            KTLOG(1, "err writing video sample");
            m_client->writerLostFrame(record.frameInfo);
            fail(QStringLiteral("could not write a video frame"));
            return false;
        }
    }
    // Without a video track (audio only) the frames still time the recording.
    ++m_frameCount;
    m_client->setLastWrittenFrame(RecordingTimecode::timecodeAfterFrames(*m_firstFrameTC, m_frameCount),
                                  record.syncTime);
    return true;
}

void QuickTimeRecorder::finishFile()
{
    m_isRecording.store(false);
    if (m_outputMovie) {
        // Also after a failed write: the header area was allocated when the file was made, so the
        // last header (of the samples written) still fits on a full disk.
        if (!resyncHeader())
            fail(QStringLiteral("could not rewrite the movie header"));
        if (!m_outputMovie->finishMovie() && !m_failed)
            fail(QStringLiteral("could not complete the movie file"));
    }
    m_mpegToPCMAudioConverter.reset();
    m_videoTrack.reset();
    m_soundTrackList.clear();
    m_timecodeTrack.reset();
    // The tracks keep a plain pointer to their movie: it goes after them.
    m_outputMovie.reset();
    m_frameCount = 0;
    updateBuffering();
    m_firstVideoFrameDts = m_lastVideoFrameDts = 0;
    m_firstAudioFrameDts = m_lastAudioFrameDts = 0;
}
