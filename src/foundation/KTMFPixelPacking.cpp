/*
 * Packs and unpacks pixel rows between planar and packed layouts, and narrows 32-bit audio
 * samples, using plain pointer arithmetic. Two templates serve the 8-bit 4:2:2 layouts, with a
 * sample type and a convert function covering the bit depths; the 10-bit layouts have loops of
 * their own built on the load and store helpers. Nothing is kept between calls and no sizes are
 * checked: callers supply planes, strides in bytes and buffers large enough for the width and
 * height.
 */
#include "foundation/KTMFPixelPacking.h"

#include "foundation/V210VectorPacking.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace KTMFPixelPacking {

namespace {

inline const uint16_t* row16(const uint8_t* plane, int stride, int y)
{
    // The stride counts bytes, so it is added before the cast to 16-bit samples. Widening to
    // ptrdiff_t keeps the product from overflowing int and lets a negative stride work.
    return reinterpret_cast<const uint16_t*>(plane + ptrdiff_t(stride) * y);
}

inline uint16_t* row16(uint8_t* plane, int stride, int y)
{
    return reinterpret_cast<uint16_t*>(plane + ptrdiff_t(stride) * y);
}

inline uint8_t to8(uint16_t v)
{
    // Adding 2 rounds to the nearest 8-bit value: 514 gives 516 >> 2 = 129. The top needs the
    // clamp, since 1023 gives 1025 >> 2 = 256, which would wrap to 0.
    return uint8_t(std::min(255, (v + 2) >> 2));
}

inline uint16_t clip10(uint32_t v)
{
    // A sample above 1023 would spill its high bits into the neighbouring component of the packed
    // word.
    return uint16_t(std::min<uint32_t>(v, 1023));
}

inline void storeLE32(uint8_t* p, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4); // one store
    } else {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }
}

inline uint32_t loadLE32(const uint8_t* p)
{
    // Reads byte by byte, so the source needs no alignment and the host's byte order does not
    // matter. The casts come before the shifts because a byte of 0x80 or more shifted by 24 would
    // overflow int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void storeBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t loadBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Byte positions of Y0, Cb, Y1, Cr inside one 4-byte 4:2:2 pair.
struct PairOrder {
    int y0, cb, y1, cr;
};
constexpr PairOrder kUYVY{1, 0, 3, 2};
constexpr PairOrder kYUYV{0, 1, 2, 3};

// chromaShift is the horizontal chroma subsampling as a power of two: 1 for 4:2:2, 2 for 4:1:1.
// Bytes of a destination row beyond the last pair are left as they were.
template <typename Sample, typename Convert>
void packPairs(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst, int dstRowBytes,
               bool yuyvOrder, int chromaShift, Convert convert)
{
    const PairOrder o = yuyvOrder ? kYUYV : kUYVY;
    const int pairs = width / 2;
    for (int y = 0; y < height; ++y) {
        auto* Y = reinterpret_cast<const Sample*>(src[0] + ptrdiff_t(srcStride[0]) * y);
        auto* U = reinterpret_cast<const Sample*>(src[1] + ptrdiff_t(srcStride[1]) * y);
        auto* V = reinterpret_cast<const Sample*>(src[2] + ptrdiff_t(srcStride[2]) * y);
        uint8_t* out = dst + ptrdiff_t(dstRowBytes) * y;
        for (int x = 0; x < pairs; ++x, out += 4) {
            // Maps the pair's first pixel to its chroma sample. Pairs 2 and 3 start at pixels 4
            // and 6: shift 1 gives samples 2 and 3, while shift 2 gives sample 1 for both, so
            // 4:1:1 chroma is repeated.
            const int c = (x * 2) >> chromaShift;
            out[o.y0] = convert(Y[2 * x]);
            out[o.y1] = convert(Y[2 * x + 1]);
            out[o.cb] = convert(U[c]);
            out[o.cr] = convert(V[c]);
        }
        if (width & 1) { // an odd last pixel repeats itself as the pair's second one
            const int c = (width - 1) >> chromaShift;
            out[o.y0] = out[o.y1] = convert(Y[width - 1]);
            out[o.cb] = convert(U[c]);
            out[o.cr] = convert(V[c]);
        }
    }
}

// The chroma planes take one sample for each pair, so this fits 4:2:2 destinations. An odd width
// needs chroma rows of (width + 1) / 2 samples.
template <typename Sample, typename Convert>
void unpackPairs(const uint8_t* src, int srcRowBytes, int width, int height, uint8_t* const dst[], const int dstStride[],
                 bool yuyvOrder, Convert convert)
{
    const PairOrder o = yuyvOrder ? kYUYV : kUYVY;
    const int pairs = (width + 1) / 2;
    for (int y = 0; y < height; ++y) {
        auto* Y = reinterpret_cast<Sample*>(dst[0] + ptrdiff_t(dstStride[0]) * y);
        auto* U = reinterpret_cast<Sample*>(dst[1] + ptrdiff_t(dstStride[1]) * y);
        auto* V = reinterpret_cast<Sample*>(dst[2] + ptrdiff_t(dstStride[2]) * y);
        const uint8_t* in = src + ptrdiff_t(srcRowBytes) * y;
        for (int x = 0; x < pairs; ++x, in += 4) {
            Y[2 * x] = convert(in[o.y0]);
            // In an odd row the last pair's second luma has no place: width 5 reads 3 pairs, and
            // index 5 would lie past the row.
            if (2 * x + 1 < width)
                Y[2 * x + 1] = convert(in[o.y1]);
            U[x] = convert(in[o.cb]);
            V[x] = convert(in[o.cr]);
        }
    }
}

} // namespace

