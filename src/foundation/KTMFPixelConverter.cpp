/*
 * Moves pictures between FFmpeg frames and packed buffers by the cheapest route that fits. A table
 * gives each packed code a kind, and the kind picks a direct packer, swscale on the packed buffer
 * itself, or swscale joined to a packer through an intermediate planar frame. Both directions test
 * the routes in that order of preference, and the direct packers need equal sizes because they
 * cannot scale. The scaler context and the intermediate frame are state shared by both directions,
 * so calls on one converter must not overlap.
 */
#include "foundation/KTMFPixelConverter.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFCodecMap.h"
#include "foundation/KTMFPixelPacking.h"
#include "foundation/YCbCrMatrix.h"

#include <algorithm>

namespace {

using namespace KTMFPixelPacking;

// Direct marks layouts that swscale reads and writes itself with no packer of ours. UYVY and YUYV
// can go either way; the remaining kinds need a planar frame beside the packed buffer.
enum class Kind { UYVY, YUYV, V210, V408, R210, R10k, Direct };

// How each packed layout is read and written; the FFmpeg pixel format that stands for it comes from
// the codec map.
struct PackedLayout {
    uint32_t fourcc;
    Kind kind;
};

// This table decides which codes are accepted. A new row also needs a format from swsFormat and,
// unless it is Direct, a case in the pack and unpack switches and in rowBytes if its rows are not
// four bytes a pixel.
constexpr PackedLayout kLayouts[] = {
    {FourCC("2vuy"), Kind::UYVY}, {FourCC("yuvs"), Kind::YUYV}, {FourCC("v210"), Kind::V210},
    {FourCC("v408"), Kind::V408}, {FourCC("r210"), Kind::R210}, {FourCC("R10k"), Kind::R10k},
    {FourCC("BGRA"), Kind::Direct}, {FourCC("ARGB"), Kind::Direct}, {FourCC("RGBA"), Kind::Direct},
    {32, Kind::Direct}, {0x20000000, Kind::Direct},
};

const PackedLayout* layoutFor(uint32_t fourcc)
{
    for (const auto& layout : kLayouts)
        if (layout.fourcc == fourcc)
            return &layout;
    return nullptr;
}

// The FFmpeg format swscale reads and writes in place of the packed buffer (for the 10-bit and
// 4:4:4 layouts, the planar format our packers turn into the packed one).
AVPixelFormat swsFormat(const PackedLayout& layout)
{
    if (layout.fourcc == 0x20000000) // 32-bit ARGB with its bytes swapped: B G R A in memory
        return AV_PIX_FMT_BGRA;
    return KTMFPixelFormatForFourCC(layout.fourcc);
}

// The J format has the same plane layout and differs in its nominal range. The direct packer
// copies the bytes, so full-range values stay full-range in the packed buffer.
bool isYuv422p8(int format)
{
    return format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUVJ422P;
}

bool isYuv411p(int format)
{
    return format == AV_PIX_FMT_YUV411P || format == AV_PIX_FMT_YUVJ411P;
}

// Anything but R10k gives r210, so this is meant for the two 10-bit RGB kinds, the cases it is
// called from.
RGB10Layout rgbLayout(Kind kind)
{
    return kind == Kind::R10k ? RGB10Layout::R10k : RGB10Layout::r210;
}

void packPlanar(Kind kind, const uint8_t* const planes[], const int strides[], int width, int height, uint8_t* dst,
                int dstRowBytes)
{
    switch (kind) {
    case Kind::V210:
        yuv422p10ToV210(planes, strides, width, height, dst, dstRowBytes);
        break;
    case Kind::V408:
        yuv444pToV408(planes, strides, width, height, dst, dstRowBytes);
        break;
    case Kind::R210:
    case Kind::R10k:
        gbrp10ToRGB10(planes, strides, width, height, dst, dstRowBytes, rgbLayout(kind));
        break;
    default:
        break;
    }
}

// Mirror of packPlanar with the same demand on format and size, except that the planes are now the
// output and must be allocated.
void unpackPlanar(Kind kind, const uint8_t* src, int srcRowBytes, int width, int height, uint8_t* const planes[],
                  const int strides[])
{
    switch (kind) {
    case Kind::V210:
        v210ToYuv422p10(src, srcRowBytes, width, height, planes, strides);
        break;
    case Kind::V408:
        v408ToYuv444p(src, srcRowBytes, width, height, planes, strides);
        break;
    case Kind::R210:
    case Kind::R10k:
        rgb10ToGbrp10(src, srcRowBytes, width, height, planes, strides, rgbLayout(kind));
        break;
    default:
        break;
    }
}

bool isRGB(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // An unknown format has no descriptor and counts as not RGB.
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

} // namespace

KTMFPixelConverter::~KTMFPixelConverter()
{
    // The context is a raw owned pointer and has to be freed here, while the intermediate frame
    // frees itself through its smart pointer.
    sws_freeContext(m_sws);
}

bool KTMFPixelConverter::handlesPixelFormat(uint32_t fourcc)
{
    return layoutFor(fourcc) != nullptr;
}

int KTMFPixelConverter::rowBytes(uint32_t fourcc, int width)
{
    const PackedLayout* layout = layoutFor(fourcc);
    if (!layout)
        return 0;
    switch (layout->kind) {
    case Kind::V210:
        return v210RowBytes(width);
    case Kind::R210:
        return r210RowBytes(width);
    case Kind::UYVY:
    case Kind::YUYV:
        // Two pixels share four bytes, so an odd width rounds up to a whole pair: width 5 gives 3
        // pairs and 12 bytes.
        return (width + 1) / 2 * 4;
    default:
        return width * 4;
    }
}

AVPixelFormat KTMFPixelConverter::planarFormatFor(uint32_t fourcc)
{
    const PackedLayout* layout = layoutFor(fourcc);
    if (!layout)
        return AV_PIX_FMT_NONE;
    // The 4:2:2 8-bit kinds are singled out because swsFormat names their packed format, which
    // swscale takes directly, and not a planar one.
    return layout->kind == Kind::UYVY || layout->kind == Kind::YUYV ? AV_PIX_FMT_YUV422P : swsFormat(*layout);
}

// Returns a frame the converter keeps owning. The pointer is good until a call asks for another
// format or size, which replaces the frame; contents from the previous use are not cleared.
AVFrame* KTMFPixelConverter::intermediate(AVPixelFormat format, int width, int height)
{
    AVFrame* f = m_intermediate.get();
    if (f && f->format == format && f->width == width && f->height == height)
        return f;
    m_intermediate.reset(av_frame_alloc());
    f = m_intermediate.get();
    if (!f)
        return nullptr;
    f->format = format;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f, 0) < 0) {
        // Without this reset the next call would find matching format and size on a frame that has
        // no buffers and return it.
        m_intermediate.reset();
        return nullptr;
    }
    return f;
}

