/*
 * Routes submitted frames either straight to the delegate or through a decoder and an encoder,
 * whose callbacks lead back to deliver(). newSample() notes the sync time in m_inFlight before a
 * frame goes in; frameWasDecompressed() hands the picture to the encoder, and
 * videoFrameWasCompressed() fills in its description. m_lock guards the inner sessions,
 * m_deliveryLock the queue, the count and the delegate call. Where both are held, m_lock comes
 * first, since the encoder may call back while it is held; the opposite order could deadlock.
 */
#include "foundation/KTMFTranscodeSession.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFPixelConverter.h"
#include "foundation/KTStringHelpers.h"

#include <algorithm>

namespace {


// The frame-rate code a time scale implies when the codec implies none.
int32_t frameRateForTimeScale(int32_t timeScale, bool interlaced)
{
    // Interlacing matters only for the 25 and 30 frame groups: 30000 gives f60i or f30p, while
    // 60000 gives f60p either way. Any other scale, such as 600 or 24000, gives 0, which means no
    // rate is known.
    switch (timeScale) {
    case 2500:
    case 25000:
        return interlaced ? int32_t(FourCC("f50i")) : int32_t(FourCC("f25p"));
    case 2997:
    case 3000:
    case 30000:
        return interlaced ? int32_t(FourCC("f60i")) : int32_t(FourCC("f30p"));
    case 5000:
    case 50000:
        return int32_t(FourCC("f50p"));
    case 6000:
    case 60000:
        return int32_t(FourCC("f60p"));
    default:
        return 0;
    }
}

} // namespace

void KTMFTranscodeSessionDelegate::frameWasTranscoded(const KTMFVideoSampleDataRef&, const KTMFVideoDescription::Ptr&,
                                                      uint64_t)
{
}

std::shared_ptr<KTMFTranscodeSession> KTMFTranscodeSession::create()
{
    std::shared_ptr<KTMFTranscodeSession> session(new KTMFTranscodeSession);
    // From here the object keeps itself alive: letting go of the returned pointer does not end it,
    // only destroy() clears this reference.
    session->m_self = session;
    return session;
}

std::shared_ptr<KTMFTranscodeSession> KTMFTranscodeSession::initWithDestinationCodec(uint32_t codec)
{
    auto session = create();
    session->m_codecType = codec;
    return session;
}

std::shared_ptr<KTMFTranscodeSession> KTMFTranscodeSession::initWithDestinationSessionOptionsRef(
    const CompressionOptions& options)
{
    auto session = create();
    session->m_options = options;
    return session;
}

KTMFTranscodeSession::~KTMFTranscodeSession() = default;

std::shared_ptr<KTMFDecompressionSession> KTMFTranscodeSession::decompSession() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_decompSession;
}

std::shared_ptr<KTMFCompressionSession> KTMFTranscodeSession::compSession() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_compSession;
}

int32_t KTMFTranscodeSession::frameCount() const
{
    std::lock_guard<std::mutex> guard(m_deliveryLock);
    return m_frameCount;
}

bool KTMFTranscodeSession::newSample(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo,
                                     uint64_t syncTime)
{
    if (!frameInfo)
        return true;
    // The callbacks of the inner sessions take the delivery time from the description, so it has
    // to be written before the frame goes in.
    frameInfo->setSyncTime(syncTime);
    const bool isNil = !sample || KTMFVideoSampleData::isNilSample(sample);
    // Options force encoding even when the source already has the wanted codec; without them a
    // codec of 0 or one equal to the source's passes the frame through. Nil samples never enter
    // the decoder, as they hold no picture.
    const bool reencode = ((m_codecType != 0 && m_codecType != frameInfo->codec()) || m_options) && !isNil;
    if (!reencode) {
        deliver(sample ? sample : KTMFVideoSampleData::initNilSample(), frameInfo, syncTime);
        return true;
    }
    std::shared_ptr<KTMFDecompressionSession> decomp;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if ((!m_decompSession || !m_compSession) && !makeInnerSessions(frameInfo))
            return true;
        // The local copy keeps the decoder alive once m_lock is released. The decoder must be
        // called without that lock, because frameWasDecompressed() takes it and may run on this
        // same thread.
        decomp = m_decompSession;
        if (!m_compSession->hasEncoder())
            decomp.reset();
    }
    if (!decomp) {
        // Nothing can encode the frame: it is passed on as lost, so that it is counted.
        deliver(KTMFVideoSampleData::initNilSample(), frameInfo, syncTime);
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(m_deliveryLock);
        // Queued before submission, since the finished frame can reach deliver() before the
        // submitting call below returns.
        m_inFlight.push_back(syncTime);
    }
    if (KTMFPixelConverter::handlesPixelFormat(frameInfo->codec()) && !sample->getPixeBufferRef()) {
        // Packed pixels need no decoding: the encoder reads them into its own planar layout in one
        // pass, where the decoder would unpack, repack to the encoder's preferred buffer and the
        // encoder unpack again.
        std::lock_guard<std::mutex> guard(m_lock);
        m_compSession->compressFrame(sample, frameInfo);
        return true;
    }
    // The second argument carries just the low 32 bits of the sync time; delivery uses the full
    // 64-bit value from the description.
    decomp->newSample(sample, int32_t(uint32_t(syncTime)), frameInfo);
    return true;
}