int v210RowBytes(int width)
{
    // Rows round up to blocks of 48 pixels, which are 8 groups of 6 pixels at 16 bytes each, or
    // 128 bytes. Width 1280 gives 27 blocks and 3456 bytes.
    return (width + 47) / 48 * 128;
}

int r210RowBytes(int width)
{
    // Rows round up to blocks of 64 pixels at 4 bytes each: width 1280 fills exactly 20 blocks and
    // takes 5120 bytes.
    return (width + 63) / 64 * 256;
}

void yuv422pToUYVY(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst,
                   int dstRowBytes, bool yuyvOrder)
{
    packPairs<uint8_t>(src, srcStride, width, height, dst, dstRowBytes, yuyvOrder, 1, [](uint8_t v) { return v; });
}

void uyvyToYuv422p(const uint8_t* src, int srcRowBytes, int width, int height, uint8_t* const dst[],
                   const int dstStride[], bool yuyvOrder)
{
    unpackPairs<uint8_t>(src, srcRowBytes, width, height, dst, dstStride, yuyvOrder, [](uint8_t v) { return v; });
}

void yuv422p10ToUYVY(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst,
                     int dstRowBytes, bool yuyvOrder)
{
    packPairs<uint16_t>(src, srcStride, width, height, dst, dstRowBytes, yuyvOrder, 1, to8);
}

void uyvyToYuv422p10(const uint8_t* src, int srcRowBytes, int width, int height, uint8_t* const dst[],
                     const int dstStride[], bool yuyvOrder)
{
    // The two new low bits are zero, so 235 becomes 940. to8 turns 940 back into 235, so an 8-bit
    // value survives the trip through 10 bits.
    unpackPairs<uint16_t>(src, srcRowBytes, width, height, dst, dstStride, yuyvOrder,
                          [](uint8_t v) { return uint16_t(v << 2); });
}

void yuv411pToUYVY(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst,
                   int dstRowBytes, bool yuyvOrder)
{
    packPairs<uint8_t>(src, srcStride, width, height, dst, dstRowBytes, yuyvOrder, 2, [](uint8_t v) { return v; });
}

