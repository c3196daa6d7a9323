/*
 * Turns compressed or raw frames into pixel buffers of one destination format and size.
 * newSample() passes a frame that already matches straight to the delegate and queues any other
 * for the worker, where decompOneFrame() decodes or unpacks it. frameWasDecompressed() then
 * converts the picture into a pooled buffer and gives it to the frame reorderer, which calls the
 * delegate. m_pending ties each picture to its submission by a token, and m_arrivalStamps hands
 * out sync times in arrival order; both are used only by queued work. Unless the session is
 * asynchronous, newSample() waits for the worker after queueing.
 */
#include "foundation/KTMFDecompressionSession.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFCodecMap.h"
#include "foundation/KTMFCodedFrameInfo.h"
#include "foundation/KTMFPixelConverter.h"
#include "foundation/KTMFPixelPacking.h"
#include "foundation/KTMFQuickTimeAsyncQueue.h"
#include "foundation/KTMFVideoDecoder.h"

namespace {

// A submission whose picture has not come out after this many later submissions was dropped by
// the decoder (libavcodec's delay is a few frames).
constexpr int32_t kStaleSubmissions = 32;

// Row bytes of a raw frame passed through, by destination format: the layouts capture cards use.
int32_t passThroughRowBytes(uint32_t format, int32_t width)
{
    // These formats take four bytes per pixel, so a width of 1920 gives 7680. Rows of r210 and
    // v210 are padded and need their own sums; everything else counts as two bytes per pixel, or
    // 3840.
    if (format == FourCC("R10k") || format == FourCC("v408"))
        return width * 4;
    if (format == FourCC("r210"))
        return KTMFPixelPacking::r210RowBytes(width);
    if (format == FourCC("v210"))
        return KTMFPixelPacking::v210RowBytes(width);
    return width * 2;
}

} // namespace

void KTMFDecompressionSessionDelegate::frameWasDecompressed(const KTMFVideoSampleDataRef&,
                                                            const KTMFVideoDescription::Ptr&)
{
}

void KTMFDecompressionSessionDelegate::asyncDecompressionFinished(KTMFDecompressionSession*) {}

// The session holds itself through m_self until destroy(), so callers may drop their pointer while
// work is queued.
std::shared_ptr<KTMFDecompressionSession> KTMFDecompressionSession::create()
{
    std::shared_ptr<KTMFDecompressionSession> session(new KTMFDecompressionSession);
    session->m_self = session;
    return session;
}

KTMFDecompressionSession::KTMFDecompressionSession()
    : m_decompQueue(std::make_unique<KTMFQuickTimeAsyncQueue>())
    , m_frameReorderer(std::make_shared<KTMFFrameReorderer>())
    , m_converter(std::make_unique<KTMFPixelConverter>())
{
    m_frameReorderer->setDelegate(this);
}

KTMFDecompressionSession::~KTMFDecompressionSession()
{
    // The worker runs code of this object: it must be gone before the members are.
    m_decompQueue->teardownSyncronously();
    KTLOG(1, "decomp session is deallocing itself after successfull spindown");
}

void KTMFDecompressionSession::setupWithDescriptionHandle(const KTMFImageDescription::Ptr& imageDescription,
                                                          int32_t width, int32_t height, int32_t timeScale,
                                                          uint32_t decompFormat)
{
    m_destWidth = width;
    m_destHeight = height;
    m_destCodecType = decompFormat;
    // No decoder is set up when the source is already in the destination format, or when there is
    // no image description.
    finishSetup(imageDescription, timeScale, imageDescription && imageDescription->cType != decompFormat);
}

void KTMFDecompressionSession::setupWithDescriptionHandle(const KTMFImageDescription::Ptr& imageDescription,
                                                          int32_t timeScale,
                                                          const KTPixelBufferPool::Attributes& attributes)
{
    m_destWidth = attributes.width;
    m_destHeight = attributes.height;
    m_destCodecType = attributes.pixelFormat;
    // Set-up is always queued here, even when source and destination formats are the same.
    finishSetup(imageDescription, timeScale, true);
}

