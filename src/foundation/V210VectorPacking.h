#pragma once
// The vector form of the 'v210' packer's inner loop: whole six-pixel groups of one row, two at a
// time with AVX2, chosen at run time on x86-64 machines that have it. It writes exactly what the
// portable loop in KTMFPixelPacking writes (tests compare the two).

#include <cstdint>

namespace KTMFPixelPacking {

// Packs whole groups of one 10-bit 4:2:2 row (luma, Cb, Cr samples) from group 0 on into `out`,
// 16 bytes a group, stopping where a vector step would read past `width` luma samples or the row's
// (width + 1) / 2 chroma samples. Returns the number of groups written (0 without AVX2); the caller
// packs the rest.
int packV210GroupsVector(const uint16_t* luma, const uint16_t* cb, const uint16_t* cr, int width, uint8_t* out);

} // namespace KTMFPixelPacking