namespace {

// Packs six pixels into four little-endian words of three 10-bit components each. A row is written
// in up to three stretches: groups done by the vector routine, the remaining whole groups, and a
// partial group with clamped indices. The vector flag changes who packs the first stretch, not the
// layout.
void packV210(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst, int dstRowBytes,
              bool vector)
{
    // Rounds up where `whole` rounds down, so they differ by one when the width is not a multiple
    // of 6: width 1280 has 214 groups, 213 of them whole.
    const int groups = (width + 5) / 6;
    // A group whose six luma samples lie inside the row has its three chroma pairs there too: only
    // the last, partial group repeats the row's last samples.
    const int whole = width / 6;
    for (int y = 0; y < height; ++y) {
        const uint16_t* Y = row16(src[0], srcStride[0], y);
        const uint16_t* U = row16(src[1], srcStride[1], y);
        const uint16_t* V = row16(src[2], srcStride[2], y);
        uint8_t* out = dst + ptrdiff_t(dstRowBytes) * y;
        // The result is used as the number of 16-byte groups already written, and the next loop
        // resumes there. It must not exceed `whole`, because the tail loop starts at group `whole`
        // regardless.
        const int packed = vector ? packV210GroupsVector(Y, U, V, width, out) : 0;
        out += ptrdiff_t(packed) * 16;
        for (int g = packed; g < whole; ++g, out += 16) {
            const uint16_t* l = Y + ptrdiff_t(g) * 6;
            const uint16_t* u = U + ptrdiff_t(g) * 3;
            const uint16_t* v = V + ptrdiff_t(g) * 3;
            // The first component sits in the lowest ten bits and the top two bits stay zero. Cb
            // 512, Y 64 and Cr 512 give 0x20010200, stored as bytes 00 02 01 20.
            storeLE32(out + 0, clip10(u[0]) | uint32_t(clip10(l[0])) << 10 | uint32_t(clip10(v[0])) << 20);
            storeLE32(out + 4, clip10(l[1]) | uint32_t(clip10(u[1])) << 10 | uint32_t(clip10(l[2])) << 20);
            storeLE32(out + 8, clip10(v[1]) | uint32_t(clip10(l[3])) << 10 | uint32_t(clip10(u[2])) << 20);
            storeLE32(out + 12, clip10(l[4]) | uint32_t(clip10(v[2])) << 10 | uint32_t(clip10(l[5])) << 20);
        }
        // The clamped indices keep reads inside the row. At width 1280 the last group starts at
        // pixel 1278, so pixels 1278 and 1279 are followed by four repeats of 1279, and chroma
        // sample 639 is used three times.
        const auto luma = [&](int x) { return clip10(Y[std::min(x, width - 1)]); };
        const auto cb = [&](int c) { return clip10(U[std::min(c, (width - 1) / 2)]); };
        const auto cr = [&](int c) { return clip10(V[std::min(c, (width - 1) / 2)]); };
        for (int g = whole; g < groups; ++g, out += 16) {
            const int x = g * 6, c = g * 3;
            storeLE32(out + 0, cb(c) | uint32_t(luma(x)) << 10 | uint32_t(cr(c)) << 20);
            storeLE32(out + 4, luma(x + 1) | uint32_t(cb(c + 1)) << 10 | uint32_t(luma(x + 2)) << 20);
            storeLE32(out + 8, cr(c + 1) | uint32_t(luma(x + 3)) << 10 | uint32_t(cb(c + 2)) << 20);
            storeLE32(out + 12, luma(x + 4) | uint32_t(cr(c + 2)) << 10 | uint32_t(luma(x + 5)) << 20);
        }
        const ptrdiff_t used = out - (dst + ptrdiff_t(dstRowBytes) * y);
        // Clears the row's padding: width 1280 uses 3424 of 3456 bytes, leaving 32. The test also
        // keeps a negative difference from becoming a huge size_t.
        if (used < dstRowBytes)
            std::memset(out, 0, size_t(dstRowBytes - used));
    }
}

} // namespace

