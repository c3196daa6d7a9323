// The class-side lookups of KTMFVideoDescription over the codec and frame-format tables.

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFCodecTable.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTStringHelpers.h"

#include <cmath>
#include <functional>

namespace {

// Two frame formats are of one size class when they share coded height and display width;
// codes without a size all share the class (-1, -1). Read from the table directly: asking the
// logging getters would write a line for every sizeless row.
bool sameSizeClass(uint32_t a, uint32_t b)
{
    const KTMFFrameFormatInfo* infoA = KTMFFrameFormatInfoFor(a);
    const KTMFFrameFormatInfo* infoB = KTMFFrameFormatInfoFor(b);
    // With no size to compare, two codes that are both missing from the table match, and a known
    // one never matches a missing one.
    if (!infoA || !infoB)
        return !infoA && !infoB;
    return infoA->encodedHeight == infoB->encodedHeight && infoA->displayWidth == infoB->displayWidth;
}

// The codec of the first row of the family that fits, 0 when none.
uint32_t firstCodecOfFamily(uint32_t family, const std::function<bool(const KTMFCodecTableRow&)>& fits)
{
    // Table order decides: the first fitting row wins, so moving rows can change the codec that
    // callers get.
    for (const KTMFCodecTableRow& row : KTMFCodecTable()) {
        if (row.family == family && fits(row))
            return row.codec;
    }
    return 0;
}

// Without a predicate the codec's first row is taken. Answers the address of the row, not a copy,
// and null when nothing fits.
const KTMFCodecTableRow* firstRowOfCodec(uint32_t codec,
                                         const std::function<bool(const KTMFCodecTableRow&)>& fits = {})
{
    for (const KTMFCodecTableRow& row : KTMFCodecTable()) {
        if (row.codec == codec && (!fits || fits(row)))
            return &row;
    }
    return nullptr;
}

// The tolerance absorbs sizes rounded to whole pixels: 853 / 480 is 1.7771, within 0.01 of 16:9
// (1.7778). A NaN compares false and so is near nothing.
bool near(float value, float target)
{
    return std::fabs(value - target) <= 0.01f;
}

} // namespace

// A fixed list, not a test for '*': a family added to the codec table must be added here too, or
// isCodecType() takes it for a concrete codec.
bool KTMFVideoDescription::isCodecFamily(uint32_t code)
{
    switch (code) {
    case FourCC("ap**"):
    case FourCC("dv**"):
    case FourCC("dv5*"):
    case FourCC("dvh*"):
    case FourCC("hdv*"):
    case FourCC("mp2*"):
    case FourCC("mx**"):
    case FourCC("xd5*"):
    case FourCC("xde*"):
    case FourCC("xdh*"):
    case FourCC("yuv*"):
        return true;
    default:
        return false;
    }
}

bool KTMFVideoDescription::isCodec(uint32_t codec, int32_t family)
{
    // The search hands back the codec it was asked for, so non-zero means found; codec 0 therefore
    // always answers false.
    return firstCodecOfFamily(uint32_t(family), [codec](const KTMFCodecTableRow& row) { return row.codec == codec; }) != 0;
}

int32_t KTMFVideoDescription::chooseFourCCforCodecFamily(int32_t family, int32_t frameFormat, int32_t frameRate,
                                                         bool allowResize)
{
    const uint32_t format = uint32_t(frameFormat);
    const uint32_t rate = uint32_t(frameRate);
    // Zero is a wildcard on both sides: a row with rate 0 takes any requested rate, and a request
    // with rate 0 takes any row.
    const auto rateFits = [rate](const KTMFCodecTableRow& row) {
        return row.frameRate == rate || row.frameRate == 0 || rate == 0;
    };

    // The frame format has the same wildcards as the rate. Since the first hit wins, a wildcard
    // row high in the table beats a row further down that names the very format and rate.
    uint32_t codec = firstCodecOfFamily(uint32_t(family), [&](const KTMFCodecTableRow& row) {
        return rateFits(row) && (row.frameFormat == format || row.frameFormat == 0 || format == 0);
    });
    if (codec)
        return int32_t(codec);
    if (allowResize) {
        // Format 0 needs no wildcard here: such a request has already taken any row whose rate
        // fits in the first pass.
        codec = firstCodecOfFamily(uint32_t(family), [&](const KTMFCodecTableRow& row) {
            return rateFits(row) && sameSizeClass(row.frameFormat, format);
        });
        if (codec) {
            KTLOG(KTLogging::Routine, "found match based on resized width");
            return int32_t(codec);
        }
        // Size no longer counts. Rows with rate 0 are passed over for now, so that a row naming
        // the requested rate is preferred to one for any rate. A request with rate 0 takes the
        // family's first row here.
        codec = firstCodecOfFamily(uint32_t(family),
                                   [&](const KTMFCodecTableRow& row) { return rate == 0 || row.frameRate == rate; });
        if (codec) {
            KTLOG(KTLogging::Routine, "found match based on resized width + height");
            return int32_t(codec);
        }
        // Reached only with a non-zero rate that no row of the family names, so what can still
        // match is a row with rate 0.
        codec = firstCodecOfFamily(uint32_t(family), rateFits);
        if (codec) {
            KTLOG(KTLogging::Routine, "found match based on resized width + height and unknown framerate");
            return int32_t(codec);
        }
    }
    // Requests without allowResize also end here when the first pass finds nothing.
    KTLOG(KTLogging::Routine, "no match found");
    return 0;
}

