#pragma once
// Integer colour conversions of the test patterns, 8 and 10 bits, Rec. 601 (standard 1) and
// Rec. 709 (any other standard). Arithmetic right shifts; results are not clamped.

#include <cstdint>

void ConvertRGBToYCbCr8(int32_t r, int32_t g, int32_t b, int32_t unused, int32_t standard,
                        int32_t* y, int32_t* cb, int32_t* cr);
void ConvertRGBToYCbCr10(int32_t r, int32_t g, int32_t b, int32_t unused, int32_t standard,
                         int32_t* y, int32_t* cb, int32_t* cr);
void ConvertYCbCrToRGB8(int32_t y, int32_t cb, int32_t cr, int32_t standard, int32_t unused,
                        int32_t* r, int32_t* g, int32_t* b);
void ConvertYCbCrToRGB10(int32_t y, int32_t cb, int32_t cr, int32_t standard, int32_t unused,
                         int32_t* r, int32_t* g, int32_t* b);
