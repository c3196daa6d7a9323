/*
 * Builds what the session tests feed in: a frame description for a coded packet, a stream's image
 * description, and a picture packed into one buffer. Each call makes a new object and keeps no
 * state between calls.
 */
#include "SessionTestSupport.h"

#include "foundation/KTMFCodedFrameInfo.h"
#include "foundation/KTMFPixelConverter.h"

namespace sessiontest {

KTMFVideoDescription::Ptr describePacket(const fixtures::Packet& packet, size_t decodeIndex, uint32_t codec, int width,
                                         int height, int timeScale, int frameDuration, bool interFrame)
{
    auto d = std::make_shared<KTMFVideoDescription>();
    d->setCodec(codec);
    d->setWidth(width);
    d->setHeight(height);
    d->setTimeScale(timeScale);
    d->setFrameDuration(frameDuration);
    // Packet times count frames, so the duration scales them: pts 3 at 1001 gives 3003.
    d->setPts(packet.pts * frameDuration);
    d->setDts(packet.dts * frameDuration);
    d->setDisplayOffsetTime((packet.pts - packet.dts) * frameDuration);
    // Multiplying in 64 bits before dividing keeps truncation from adding up: index 3 at
    // 1001/30000 gives 1000000 + 100100 = 1100100.
    d->setSyncTime(1000000 + uint64_t(decodeIndex) * uint64_t(1000000) * uint64_t(frameDuration) / uint64_t(timeScale));
    d->setFrameNumber(decodeIndex);
    d->setIsInterframeCompression(interFrame);
    d->setIsIFrame(packet.key);
    using KTMFSampleFlags::PictureKind;
    // The key flag wins over the picture type, and whatever is neither key nor B counts as
    // predicted.
    const PictureKind kind = packet.key                                   ? PictureKind::Key
                             : packet.pictureType == AV_PICTURE_TYPE_B ? PictureKind::Bidirectional
                                                                         : PictureKind::Predicted;
    d->setSampleFlags(KTMFSampleFlags::flagsFor(kind, false));
    d->setInterlacingStyle(KTMFVideoDescription::Progressive);
    return d;
}

KTMFImageDescription::Ptr imageDescriptionFor(uint32_t codec, int width, int height)
{
    auto image = std::make_shared<KTMFImageDescription>();
    image->cType = codec;
    image->width = int16_t(width);
    image->height = int16_t(height);
    return image;
}

KTMFVideoSampleDataRef packedSample(const AVFrame& picture, uint32_t fourcc, int* rowBytes)
{
    *rowBytes = KTMFPixelConverter::rowBytes(fourcc, picture.width);
    // The stride is widened before the multiplication so that a large picture cannot overflow int.
    QByteArray bytes(qsizetype(*rowBytes) * picture.height, '\0');
    KTMFPixelConverter converter;
    converter.frameToPacked(picture, fourcc, picture.width, picture.height, reinterpret_cast<uint8_t*>(bytes.data()),
                            *rowBytes);
    return KTMFVideoSampleData::initWithNSData(bytes);
}

} // namespace sessiontest