void KTMFDecompressionSession::finishSetup(const KTMFImageDescription::Ptr& imageDescription, int32_t timeScale,
                                           bool makeDecoder)
{
    m_timeScale = timeScale;
    // The reorderer exists from the start (so frames submitted too early cannot find none); set-up
    // gives it its initial modes.
    m_frameReorderer->setEmitFramesInDisplayOrder(true);
    m_frameReorderer->setEmitFramesLowLatency(false);
    // Makes an inter-frame stream wait for a key frame again after each set-up.
    m_hasFoundIFrame = false;
    if (imageDescription) {
        m_sourceCodec = imageDescription->cType;
        m_sourceWidth = imageDescription->width;
        m_sourceHeight = imageDescription->height;
    }
    if (makeDecoder) {
        // Made on the worker, which is also where it is used. Queued before any frame, so that it
        // exists when the first decompOneFrame() runs.
        m_decompQueue->enqueueWithTarget([this](const QVariantMap&) { setupDecompressor(); });
        if (!m_decompAsync)
            waitForWorker();
    }
}

void KTMFDecompressionSession::waitForWorker()
{
    m_decompQueue->flushAllOperationsSyncronously();
}

void KTMFDecompressionSession::deliver(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo)
{
    if (m_delegate)
        m_delegate->frameWasDecompressed(sample, frameInfo);
}

void KTMFDecompressionSession::newSample(const KTMFVideoSampleDataRef& sample, int32_t timeValue,
                                         const KTMFVideoDescription::Ptr& frameInfo)
{
    (void)timeValue;
    if (!frameInfo)
        return;
    // Checked first, so a backlog costs no further work: the frame goes out as a nil sample
    // straight from the calling thread, past the worker and the reorderer.
    if (m_decompAsync && m_decompQueue->getQueuedActionCount() > kSubmissionDropThreshold) {
        deliver(KTMFVideoSampleData::initNilSample(), frameInfo);
        return;
    }
    if (!sample || KTMFVideoSampleData::isNilSample(sample)) {
        deliver(sample ? sample : KTMFVideoSampleData::initNilSample(), frameInfo);
        return;
    }
    if (frameInfo->isInterframeCompression() && !m_hasFoundIFrame) {
        if (!frameInfo->isIFrame())
            return;
        m_hasFoundIFrame = true;
    }
    // Codec, width and height must all match for a frame to pass through; one difference sends it
    // to the worker.
    if (frameInfo->codec() != m_destCodecType || frameInfo->width() != m_destWidth ||
        frameInfo->height() != m_destHeight) {
        // Sample and description are captured by value, because the caller may let go of its own
        // before the worker gets to them.
        m_decompQueue->enqueueWithTarget([this, sample, frameInfo](const QVariantMap&) { decompOneFrame(sample, frameInfo); });
        if (!m_decompAsync)
            waitForWorker();
        return;
    }
    passThrough(sample, frameInfo);
}

void KTMFDecompressionSession::passThrough(const KTMFVideoSampleDataRef& sample,
                                           const KTMFVideoDescription::Ptr& frameInfo)
{
    // A pixel buffer carries its own row length, so nothing has to be added to the description.
    if (sample->getPixeBufferRef()) {
        deliver(sample, frameInfo);
        return;
    }
    // The carrier already holds the bytes in the wanted layout: it goes on as it is (no copy), with
    // the row bytes its consumers need written into the description.
    frameInfo->setRowBytes(passThroughRowBytes(m_destCodecType, frameInfo->width()));
    // At 3840 bytes per row, 1080 rows need 4,147,200 bytes. A shorter sample is logged and not
    // delivered, since a consumer trusting the row bytes would read past its end.
    const uint64_t needed = uint64_t(frameInfo->rowBytes()) * uint64_t(std::max(frameInfo->height(), 0));
    if (sample->getSampleLength() < needed) {
        KTLOG(1, "error creating pixel buffer:%i", int(sample->getSampleLength()));
        return;
    }
    deliver(sample, frameInfo);
}

