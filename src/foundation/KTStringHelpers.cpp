#include "foundation/KTStringHelpers.h"

#include "foundation/FourCC.h"

#include <QStringDecoder>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// The FFmpeg codec of a codec four-character code, for the codecs the capture devices ask about.
// One lookup, so that it can be pointed at the shared codec map.
AVCodecID codecIdForFourCC(uint32_t code)
{
    switch (code) {
    case FourCC("dvc "): case FourCC("dvcp"): case FourCC("dvpp"): case FourCC("dv5n"): case FourCC("dv5p"):
    case FourCC("dvh2"): case FourCC("dvh3"): case FourCC("dvh5"): case FourCC("dvh6"):
    case FourCC("dvhp"): case FourCC("dvhq"):
        return AV_CODEC_ID_DVVIDEO;
    case FourCC("hdv1"): case FourCC("hdv2"): case FourCC("hdv3"): case FourCC("hdv4"): case FourCC("hdv5"):
    case FourCC("hdv6"): case FourCC("hdv7"): case FourCC("hdv8"): case FourCC("hdv9"): case FourCC("hdva"):
    case FourCC("xdv1"): case FourCC("xdv2"): case FourCC("xdv3"): case FourCC("xdv4"): case FourCC("xdv5"):
    case FourCC("xdv6"): case FourCC("xdv7"): case FourCC("xdv8"): case FourCC("xdv9"): case FourCC("xdva"):
    case FourCC("m2v1"):
        return AV_CODEC_ID_MPEG2VIDEO;
    case FourCC("avc1"):
        return AV_CODEC_ID_H264;
    case FourCC("apco"): case FourCC("apcs"): case FourCC("apcn"): case FourCC("apch"): case FourCC("ap4h"):
        return AV_CODEC_ID_PRORES;
    case FourCC("AVdn"):
        return AV_CODEC_ID_DNXHD;
    case FourCC("icod"):
        return AV_CODEC_ID_AIC;
    default:
        return AV_CODEC_ID_NONE;
    }
}

} // namespace

QString StringFromFourCC(uint32_t code)
{
    if (code == 0)
        return QString();
    QByteArray text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = uint8_t(code >> shift);
        if (byte >= 0x20 && byte <= 0x7E)
            text += char(byte);
        else
            text += '$' + QByteArray::number(byte, 16).rightJustified(2, '0');
    }
    return QString::fromUtf8(text);
}

std::optional<QString> StringFromPascalString(const uint8_t* pascal)
{
    if (!pascal)
        return std::nullopt;
    if (pascal[0] == 0)
        return QStringLiteral("**NO NAME**");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(pascal + 1, pascal[0]));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool ComponentIsInstalled(uint32_t componentType, uint32_t subtype, uint32_t /*manufacturer*/)
{
    const AVCodecID id = codecIdForFourCC(subtype);
    if (id == AV_CODEC_ID_NONE)
        return false;
    if (componentType == FourCC("imdc"))
        return avcodec_find_decoder(id) != nullptr;
    if (componentType == FourCC("imco"))
        return avcodec_find_encoder(id) != nullptr;
    return false;
}

QString stringWithHexBytes(const QByteArray& data)
{
    return QString::fromLatin1(data.toHex().toUpper());
}