void KTMFTranscodeSession::prepare(const KTMFVideoDescription::Ptr& frameInfo)
{
    // The same test as in newSample(), apart from nil samples, so a stream that passes through
    // starts no encoder.
    if (!frameInfo || !((m_codecType != 0 && m_codecType != frameInfo->codec()) || m_options))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_decompSession || !m_compSession)
        makeInnerSessions(frameInfo);
}

// The caller must hold m_lock. The encoder is made first because the decoder is set up to produce
// the buffer format and size that the encoder asks for.
bool KTMFTranscodeSession::makeInnerSessions(const KTMFVideoDescription::Ptr& frameInfo)
{
    const char* label = nullptr;
    // Options win over the codec type, and the encoder then gets the source's own width and
    // height. With a codec alone, the size comes from the output format chosen for it.
    if (m_options) {
        KTLOG(1, "setting up compression session to %ix%i (%s)", frameInfo->width(), frameInfo->height(),
              "compressionsessionoptions");
        m_compSession = KTMFCompressionSession::initWithCompressSessionOptionsRef(
            *m_options, frameInfo->width(), frameInfo->height(), frameInfo->timeScale());
        label = "intermediate pixel format (1) = %s";
    } else if (m_codecType == kCustomCodecType) {
        return false; // custom settings without options: nothing to encode with
    } else {
        KTMFVideoDescription::Ptr output = outputFrameInfoForSourceFrameInfo(*frameInfo, m_codecType);
        // The chosen output format describes codec and dimensions only, so the timing and
        // interlacing are carried over from the source.
        output->setTimeScale(frameInfo->timeScale());
        output->setInterlacingStyle(frameInfo->interlacingStyle());
        // The encoder's frame rate (GOP length, DNxHD bit rate) comes from the frame duration too.
        output->setFrameDuration(frameInfo->frameDuration());
        KTLOG(1, "setting up compression session to %ix%i (%s)", output->width(), output->height(),
              qUtf8Printable(StringFromFourCC(output->codec())));
        m_compSession = KTMFCompressionSession::initWithFrameInfo(output);
        KTLOG(1, "setting up decompression session to %ix%i", output->width(), output->height());
        label = "intermediate pixel format (2)= %s";
    }
    m_compSession->setDelegate(this);
    const KTPixelBufferPool::Attributes attributes = m_compSession->getOptimalSourcePixelBufferAttributes();
    KTLOG(1, label, qUtf8Printable(QStringLiteral("{'%1' %2x%3}")
                                       .arg(StringFromFourCC(attributes.pixelFormat))
                                       .arg(attributes.width)
                                       .arg(attributes.height)));
    m_decompSession = KTMFDecompressionSession::create();
    m_decompSession->setAsyncDecompression(m_decompAsync);
    m_decompSession->setDelegate(this);
    m_decompSession->setupWithDescriptionHandle(frameInfo->imageDescriptionH(), frameInfo->timeScale(), attributes);
    return true;
}

