/*
 * Draws colour bars, a red, green and blue sweep, and a luma sweep straight into a caller's buffer
 * in one of several packed pixel formats. Each builder supplies a function from x to a pixel value
 * already in the format's own number range; fillRows samples it along one row, writePixel packs
 * the samples, and the finished row is copied down. The height picks the colour matrix for the
 * YCbCr conversions. The caller provides at least height times rowBytes bytes, with rowBytes no
 * smaller than rowBytesForPixelFormat gives. There is no shared mutable state.
 */
#include "sources/TestPatternFrameBuilder.h"

#include "foundation/FourCC.h"
#include "foundation/KTMFPixelPacking.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/YCbCrMatrix.h"
#include "sources/KTColorConverters.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

namespace TestPatternFrameBuilder {
namespace {

enum class Layout { Unknown, YCbCr8, YCbCr10, RGB8, RGB10 };

// Groups formats by the numbers they need, not by byte order, so builders choose values per layout
// and leave packing to writePixel. A new format has to be added here, in writePixel and in
// rowBytesForPixelFormat, and in sampleStep if its pixels share samples.
Layout layoutOf(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case FourCC("2vuy"):
    case FourCC("yuvs"):
    case FourCC("v408"):
        return Layout::YCbCr8;
    case FourCC("v210"):
        return Layout::YCbCr10;
    case FourCC("RGBA"):
    case FourCC("ARGB"):
    case FourCC("BGRA"):
        return Layout::RGB8;
    case FourCC("r210"):
    case FourCC("R10k"):
        return Layout::RGB10;
    default:
        return Layout::Unknown;
    }
}

// One pixel's value in the format's own domain: (Y, Cb, Cr) for YCbCr layouts, (R, G, B) for RGB.
// `allBits` sets every bit of a 10-bit RGB word, the unused two included (the white bar).
struct Pixel {
    int32_t c0 = 0;
    int32_t c1 = 0;
    int32_t c2 = 0;
    int32_t alpha = 0;
    bool allBits = false;
};

// Pixels the pattern is sampled at: every pixel, the left of each pair, or the first of each six.
uint32_t sampleStep(uint32_t pixelFormat)
{
    // The step equals the pixels one writePixel call covers: 4 bytes hold two pixels of 2vuy or
    // yuvs, 16 bytes hold six of v210. A larger step would leave gaps in the row.
    switch (pixelFormat) {
    case FourCC("2vuy"):
    case FourCC("yuvs"):
        return 2;
    case FourCC("v210"):
        return 6;
    default:
        return 1;
    }
}

// Keeps the low 8 bits and does not saturate, so 256 would become 0; values that can overshoot are
// clamped before they get here.
uint8_t byte(int32_t value)
{
    return uint8_t(value);
}

void putBigEndian(uint8_t* out, uint32_t word)
{
    out[0] = uint8_t(word >> 24);
    out[1] = uint8_t(word >> 16);
    out[2] = uint8_t(word >> 8);
    out[3] = uint8_t(word);
}

void putLittleEndian(uint8_t* out, uint32_t word)
{
    out[0] = uint8_t(word);
    out[1] = uint8_t(word >> 8);
    out[2] = uint8_t(word >> 16);
    out[3] = uint8_t(word >> 24);
}

// Writes the sampled pixel at x (which is a multiple of sampleStep) into the row.
void writePixel(uint8_t* row, uint32_t x, uint32_t pixelFormat, const Pixel& p)
{
    // Masking to ten bits stops an out-of-range component from spilling into its neighbour's bits
    // in the packed word.
    const uint32_t mask10 = 0x3ff;
    switch (pixelFormat) {
    case FourCC("2vuy"): {
        uint8_t* out = row + x * 2;
        out[0] = byte(p.c1), out[1] = byte(p.c0), out[2] = byte(p.c2), out[3] = byte(p.c0);
        break;
    }
    case FourCC("yuvs"): {
        uint8_t* out = row + x * 2;
        out[0] = byte(p.c0), out[1] = byte(p.c1), out[2] = byte(p.c0), out[3] = byte(p.c2);
        break;
    }
    case FourCC("v408"): {
        uint8_t* out = row + x * 4;
        out[0] = byte(p.c1), out[1] = byte(p.c0), out[2] = byte(p.c2), out[3] = byte(p.alpha);
        break;
    }
    case FourCC("RGBA"): {
        uint8_t* out = row + x * 4;
        out[0] = byte(p.c0), out[1] = byte(p.c1), out[2] = byte(p.c2), out[3] = byte(p.alpha);
        break;
    }
    case FourCC("ARGB"): {
        uint8_t* out = row + x * 4;
        out[0] = byte(p.alpha), out[1] = byte(p.c0), out[2] = byte(p.c1), out[3] = byte(p.c2);
        break;
    }
    case FourCC("BGRA"): {
        uint8_t* out = row + x * 4;
        out[0] = byte(p.c2), out[1] = byte(p.c1), out[2] = byte(p.c0), out[3] = byte(p.alpha);
        break;
    }
    case FourCC("r210"): {
        const uint32_t word = p.allBits ? 0xffffffffu
                                        : ((uint32_t(p.c0) & mask10) << 20) | ((uint32_t(p.c1) & mask10) << 10) |
                                              (uint32_t(p.c2) & mask10);
        putBigEndian(row + x * 4, word);
        break;
    }
    case FourCC("R10k"): {
        // The components start two bits up, so even three values of 1023 leave the lowest two bits
        // clear; allBits is what makes the word all ones.
        const uint32_t word = p.allBits ? 0xffffffffu
                                        : ((uint32_t(p.c0) & mask10) << 22) | ((uint32_t(p.c1) & mask10) << 12) |
                                              ((uint32_t(p.c2) & mask10) << 2);
        putBigEndian(row + x * 4, word);
        break;
    }
    case FourCC("v210"): {
        // One block of six pixels in four little-endian words, all six alike.
        const uint32_t y = uint32_t(p.c0) & mask10, cb = uint32_t(p.c1) & mask10, cr = uint32_t(p.c2) & mask10;
        uint8_t* out = row + (x / 6) * 16;
        // Across the four words this places six Y, three Cb and three Cr, the 4:2:2 share for six
        // pixels.
        putLittleEndian(out + 0, cb | y << 10 | cr << 20);
        putLittleEndian(out + 4, y | cb << 10 | y << 20);
        putLittleEndian(out + 8, cr | y << 10 | cb << 20);
        putLittleEndian(out + 12, y | cr << 10 | y << 20);
        break;
    }
    default:
        break;
    }
}

// Fills the rows [firstRow, endRow) with one row made from colourAt(x).
void fillRows(uint8_t* buffer, uint32_t firstRow, uint32_t endRow, uint32_t width, uint32_t rowBytes,
              uint32_t pixelFormat, const std::function<Pixel(uint32_t x)>& colourAt)
{
    // Empty bands and unsupported formats end here, before colourAt is called, which is why the
    // builders' Unknown cases never decide a pixel.
    if (firstRow >= endRow || layoutOf(pixelFormat) == Layout::Unknown)
        return;
    uint8_t* first = buffer + size_t(firstRow) * rowBytes;
    const uint32_t step = sampleStep(pixelFormat);
    for (uint32_t x = 0; x < width; x += step)
        writePixel(first, x, pixelFormat, colourAt(x));
    // The pattern does not vary down the band, so colourAt runs for one row only: 320 calls for a
    // v210 row 1920 wide, whatever the height. The copy takes the full rowBytes, including any
    // padding after the last pixel.
    for (uint32_t row = firstRow + 1; row < endRow; ++row)
        std::memcpy(buffer + size_t(row) * rowBytes, first, rowBytes);
}

// round((x - m) / (width - 2m) * fullScale), with the ends held at 0 and full scale.
int32_t sweepValue(uint32_t x, uint32_t width, int32_t fullScale)
{
    // A twentieth of the width at each side is held flat. At width 1920, m is 96 and the ramp
    // spans 1728 pixels, so with full scale 255, x = 96 gives 0, x = 960 gives 127.5 rounded to
    // 128, and x = 1824 gives 255. Testing x < m first also keeps the unsigned x - m from
    // wrapping.
    const uint32_t m = width / 20;
    if (x < m)
        return 0;
    if (x > width - m)
        return fullScale;
    const float span = float(width - 2 * m);
    if (span <= 0.f)
        return fullScale;
    const float value = std::round(float(x - m) / span * float(fullScale));
    return std::min(int32_t(value), fullScale);
}

// The bars in 8-bit R'G'B': 100 % white, then 75 % colours (191 stands for 0.75), then black.
constexpr int32_t kBars[8][3] = {
    {255, 255, 255}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0}, {191, 0, 191}, {191, 0, 0}, {0, 0, 191}, {0, 0, 0},
};