// ---- worker side

bool KTMFDecompressionSession::makeDecoder(const QByteArray& extradata)
{
    QString error;
    // Replaces any decoder made earlier. The token given to decode() comes back with the picture,
    // which is how a delayed picture finds its description.
    m_decoder = KTMFVideoDecoder::create(
        m_sourceCodec, m_sourceWidth, m_sourceHeight, extradata, m_previewQuality,
        [this](const AVFrame& picture, int64_t token) { frameWasDecompressed(picture, token); }, &error);
    if (!m_decoder)
        KTLOG(1, "ICMDecompressionSessionCreate failed (%i): %s", -1, qUtf8Printable(error));
    return m_decoder != nullptr;
}

void KTMFDecompressionSession::setupDecompressor()
{
    if (KTMFPixelConverter::handlesPixelFormat(m_sourceCodec)) {
        m_rawSource = true; // unpacked and converted, no decoder needed
        return;
    }
    // No parameter sets are known at this point; for H.264, decompOneFrame() makes a new decoder
    // once a frame brings them.
    makeDecoder({});
}

void KTMFDecompressionSession::decompOneFrame(const KTMFVideoSampleDataRef& sample,
                                              const KTMFVideoDescription::Ptr& frameInfo)
{
    // Only frames that no other frame needs may be skipped under load. Dropping a P frame would
    // spoil the pictures predicted from it.
    const bool skippable = !frameInfo->isInterframeCompression() ||
                           (frameInfo->sampleFlags() & KTMFVideoDescription::SampleFlagDroppable);
    if (m_decompAsync && m_decompQueue->getQueuedActionCount() > kWorkerDropThreshold && skippable) {
        KTMFVideoDescription::Ptr dropped = frameInfo->copy();
        // Pictures still inside the decoder carry earlier times: the drop takes its turn among them.
        m_arrivalStamps.push_back({frameInfo->syncTime(), frameInfo->timecode()});
        // The drop adds its stamp at the back and takes the oldest. With 10 and 11 still waiting
        // and a drop stamped 12, the drop goes out with 10, and the two delayed pictures get 11
        // and 12.
        stampFromArrivalOrder(*dropped);
        m_frameReorderer->newFrameWithSample(KTMFVideoSampleData::initNilSample(), dropped);
        return;
    }
    ++m_frameCount;
    m_durationCount += int32_t(frameInfo->frameDuration());
    const int64_t token = m_frameCount; // unique and rising even when durations are 0
    // Recorded before decoding, because the picture may come out inside the decode call and is
    // looked up by this token.
    m_pending[token] = {frameInfo, m_frameCount};
    m_arrivalStamps.push_back({frameInfo->syncTime(), frameInfo->timecode()});
    // Undoes a failed submission. The stamp at the back is removed only if the token was still
    // pending: if the picture already came out, it used up a stamp, and removing another would
    // shift the times of later pictures.
    const auto forget = [&] {
        if (m_pending.erase(token) && !m_arrivalStamps.empty())
            m_arrivalStamps.pop_back();
    };

    if (m_rawSource) {
        const uint32_t codec = frameInfo->codec();
        const int32_t width = frameInfo->width(), height = frameInfo->height();
        const int32_t rowBytes = frameInfo->rowBytes() > 0 ? frameInfo->rowBytes()
                                                           : KTMFPixelConverter::rowBytes(codec, width);
        const AVPixelFormat planar = KTMFPixelConverter::planarFormatFor(codec);
        // Refuses formats with no planar counterpart, and samples too short for their picture,
        // before the converter reads from them.
        if (width <= 0 || height <= 0 || planar == AV_PIX_FMT_NONE ||
            uint64_t(sample->getSampleLength()) < uint64_t(rowBytes) * uint64_t(height)) {
            KTLOG(1, "err in ICMDecompressionSessionDecodeFrame: %i", -1);
            forget();
            return;
        }
        AVFrame* picture = m_rawPicture.get();
        // The planar picture is reused while format and size stay the same. This works because
        // frameWasDecompressed() has finished with it when it returns.
        if (!picture || picture->format != planar || picture->width != width || picture->height != height) {
            m_rawPicture.reset(av_frame_alloc());
            picture = m_rawPicture.get();
            picture->format = planar;
            picture->width = width;
            picture->height = height;
            if (av_frame_get_buffer(picture, 0) < 0) {
                // Dropped on failure, or the next frame would find a picture with matching format
                // and size but no memory behind it.
                m_rawPicture.reset();
                forget();
                return;
            }
        }
        sample->lockSampleData();
        const bool ok = m_converter->packedToFrame(sample->getSamplePtr(), rowBytes, codec, width, height, *picture);
        sample->unlockSampleData();
        if (ok)
            frameWasDecompressed(*picture, token);
        else
            forget();
        return;
    }

    if (m_decoder && !m_decoderHasParameterSets && KTMFCodecIdForFourCC(m_sourceCodec) == AV_CODEC_ID_H264 &&
        !frameInfo->spsArray().isEmpty() && !frameInfo->ppsArray().isEmpty()) {
        // Length-prefixed H.264 needs its configuration record; the first frame that brings the
        // parameter sets gives it.
        m_decoderHasParameterSets = true;
        makeDecoder(KTMFH264ParameterSets::avcCRecord(frameInfo->spsArray(), frameInfo->ppsArray()));
    }
    if (!m_decoder) {
        KTLOG(1, "err in ICMDecompressionSessionDecodeFrame: %i", -1);
        forget();
        return;
    }
    sample->lockSampleData();
    // Pictures come out through the callback during this call, and they may belong to earlier
    // submissions.
    const bool decoded = m_decoder->decode(sample->getSamplePtr(), sample->getSampleLength(), token);
    sample->unlockSampleData();
    if (!decoded) {
        KTLOG(1, "err in ICMDecompressionSessionDecodeFrame: %i", -1);
        forget();
    }
    // Submissions the decoder dropped without a picture give their stamps up, oldest first.
    while (!m_pending.empty() && m_pending.begin()->second.index < m_frameCount - kStaleSubmissions) {
        // The map is ordered by token, so its first entry is the oldest. At frame count 100,
        // entries with an index below 68 are removed and 68 itself stays.
        m_pending.erase(m_pending.begin());
        if (!m_arrivalStamps.empty())
            m_arrivalStamps.pop_front();
    }
}

