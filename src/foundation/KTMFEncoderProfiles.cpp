/*
 * Turns a four-character codec code, with picture size, timing and field coding, into settings for
 * an FFmpeg encoder. profileFor drives the work: it derives a frame rate, handles ProRes, DNxHD
 * and H.264 itself, then falls back on lookups for DV, MPEG-2 and uncompressed codes. DNxHD takes
 * two steps, first to a resolution code and from there to a bit rate, so the code sets tested in
 * the second step must agree with the codes handed out in the first. The tables are constant and
 * no state is kept between calls, so call order does not matter.
 */
#include "foundation/KTMFEncoderProfiles.h"

#include "foundation/FourCC.h"

#include <algorithm>
#include <initializer_list>

namespace KTMFEncoderProfiles {

namespace {

bool isOneOf(uint32_t codec, std::initializer_list<uint32_t> codes)
{
    return std::find(codes.begin(), codes.end(), codec) != codes.end();
}

// The first three characters of a code, for the numbered code series ('hdv1' ... 'hdva').
bool hasPrefix(uint32_t codec, const char (&prefix)[4])
{
    // The shift drops the fourth character, so 'hdv1' and 'hdva' both compare as 'hdv'. The array
    // of four holds three letters and the terminator, which makes a prefix literal of another
    // length fail to compile.
    return (codec >> 8) == (uint32_t(uint8_t(prefix[0])) << 16 | uint32_t(uint8_t(prefix[1])) << 8 | uint8_t(prefix[2]));
}

enum class Level { Low, Medium, High };

// Codes outside the DNxHD family also come out as Medium, so callers test isDNxCodec first.
Level dnxLevel(uint32_t codec)
{
    if (codec == FourCC("dnxH"))
        return Level::High;
    if (codec == FourCC("dnxL"))
        return Level::Low;
    return Level::Medium;
}

// Codes by level: {medium ('AVdn', 'dnxM'), high ('dnxH'), low ('dnxL')}.
int pick(Level level, int medium, int high, int low)
{
    return level == Level::High ? high : level == Level::Low ? low : medium;
}

// Frame-rate buckets of the bit-rate tables: 24, 25, 30, 50 and 60 frames per second.
int rateBucket(double fps)
{
    // The limits lie between the nominal rates so that fractional rates share a bucket with their
    // whole neighbours: 23.976 and 24 give 0, 29.97 and 30 give 2, 59.94 and 60 give 4. The result
    // is a column index into the tables of dnxBitRate.
    if (fps < 24.5)
        return 0;
    if (fps < 26)
        return 1;
    if (fps < 31)
        return 2;
    if (fps < 51)
        return 3;
    return 4;
}

// Must list each code passed as the high argument of pick; a new one left out here would be given
// the medium bit rate.
bool isHighCode(int code)
{
    return isOneOf(uint32_t(code), {20, 6, 10, 2, 29, 42, 25, 33});
}

// Holds just the low codes that differ from their medium ones. Where pick gets the same code for
// both, as with 3 or 26, the level cannot be recovered from the code and it counts as medium.
bool isLowCode(int code)
{
    return isOneOf(uint32_t(code), {22, 12, 36});
}

bool isInterlacedCode(int code)
{
    return isOneOf(uint32_t(code), {7, 6, 3, 2});
}

// Base for the other profiles. Bit rate, GOP and size stay 0, which means the encoder's default,
// key frames only and the caller's size.
Profile intraProfile(const char* encoder, AVPixelFormat format, uint32_t preferred)
{
    Profile p;
    p.encoderName = encoder;
    p.pixelFormat = format;
    p.preferredPixelBuffer = preferred;
    return p;
}

Profile mpeg2Profile(AVPixelFormat format, int64_t bitRate, int gop, int width, int height)
{
    Profile p = intraProfile("mpeg2video", format, FourCC("2vuy"));
    p.bitRate = bitRate;
    p.gopSize = gop;
    // B-frames need a GOP longer than one frame, so the intra-only 'mx' codes, passed with a GOP
    // of 1, get none.
    p.maxBFrames = gop > 1 ? 2 : 0;
    p.width = width;
    p.height = height;
    return p;
}

// Writes the profile only on a match, so profileFor can try the next lookup with it unchanged. The
// size comes from the table and overrides the caller's: 'dvh5' is coded at 1440x1080 whatever
// width was asked for.
bool dvProfile(uint32_t codec, Profile* p)
{
    struct Row {
        uint32_t codec;
        int width, height;
        AVPixelFormat format;
    };
    static const Row rows[] = {
        {FourCC("dvc "), 720, 480, AV_PIX_FMT_YUV411P},   {FourCC("dvcp"), 720, 576, AV_PIX_FMT_YUV420P},
        {FourCC("dvpp"), 720, 576, AV_PIX_FMT_YUV411P},   {FourCC("dv5n"), 720, 480, AV_PIX_FMT_YUV422P},
        {FourCC("dv5p"), 720, 576, AV_PIX_FMT_YUV422P},   {FourCC("dvh5"), 1440, 1080, AV_PIX_FMT_YUV422P},
        {FourCC("dvh2"), 1440, 1080, AV_PIX_FMT_YUV422P}, {FourCC("dvh6"), 1280, 1080, AV_PIX_FMT_YUV422P},
        {FourCC("dvh3"), 1280, 1080, AV_PIX_FMT_YUV422P}, {FourCC("dvhp"), 960, 720, AV_PIX_FMT_YUV422P},
        {FourCC("dvhq"), 960, 720, AV_PIX_FMT_YUV422P},
    };
    for (const Row& row : rows)
        if (row.codec == codec) {
            *p = intraProfile("dvvideo", row.format, FourCC("2vuy"));
            p->width = row.width;
            p->height = row.height;
            return true;
        }
    return false;
}

bool mpeg2ProfileFor(uint32_t codec, double fps, Profile* p)
{
    // Buckets 1 and 3 are 25 and 50 frames per second. They get a GOP of 12 where this flag is
    // used, and the other rates get 15.
    const bool fifty = rateBucket(fps) == 1 || rateBucket(fps) == 3;
    if (hasPrefix(codec, "hdv")) {
        if (isOneOf(codec, {FourCC("hdv1"), FourCC("hdv4"), FourCC("hdv5"), FourCC("hdv9"), FourCC("hdva")}))
            *p = mpeg2Profile(AV_PIX_FMT_YUV420P, 19700000, 6, 1280, 720);
        else
            *p = mpeg2Profile(AV_PIX_FMT_YUV420P, 25000000, fifty ? 12 : 15, 1440, 1080);
        return true;
    }
    if (hasPrefix(codec, "xdv")) {
        const bool is720 = isOneOf(codec, {FourCC("xdv1"), FourCC("xdv4"), FourCC("xdv5"), FourCC("xdv9"), FourCC("xdva")});
        *p = mpeg2Profile(AV_PIX_FMT_YUV420P, 35000000, 12, is720 ? 1280 : 1920, is720 ? 720 : 1080);
        return true;
    }
    // A size of 0 by 0 leaves the dimensions to profileFor, which fills in the requested ones.
    if (hasPrefix(codec, "xd5")) {
        *p = mpeg2Profile(AV_PIX_FMT_YUV422P, 50000000, 12, 0, 0);
        return true;
    }
    if (hasPrefix(codec, "mx3") || hasPrefix(codec, "mx4") || hasPrefix(codec, "mx5")) {
        const int mbps = hasPrefix(codec, "mx3") ? 30 : hasPrefix(codec, "mx4") ? 40 : 50;
        *p = mpeg2Profile(AV_PIX_FMT_YUV422P, int64_t(mbps) * 1000000, 1, 0, 0);
        return true;
    }
    if (codec == FourCC("m2v1")) {
        *p = mpeg2Profile(AV_PIX_FMT_YUV420P, 8000000, fifty ? 12 : 15, 0, 0);
        return true;
    }
    return false;
}

// Apart from 'raw ', each code is its own preferred pixel buffer, while the encoder may be fed
// another layout: 'v210' buffers go with planar 10-bit 4:2:2 encoder input.
bool uncompressedProfile(uint32_t codec, Profile* p)
{
    struct Row {
        uint32_t codec;
        const char* encoder;
        AVPixelFormat format;
    };
    static const Row rows[] = {
        {FourCC("2vuy"), "rawvideo", AV_PIX_FMT_UYVY422}, {FourCC("yuvs"), "rawvideo", AV_PIX_FMT_YUYV422},
        {FourCC("v210"), "v210", AV_PIX_FMT_YUV422P10LE},  {FourCC("r210"), "r210", AV_PIX_FMT_GBRP10LE},
        {FourCC("R10k"), "r10k", AV_PIX_FMT_GBRP10LE},     {FourCC("v408"), "v408", AV_PIX_FMT_YUVA444P},
    };
    // 8-bit RGB ('raw ' at depth 24) has no pixel buffers of its own: frames arrive as 32-bit ARGB.
    if (codec == FourCC("raw ")) {
        *p = intraProfile("rawvideo", AV_PIX_FMT_RGB24, 32);
        return true;
    }
    for (const Row& row : rows)
        if (row.codec == codec) {
            *p = intraProfile(row.encoder, row.format, codec);
            return true;
        }
    return false;
}

} // namespace

bool isDNxCodec(uint32_t codec)
{
    return isOneOf(codec, {FourCC("AVdn"), FourCC("dnxH"), FourCC("dnxM"), FourCC("dnxL")});
}

int dnxResolutionCode(int height, int timeScale, uint32_t codec, bool interlaced)
{
    if (!isDNxCodec(codec))
        return 0;
    const Level level = dnxLevel(codec);
    const bool film = isOneOf(uint32_t(timeScale), {2400, 23976, 24000});
    const bool pal = isOneOf(uint32_t(timeScale), {2500, 5000, 25000, 50000});
    if (height == 1080) {
        if (film)
            return pick(level, 21, 20, 22);
        if (pal)
            return interlaced ? pick(level, 7, 6, 7) : pick(level, 11, 10, 12);
        // Progressive 1080 shares 21, 20 and 22 with the film rates; dnxBitRate tells them apart
        // by frame rate.
        return interlaced ? pick(level, 3, 2, 3) : pick(level, 21, 20, 22);
    }
    if (height == 720) {
        if (film)
            return pick(level, 30, 29, 30);
        if (pal)
            return pick(level, 43, 42, 36);
        if (timeScale == 6000 || timeScale == 60000)
            return pick(level, 26, 25, 26);
        return pick(level, 34, 33, 34);
    }
    return 0;
}

// Unlike dnxResolutionCode, an unlisted time scale gives 0 here instead of a default. At 1080
// lines the scales from 2997 up give interlaced codes: 30000 with 'dnxM' returns 3, where the
// other function returns 21 for progressive video.
int dnxResolutionCodeWithoutFields(int height, int timeScale, uint32_t codec)
{
    if (!isDNxCodec(codec))
        return 0;
    const Level level = dnxLevel(codec);
    const auto scale = uint32_t(timeScale);
    if (height == 1080) {
        if (isOneOf(scale, {2400, 24000}))
            return pick(level, 21, 20, 22);
        if (isOneOf(scale, {2500, 25000}))
            return pick(level, 11, 10, 12);
        if (isOneOf(scale, {5000, 50000}))
            return pick(level, 7, 6, 7);
        if (isOneOf(scale, {2997, 3000, 6000, 30000, 60000}))
            return pick(level, 3, 2, 3);
        return 0;
    }
    if (height == 720) {
        if (isOneOf(scale, {2400, 24000}))
            return pick(level, 30, 29, 30);
        if (isOneOf(scale, {2500, 5000, 25000, 50000}))
            return pick(level, 43, 42, 36);
        if (isOneOf(scale, {2997, 3000, 30000}))
            return pick(level, 34, 33, 34);
        if (isOneOf(scale, {6000, 60000}))
            return pick(level, 26, 25, 26);
    }
    return 0;
}

// Example: code 20 at 1080 lines and 29.97 fps is high, progressive and in bucket 2, which gives
// 220 Mb/s, returned as 220000000.
int64_t dnxBitRate(int code, int height, double fps)
{
    if (code == 0)
        return 0;
    const int bucket = rateBucket(fps);
    static const int interlaced1080[2][2] = {{120, 145}, {185, 220}}; // [high][25 or 30]
    static const int progressive1080[3][5] = {
        {36, 36, 45, 75, 90},         // low
        {115, 120, 145, 240, 290},    // medium
        {175, 185, 220, 365, 440}};   // high
    static const int progressive720[2][5] = {{60, 60, 75, 120, 145}, {90, 90, 110, 180, 220}};
    const int level = isHighCode(code) ? 2 : isLowCode(code) ? 0 : 1;
    int mbps = 0;
    // The interlaced table has two columns: bucket 1 takes the first and the other buckets the
    // second. Code 7 at 25 fps gives 120 Mb/s.
    if (height == 1080 && isInterlacedCode(code))
        mbps = interlaced1080[level == 2][bucket == 1 ? 0 : 1];
    else if (height == 1080)
        mbps = progressive1080[level][bucket];
    else if (height == 720)
        mbps = progressive720[level == 2][bucket];
    return int64_t(mbps) * 1000000;
}

double framesPerSecond(int timeScale, int64_t frameDuration)
{
    // 30000 over 1001 gives about 29.97. The switch is reached only when either value is zero or
    // negative, and then 2997 and 30000 take the default.
    if (timeScale > 0 && frameDuration > 0)
        return double(timeScale) / double(frameDuration);
    switch (timeScale) {
    case 2400:
    case 24000:
        return 24.0;
    case 23976:
        return 23.976;
    case 2500:
    case 25000:
        return 25.0;
    case 3000:
        return 30.0;
    case 5000:
    case 50000:
        return 50.0;
    case 6000:
    case 60000:
        return 59.94;
    default:
        return 29.97;
    }
}

bool isInterlacedDNxCode(int resolutionCode)
{
    return isInterlacedCode(resolutionCode);
}

int proresQuantiserForQuality(int quality)
{
    // Integer division truncates: 1023 gives 1, 512 gives 1 + 7 = 8 and 0 gives 16. The clamp
    // holds qualities above 1023 at 1.
    return std::clamp(1 + (1023 - quality) * 15 / 1023, 1, 16);
}

// On failure *profile is left untouched and the reason goes to `why`, which may be null; `profile`
// may not.
bool profileFor(uint32_t codec, int width, int height, int timeScale, int64_t frameDuration, bool interlaced,
                Profile* profile, QString* why, int dnxCode, int quality)
{
    const double fps = framesPerSecond(timeScale, frameDuration);
    Profile p;
    // The order matters, since the index is stored as the ProRes profile number, and index 4 also
    // selects 4:4:4 input.
    static const uint32_t prores[] = {FourCC("apco"), FourCC("apcs"), FourCC("apcn"), FourCC("apch"), FourCC("ap4h")};
    for (int i = 0; i < 5; ++i)
        if (codec == prores[i]) {
            p = intraProfile(quality >= 0 ? "prores_ks" : "prores",
                             i == 4 ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV422P10LE, FourCC("v210"));
            p.proresProfile = i;
            if (quality >= 0)
                p.proresQuantiser = proresQuantiserForQuality(quality);
        }
    if (isDNxCodec(codec)) {
        // A negative dnxCode means derive the code from the format; 0 is taken as given and
        // refused below.
        const int code = dnxCode >= 0 ? dnxCode : dnxResolutionCode(height, timeScale, codec, interlaced);
        if (code == 0) {
            if (why)
                *why = QString("DNxHD carries 720 or 1080 lines, not %1").arg(height);
            return false;
        }
        p = intraProfile("dnxhd", AV_PIX_FMT_YUV422P, FourCC("2vuy"));
        p.width = height == 1080 ? 1920 : 1280;
        p.height = height;
        p.bitRate = dnxBitRate(code, height, fps);
    }
    if (codec == FourCC("avc1") || codec == FourCC("H264") || codec == FourCC("AVC1")) {
        p = intraProfile("libx264", AV_PIX_FMT_YUV420P, FourCC("2vuy"));
        // Two seconds of frames, so 29.97 rounds to 30 and gives 60. The lower limit of 1 keeps
        // very low rates from yielding 0, which would mean key frames only.
        p.gopSize = std::max(1, int(fps + 0.5)) * 2;
        p.maxBFrames = 2;
        p.globalHeader = true;
    }
    if (codec == FourCC("icod")) {
        if (why)
            *why = "Apple Intermediate Codec cannot be encoded: FFmpeg has an AIC decoder but no encoder";
        return false;
    }
    // A set encoderName shows that a branch above has claimed the codec. Otherwise the lookups run
    // in turn until one matches.
    if (!p.encoderName && !dvProfile(codec, &p) && !mpeg2ProfileFor(codec, fps, &p) && !uncompressedProfile(codec, &p)) {
        if (why)
            *why = "no encoder for this codec";
        return false;
    }
    if (p.width == 0) {
        p.width = width;
        p.height = height;
    }
    *profile = p;
    return true;
}

} // namespace KTMFEncoderProfiles
