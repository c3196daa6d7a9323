/*
 * Feeds frames to a video encoder and joins each packet that comes back with the description of
 * its frame. compressFrame() files the description under its display time in m_references and
 * queues the sync time and timecode in m_stamps; the encoder's callback,
 * videoFrameWasCompressed(), takes one entry from each and calls the delegate. The three factories
 * differ in how they fill the encoder settings, and they return a session even when no encoder
 * could be made. A session holds a reference to itself, so it stays alive until destroy() is
 * called.
 */
#include "foundation/KTMFCompressionSession.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTStringHelpers.h"
#include "foundation/KTMFPixelConverter.h"

#include <cstdio>

namespace {


// The colour matrix code of an image description's colour parameters: Rec. 709 primaries give 2,
// SMPTE 170M primaries 1, anything else (or none) 0.
int32_t colorSpaceOf(const KTMFImageDescription& image)
{
    if (!image.colorParameters)
        return KTMFVideoDescription::ColorSpaceUnknown;
    switch (image.colorParameters->primaries) {
    case 1:
        return KTMFVideoDescription::ColorSpaceRec709;
    case 6:
        return KTMFVideoDescription::ColorSpaceRec601;
    default:
        return KTMFVideoDescription::ColorSpaceUnknown;
    }
}

} // namespace

void KTMFCompressionSessionDelegate::videoFrameWasCompressed(const KTMFVideoSampleDataRef&,
                                                             const KTMFVideoDescription::Ptr&)
{
}

// The self-reference keeps the session alive when the caller drops its pointer. The constructor is
// private, so make_shared() could not be used here.
std::shared_ptr<KTMFCompressionSession> KTMFCompressionSession::make()
{
    std::shared_ptr<KTMFCompressionSession> session(new KTMFCompressionSession);
    session->m_self = session;
    return session;
}

KTMFCompressionSession::~KTMFCompressionSession() = default;

bool KTMFCompressionSession::makeEncoder(const KTMFEncoderSettings& settings)
{
    // Kept so that compressFrame() can build the same encoder again after a flush.
    m_settings = settings;
    QString error;
    // The callback holds a plain pointer to this session, which works because the session owns the
    // encoder. On failure m_encoder becomes null, and compressFrame() then reports its frames as
    // lost.
    m_encoder = KTMFVideoEncoder::create(
        settings, [this](KTMFEncodedPacket& packet) { videoFrameWasCompressed(packet); }, &error);
    if (!m_encoder)
        KTLOG(10, "cannot encode '%s' at %dx%d: %s", qUtf8Printable(StringFromFourCC(settings.codec)), settings.width,
              settings.height, qUtf8Printable(error));
    return m_encoder != nullptr;
}

std::shared_ptr<KTMFCompressionSession> KTMFCompressionSession::initWithFrameInfo(
    const KTMFVideoDescription::Ptr& frameInfo)
{
    auto session = make();
    // Without a description the session has codec 0 and no encoder.
    if (!frameInfo)
        return session;
    session->m_codecType = frameInfo->codec();
    KTMFEncoderSettings settings;
    settings.codec = frameInfo->codec();
    settings.width = frameInfo->width();
    settings.height = frameInfo->height();
    settings.timeScale = frameInfo->timeScale();
    settings.frameDuration = frameInfo->frameDuration();
    settings.interlaced = frameInfo->isInterlaced();
    // True for progressive material as well: only an explicit lower-field-first style clears it.
    settings.topFieldFirst = frameInfo->interlacingStyle() != KTMFVideoDescription::LowerFieldFirst;
    // The settings and m_codecType took the given code above, so this rewrite changes the caller's
    // description but not the encoder being made. It is done only when the table has a resolution
    // code for this height, time scale and field coding.
    if (KTMFEncoderProfiles::isDNxCodec(settings.codec) &&
        KTMFEncoderProfiles::dnxResolutionCode(settings.height, settings.timeScale, settings.codec,
                                               settings.interlaced) != 0)
        frameInfo->setCodec(FourCC("AVdn")); // the family's one compressor; codecType keeps the variant
    if (!session->makeEncoder(settings))
        std::fprintf(stderr, "ICMCompressionSessionCreate() failed (%i): \n (%i x %i) codec=%s, timescale=%i \n", -1,
                     settings.width, settings.height, qUtf8Printable(StringFromFourCC(settings.codec)), settings.timeScale);
    return session;
}

std::shared_ptr<KTMFCompressionSession> KTMFCompressionSession::initWithCompressSessionOptionsRef(
    const CompressionOptions& options, int32_t width, int32_t height, int32_t timeScale)
{
    auto session = make();
    KTLOG(1, "%s, %s", "imco", qUtf8Printable(StringFromFourCC(options.codecType)));
    session->m_codecType = options.codecType;
    KTMFEncoderSettings settings;
    settings.codec = options.codecType;
    settings.width = width;
    settings.height = height;
    settings.timeScale = timeScale;
    // Quality is set on this path only. Frame duration and field settings keep the defaults of
    // KTMFEncoderSettings.
    settings.quality = options.quality;
    if (!session->makeEncoder(settings))
        KTLOG(1, "ICMCompressionSessionCreate() failed (%d): \n (%i x %i) codec=%s, timescale=%i", -1, width, height,
              qUtf8Printable(StringFromFourCC(options.codecType)), timeScale);
    return session;
}