bool KTMFPixelConverter::scale(const uint8_t* const src[], const int srcStride[], AVPixelFormat srcFormat,
                               int srcWidth, int srcHeight, uint8_t* const dst[], const int dstStride[],
                               AVPixelFormat dstFormat, int dstWidth, int dstHeight)
{
    // The call returns the old context when all parameters match and otherwise frees it and builds
    // a new one. The result must therefore replace m_sws even when it is null, or the destructor
    // would free a dead pointer.
    m_sws = sws_getCachedContext(m_sws, srcWidth, srcHeight, srcFormat, dstWidth, dstHeight, dstFormat,
                                 SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_sws) {
        KTLOG(10, "cannot convert %s %dx%d to %s %dx%d", av_get_pix_fmt_name(srcFormat), srcWidth, srcHeight,
              av_get_pix_fmt_name(dstFormat), dstWidth, dstHeight);
        return false;
    }
    // A matrix matters just when the conversion crosses between RGB and YCbCr; other pairs keep
    // swscale's own settings.
    if (isRGB(srcFormat) != isRGB(dstFormat)) {
        // The frames carry no tag here: the untagged rule picks the matrix by the taller picture.
        const YCbCrMatrix untagged = ycbcrMatrixFor(0, std::max(dstHeight, srcHeight));
        const int matrix = untagged == YCbCrMatrix::Rec709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        const int* coefficients = sws_getCoefficients(matrix);
        // The RGB side is set to full range (1) and the YCbCr side to video range (0). The last
        // three values are neutral: brightness 0, contrast and saturation 1.0 in 16.16 fixed
        // point.
        sws_setColorspaceDetails(m_sws, coefficients, isRGB(srcFormat) ? 1 : 0, coefficients,
                                 isRGB(dstFormat) ? 1 : 0, 0, 1 << 16, 1 << 16);
    }
    // swscale returns the number of rows written, or a negative error, so zero rows also counts as
    // failure.
    return sws_scale(m_sws, src, srcStride, 0, srcHeight, dst, dstStride) > 0;
}