void KTMFTranscodeSession::deliver(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo,
                                   uint64_t syncTime)
{
    // Held through the delegate call, so deliveries come one at a time. The delegate must not call
    // frameCount(), flushFrames() or destroy() from the callback, as they take this same
    // non-recursive lock.
    std::lock_guard<std::mutex> guard(m_deliveryLock);
    if (KTMFVideoSampleData::isNilSample(sample)) {
        // With 100 and 200 in flight and 50 delivered last, a drop at 300 goes out as max(100, 50)
        // = 100. The real frame at 100 then follows with an equal time, not a smaller one.
        if (!m_inFlight.empty()) {
            // Frames still inside carry earlier times: the drop must not overtake them.
            syncTime = std::max(m_inFlight.front(), m_lastDeliveredSyncTime);
            frameInfo->setSyncTime(syncTime);
        }
    } else {
        // Removes earlier entries as well, because a frame that came out as a nil sample leaves
        // its entry behind. With 100, 200 and 300 queued, delivering 200 removes the first two.
        while (!m_inFlight.empty() && m_inFlight.front() <= syncTime)
            m_inFlight.pop_front();
    }
    m_lastDeliveredSyncTime = std::max(m_lastDeliveredSyncTime, syncTime);
    if (m_delegate)
        m_delegate->frameWasTranscoded(sample, frameInfo, syncTime);
}

void KTMFTranscodeSession::frameWasDecompressed(const KTMFVideoSampleDataRef& sample,
                                                const KTMFVideoDescription::Ptr& frameInfo)
{
    // A picture the decoder could not produce skips the encoder and goes directly to the delegate
    // as a drop.
    if (KTMFVideoSampleData::isNilSample(sample)) {
        deliver(sample, frameInfo, frameInfo->syncTime());
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // The encoder can already be gone when a late picture arrives, since endCompression() resets
    // it under the same lock.
    if (m_compSession)
        m_compSession->compressFrame(sample, frameInfo);
    else
        KTLOG(1, "tossing frame from decomp callabck - no compressor");
}

// Must not take m_lock: the encoder is flushed and fed with that lock held and may call back from
// inside those calls.
void KTMFTranscodeSession::videoFrameWasCompressed(const KTMFVideoSampleDataRef& sample,
                                                   const KTMFVideoDescription::Ptr& frameInfo)
{
    if (KTMFVideoSampleData::isNilSample(sample)) {
        deliver(sample, frameInfo, frameInfo->syncTime());
        return;
    }
    // The display size is worked out again from the encoded picture's dimensions, so the
    // description fits the output and not the source.
    const int32_t frameFormat = KTMFVideoDescription::getFrameFormatForWidth(
        frameInfo->width(), frameInfo->height(), frameInfo->displayWidth(), frameInfo->displayHeight());
    frameInfo->setDisplayWidth(KTMFVideoDescription::getDisplayWidthForFrameFormat(frameFormat));
    frameInfo->setDisplayHeight(KTMFVideoDescription::getDisplayHeightForFrameFormat(frameFormat));
    const KTMFImageDescription::Ptr image = frameInfo->imageDescriptionH();
    if (!image) {
        KTLOG(1, "ICMEncodedFrameGetImageDescription() failed (%d)", -1);
        return;
    }
    frameInfo->addImageDescriptionProperties(*image, frameInfo->codec());
    frameInfo->setIsInterframeCompression(false);
    deliver(sample, frameInfo, frameInfo->syncTime());
    // Taken only after deliver() has released it, because the mutex is not recursive. The count
    // covers encoded frames that were delivered, not nil samples or frames passed through.
    std::lock_guard<std::mutex> guard(m_deliveryLock);
    ++m_frameCount;
}

void KTMFTranscodeSession::flushFrames()
{
    // The decoder goes first because its last pictures land in the encoder, which is then flushed
    // in turn. decompSession() returns with m_lock released, so frameWasDecompressed() can take it
    // during the flush.
    if (const auto decomp = decompSession())
        decomp->flushFrames();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_compSession)
            m_compSession->flushFrames();
    }
    std::lock_guard<std::mutex> guard(m_deliveryLock);
    m_inFlight.clear(); // everything inside has come out or is lost
}

void KTMFTranscodeSession::endCompression()
{
    // Can run twice in one shutdown, from the decoder's finish and from destroy(); the second run
    // finds both pointers empty and does nothing. Flushing before the encoder is destroyed lets
    // its remaining frames reach the delegate.
    std::lock_guard<std::mutex> guard(m_lock);
    m_decompSession.reset();
    if (m_compSession) {
        m_compSession->flushFrames();
        m_compSession->destroy();
        m_compSession.reset();
    }
}