void yuv422p10ToV210(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst,
                     int dstRowBytes)
{
    packV210(src, srcStride, width, height, dst, dstRowBytes, true);
}

// Gives the scalar path alone, with the same arguments as yuv422p10ToV210.
void yuv422p10ToV210Portable(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst,
                             int dstRowBytes)
{
    packV210(src, srcStride, width, height, dst, dstRowBytes, false);
}

// A partial last group is still read as 16 whole bytes, so each source row must hold (width + 5) /
// 6 groups even though the surplus samples are dropped.
void v210ToYuv422p10(const uint8_t* src, int srcRowBytes, int width, int height, uint8_t* const dst[],
                     const int dstStride[])
{
    const int groups = (width + 5) / 6;
    const int chromaWidth = (width + 1) / 2;
    for (int y = 0; y < height; ++y) {
        uint16_t* Y = row16(dst[0], dstStride[0], y);
        uint16_t* U = row16(dst[1], dstStride[1], y);
        uint16_t* V = row16(dst[2], dstStride[2], y);
        const uint8_t* in = src + ptrdiff_t(srcRowBytes) * y;
        for (int g = 0; g < groups; ++g, in += 16) {
            const uint32_t w0 = loadLE32(in), w1 = loadLE32(in + 4), w2 = loadLE32(in + 8), w3 = loadLE32(in + 12);
            const uint16_t luma[6] = {uint16_t(w0 >> 10 & 0x3FF), uint16_t(w1 & 0x3FF), uint16_t(w1 >> 20 & 0x3FF),
                                      uint16_t(w2 >> 10 & 0x3FF), uint16_t(w3 & 0x3FF), uint16_t(w3 >> 20 & 0x3FF)};
            const uint16_t cb[3] = {uint16_t(w0 & 0x3FF), uint16_t(w1 >> 10 & 0x3FF), uint16_t(w2 >> 20 & 0x3FF)};
            const uint16_t cr[3] = {uint16_t(w0 >> 20 & 0x3FF), uint16_t(w2 & 0x3FF), uint16_t(w3 >> 10 & 0x3FF)};
            const int x = g * 6, c = g * 3;
            // Both limits matter: six samples in a group, and the row's end. At width 1280 the
            // last group writes two luma samples and, below, one chroma pair.
            for (int i = 0; i < 6 && x + i < width; ++i)
                Y[x + i] = luma[i];
            for (int i = 0; i < 3 && c + i < chromaWidth; ++i) {
                U[c + i] = cb[i];
                V[c + i] = cr[i];
            }
        }
    }
}

void yuv444pToV408(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst,
                   int dstRowBytes)
{
    for (int y = 0; y < height; ++y) {
        const uint8_t* Y = src[0] + ptrdiff_t(srcStride[0]) * y;
        const uint8_t* U = src[1] + ptrdiff_t(srcStride[1]) * y;
        const uint8_t* V = src[2] + ptrdiff_t(srcStride[2]) * y;
        // Alpha is optional: without a fourth plane the pixels are written opaque.
        const uint8_t* A = src[3] ? src[3] + ptrdiff_t(srcStride[3]) * y : nullptr;
        uint8_t* out = dst + ptrdiff_t(dstRowBytes) * y;
        for (int x = 0; x < width; ++x, out += 4) {
            out[0] = U[x];
            out[1] = Y[x];
            out[2] = V[x];
            out[3] = A ? A[x] : 0xFF;
        }
    }
}

