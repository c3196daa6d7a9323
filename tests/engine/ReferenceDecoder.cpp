/*
 * Turns a packed video frame into Pixel records in row-major order, each carrying both Y'CbCr and
 * R'G'B' codes at the codec's bit depth. decode chooses depth and matrix once, stores them in a
 * Converter, then unpacks each pixel by codec and hands its components to fromYCbCr or fromRgb,
 * which fill in the other triple. The LUT acts on R'G'B', so Y'CbCr is computed after it. Colour
 * arithmetic is integer with 14 fractional bits, so moving or merging a rounding step can change
 * the resulting codes.
 */
#include "ReferenceDecoder.h"

#include "foundation/FourCC.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace reference {

namespace {

// Coefficients are rounded to 14 fractional bits one by one: 255/219 becomes 19077.
int fix(double v)
{
    return int(std::lround(v * 16384.0));
}

// Adding half a unit before the shift rounds to nearest, with ties going upwards: 8192 gives 1 and
// -8192 gives 0.
int round14(int v)
{
    return (v + 8192) >> 14;
}

uint32_t clampTo(int v, int max)
{
    return uint32_t(std::clamp(v, 0, max));
}

struct Converter {
    int bits, max, yOffset, cOffset;
    double kr, kb, kg;
    const Lut& lut;

    // Expands video range to full range. With 8 bits, Y 235 and neutral chroma give 219 * 19077 =
    // 4177863, which rounds to 255. The products are summed before the single rounding, and codes
    // outside the range are clamped.
    void toRgb(Pixel& p) const
    {
        const double luma = 255.0 / 219.0, chroma = 255.0 / 224.0;
        const int y = fix(luma) * (int(p.Y) - yOffset);
        const int cb = int(p.Cb) - cOffset, cr = int(p.Cr) - cOffset;
        p.R = clampTo(round14(y + fix(chroma * 2 * (1 - kr)) * cr), max);
        p.G = clampTo(round14(y + fix(-chroma * 2 * kb * (1 - kb) / kg) * cb + fix(-chroma * 2 * kr * (1 - kr) / kg) * cr), max);
        p.B = clampTo(round14(y + fix(chroma * 2 * (1 - kb)) * cb), max);
    }

    // The offset is added after rounding. For 8-bit Rec. 709 white the luma weights 2991, 10064
    // and 1016 sum to 14071; times 255 this rounds to 219, and the offset 16 makes 235.
    void toYCbCr(Pixel& p) const
    {
        const double luma = 219.0 / 255.0, chroma = 224.0 / 255.0;
        const int r = int(p.R), g = int(p.G), b = int(p.B);
        p.Y = clampTo(yOffset + round14(fix(kr * luma) * r + fix(kg * luma) * g + fix(kb * luma) * b), max);
        p.Cb = clampTo(cOffset + round14(fix(-kr / (2 * (1 - kb)) * chroma) * r + fix(-kg / (2 * (1 - kb)) * chroma) * g +
                                         fix(0.5 * chroma) * b), max);
        p.Cr = clampTo(cOffset + round14(fix(0.5 * chroma) * r + fix(-kg / (2 * (1 - kr)) * chroma) * g +
                                         fix(-kb / (2 * (1 - kr)) * chroma) * b), max);
    }

