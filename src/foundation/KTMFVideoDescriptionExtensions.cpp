// Codec-specific image-description extensions, and the clean aperture and pixel aspect the movie
// writer stores. The two pixel-aspect tables differ on purpose for standard-definition sizes of
// the full-raster codecs (the extension says square, the writer says 10:11 or 59:54), so they are
// kept apart; the clean apertures agree wherever both are defined and share one rule.

#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"

#include <QSize>

#include <optional>

namespace {

// Intermediate and XDCAM codecs that code the full raster of the picture. The writer's tables
// name DNxHD only as 'AVdn'; the extensions also take the 'dnx' variants.
bool isFullRasterCodec(uint32_t codec, bool includeDnxVariants)
{
    switch (codec) {
    case FourCC("apch"):
    case FourCC("apcn"):
    case FourCC("apco"):
    case FourCC("apcs"):
    case FourCC("AVdn"):
    case FourCC("icod"):
    case FourCC("xdv1"):
    case FourCC("xdv2"):
    case FourCC("xdv3"):
    case FourCC("xdv4"):
    case FourCC("xdv5"):
    case FourCC("xdv6"):
    case FourCC("xdv7"):
    case FourCC("xdv8"):
    case FourCC("xdv9"):
    case FourCC("xdva"):
    case FourCC("xdvb"):
    case FourCC("xdvc"):
    case FourCC("xdvd"):
    case FourCC("xdve"):
    case FourCC("xdvf"):
        return true;
    case FourCC("dnxH"):
    case FourCC("dnxL"):
    case FourCC("dnxM"):
        return includeDnxVariants;
    default:
        return false;
    }
}

bool isHdv720(uint32_t codec)
{
    return codec == FourCC("hdv1") || codec == FourCC("hdv4") || codec == FourCC("hdv5") || codec == FourCC("hdv9") ||
           codec == FourCC("hdva");
}

bool isHdv1080(uint32_t codec)
{
    return codec == FourCC("hdv2") || codec == FourCC("hdv3") || codec == FourCC("hdv6") || codec == FourCC("hdv7") ||
           codec == FourCC("hdv8");
}

bool isDvcproHd1080(uint32_t codec)
{
    return codec == FourCC("dvh2") || codec == FourCC("dvh3") || codec == FourCC("dvh5") || codec == FourCC("dvh6");
}

bool isDvcproHd720(uint32_t codec)
{
    return codec == FourCC("dvhp") || codec == FourCC("dvhq");
}

// Clean aperture of a full-raster picture: the 1080 and 720 apertures, the whole picture for
// 480 and 576 lines (when standard definition counts as full raster) and above 1080 lines.
QSize rasterCleanAperture(int32_t width, int32_t height, bool standardDefinitionIsWhole)
{
    if (height == 1080)
        return width == 1440 ? QSize(1416, 1062) : QSize(1888, 1062);
    if (standardDefinitionIsWhole && (height == 480 || height == 576))
        return QSize(width, height);
    if (height <= 1080)
        return QSize(1248, 702);
    return QSize(width, height);
}

QSize cleanAperture(uint32_t codec, int32_t width, int32_t height, bool dnxVariantsAreFullRaster)
{
    if (isFullRasterCodec(codec, dnxVariantsAreFullRaster))
        return rasterCleanAperture(width, height, true);
    if (codec == FourCC("avc1"))
        return rasterCleanAperture(width, height, false);
    if (isDvcproHd1080(codec))
        return QSize(1248, 1062);
    if (isDvcproHd720(codec))
        return QSize(936, 702);
    if (isHdv720(codec))
        return QSize(1248, 702);
    if (isHdv1080(codec))
        return QSize(1416, 1062);
    return QSize(width, height);
}

struct Extensions {
    int32_t encodedWidth;
    int32_t encodedHeight;
    KTMFPixelAspect pixelAspect;
    KTMFColorParameters color;
    KTMFFieldInfo fields;
};

constexpr KTMFColorParameters kRec709{0x6e636c63, 1, 1, 1};
constexpr KTMFColorParameters kSmpte170m{0x6e636c63, 6, 1, 6};
constexpr KTMFFieldInfo kProgressive{1, 0};
constexpr KTMFFieldInfo kTwoFieldsEarlyFirst{2, 9};

// The extension values of a codec, or nothing for codecs that carry none.
std::optional<Extensions> extensionsFor(uint32_t codec, int32_t width, int32_t height, bool interlaced)
{
    const KTMFFieldInfo fieldsIfInterlaced = interlaced ? kTwoFieldsEarlyFirst : kProgressive;
    const KTMFPixelAspect rasterAspect = height == 1080 && width == 1440 ? KTMFPixelAspect{4, 3} : KTMFPixelAspect{1, 1};
    if (isFullRasterCodec(codec, true)) {
        if (height <= 599)
            return Extensions{width, height, {1, 1}, kSmpte170m, fieldsIfInterlaced};
        return Extensions{width, height, rasterAspect, kRec709, height == 1080 ? fieldsIfInterlaced : kProgressive};
    }
    if (codec == FourCC("avc1"))
        return Extensions{width, height, rasterAspect, kRec709, height == 1080 ? fieldsIfInterlaced : kProgressive};
    if (codec == FourCC("dvh5") || codec == FourCC("dvh6"))
        return Extensions{1920, 1080, {3, 2}, kRec709, kTwoFieldsEarlyFirst};
    if (codec == FourCC("dvhp"))
        return Extensions{1280, 720, {4, 3}, kRec709, kProgressive};
    if (isHdv720(codec))
        return Extensions{1280, 720, {1, 1}, kRec709, kProgressive};
    if (codec == FourCC("hdv2") || codec == FourCC("hdv3"))
        return Extensions{1440, 1080, {4, 3}, kRec709, kTwoFieldsEarlyFirst};
    if (isHdv1080(codec))
        return Extensions{1440, 1080, {4, 3}, kRec709, kProgressive};
    return std::nullopt;
}

} // namespace