// Pictures leave in display order but take times in the order their frames arrived, so sync times
// do not fall back. With no stamp waiting, the description keeps the times it was copied with.
void KTMFDecompressionSession::stampFromArrivalOrder(KTMFVideoDescription& out)
{
    if (m_arrivalStamps.empty())
        return;
    out.setSyncTime(m_arrivalStamps.front().syncTime);
    out.setTimecode(m_arrivalStamps.front().timecode);
    m_arrivalStamps.pop_front();
}

// Runs on the worker, called by the decoder or directly for raw frames. A picture whose token is
// unknown is logged and takes no stamp.
void KTMFDecompressionSession::frameWasDecompressed(const AVFrame& picture, int64_t token)
{
    const auto found = m_pending.find(token);
    if (found == m_pending.end()) {
        KTLOG(1, "decoded picture %lld belongs to no submitted frame", static_cast<long long>(token));
        return;
    }
    // The description is copied out first, because erasing the entry ends the iterator's life.
    const KTMFVideoDescription::Ptr source = found->second.frameInfo;
    m_pending.erase(found);

    std::shared_ptr<KTPixelBuffer> buffer;
    const KTPixelBufferPool::Attributes wanted{m_destCodecType, m_destWidth, m_destHeight,
                                               size_t(KTMFPixelConverter::rowBytes(m_destCodecType, m_destWidth))};
    int status = 0;
    // One pool serves as long as format, size and row bytes stay the same. A format without known
    // row bytes, or a height of zero or less, leaves no pool, and the picture is given up below.
    if (!m_pool || !(m_pool->pixelBufferAttributes() == wanted))
        m_pool = wanted.bytesPerRow > 0 && m_destHeight > 0 ? KTPixelBufferPool::create(wanted, &status) : nullptr;
    if (!m_pool || (status = m_pool->createPixelBuffer(buffer)) != 0 || !buffer) {
        KTLOG(1, "error creating pixel buffer:%i", status);
        // A lost picture must still use up a stamp. Otherwise each later picture would go out with
        // the time of the one before it.
        if (!m_arrivalStamps.empty())
            m_arrivalStamps.pop_front();
        return;
    }
    buffer->lockBaseAddress(KTPixelBuffer::ReadWrite);
    const bool converted = m_converter->frameToPacked(picture, m_destCodecType, m_destWidth, m_destHeight,
                                                      buffer->baseAddress(), int(buffer->bytesPerRow()));
    buffer->unlockBaseAddress(KTPixelBuffer::ReadWrite);
    if (!converted) {
        // As above, the stamp goes with the picture that could not be converted.
        if (!m_arrivalStamps.empty())
            m_arrivalStamps.pop_front();
        return;
    }
    KTMFVideoDescription::Ptr out = source->copy();
    out->setCodec(m_destCodecType);
    out->setWidth(buffer->width());
    out->setHeight(buffer->height());
    out->setDisplayWidth(0);
    out->setDisplayHeight(0);
    out->setRowBytes(int32_t(buffer->bytesPerRow()));
    // Must come after the copy, whose sync time and timecode it replaces.
    stampFromArrivalOrder(*out);
    // The buffer is moved away here, so its size and row bytes have to be read before this line.
    m_frameReorderer->newFrameWithSample(KTMFVideoSampleData::initWithCVPixelBufferRef(std::move(buffer)), out);
}