int32_t KTMFVideoDescription::frameFormatForVideoCodec(int32_t codec, int32_t sourceFrameFormat)
{
    if (codec == 0)
        return 0;
    const uint32_t source = uint32_t(sourceFrameFormat);
    const auto hasFormat = [](uint32_t format) {
        return [format](const KTMFCodecTableRow& row) { return row.frameFormat == format; };
    };
    // A codec with an 'fsqr' row keeps whatever source format it is given, even one that the
    // frame-format table does not know.
    if (firstRowOfCodec(uint32_t(codec), hasFormat(source)) || firstRowOfCodec(uint32_t(codec), hasFormat(FourCC("fsqr"))))
        return sourceFrameFormat;
    // The answer is now the row's format, not the source's. Coded height and display width agree,
    // but the coded width may differ.
    if (const KTMFCodecTableRow* row = firstRowOfCodec(
            uint32_t(codec), [source](const KTMFCodecTableRow& r) { return sameSizeClass(r.frameFormat, source); })) {
        KTLOG(KTLogging::Routine, "found match based on resized width");
        return int32_t(row->frameFormat);
    }
    // As a last resort the source format is ignored, so the result may have quite another size.
    return frameFormatForVideoCodec(codec);
}

int32_t KTMFVideoDescription::frameFormatForVideoCodec(int32_t codec)
{
    // Leaves before the search, so that asking without a codec writes nothing to the log.
    if (codec == 0)
        return 0;
    if (const KTMFCodecTableRow* row = firstRowOfCodec(uint32_t(codec)))
        return int32_t(row->frameFormat);
    KTLOG(KTLogging::Routine, "couldn't find frameformat for codec '%s'", qUtf8Printable(StringFromFourCC(uint32_t(codec))));
    return 0;
}

int32_t KTMFVideoDescription::videoFrameRateForVideoCodec(int32_t codec)
{
    if (codec == 0)
        return 0;
    // A missing codec is not logged here, and it looks the same to the caller as a first row whose
    // rate is 0.
    const KTMFCodecTableRow* row = firstRowOfCodec(uint32_t(codec));
    return row ? int32_t(row->frameRate) : 0;
}

int32_t KTMFVideoDescription::getEncodedWidthForFrameFormat(int32_t frameFormat)
{
    if (const KTMFFrameFormatInfo* info = KTMFFrameFormatInfoFor(uint32_t(frameFormat)))
        return info->encodedWidth;
    // Code 0 means the format is unknown, so it gets -1 quietly; only non-zero codes that the
    // table lacks are logged.
    if (frameFormat != 0)
        KTLOG(KTLogging::Routine, "couldn't find encoded width for frameformat '%s'",
              qUtf8Printable(StringFromFourCC(uint32_t(frameFormat))));
    return -1;
}

int32_t KTMFVideoDescription::getEncodedHeightForFrameFormat(int32_t frameFormat)
{
    if (const KTMFFrameFormatInfo* info = KTMFFrameFormatInfoFor(uint32_t(frameFormat)))
        return info->encodedHeight;
    if (frameFormat != 0)
        KTLOG(KTLogging::Routine, "couldn't find encoded height for frameformat '%s'",
              qUtf8Printable(StringFromFourCC(uint32_t(frameFormat))));
    return -1;
}

