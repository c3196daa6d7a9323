/*
 * Translates four-character codes to FFmpeg codec ids and pixel formats, and some pixel formats
 * back, using one compile-time table. The codec-id and pixel-format queries both go through the
 * same fourcc lookup, so a code without a row gives the NONE value in both. The reverse query
 * scans the table itself, because it must pass over rows whose pixel format is only what a codec
 * decodes to. Nothing here is written after compilation, so the functions can be called in any
 * order and from any thread.
 */
#include "foundation/KTMFCodecMap.h"

#include "foundation/FourCC.h"

namespace {

constexpr bool kRaw = true;
constexpr bool kCoded = false;

// Each fourcc has one row, so order does not affect the forward lookup. It does affect the reverse
// one: 'ARGB' and the numeric code 32 share AV_PIX_FMT_ARGB, and 'ARGB' is the answer because it
// stands first. The flag is separate from the codec id: 'v210' is marked raw although its codec is
// AV_CODEC_ID_V210, so a test for AV_CODEC_ID_RAWVIDEO alone does not find all the uncompressed
// formats.
constexpr KTMFCodecMapping kMappings[] = {
    // Pixel layouts.
    {FourCC("2vuy"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_UYVY422, kRaw},
    {FourCC("yuvs"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUYV422, kRaw},
    {FourCC("BGRA"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGRA, kRaw},
    {FourCC("ARGB"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_ARGB, kRaw},
    {32, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_ARGB, kRaw}, // the numeric code of 32-bit ARGB
    {FourCC("RGBA"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGBA, kRaw},
    {FourCC("raw "), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGB24, kRaw}, // 8-bit RGB at depth 24
    // Packed layouts that FFmpeg handles as codecs.
    {FourCC("v210"), AV_CODEC_ID_V210, AV_PIX_FMT_YUV422P10LE, kRaw},
    {FourCC("v410"), AV_CODEC_ID_V410, AV_PIX_FMT_YUV444P10LE, kRaw},
    {FourCC("r210"), AV_CODEC_ID_R210, AV_PIX_FMT_GBRP10LE, kRaw},
    {FourCC("R10k"), AV_CODEC_ID_R10K, AV_PIX_FMT_GBRP10LE, kRaw},
    {FourCC("v408"), AV_CODEC_ID_V408, AV_PIX_FMT_YUVA444P, kRaw},
    // DV family: 4:1:1 for NTSC DV25, 4:2:0 for PAL DV25, 4:2:2 for DV50 and DV100.
    {FourCC("dvc "), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV411P, kCoded},
    {FourCC("dvpp"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV411P, kCoded},
    {FourCC("dvcp"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("dv5n"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV422P, kCoded},
    {FourCC("dv5p"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV422P, kCoded},
    {FourCC("dvhq"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV422P, kCoded},
    {FourCC("dvhp"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV422P, kCoded},
    {FourCC("dvh2"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV422P, kCoded},
    {FourCC("dvh3"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV422P, kCoded},
    {FourCC("dvh5"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV422P, kCoded},
    {FourCC("dvh6"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV422P, kCoded},
    // MPEG-2: HDV and XDCAM EX/HD are 4:2:0; IMX is 4:2:2.
    {FourCC("m2v1"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("hdv1"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("hdv2"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("hdv3"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("hdv4"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("hdv5"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("hdv6"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("hdv7"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("hdv8"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("hdv9"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("hdva"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdv1"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdv2"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdv3"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdv4"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdv5"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdv6"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdv7"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdv8"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdv9"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdva"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdvb"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdvc"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdvd"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdve"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("xdvf"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, kCoded},
    // Intermediate codecs.
    {FourCC("icod"), AV_CODEC_ID_AIC, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("ap4h"), AV_CODEC_ID_PRORES, AV_PIX_FMT_YUV444P10LE, kCoded},
    {FourCC("apch"), AV_CODEC_ID_PRORES, AV_PIX_FMT_YUV422P10LE, kCoded},
    {FourCC("apcn"), AV_CODEC_ID_PRORES, AV_PIX_FMT_YUV422P10LE, kCoded},
    {FourCC("apco"), AV_CODEC_ID_PRORES, AV_PIX_FMT_YUV422P10LE, kCoded},
    {FourCC("apcs"), AV_CODEC_ID_PRORES, AV_PIX_FMT_YUV422P10LE, kCoded},
    {FourCC("AVdn"), AV_CODEC_ID_DNXHD, AV_PIX_FMT_YUV422P, kCoded},
    {FourCC("dnxH"), AV_CODEC_ID_DNXHD, AV_PIX_FMT_YUV422P, kCoded},
    {FourCC("dnxM"), AV_CODEC_ID_DNXHD, AV_PIX_FMT_YUV422P, kCoded},
    {FourCC("dnxL"), AV_CODEC_ID_DNXHD, AV_PIX_FMT_YUV422P, kCoded},
    // H.264.
    {FourCC("avc1"), AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("H264"), AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, kCoded},
    {FourCC("AVC1"), AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, kCoded},
    // Motion JPEG (webcams, photo-JPEG movies): full-range 4:2:2.
    {FourCC("jpeg"), AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ422P, kCoded},
};

} // namespace

// The span views the static table itself, so it stays valid for the life of the program and
// callers own nothing.
std::span<const KTMFCodecMapping> KTMFCodecMappings()
{
    return kMappings;
}

// Linear scan comparing the whole 32-bit code, so letter case counts: 'avc1' and 'AVC1' match
// through separate rows. The result points into the static table and must not be freed.
const KTMFCodecMapping* KTMFCodecMappingForFourCC(uint32_t fourCC)
{
    for (const KTMFCodecMapping& mapping : kMappings) {
        if (mapping.fourCC == fourCC)
            return &mapping;
    }
    return nullptr;
}

AVCodecID KTMFCodecIdForFourCC(uint32_t fourCC)
{
    const KTMFCodecMapping* mapping = KTMFCodecMappingForFourCC(fourCC);
    // The null check turns an unknown code into AV_CODEC_ID_NONE instead of a null dereference.
    return mapping ? mapping->codecId : AV_CODEC_ID_NONE;
}

AVPixelFormat KTMFPixelFormatForFourCC(uint32_t fourCC)
{
    const KTMFCodecMapping* mapping = KTMFCodecMappingForFourCC(fourCC);
    return mapping ? mapping->pixelFormat : AV_PIX_FMT_NONE;
}

// Only plain memory layouts can be answered. AV_PIX_FMT_UYVY422 gives '2vuy', while
// AV_PIX_FMT_YUV422P10LE gives 0, although 'v210', 'apch' and others list it as their decoded
// format.
uint32_t KTMFFourCCForPixelFormat(AVPixelFormat pixelFormat)
{
    for (const KTMFCodecMapping& mapping : kMappings) {
        // The codec test keeps packed formats out: 'r210' is uncompressed too, but its GBRP10LE is
        // the decoder's output and not the layout of 'r210' data in memory.
        if (mapping.uncompressed && mapping.codecId == AV_CODEC_ID_RAWVIDEO && mapping.pixelFormat == pixelFormat)
            return mapping.fourCC;
    }
    return 0;
}