// dst must hold destHeight rows of dstRowBytes each, and dstRowBytes must cover what rowBytes
// gives for the width. An unknown code or a null dst returns false before anything is written.
bool KTMFPixelConverter::frameToPacked(const AVFrame& frame, uint32_t fourcc, int destWidth, int destHeight,
                                       uint8_t* dst, int dstRowBytes)
{
    const PackedLayout* layout = layoutFor(fourcc);
    if (!layout || !dst)
        return false;
    const bool sameSize = frame.width == destWidth && frame.height == destHeight;
    const auto format = AVPixelFormat(frame.format);

    if (layout->kind == Kind::UYVY || layout->kind == Kind::YUYV) {
        const bool yuyv = layout->kind == Kind::YUYV;
        if (sameSize && isYuv422p8(format)) {
            yuv422pToUYVY(frame.data, frame.linesize, destWidth, destHeight, dst, dstRowBytes, yuyv);
            return true;
        }
        if (sameSize && format == AV_PIX_FMT_YUV422P10LE) {
            yuv422p10ToUYVY(frame.data, frame.linesize, destWidth, destHeight, dst, dstRowBytes, yuyv);
            return true;
        }
        if (sameSize && isYuv411p(format)) {
            yuv411pToUYVY(frame.data, frame.linesize, destWidth, destHeight, dst, dstRowBytes, yuyv);
            return true;
        }
    }
    // Reached by the 4:2:2 8-bit kinds when the size or source format had no direct packer, and by
    // Direct kinds in every case.
    if (layout->kind == Kind::UYVY || layout->kind == Kind::YUYV || layout->kind == Kind::Direct) {
        // swscale takes arrays of four planes and strides; a packed picture fills the first entry
        // and leaves the rest empty.
        uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
        const int strides[4] = {dstRowBytes, 0, 0, 0};
        return scale(frame.data, frame.linesize, format, frame.width, frame.height, planes, strides, swsFormat(*layout),
                     destWidth, destHeight);
    }
    // The frame already is what the packer reads, so the intermediate copy is skipped.
    if (sameSize && format == swsFormat(*layout)) {
        packPlanar(layout->kind, frame.data, frame.linesize, destWidth, destHeight, dst, dstRowBytes);
        return true;
    }
    // Scaling comes before packing, so the intermediate has the destination size. A 1280x720 frame
    // going to 1920x1080 'v210' is scaled into a 1920x1080 planar frame and then packed.
    AVFrame* mid = intermediate(swsFormat(*layout), destWidth, destHeight);
    if (!mid || !scale(frame.data, frame.linesize, format, frame.width, frame.height, mid->data, mid->linesize,
                       swsFormat(*layout), destWidth, destHeight))
        return false;
    packPlanar(layout->kind, mid->data, mid->linesize, destWidth, destHeight, dst, dstRowBytes);
    return true;
}

// Runs the routes of frameToPacked backwards. The frame's own format and size are the request, so
// they must be set before the call.
bool KTMFPixelConverter::packedToFrame(const uint8_t* src, int srcRowBytes, uint32_t fourcc, int srcWidth,
                                       int srcHeight, AVFrame& frame)
{
    const PackedLayout* layout = layoutFor(fourcc);
    if (!layout || !src)
        return false;
    const bool sameSize = frame.width == srcWidth && frame.height == srcHeight;
    const auto format = AVPixelFormat(frame.format);

    // There is no direct unpacker to 4:1:1 here; such a frame goes on to swscale below.
    if (layout->kind == Kind::UYVY || layout->kind == Kind::YUYV) {
        const bool yuyv = layout->kind == Kind::YUYV;
        if (sameSize && isYuv422p8(format)) {
            uyvyToYuv422p(src, srcRowBytes, srcWidth, srcHeight, frame.data, frame.linesize, yuyv);
            return true;
        }
        if (sameSize && format == AV_PIX_FMT_YUV422P10LE) {
            uyvyToYuv422p10(src, srcRowBytes, srcWidth, srcHeight, frame.data, frame.linesize, yuyv);
            return true;
        }
    }
    if (layout->kind == Kind::UYVY || layout->kind == Kind::YUYV || layout->kind == Kind::Direct) {
        const uint8_t* planes[4] = {src, nullptr, nullptr, nullptr};
        const int strides[4] = {srcRowBytes, 0, 0, 0};
        return scale(planes, strides, swsFormat(*layout), srcWidth, srcHeight, frame.data, frame.linesize, format,
                     frame.width, frame.height);
    }
    if (sameSize && format == swsFormat(*layout)) {
        unpackPlanar(layout->kind, src, srcRowBytes, srcWidth, srcHeight, frame.data, frame.linesize);
        return true;
    }
    // Unpacking comes first here, so the intermediate has the source size and swscale does the
    // resizing afterwards.
    AVFrame* mid = intermediate(swsFormat(*layout), srcWidth, srcHeight);
    if (!mid)
        return false;
    unpackPlanar(layout->kind, src, srcRowBytes, srcWidth, srcHeight, mid->data, mid->linesize);
    return scale(mid->data, mid->linesize, swsFormat(*layout), srcWidth, srcHeight, frame.data, frame.linesize, format,
                 frame.width, frame.height);
}