std::shared_ptr<KTMFCompressionSession> KTMFCompressionSession::initWithWidth(int32_t width, int32_t height,
                                                                              uint32_t codec, int32_t averageDataRate,
                                                                              int32_t timeScale)
{
    (void)averageDataRate;
    auto session = make();
    session->m_codecType = codec;
    KTMFEncoderSettings settings;
    settings.codec = codec;
    settings.width = width;
    settings.height = height;
    settings.timeScale = timeScale;
    if (KTMFEncoderProfiles::isDNxCodec(codec)) {
        // The encoder is asked for the family codec plus an explicit resolution code, while
        // m_codecType keeps the variant for the output descriptions. Field coding follows from the
        // code found, because the caller gives none.
        settings.codec = FourCC("AVdn");
        settings.dnxResolutionCode = KTMFEncoderProfiles::dnxResolutionCodeWithoutFields(height, timeScale, codec);
        settings.interlaced = KTMFEncoderProfiles::isInterlacedDNxCode(settings.dnxResolutionCode);
    }
    if (!session->makeEncoder(settings))
        KTLOG(1, "ICMCompressionSessionCreate() failed (%i): \n (%i x %i) codec=%s, timescale=%i \n", -1, width,
              height, qUtf8Printable(StringFromFourCC(codec)), timeScale);
    return session;
}

KTPixelBufferPool::Attributes KTMFCompressionSession::getOptimalSourcePixelBufferAttributes() const
{
    if (!m_encoder)
        return {};
    // Format and size come from the encoder and not from the settings, so a caller can allocate
    // buffers that it takes as they are.
    const uint32_t format = m_encoder->preferredPixelFormat();
    const int width = m_encoder->codedWidth();
    return {format, width, m_encoder->codedHeight(), size_t(KTMFPixelConverter::rowBytes(format, width))};
}

void KTMFCompressionSession::compressFrame(const KTMFVideoSampleDataRef& sample,
                                           const KTMFVideoDescription::Ptr& frameInfo)
{
    if (!frameInfo)
        return;
    // Nil samples bypass the encoder. They take no stamp and do not advance m_displayTime; a null
    // sample is replaced by a nil one, so the delegate never gets a null from here.
    if (!sample || KTMFVideoSampleData::isNilSample(sample)) {
        if (m_delegate)
            m_delegate->videoFrameWasCompressed(sample ? sample : KTMFVideoSampleData::initNilSample(), frameInfo);
        return;
    }
    // A frame that cannot be encoded goes on as lost, so that it is counted.
    const auto lost = [&] {
        if (m_delegate)
            m_delegate->videoFrameWasCompressed(KTMFVideoSampleData::initNilSample(), frameInfo);
    };
    if (!m_encoder)
        return lost();
    if (m_encoderFlushed) { // a drained encoder takes no more frames: start a new stream
        // Cleared before the attempt: if it fails, m_encoder is null and later frames stop at the
        // check above. m_displayTime is not reset, so times continue across the two streams.
        m_encoderFlushed = false;
        if (!makeEncoder(m_settings))
            return lost();
    }
    const uint8_t* pixels = nullptr;
    int rowBytes = 0, width = 0, height = 0;
    uint32_t format = 0;
    // A pixel buffer knows its own format, size and row length. Bare bytes have none of these, so
    // the description supplies them.
    if (const auto buffer = sample->getPixeBufferRef()) {
        pixels = buffer->baseAddress();
        rowBytes = int(buffer->bytesPerRow());
        format = buffer->pixelFormat();
        width = buffer->width();
        height = buffer->height();
    } else {
        format = frameInfo->codec();
        width = frameInfo->width();
        height = frameInfo->height();
        rowBytes = frameInfo->rowBytes() > 0 ? frameInfo->rowBytes() : KTMFPixelConverter::rowBytes(format, width);
        pixels = sample->getSamplePtr();
        // A sample shorter than its picture would make the encoder read past the end. With 3840
        // bytes per row and 1080 rows, 4,147,200 bytes are needed; anything less clears pixels,
        // and the frame ends up lost. The product is taken in 64 bits so that it cannot overflow.
        if (width <= 0 || height <= 0 || uint64_t(sample->getSampleLength()) < uint64_t(rowBytes) * uint64_t(height))
            pixels = nullptr;
    }
    const int64_t pts = int64_t(m_displayTime);
    // Both entries must be in place before encode(), because the encoder may deliver this frame's
    // packet from inside that call.
    m_references[pts] = frameInfo;
    m_stamps.push_back({frameInfo->syncTime(), frameInfo->timecode()});
    sample->lockSampleData();
    const bool encoded =
        pixels && m_encoder->encode(pixels, rowBytes, format, width, height, pts, frameInfo->frameDuration());
    sample->unlockSampleData();
    if (!encoded) {
        KTLOG(1, "ICMCompressionSessionEncodeFrame() failed (%i)", -1);
        // Takes back the two entries made above, or the stamp would go to a later packet. This
        // frame's stamp is the last one because it was just added.
        m_references.erase(pts);
        m_stamps.pop_back();
        return lost();
    }
    // Only accepted frames advance the clock: with durations of 1000 they get the times 0, 1000
    // and 2000. A negative duration counts as 0.
    m_displayTime += uint64_t(std::max<int64_t>(frameInfo->frameDuration(), 0));
}

