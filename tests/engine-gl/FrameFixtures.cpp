/*
 * Builds test frames byte by byte together with the 8-bit colour a correct conversion of each
 * pixel should give. makeFrame derives sample codes from the pixel's position, so a frame is the
 * same on every run, then works out the expected colour and packs the same codes into the format's
 * byte layout. Y'CbCr formats go through ycbcrReference one row at a time, while the RGB formats
 * scale their codes directly. The two format predicates choose the path and the code range, so
 * they must agree with the packing branches.
 */
#include "FrameFixtures.h"

#include "foundation/FourCC.h"

#include <algorithm>
#include <cmath>

namespace orvane::test {

namespace {

bool isYCbCr(uint32_t format)
{
    return format == FourCC("2vuy") || format == FourCC("yuvs") || format == FourCC("v408") || format == FourCC("v210");
}

bool isTenBit(uint32_t format)
{
    return format == FourCC("R10k") || format == FourCC("r210") || format == FourCC("v210");
}

// Clamping comes first because the generated Y'CbCr codes can name colours outside the RGB range.
// Halves round up: 0.5 gives 127.5 and so 128.
int to8(double normalised)
{
    return int(std::lround(std::clamp(normalised, 0.0, 1.0) * 255.0));
}

// `unit` scales the 8-bit video levels to the sample depth. In ten bits, y = 940 with unit 4 gives
// (940 - 64) / 876 = 1.0, and with both chroma codes at 512 the result is white, just as y = 235
// is in eight bits.
QColor ycbcrReference(int y, int cb, int cr, int unit, bool rec709)
{
    const double luma = (y - 16.0 * unit) / (219.0 * unit);
    const double pb = (cb - 128.0 * unit) / (224.0 * unit);
    const double pr = (cr - 128.0 * unit) / (224.0 * unit);
    double r, g, b;
    if (rec709) {
        r = luma + 1.5748 * pr;
        g = luma - 0.187324 * pb - 0.468124 * pr;
        b = luma + 1.8556 * pb;
    } else {
        r = luma + 1.402 * pr;
        g = luma - 0.344136 * pb - 0.714136 * pr;
        b = luma + 1.772 * pb;
    }
    return QColor(to8(r), to8(g), to8(b));
}

void putBigEndian(uint8_t* p, uint32_t word)
{
    p[0] = uint8_t(word >> 24);
    p[1] = uint8_t(word >> 16);
    p[2] = uint8_t(word >> 8);
    p[3] = uint8_t(word);
}

void putLittleEndian(uint8_t* p, uint32_t word)
{
    p[0] = uint8_t(word);
    p[1] = uint8_t(word >> 8);
    p[2] = uint8_t(word >> 16);
    p[3] = uint8_t(word >> 24);
}

} // namespace

// A 'v210' block of 128 bytes holds 48 pixels, and a started block counts in full: width 720 gives
// 15 blocks or 1920 bytes, width 54 gives 2 blocks or 256 bytes.
int rowBytesFor(uint32_t pixelFormat, int width)
{
    if (pixelFormat == FourCC("v210"))
        return (width + 47) / 48 * 128;
    if (pixelFormat == FourCC("2vuy") || pixelFormat == FourCC("yuvs"))
        return width * 2;
    return width * 4;
}

SyntheticFrame makeFrame(uint32_t format, int width, int height, bool rec709)
{
    SyntheticFrame frame;
    frame.pixelFormat = format;
    frame.width = width;
    frame.height = height;
    frame.rowBytes = rowBytesFor(format, width);
    // Starting from zeros keeps the row padding that no pixel writes the same in every frame.
    frame.bytes = QByteArray(frame.rowBytes * height, char(0));
    frame.expected.resize(size_t(width * height));
    const int unit = isTenBit(format) ? 4 : 1;
    auto* base = reinterpret_cast<uint8_t*>(frame.bytes.data());
    for (int row = 0; row < height; ++row) {
        uint8_t* line = base + row * frame.rowBytes;
        if (isYCbCr(format)) {
            // Luma and a chroma pair per two pixels (v408 carries its chroma per pixel, the same here).
            std::vector<int> ys(static_cast<size_t>(width));
            // One chroma pair serves two pixels and 'v210' packs six at a time, which is why the
            // width must divide by both; an odd width would index past the end of these vectors
            // below.
            std::vector<int> cbs(static_cast<size_t>(width / 2));
            std::vector<int> crs(static_cast<size_t>(width / 2));
            for (int x = 0; x < width; ++x)
                ys[size_t(x)] = (16 + (x * 37 + row * 53) % 220) * unit + (unit > 1 ? x % 4 : 0);
            for (int k = 0; k < width / 2; ++k) {
                // Chroma codes run from 16 to 240 before scaling. The small addition for ten-bit
                // formats fills the low two bits, so a converter that drops them works from
                // different codes.
                cbs[size_t(k)] = (16 + (k * 71 + row * 29) % 225) * unit + (unit > 1 ? k % 3 : 0);
                crs[size_t(k)] = (16 + (k * 43 + row * 97 + 60) % 225) * unit;
            }
            // Both pixels of a pair use the same chroma sample here, without interpolation between
            // neighbouring pairs.
            for (int x = 0; x < width; ++x)
                frame.expected[size_t(row * width + x)] =
                    ycbcrReference(ys[size_t(x)], cbs[size_t(x / 2)], crs[size_t(x / 2)], unit, rec709);
            if (format == FourCC("2vuy") || format == FourCC("yuvs")) {
                for (int k = 0; k < width / 2; ++k) {
                    uint8_t* p = line + 4 * k;
                    const uint8_t y0 = uint8_t(ys[size_t(2 * k)]), y1 = uint8_t(ys[size_t(2 * k + 1)]);
                    const uint8_t cb = uint8_t(cbs[size_t(k)]), cr = uint8_t(crs[size_t(k)]);
                    if (format == FourCC("2vuy")) {
                        p[0] = cb, p[1] = y0, p[2] = cr, p[3] = y1;
                    } else {
                        p[0] = y0, p[1] = cb, p[2] = y1, p[3] = cr;
                    }
                }
            } else if (format == FourCC("v408")) {
                for (int x = 0; x < width; ++x) {
                    uint8_t* p = line + 4 * x;
                    p[0] = uint8_t(cbs[size_t(x / 2)]), p[1] = uint8_t(ys[size_t(x)]);
                    p[2] = uint8_t(crs[size_t(x / 2)]), p[3] = 255;
                }
            } else { // v210
                // Six pixels become twelve ten-bit samples, three to a little-endian word with the
                // first in the low bits. Group 1 starts at byte 16 with luma 6 and chroma pair 3.
                for (int group = 0; group < width / 6; ++group) {
                    auto y = [&](int i) { return uint32_t(ys[size_t(group * 6 + i)]); };
                    auto cb = [&](int i) { return uint32_t(cbs[size_t(group * 3 + i)]); };
                    auto cr = [&](int i) { return uint32_t(crs[size_t(group * 3 + i)]); };
                    uint8_t* p = line + 16 * group;
                    putLittleEndian(p, cb(0) | y(0) << 10 | cr(0) << 20);
                    putLittleEndian(p + 4, y(1) | cb(1) << 10 | y(2) << 20);
                    putLittleEndian(p + 8, cr(1) | y(3) << 10 | cb(2) << 20);
                    putLittleEndian(p + 12, y(4) | cr(2) << 10 | y(5) << 20);
                }
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            // The largest code is 255 in eight bits and 255 * 4 + 3 = 1023 in ten. A ten-bit code
            // of 512 is then expected as 512 / 1023 * 255 = 127.6, so 128.
            const int maxCode = 255 * unit + (unit - 1);
            const int r = (x * 97 + row * 31) % (maxCode + 1);
            const int g = (x * 13 + row * 151 + 40) % (maxCode + 1);
            const int b = (x * 59 + row * 7 + 200) % (maxCode + 1);
            frame.expected[size_t(row * width + x)] =
                QColor(to8(r / double(maxCode)), to8(g / double(maxCode)), to8(b / double(maxCode)));
            uint8_t* p = line + 4 * x;
            switch (format) {
            case 32:
                p[0] = 255, p[1] = uint8_t(r), p[2] = uint8_t(g), p[3] = uint8_t(b);
                break;
            case FourCC("BGRA"):
                p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = 255;
                break;
            case FourCC("RGBA"):
                p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b), p[3] = 255;
                break;
            case FourCC("R10k"):
                // Red sits in the top ten bits and the lowest two bits stay zero; 'r210' below
                // leaves the top two bits zero instead. A red code of 1 is 0x00400000 here and
                // 0x00100000 there.
                putBigEndian(p, uint32_t(r) << 22 | uint32_t(g) << 12 | uint32_t(b) << 2);
                break;
            case FourCC("r210"):
                putBigEndian(p, uint32_t(r) << 20 | uint32_t(g) << 10 | uint32_t(b));
                break;
            // A format without a case keeps zero bytes although its expected colours are already
            // filled in, so a new RGB format needs a case here, and an entry in isTenBit if it is
            // that deep.
            default:
                break;
            }
        }
    }
    return frame;
}

} // namespace orvane::test
