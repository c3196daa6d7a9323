/*
 * Converts single pixels between full-range RGB and video-range YCbCr in integer arithmetic, with
 * coefficients scaled by 256 for 8 bits and by 1024 for 10 bits. Half the divisor is added before
 * each shift to round to nearest. Results are not clamped: in 8 bits, Y 16 with Cr 16 and Rec. 601
 * gives a red of -179.
 */
#include "sources/KTColorConverters.h"

namespace {
// Only 1 selects the Rec. 601 coefficients; any other value takes the Rec. 709 branch.
constexpr bool isRec601(int32_t standard)
{
    return standard == 1;
}
} // namespace

// The standard is the fifth argument here but the fourth in the YCbCr to RGB functions.
void ConvertRGBToYCbCr8(int32_t r, int32_t g, int32_t b, int32_t, int32_t standard, int32_t* y, int32_t* cb, int32_t* cr)
{
    if (isRec601(standard)) {
        *y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
        *cb = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
        *cr = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
    } else {
        *y = ((47 * r + 157 * g + 16 * b + 128) >> 8) + 16;
        *cb = ((-26 * r - 87 * g + 112 * b + 128) >> 8) + 128;
        *cr = ((112 * r - 102 * g - 10 * b + 128) >> 8) + 128;
    }
}

// The weights of each chroma line add up to zero (-152 - 298 + 450), so a grey gives exactly 512.
void ConvertRGBToYCbCr10(int32_t r, int32_t g, int32_t b, int32_t, int32_t standard, int32_t* y, int32_t* cb, int32_t* cr)
{
    if (isRec601(standard)) {
        *y = ((263 * r + 516 * g + 100 * b + 512) >> 10) + 64;
        *cb = ((-152 * r - 298 * g + 450 * b + 512) >> 10) + 512;
        *cr = ((450 * r - 377 * g - 73 * b + 512) >> 10) + 512;
    } else {
        *y = ((187 * r + 629 * g + 64 * b + 512) >> 10) + 64;
        *cb = ((-103 * r - 347 * g + 450 * b + 512) >> 10) + 512;
        *cr = ((450 * r - 409 * g - 41 * b + 512) >> 10) + 512;
    }
}

void ConvertYCbCrToRGB8(int32_t y, int32_t cb, int32_t cr, int32_t standard, int32_t, int32_t* r, int32_t* g, int32_t* b)
{
    // 4640 is 298 * 16 - 128, the black offset and the rounding in one constant: with neutral
    // chroma, Y 16 gives 128 >> 8 = 0 and Y 235 gives 65390 >> 8 = 255.
    const int32_t c = 298 * y - 4640;
    const int32_t d = cb - 128;
    const int32_t e = cr - 128;
    if (isRec601(standard)) {
        *r = (c + 409 * e) >> 8;
        *g = (c - 100 * d - 208 * e) >> 8;
        *b = (c + 516 * d) >> 8;
    } else {
        *r = (c + 459 * e) >> 8;
        *g = (c - 55 * d - 136 * e) >> 8;
        *b = (c + 541 * d) >> 8;
    }
}

void ConvertYCbCrToRGB10(int32_t y, int32_t cb, int32_t cr, int32_t standard, int32_t, int32_t* r, int32_t* g, int32_t* b)
{
    // Likewise 1192 * 64 - 512, so Y 64 leaves 512, which shifts to 0.
    const int32_t c = 1192 * y - 75776;
    const int32_t d = cb - 512;
    const int32_t e = cr - 512;
    if (isRec601(standard)) {
        *r = (c + 1634 * e) >> 10;
        *g = (c - 401 * d - 832 * e) >> 10;
        *b = (c + 2066 * d) >> 10;
    } else {
        *r = (c + 1836 * e) >> 10;
        *g = (c - 218 * d - 546 * e) >> 10;
        *b = (c + 2163 * d) >> 10;
    }
}