// Runs inside encode() or flush(). The packet's time finds the description, while the stamp is
// simply the oldest one. If frames I, B, P come in with sync times 10, 11, 12 and leave as I, P,
// B, then P gets 11 and B gets 12.
void KTMFCompressionSession::videoFrameWasCompressed(KTMFEncodedPacket& packet)
{
    const auto found = m_references.find(packet.pts);
    KTMFVideoDescription::Ptr reference;
    if (found != m_references.end()) {
        reference = found->second;
        m_references.erase(found);
    }
    Stamp stamp{0, nullptr};
    // Taken before the check for a missing description, so even a packet that is thrown away uses
    // up one stamp and the queue stays in step.
    if (!m_stamps.empty()) {
        stamp = m_stamps.front();
        m_stamps.pop_front();
    }
    if (!reference) {
        KTLOG(1, "writeEncodedFrameToMovie received an error (%i)", -1);
        return;
    }
    // The original belongs to whoever submitted the frame, so the changes go into a copy.
    KTMFVideoDescription::Ptr out = reference->copy();
    out->setCodec(m_codecType);
    out->setSampleFlags(packet.sampleFlags);
    out->setDisplayOffsetTime(packet.displayOffset);
    out->setIsInterframeCompression(packet.displayOffset != 0);
    out->setIsIFrame(true);
    out->setPts(packet.pts);
    out->setDts(packet.dts);
    out->setWidth(m_encoder->codedWidth());
    out->setHeight(m_encoder->codedHeight());
    // The display size copied from the source frame need not fit the coded size just set, so it is
    // cleared.
    out->setDisplayWidth(0);
    out->setDisplayHeight(0);
    // Packets leave in decode order: they take the sync times in the order frames came in.
    out->setSyncTime(stamp.syncTime);
    out->setTimecode(stamp.timecode);
    if (KTMFEncoderProfiles::isDNxCodec(m_codecType)) {
        out->setExtraData(QVariantMap{{QStringLiteral("AVIDid"), packet.dnxCompressionId}});
        // Field order follows the frame header the encoder wrote and not the source description; a
        // negative compression id gives progressive whatever the flag says.
        out->setInterlacingStyle(packet.dnxCompressionId >= 0 && packet.dnxInterlaced
                                     ? KTMFVideoDescription::UpperFieldFirst
                                     : KTMFVideoDescription::Progressive);
    }
    auto image = std::make_shared<KTMFImageDescription>();
    image->cType = m_codecType;
    image->width = int16_t(out->width());
    image->height = int16_t(out->height());
    out->addImageDescriptionProperties(*image, m_codecType);
    // Must follow addImageDescriptionProperties(): the new image description starts without the
    // colour parameters that are read here.
    out->setColorSpace(colorSpaceOf(*image));
    out->setImageDescriptionH(image);
    out->setSPSArray(m_encoder->sequenceParameterSets());
    out->setPPSArray(m_encoder->pictureParameterSets());

    KTMFVideoSampleDataRef sample = KTMFVideoSampleData::initWithICMEncodedFrameRef(packet.packet.get());
    if (m_delegate)
        m_delegate->videoFrameWasCompressed(sample, out);
}

void KTMFCompressionSession::flushFrames()
{
    if (!m_encoder || m_encoderFlushed)
        return;
    // Late packets arrive during this call and still look up their entries, so the clearing comes
    // after it. What is left then has no packet to come.
    m_encoder->flush();
    // The drained encoder is kept, so the preferred buffer format can still be asked for; the next
    // compressFrame() replaces it. The flag also makes a second flush do nothing.
    m_encoderFlushed = true;
    m_references.clear();
    m_stamps.clear();
}

void KTMFCompressionSession::destroy()
{
    if (!m_self)
        return;
    // Flushing comes first, while the encoder can still deliver its last packets to the delegate.
    flushFrames();
    m_encoder.reset();
    // The move empties m_self, so a second destroy() returns at once. The object may be deleted
    // when this local goes out of scope, after the last use of its members.
    std::shared_ptr<KTMFCompressionSession> last = std::move(m_self); // may be the last reference
}

std::optional<CompressionOptions> KTMFCompressionSession::getCSessionOptionsFromStdCompression(
    const CompressionOptions& initial)
{
    // The temporary pointer from current() lasts until the end of this statement, which keeps the
    // presenter alive while its dialog is open.
    std::optional<CompressionOptions> chosen = KTMFCompressionDialogPresenter::current()->runCompressionDialog(initial);
    if (!chosen)
        KTLOG(1, "err = %i", -128); // the user cancelled
    return chosen;
}
