/*
 * Decides from a signal mode byte whether a DV or HDV device can be used, and gathers rich text
 * cautions about what stands in the way. The mode switches accept outright, go through refuse(),
 * or hand the codes a mode needs to checkDecoders(), which asks decoderInstalled() about each.
 * That lookup uses a replaceable function when one is set and FFmpeg otherwise; the function is
 * the shared state, guarded by a mutex. Text is appended to the caller's string, so several checks
 * can fill the same one.
 */
#include "sources/AvcCodecChecks.h"

#include "controls/DarkTheme.h"
#include "foundation/FourCC.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QCoreApplication>

#include <initializer_list>
#include <mutex>

namespace AvcCodecChecks {
namespace {

std::mutex lookupMutex;
std::function<bool(uint32_t)> lookupOverride;

bool ffmpegHasDecoderFor(uint32_t codec)
{
    AVCodecID id = AV_CODEC_ID_NONE;
    // Dropping the low byte compares just the first three characters, so dvh3, dvh6 and dvhp all
    // lead to the one DV decoder. With FFmpeg the codes of a mode are therefore found or missing
    // together; a mixed answer can only come from an override.
    if ((codec >> 8) == (FourCC("dvh ") >> 8))
        id = AV_CODEC_ID_DVVIDEO;
    else if ((codec >> 8) == (FourCC("hdv ") >> 8))
        id = AV_CODEC_ID_MPEG2VIDEO;
    else if (codec == FourCC(".mp2"))
        id = AV_CODEC_ID_MP2;
    return id != AV_CODEC_ID_NONE && avcodec_find_decoder(id) != nullptr;
}

bool decoderInstalled(uint32_t codec)
{
    // The lock stays held while the override runs, so an override must not call
    // setDecoderLookup(): the mutex is not recursive. An empty override means FFmpeg is asked.
    std::lock_guard lock(lookupMutex);
    return lookupOverride ? lookupOverride(codec) : ffmpegHasDecoderFor(codec);
}

QString fourCCText(uint32_t c)
{
    // The first character sits in the top byte: 0x64766833 becomes "dvh3". The array has no
    // terminating zero, hence the explicit length below.
    const char text[4] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
    return QString::fromLatin1(text, 4);
}

QString tr(const char* text) { return QCoreApplication::translate("AVCVideoDevice", text); }

// All of `codecs` installed: true, nothing said. Otherwise the message and the missing ones; true
// when at least one is there.
bool checkDecoders(std::initializer_list<uint32_t> codecs, const QString& message, QString* errors)
{
    QString missing;
    int installed = 0;
    for (uint32_t c : codecs) {
        if (decoderInstalled(c))
            ++installed;
        else
            missing += fourCCText(c) + "\n";
    }
    if (missing.isEmpty())
        return true;
    if (errors)
        *errors += KTCautionString() + message + "\n\nMissing Codecs:\n" + missing;
    // A partial set is reported but still accepted: with hdv1 found and hdv4 missing, installed is
    // 1, the caution names hdv4 and the result is true.
    return installed > 0;
}

// The result is false in every case, so callers can return it directly; a null errors only drops
// the text.
bool refuse(const char* text, QString* errors)
{
    if (errors)
        *errors += KTCautionString() + tr(text);
    return false;
}

// Starts with a space because it is joined to "This NTSC" or "This PAL"; each half is translated
// on its own.
constexpr const char* kDvcProHdTail =
    " DVCProHD device may require additional codecs to decompress its video signal.  Depending upon the format you "
    "choose to output, you may experience problems.  Installing Final Cut Pro should install the necessary codec.";
constexpr const char* kHdvTail =
    " HDV device may require additional codecs to decompress its video signal.  Depending upon the format you choose "
    "to output, you may experience problems.  Installing Final Cut Pro should install the necessary codec.";

} // namespace

void setDecoderLookup(std::function<bool(uint32_t)> lookup)
{
    std::lock_guard lock(lookupMutex);
    lookupOverride = std::move(lookup);
}

// The count does not imply support: 0x08 gives 8 here yet supportsDVCProCodec() refuses it, while
// 0x06 gives 0 and is accepted.
int audioChannelsForDVMode(uint8_t mode)
{
    switch (mode) {
    case 0x00: case 0x04: case 0x78: case 0x80: case 0xF8: case 0x84:
        return 2;
    case 0x74: case 0xF4:
        return 4;
    case 0x08: case 0x88: case 0x70: case 0xF0:
        return 8;
    default:
        return 0;
    }
}

bool supportsDVCProCodec(uint8_t mode, QString* errors)
{
    switch (mode) {
    case 0x00: case 0x04: case 0x78: case 0x80: case 0xF8: case 0x74: case 0xF4:
    case 0x06: case 0x0E: case 0x82: case 0x86: case 0x8E:
        return true;
    case 0x08: case 0x88:
        return refuse("This DV device is of an unsupported type.", errors);
    case 0x70:
        return checkDecoders({FourCC("dvh3"), FourCC("dvh6"), FourCC("dvhp")}, tr("This NTSC") + tr(kDvcProHdTail), errors);
    case 0xF0:
        return checkDecoders({FourCC("dvh2"), FourCC("dvh5"), FourCC("dvhq")}, tr("This PAL") + tr(kDvcProHdTail), errors);
    default:
        return refuse("This DV device is of an unknown type.", errors);
    }
}

bool supportsHDVCodec(uint8_t mode, QString* errors)
{
    switch (mode) {
    case 0x10:
        return checkDecoders({FourCC("hdv1"), FourCC("hdv4")}, tr("This NTSC") + tr(kHdvTail), errors);
    case 0x1A:
        return checkDecoders({FourCC("hdv2"), FourCC("hdv6"), FourCC("hdv8")}, tr("This NTSC") + tr(kHdvTail), errors);
    case 0x90:
        return checkDecoders({FourCC("hdv5"), FourCC("hdv4")}, tr("This PAL") + tr(kHdvTail), errors);
    case 0x9A:
        return checkDecoders({FourCC("hdv3"), FourCC("hdv6"), FourCC("hdv7")}, tr("This PAL") + tr(kHdvTail), errors);
    case 0x01: case 0x14: case 0x18: case 0x24: case 0x28: case 0x94: case 0x98: case 0xA4: case 0xA8:
        return refuse("This Mpeg device is of an unsupported type.", errors);
    default:
        return refuse("This Mpeg device is of unknown or unsupported type.", errors);
    }
}

bool supportsMpegAudio(QString* errors)
{
    if (decoderInstalled(FourCC(".mp2")))
        return true;
    return refuse("This HDV device requires an Mpeg Audio codec to decompress audio for preview and recording to disk.  "
                  "Orvane was unable to find such a codec.  Installing Final Cut Pro 5.1.4 or higher should install the "
                  "necessary Mpeg Audio codec.",
                  errors);
}

} // namespace AvcCodecChecks