void v408ToYuv444p(const uint8_t* src, int srcRowBytes, int width, int height, uint8_t* const dst[],
                   const int dstStride[])
{
    for (int y = 0; y < height; ++y) {
        uint8_t* Y = dst[0] + ptrdiff_t(dstStride[0]) * y;
        uint8_t* U = dst[1] + ptrdiff_t(dstStride[1]) * y;
        uint8_t* V = dst[2] + ptrdiff_t(dstStride[2]) * y;
        // With no fourth plane the packed alpha byte is read past and lost.
        uint8_t* A = dst[3] ? dst[3] + ptrdiff_t(dstStride[3]) * y : nullptr;
        const uint8_t* in = src + ptrdiff_t(srcRowBytes) * y;
        for (int x = 0; x < width; ++x, in += 4) {
            U[x] = in[0];
            Y[x] = in[1];
            V[x] = in[2];
            if (A)
                A[x] = in[3];
        }
    }
}

void gbrp10ToRGB10(const uint8_t* const src[], const int srcStride[], int width, int height, uint8_t* dst,
                   int dstRowBytes, RGB10Layout layout)
{
    // Three components fill 30 of 32 bits. r210 leaves the two spare bits at the top and R10k at
    // the bottom, so full red alone is 0x3FF00000 in r210 and 0xFFC00000 in R10k.
    const int shift = layout == RGB10Layout::R10k ? 2 : 0;
    for (int y = 0; y < height; ++y) {
        // FFmpeg's planar RGB stores its planes in the order G, B, R, not R, G, B.
        const uint16_t* G = row16(src[0], srcStride[0], y);
        const uint16_t* B = row16(src[1], srcStride[1], y);
        const uint16_t* R = row16(src[2], srcStride[2], y);
        uint8_t* out = dst + ptrdiff_t(dstRowBytes) * y;
        for (int x = 0; x < width; ++x, out += 4)
            storeBE32(out, (uint32_t(clip10(R[x])) << 20 | uint32_t(clip10(G[x])) << 10 | clip10(B[x])) << shift);
        const ptrdiff_t used = ptrdiff_t(width) * 4;
        if (used < dstRowBytes)
            std::memset(out, 0, size_t(dstRowBytes - used));
    }
}

void rgb10ToGbrp10(const uint8_t* src, int srcRowBytes, int width, int height, uint8_t* const dst[],
                   const int dstStride[], RGB10Layout layout)
{
    const int shift = layout == RGB10Layout::R10k ? 2 : 0;
    for (int y = 0; y < height; ++y) {
        uint16_t* G = row16(dst[0], dstStride[0], y);
        uint16_t* B = row16(dst[1], dstStride[1], y);
        uint16_t* R = row16(dst[2], dstStride[2], y);
        const uint8_t* in = src + ptrdiff_t(srcRowBytes) * y;
        for (int x = 0; x < width; ++x, in += 4) {
            // After the shift both layouts have blue in the lowest ten bits, so one set of masks
            // serves them; the masks also discard r210's two spare bits.
            const uint32_t v = loadBE32(in) >> shift;
            R[x] = uint16_t(v >> 20 & 0x3FF);
            G[x] = uint16_t(v >> 10 & 0x3FF);
            B[x] = uint16_t(v & 0x3FF);
        }
    }
}

// Narrows samples by keeping their high bytes, so the values must fill the full 32-bit range. The
// bytes are truncated without rounding, and dst needs sampleCount * bytesPerSample bytes.
void packPCM(const int32_t* src, size_t sampleCount, int bytesPerSample, uint8_t* dst)
{
    if (bytesPerSample == 4) {
        std::memcpy(dst, src, sampleCount * 4);
        return;
    }
    const int drop = 4 - bytesPerSample; // low bytes dropped
    for (size_t i = 0; i < sampleCount; ++i) {
        const uint32_t v = uint32_t(src[i]);
        // Writes the lowest kept byte first. For 3 bytes `drop` is 1, so 0x12345678 is shifted by
        // 8, 16 and 24 and comes out as 56 34 12.
        for (int b = 0; b < bytesPerSample; ++b)
            *dst++ = uint8_t(v >> (8 * (drop + b)));
    }
}

} // namespace KTMFPixelPacking