int32_t KTMFVideoDescription::getDisplayWidthForFrameFormat(int32_t frameFormat)
{
    // Unlike the encoded sizes, a failed lookup of a display size is not logged, whatever the
    // code.
    const KTMFFrameFormatInfo* info = KTMFFrameFormatInfoFor(uint32_t(frameFormat));
    return info ? info->displayWidth : -1;
}

int32_t KTMFVideoDescription::getDisplayHeightForFrameFormat(int32_t frameFormat)
{
    const KTMFFrameFormatInfo* info = KTMFFrameFormatInfoFor(uint32_t(frameFormat));
    return info ? info->displayHeight : -1;
}

int32_t KTMFVideoDescription::getAspectRatioForFrameFormat(int32_t frameFormat)
{
    const KTMFFrameFormatInfo* info = KTMFFrameFormatInfoFor(uint32_t(frameFormat));
    // 0 is also AspectOther, so callers cannot tell an unknown code from a known format of another
    // shape.
    return info ? info->aspectRatio : 0;
}

QString KTMFVideoDescription::getDisplayNameForFrameFormat(int32_t frameFormat)
{
    const KTMFFrameFormatInfo* info = KTMFFrameFormatInfoFor(uint32_t(frameFormat));
    return info ? QString::fromLatin1(info->displayName) : QStringLiteral("Unknown");
}

int32_t KTMFVideoDescription::getFrameFormatForWidth(int32_t width, int32_t height, int32_t displayWidth,
                                                     int32_t displayHeight)
{
    // Single precision on purpose: the tolerance below was chosen for it. A display height of 0
    // gives infinity or NaN, which matches neither ratio.
    const float ratio = float(displayWidth) / float(displayHeight);
    // The parameter is an array of five chars, four plus the terminator, so a literal of any other
    // length does not compile.
    const auto format = [](const char(&code)[5]) { return int32_t(FourCC(code)); };

    // The displayed size picks the branch and the coded size the code within it. 1.5 counts as 4:3
    // because 720 x 480 shown unscaled has that ratio; it becomes '7480'.
    if (near(ratio, 1.5f) || near(ratio, 4.0f / 3.0f)) {
        if (height == 480 && width == 640)
            return format("6480");
        if (height == 480 && width == 720)
            return format("7480");
        if (height == 486 && width == 640)
            return format("6486");
        if (height == 486 && width == 720)
            return format("7486");
        if (height == 576 && width == 720)
            return format("0705");
        return format("f43 ");
    }
    // A 1440 x 1080 picture shown at 1920 x 1080 has ratio 1.7778 and becomes '1410'; shown at
    // 1440 x 1080 it has already left above as 'f43 '.
    if (near(ratio, 16.0f / 9.0f)) {
        if (width == 720 && height == 480)
            return format("748a");
        if (width == 720 && height == 486)
            return format("074a");
        if (width == 720 && height == 576)
            return format("075a");
        if (height == 720 && width == 960)
            return format("0907");
        if (height == 720 && width == 1280)
            return format("1207");
        if (height == 1080 && width == 1280)
            return format("1210");
        if (height == 1080 && width == 1440)
            return format("1410");
        if (height == 1080 && width == 1920)
            return format("1910");
        return format("f169");
    }
    // From here the coded size alone decides. 2048 x 1556 shown unscaled has ratio 1.316, which is
    // 0.017 away from 4:3, so a tolerance of 0.02 would turn it into 'f43 '.
    if (width == 2048 && height == 1080)
        return format("2010");
    if (width == 2048 && height == 1556)
        return format("2015");
    if (height == 2160 && width == 3840)
        return format("3821");
    if (height == 2160 && width == 4096)
        return format("4021");
    return 0;
}

double KTMFVideoDescription::framesPerSecondForVideoFrameRate(int32_t frameRate)
{
    // Counts frames, not fields, so 'f50i' gives the same 25.0 as 'f25p'. The fractional rates are
    // rounded decimals, not exact ratios such as 30000/1001.
    switch (uint32_t(frameRate)) {
    case FourCC("f239"):
        return 23.976;
    case FourCC("f24p"):
        return 24.0;
    case FourCC("f25p"):
    case FourCC("f50i"):
        return 25.0;
    case FourCC("f30p"):
        return 30.0;
    case FourCC("f50p"):
        return 50.0;
    case FourCC("f599"):
        return 59.94;
    case FourCC("f60p"):
        return 60.0;
    // Code 0 lands here as well, so 29.97 does not prove that the rate was known.
    default:
        return 29.97;
    }
}