void KTMFTranscodeSession::asyncDecompressionFinished(KTMFDecompressionSession*)
{
    endCompression();
}

void KTMFTranscodeSession::destroy()
{
    // A second call finds the self-reference gone and returns at once.
    if (!m_self)
        return;
    // The local reference is needed because asyncDecompressionFinished() resets m_decompSession,
    // possibly while the decoder's own destroy() is still running.
    if (const auto decomp = decompSession()) {
        decomp->flushFrames();
        decomp->destroy(); // its finish ends the compression session
    }
    endCompression(); // when no decompression session was made, or it was already gone
    {
        std::lock_guard<std::mutex> guard(m_deliveryLock);
        m_inFlight.clear();
    }
    // Moving into a local puts off a possible deletion until the function ends, after the last use
    // of a member.
    std::shared_ptr<KTMFTranscodeSession> last = std::move(m_self); // may be the last reference
}

void KTMFTranscodeSession::resetSessionFlushAvailableFrames(bool flush)
{
    if (flush)
        flushFrames();
    destroy();
}

KTMFVideoDescription::Ptr KTMFTranscodeSession::outputFrameInfoForSourceFrameInfo(const KTMFVideoDescription& source,
                                                                                  uint32_t destCodec)
{
    const int32_t frameFormat = KTMFVideoDescription::getFrameFormatForWidth(
        source.width(), source.height(), source.displayWidth(), source.displayHeight());
    // The rate implied by the source codec comes first; the time scale is consulted only when the
    // codec implies none.
    int32_t rate = KTMFVideoDescription::videoFrameRateForVideoCodec(int32_t(source.codec()));
    if (rate == 0)
        rate = frameRateForTimeScale(source.timeScale(), source.isInterlaced());
    int32_t codec = int32_t(destCodec);
    if (KTMFVideoDescription::isCodecFamily(destCodec)) {
        KTLOG(1, "codec was generic family, finding specific fourcc");
        codec = KTMFVideoDescription::chooseFourCCforCodecFamily(codec, frameFormat, rate, true);
    }
    m_destfourcc = codec;
    const int32_t outputFormat = KTMFVideoDescription::frameFormatForVideoCodec(codec, frameFormat);
    int32_t width = KTMFVideoDescription::getEncodedWidthForFrameFormat(outputFormat);
    int32_t height = KTMFVideoDescription::getEncodedHeightForFrameFormat(outputFormat);
    KTLOG(1, "found proper dimensions %i x %i, fourcc (%s)", width, height, qUtf8Printable(StringFromFourCC(uint32_t(codec))));
    // A value of -1 means the format gives no encoded dimension, so the source's own is kept.
    // Width and height fall back separately.
    if (width == -1)
        width = source.width();
    if (height == -1)
        height = source.height();
    auto output = std::make_shared<KTMFVideoDescription>();
    output->setFrameFormat(outputFormat);
    output->setCodec(uint32_t(codec));
    output->setWidth(width);
    output->setHeight(height);
    output->setDisplayWidth(KTMFVideoDescription::getDisplayWidthForFrameFormat(outputFormat));
    output->setDisplayHeight(KTMFVideoDescription::getDisplayHeightForFrameFormat(outputFormat));
    return output;
}

// Both the encoded and the display size become the source's display size: a 1440x1080 picture
// shown at 1920x1080 gives 1920x1080. Frame format and timing are left unset.
KTMFVideoDescription::Ptr KTMFTranscodeSession::outputFrameInfoForSourceFrameInfo(const KTMFVideoDescription& source,
                                                                                  const CompressionOptions& options)
{
    KTLOG(1, "found proper dimensions %i x %i, fourcc (%s)", -1, -1, qUtf8Printable(StringFromFourCC(uint32_t(m_destfourcc))));
    if (options.codecType == 0) {
        KTLOG(1, "ICMCompressionSessionOptionsGetProperty() failed (%d)", -1);
        return nullptr;
    }
    KTLOG(1, "%s, %s", "imco", qUtf8Printable(StringFromFourCC(options.codecType)));
    auto output = std::make_shared<KTMFVideoDescription>();
    output->setCodec(options.codecType);
    output->setWidth(source.displayWidth());
    output->setHeight(source.displayHeight());
    output->setDisplayWidth(source.displayWidth());
    output->setDisplayHeight(source.displayHeight());
    return output;
}