// A bar's 8-bit video-range Y'CbCr in the matrix, from its exact levels (1, 0.75 or 0).
std::array<int32_t, 3> barYCbCr(const int32_t (&rgb)[3], YCbCrMatrix matrix)
{
    const YCbCrCoefficients c = ycbcrCoefficients(matrix);
    double level[3];
    // The table's 191 is only a marker here: 191/255 is slightly under 0.75, and the exact level
    // avoids carrying that error into the conversion.
    for (int i = 0; i < 3; ++i)
        level[i] = rgb[i] == 255 ? 1.0 : rgb[i] != 0 ? 0.75 : 0.0;
    // The three weights add up to 1, so white has luma 1 and gives Y 16 + 219 = 235, with both
    // colour differences zero and Cb and Cr at 128.
    const double luma = c.kr() * level[0] + (1.0 - c.kr() - c.kb()) * level[1] + c.kb() * level[2];
    return {int32_t(std::lround(16.0 + 219.0 * luma)), int32_t(std::lround(128.0 + 224.0 * (level[2] - luma) / c.cbToB)),
            int32_t(std::lround(128.0 + 224.0 * (level[0] - luma) / c.crToR))};
}

} // namespace

uint32_t rowBytesForPixelFormat(uint32_t pixelFormat, uint32_t width)
{
    switch (pixelFormat) {
    case FourCC("2vuy"):
    case FourCC("yuvs"):
        return 2 * width;
    case FourCC("v210"):
        // Rounds up to whole groups of 48 pixels, each 128 bytes: width 1280 gives 27 groups and
        // 3456 bytes, though 1280 is not a multiple of 48.
        return 128 * ((width + 47) / 48);
    case FourCC("r210"):
        return uint32_t(KTMFPixelPacking::r210RowBytes(int(width)));
    case FourCC("RGBA"):
    case FourCC("ARGB"):
    case FourCC("BGRA"):
    case FourCC("R10k"):
    case FourCC("v408"):
        return 4 * width;
    default:
        // Zero marks an unsupported format, the same set for which fillRows writes nothing.
        return 0;
    }
}