void KTMFDecompressionSession::drainDecoder()
{
    if (m_decoder)
        m_decoder->flush();
    // Whatever is still pending now never comes out.
    m_pending.clear();
    m_arrivalStamps.clear();
}

void KTMFDecompressionSession::frameReorderer(KTMFFrameReorderer*, const KTMFVideoSampleDataRef& sample,
                                              const KTMFVideoDescription::Ptr& frameInfo)
{
    // Converted pictures and the nil samples of worker drops both reach the delegate here.
    deliver(sample, frameInfo);
}

void KTMFDecompressionSession::flushFrames()
{
    if (!m_self)
        return; // destroyed
    m_decompQueue->enqueueWithTarget([this](const QVariantMap&) { drainDecoder(); });
    // Waits even in asynchronous mode: the decoder's last pictures must have entered the reorderer
    // before it is emptied on the next line.
    waitForWorker();
    m_frameReorderer->flushFrames();
    m_hasFoundIFrame = false;
}

void KTMFDecompressionSession::destroy()
{
    if (!m_self)
        return;
    // Released on the worker, the thread that uses them. The decoder is not flushed, so pictures
    // still inside it are given up.
    m_decompQueue->enqueueWithTarget([this](const QVariantMap&) {
        m_decoder.reset();
        m_pending.clear();
        m_arrivalStamps.clear();
        m_pool.reset();
        m_rawPicture.reset();
    });
    m_decompQueue->teardownSyncronously();
    // Done after the worker has been torn down, so that no queued work is using the reorderer
    // while its delegate changes.
    m_frameReorderer->setDelegate(nullptr); // held frames go undelivered
    if (m_delegate)
        m_delegate->asyncDecompressionFinished(this);
    // Comes last because the session may be deleted when this local ends. The emptied m_self makes
    // later calls to destroy() and flushFrames() return at once.
    std::shared_ptr<KTMFDecompressionSession> last = std::move(m_self); // may be the last reference
}