int32_t KTMFVideoDescription::addImageDescriptionProperties(KTMFImageDescription& imageDescription,
                                                            uint32_t codec) const
{
    const std::optional<Extensions> values = extensionsFor(codec, m_width, m_height, isInterlaced());
    if (!values)
        return 0;
    if (values->encodedWidth != 0)
        imageDescription.encodedWidth = values->encodedWidth;
    if (values->encodedHeight != 0)
        imageDescription.encodedHeight = values->encodedHeight;
    // The extension's aperture for full-raster pictures of other heights follows the writer's
    // rule, so that the sample description and the movie writer agree.
    const QSize aperture = cleanAperture(codec, m_width, m_height, true);
    KTMFCleanAperture clap;
    clap.widthN = aperture.width();
    clap.heightN = aperture.height();
    imageDescription.cleanAperture = clap;
    imageDescription.pixelAspect = values->pixelAspect;
    imageDescription.colorParameters = values->color;
    imageDescription.fieldInfo = values->fields;
    return 0;
}

QSizeF KTMFVideoDescription::getCleanAperatureSize() const
{
    return QSizeF(cleanAperture(m_codec, m_width, m_height, false));
}

QSizeF KTMFVideoDescription::getPixelAspectSize() const
{
    const uint32_t format = uint32_t(m_frameFormat);
    if (isFullRasterCodec(m_codec, false)) {
        if (m_height == 1080)
            return m_width == 1440 ? QSizeF(4, 3) : QSizeF(1, 1);
        if (m_width == 720 && (m_height == 480 || m_height == 486))
            return QSizeF(10, 11);
        if (m_width == 720 && m_height == 576)
            return QSizeF(59, 54);
        return QSizeF(1, 1);
    }
    if (m_codec == FourCC("dvc ") || m_codec == FourCC("dv5n") || m_codec == FourCC("dvpp")) {
        const bool fourByThree = format == FourCC("7480") || format == FourCC("7486") || format == FourCC("6480") ||
                                 format == FourCC("6486") || format == FourCC("f43 ");
        return fourByThree ? QSizeF(10, 11) : QSizeF(40, 33);
    }
    if (m_codec == FourCC("dvcp") || m_codec == FourCC("dv5p"))
        return format == FourCC("0705") || format == FourCC("f43 ") ? QSizeF(59, 54) : QSizeF(118, 81);
    if (isDvcproHd1080(m_codec))
        return QSizeF(3, 2);
    if (isDvcproHd720(m_codec) || isHdv1080(m_codec))
        return QSizeF(4, 3);
    if (isHdv720(m_codec))
        return QSizeF(1, 1);
    return m_height == 1080 && m_width == 1440 ? QSizeF(4, 3) : QSizeF(1, 1);
}