int32_t colorSpaceTagForHeight(uint32_t height)
{
    // Capped before the cast so a huge height cannot turn into a negative row count.
    const auto rows = int32_t(std::min<uint32_t>(height, INT32_MAX));
    return colorSpaceCodeOf(ycbcrMatrixFor(KTMFVideoDescription::ColorSpaceUnknown, rows));
}

void buildColorBars(uint8_t* buffer, uint32_t height, uint32_t width, uint32_t rowBytes, uint32_t pixelFormat)
{
    if (width == 0)
        return;
    const Layout layout = layoutOf(pixelFormat);
    const YCbCrMatrix matrix = ycbcrMatrixFor(colorSpaceTagForHeight(height), 0); // the tag decides
    // Converted once per bar up front, so the per-pixel function only looks values up.
    std::array<int32_t, 3> barsYCbCr[8];
    for (int i = 0; i < 8; ++i)
        barsYCbCr[i] = barYCbCr(kBars[i], matrix);
    fillRows(buffer, 0, height, width, rowBytes, pixelFormat, [&](uint32_t x) {
        // The 64-bit product cannot overflow. At width 1920 each bar is 240 pixels: x = 239 gives
        // bar 0 and x = 240 bar 1. Sampled formats move an edge to the next block start, so v210
        // at width 1280 changes at 162 rather than 160.
        const uint32_t bar = std::min(uint32_t(uint64_t(x) * 8 / width), 7u);
        const int32_t* rgb = kBars[bar];
        const int32_t* ycc = barsYCbCr[bar].data();
        Pixel p;
        switch (layout) {
        case Layout::YCbCr8:
            p = {ycc[0], ycc[1], ycc[2], 255};
            break;
        case Layout::YCbCr10:
            // Times four takes 8-bit video levels to 10-bit ones: 235 becomes 940 and 128 becomes
            // 512.
            p = {ycc[0] * 4, ycc[1] * 4, ycc[2] * 4, 0};
            break;
        case Layout::RGB8:
            p = {rgb[0], rgb[1], rgb[2], 255};
            break;
        case Layout::RGB10:
            // Full scale is 1023 and 75 % of it, 767.25, is stored as 767. Only the white bar sets
            // allBits.
            p = {rgb[0] == 255 ? 1023 : rgb[0] ? 767 : 0, rgb[1] == 255 ? 1023 : rgb[1] ? 767 : 0,
                 rgb[2] == 255 ? 1023 : rgb[2] ? 767 : 0, 0, bar == 0};
            break;
        case Layout::Unknown:
            break;
        }
        return p;
    });
}