    // Codes index the 1-D tables directly, so each table needs max + 1 entries. A 3-D depth below
    // 2 leaves no interval to interpolate in, and the colour then passes unchanged, as it does for
    // other types.
    void applyLut(Pixel& p) const
    {
        if (lut.type == 1) {
            p.R = clampTo(lut.red[p.R], max);
            p.G = clampTo(lut.green[p.G], max);
            p.B = clampTo(lut.blue[p.B], max);
        } else if (lut.type == 3 && lut.depth >= 2) {
            // Trilinear between the eight lattice points around the colour.
            const uint32_t n = lut.depth;
            const uint32_t codes[3] = {p.R, p.G, p.B};
            uint32_t low[3], high[3];
            int64_t fraction[3];
            for (int axis = 0; axis < 3; ++axis) {
                // Scaling by n - 1 before dividing keeps the position exact. With n = 17 and max =
                // 255, code 100 gives 1600: lattice point 6, remainder 70, so 70/255 of the way to
                // point 7.
                const uint32_t position = codes[axis] * (n - 1);
                low[axis] = position / uint32_t(max);
                // Code max lands exactly on the last lattice point, so the upper neighbour is held
                // at n - 1 to stay inside the cube; its fraction is 0.
                high[axis] = std::min(low[axis] + 1, n - 1);
                fraction[axis] = position % uint32_t(max);
            }
            auto entry = [&](uint32_t r, uint32_t g, uint32_t b, int c) {
                // Blue varies fastest, and c picks one of the first three words of a record.
                // Entries are clamped before blending, not just the final result.
                return int64_t(clampTo(lut.cube[4 * ((size_t(r) * n + g) * n + b) + size_t(c)], max));
            };
            // Rounds to nearest: blending 10 and 20 with fraction 70 of 255 gives 3377 / 255 = 13.
            // It runs for blue, then green, then red, and rounds each time, so another axis order
            // could shift a result by a code.
            auto blend = [&](int64_t a, int64_t b, int64_t f) { return (a * (max - f) + b * f + max / 2) / max; };
            uint32_t result[3];
            for (int c = 0; c < 3; ++c) {
                int64_t alongR[2];
                for (int ri = 0; ri < 2; ++ri) {
                    const uint32_t r = ri ? high[0] : low[0];
                    int64_t alongG[2];
                    for (int gi = 0; gi < 2; ++gi) {
                        const uint32_t g = gi ? high[1] : low[1];
                        alongG[gi] = blend(entry(r, g, low[2], c), entry(r, g, high[2], c), fraction[2]);
                    }
                    alongR[ri] = blend(alongG[0], alongG[1], fraction[1]);
                }
                result[c] = clampTo(int(blend(alongR[0], alongR[1], fraction[0])), max);
            }
            p.R = result[0];
            p.G = result[1];
            p.B = result[2];
        }
    }

    // Without a LUT the Y'CbCr codes stay exactly as read. With one they are recomputed from the
    // mapped R'G'B', since the codes read no longer describe the colour.
    Pixel fromYCbCr(uint32_t Y, uint32_t Cb, uint32_t Cr) const
    {
        Pixel p{Y, Cb, Cr, 0, 0, 0};
        toRgb(p);
        if (lut.type != 0) {
            applyLut(p);
            toYCbCr(p);
        }
        return p;
    }

