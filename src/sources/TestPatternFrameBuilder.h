#pragma once
// Builds the test pattern frames (colour bars, RGB sweep, luma sweep) into a caller's buffer, in
// any of the nine pixel formats the test pattern device offers. Built once per set-up; the device
// copies the finished frame per tick.

#include <cstdint>

namespace TestPatternFrameBuilder {

// Row bytes of a frame of the given width in the pixel format; 0 for a format it cannot build.
uint32_t rowBytesForPixelFormat(uint32_t pixelFormat, uint32_t width);

// The colour-space code a pattern of this height is tagged with: the matrix an untagged frame of
// that height would be read with, named (1 = Rec. 601, 2 = Rec. 709). The Y'CbCr patterns are
// computed with that matrix.
int32_t colorSpaceTagForHeight(uint32_t height);

// Each fills height rows of rowBytes bytes. A pixel format it does not know leaves the buffer as
// it is (the device hands a zero-filled one).
void buildColorBars(uint8_t* buffer, uint32_t height, uint32_t width, uint32_t rowBytes, uint32_t pixelFormat);
void buildRGBSweep(uint8_t* buffer, uint32_t height, uint32_t width, uint32_t rowBytes, uint32_t pixelFormat);
void buildLumaSweep(uint8_t* buffer, uint32_t height, uint32_t width, uint32_t rowBytes, uint32_t pixelFormat);

} // namespace TestPatternFrameBuilder