void buildRGBSweep(uint8_t* buffer, uint32_t height, uint32_t width, uint32_t rowBytes, uint32_t pixelFormat)
{
    const Layout layout = layoutOf(pixelFormat);
    const int32_t standard = colorSpaceTagForHeight(height);
    const bool tenBit = layout == Layout::YCbCr10 || layout == Layout::RGB10;
    const int32_t fullScale = tenBit ? 1023 : 255;
    const uint32_t third = height / 3;
    // The last band ends at height, not 3 * third, so it takes the leftover rows: height 1000
    // gives bands ending at 333, 666 and 1000. Below three rows the first two bands are empty and
    // only blue is drawn.
    const uint32_t bandEnds[3] = {third, 2 * third, height};
    uint32_t bandStart = 0;
    for (int component = 0; component < 3; ++component) {
        fillRows(buffer, bandStart, bandEnds[component], width, rowBytes, pixelFormat, [&](uint32_t x) {
            int32_t rgb[3] = {0, 0, 0};
            rgb[component] = sweepValue(x, width, fullScale);
            Pixel p;
            if (layout == Layout::RGB8 || layout == Layout::RGB10) {
                p = {rgb[0], rgb[1], rgb[2], 0};
            } else if (layout == Layout::YCbCr8) {
                ConvertRGBToYCbCr8(rgb[0], rgb[1], rgb[2], 0, standard, &p.c0, &p.c1, &p.c2);
                p.c0 = std::clamp(p.c0, 0, 255), p.c1 = std::clamp(p.c1, 0, 255), p.c2 = std::clamp(p.c2, 0, 255);
                // Of the 8-bit YCbCr formats only v408 stores alpha, so 2vuy and yuvs ignore this.
                p.alpha = 235;
            } else {
                ConvertRGBToYCbCr10(rgb[0], rgb[1], rgb[2], 0, standard, &p.c0, &p.c1, &p.c2);
            }
            return p;
        });
        bandStart = bandEnds[component];
    }
}

// Sweeps Y from video black to video white with neutral chroma, so the picture is grey; RGB
// formats get the same ramp by converting each Y.
void buildLumaSweep(uint8_t* buffer, uint32_t height, uint32_t width, uint32_t rowBytes, uint32_t pixelFormat)
{
    const Layout layout = layoutOf(pixelFormat);
    const int32_t standard = colorSpaceTagForHeight(height);
    const bool tenBit = layout == Layout::YCbCr10 || layout == Layout::RGB10;
    fillRows(buffer, 0, height, width, rowBytes, pixelFormat, [&](uint32_t x) {
        const int32_t black = tenBit ? 64 : 16;
        // The ramp covers 16 to 235 in 8 bits and 64 to 940 in 10 bits. At x = 960 of 1920 the
        // 8-bit sweep value is 109.5 rounded to 110, so Y is 126.
        const int32_t span = tenBit ? 876 : 219;
        const int32_t y = std::min(black + sweepValue(x, width, span), black + span);
        const int32_t neutral = tenBit ? 512 : 128;
        Pixel p;
        switch (layout) {
        case Layout::YCbCr8:
            p = {y, neutral, neutral, 235};
            break;
        case Layout::YCbCr10:
            p = {y, neutral, neutral, 0};
            break;
        case Layout::RGB8:
            ConvertYCbCrToRGB8(y, neutral, neutral, standard, 0, &p.c0, &p.c1, &p.c2);
            // Clamped because byte() would wrap an overshoot, turning a near-white pixel almost
            // black.
            p.c0 = std::clamp(p.c0, 0, 255), p.c1 = std::clamp(p.c1, 0, 255), p.c2 = std::clamp(p.c2, 0, 255);
            break;
        case Layout::RGB10:
            ConvertYCbCrToRGB10(y, neutral, neutral, standard, 0, &p.c0, &p.c1, &p.c2);
            break;
        case Layout::Unknown:
            break;
        }
        return p;
    });
}

} // namespace TestPatternFrameBuilder