    Pixel fromRgb(uint32_t R, uint32_t G, uint32_t B) const
    {
        Pixel p{0, 0, 0, R, G, B};
        applyLut(p);
        toYCbCr(p);
        return p;
    }
};

// Builds the word from single bytes, so neither the host's byte order nor the alignment of p
// matters.
uint32_t littleEndian(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t bigEndian(const uint8_t* p)
{
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

} // namespace

// Codecs not listed, unknown ones included, count as 8-bit.
int bitsForCodec(uint32_t codec)
{
    return codec == FourCC("v210") || codec == FourCC("R10k") || codec == FourCC("r210") ? 10 : 8;
}

bool isYCbCr(uint32_t codec)
{
    return codec == FourCC("2vuy") || codec == FourCC("yuvs") || codec == FourCC("v210") || codec == FourCC("v408");
}

// A partly used group still takes its full size: width 7 needs 32 bytes in v210, and width 5 needs
// 12 in 2vuy.
size_t minimumRowBytes(uint32_t codec, int width)
{
    if (codec == FourCC("v210"))
        return size_t((width + 5) / 6) * 16;
    if (codec == FourCC("2vuy") || codec == FourCC("yuvs"))
        return size_t((width + 1) / 2) * 4;
    return size_t(width) * 4;
}

// The frame must hold at least minimumRowBytes in each row. An unknown codec gives an empty
// vector, as does a zero width or height.
std::vector<Pixel> decode(uint32_t codec, const uint8_t* frame, int width, int height, size_t rowBytes, int colorSpace,
                          const Lut& lut)
{
    const int bits = bitsForCodec(codec);
    const bool rec601 = colorSpace == 1;
    // The initialisers follow the member order, with kb before kg. Ten bits give max 1023 and
    // offsets 64 and 512; kg is the remainder, so the three weights sum to 1.
    const Converter c{bits, (1 << bits) - 1, 16 << (bits - 8), 128 << (bits - 8), rec601 ? 0.299 : 0.2126,
                      rec601 ? 0.114 : 0.0722, rec601 ? 1 - 0.299 - 0.114 : 1 - 0.2126 - 0.0722, lut};
    std::vector<Pixel> pixels;
    pixels.reserve(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = frame + size_t(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const uint8_t* quad = row + size_t(x) * 4;
            // Two neighbouring pixels share one four-byte group and take the same chroma, without
            // interpolation.
            const uint8_t* pair = row + size_t(x / 2) * 4;
            switch (codec) {
            case FourCC("2vuy"):
                pixels.push_back(c.fromYCbCr(pair[x % 2 ? 3 : 1], pair[0], pair[2]));
                break;
            case FourCC("yuvs"):
                pixels.push_back(c.fromYCbCr(pair[x % 2 ? 2 : 0], pair[1], pair[3]));
                break;
            case FourCC("v408"):
                pixels.push_back(c.fromYCbCr(quad[1], quad[0], quad[2]));
                break;
            case FourCC("v210"): {
                // Unpack the group's twelve components in stream order, then pick this pixel's.
                const uint8_t* group = row + size_t(x / 6) * 16;
                uint32_t component[12];
                // Each little-endian word holds three components from the low bits up; its top two
                // bits are dropped.
                for (int w = 0; w < 4; ++w)
                    for (int k = 0; k < 3; ++k)
                        component[w * 3 + k] = (littleEndian(group + 4 * w) >> (10 * k)) & 0x3ff;
                // Stream order: Cb0 Y0 Cr0 Y1 Cb2 Y2 Cr2 Y3 Cb4 Y4 Cr4 Y5.
                static const int lumaAt[6] = {1, 3, 5, 7, 9, 11};
                // Pixel 9 is i = 3 in the second group: luma comes from component 7, and pairStart
                // 4 selects Cb2 and Cr2, shared with pixel 8.
                const int i = x % 6, pairStart = (i / 2) * 4;
                pixels.push_back(c.fromYCbCr(component[lumaAt[i]], component[pairStart], component[pairStart + 2]));
                break;
            }
            case FourCC("ARGB"):
                pixels.push_back(c.fromRgb(quad[1], quad[2], quad[3]));
                break;
            case FourCC("BGRA"):
                pixels.push_back(c.fromRgb(quad[2], quad[1], quad[0]));
                break;
            case FourCC("RGBA"):
                pixels.push_back(c.fromRgb(quad[0], quad[1], quad[2]));
                break;
            case FourCC("R10k"): {
                const uint32_t w = bigEndian(quad);
                // The two unused bits are at the bottom of the R10k word; in r210 they are at the
                // top, hence the different shifts.
                pixels.push_back(c.fromRgb(w >> 22 & 0x3ff, w >> 12 & 0x3ff, w >> 2 & 0x3ff));
                break;
            }
            case FourCC("r210"): {
                const uint32_t w = bigEndian(quad);
                pixels.push_back(c.fromRgb(w >> 20 & 0x3ff, w >> 10 & 0x3ff, w & 0x3ff));
                break;
            }
            default:
                return {};
            }
        }
    }
    return pixels;
}

} // namespace reference
