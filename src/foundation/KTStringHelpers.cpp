/*
 * Turns raw codes, length-prefixed names and bytes into text, and asks FFmpeg whether a codec can
 * be decoded or encoded.
 */
#include "foundation/KTStringHelpers.h"

#include "foundation/FourCC.h"
#include "foundation/KTMFCodecMap.h"

#include <QStringDecoder>

extern "C" {
#include <libavcodec/avcodec.h>
}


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
    // Stateless makes a character cut off at the end of the bytes count as an error instead of
    // being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The length byte itself is skipped: the bytes 3, 'a', 'b', 'c' give "abc".
    QString text = decoder(QByteArrayView(pascal + 1, pascal[0]));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool ComponentIsInstalled(uint32_t componentType, uint32_t subtype, uint32_t /*manufacturer*/)
{
    // A subtype that maps to no FFmpeg codec is answered here, so the lookups below get a real id.
    const AVCodecID id = KTMFCodecIdForFourCC(subtype);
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
