/*
 * Works out the expected scope outputs from decoded pixels, one pixel at a time. The plane, sector
 * and histogram functions all walk the frame through forEachSampled, which alone decides what rows
 * count, and gather into a fresh vector, so no state passes between calls. A Band filters by luma
 * where one is given. Stored R, G and B feed the channel histograms; unclampedChannel is asked
 * only under transform 2.
 */
#include "ChromaHistogramModel.h"

#include "foundation/YCbCrMatrix.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace scopemodel {

namespace {

// A step of 0 would keep the row loop below from ever advancing.
uint32_t step(Sampling s)
{
    return std::max<uint32_t>(s.step, 1);
}

// Calls f(pixel) for every counted pixel: sampled rows of a frame of at least three rows.
template <typename F>
void forEachSampled(const Frame& frame, Sampling s, F f)
{
    if (frame.height < 3)
        return;
    // The step skips rows only: ten rows at step 4 count rows 0, 4 and 8 in full width.
    for (int y = 0; y < frame.height; y += int(step(s)))
        for (int x = 0; x < frame.width; ++x)
            f(frame.pixels[size_t(y) * frame.width + x]);
}

// Values out of range land in the end bins instead of being dropped, so a histogram's total stays
// the number of sampled pixels.
uint32_t clampBin(long v, uint32_t bins)
{
    return uint32_t(std::clamp<long>(v, 0, long(bins) - 1));
}

} // namespace

// Both thresholds belong to Mid: with 37 and 213, luma 36 is Low, 37 and 213 are Mid, and 214 is
// High.
bool Band::takes(uint32_t y) const
{
    switch (kind) {
    case Low: return y < low;
    case Mid: return y >= low && y <= high;
    case High: return y > high;
    default: return true;
    }
}

std::vector<uint8_t> chromaPlane(const Frame& frame, Sampling s, Band band, bool mono)
{
    const uint32_t b = s.levels;
    // Counted straight into bytes (saturating at 255), which keeps 10-bit planes small.
    std::vector<uint8_t> out(size_t(b) * b, 0);
    forEachSampled(frame, s, [&](const reference::Pixel& p) {
        if (!band.takes(p.Y))
            return;
        uint8_t& cell = out[size_t(clampBin(p.Cr, b)) * b + clampBin(p.Cb, b)];
        cell = mono ? 255 : uint8_t(cell + (cell != 255));
    });
    return out;
}

std::vector<uint32_t> vectorscopeColor(const Frame& frame, Sampling s)
{
    const uint32_t b = s.levels, shift = b == 1024 ? 2 : 0;
    // A cell enters the map with its first hit, so the count it is divided by is at least 1.
    std::map<size_t, std::pair<uint64_t, uint64_t>> cells; // cell -> (count, sum of 8-bit luma)
    forEachSampled(frame, s, [&](const reference::Pixel& p) {
        auto& [count, sum] = cells[size_t(clampBin(p.Cr, b)) * b + clampBin(p.Cb, b)];
        ++count;
        sum += std::min<uint32_t>(p.Y >> shift, 255);
    });
    auto word = [](uint32_t cb, uint32_t y, uint32_t cr) { return cb | (y << 8) | (cr << 16) | (y << 24); };
    std::vector<uint32_t> out(size_t(b) * b, word(128, 16, 128));
    // Lumas 100 and 101 in one cell average 100.5 and give 101.
    for (const auto& [cell, hits] : cells)
        out[cell] = word(uint32_t(cell % b) >> shift, uint32_t(std::lround(double(hits.second) / double(hits.first))),
                         uint32_t(cell / b) >> shift);
    return out;
}

uint32_t chromaSectorOf(int db, int dr)
{
    long double degrees = std::atan2((long double)db, (long double)dr) * 180.0L / 3.14159265358979323846264338L;
    if (degrees < 0)
        degrees += 360;
    // A tiny negative angle plus 360 can round to 360 itself, which would give index 36.
    return std::min(uint32_t(degrees / 10), 35u);
}

std::vector<uint32_t> chromaSectors(const Frame& frame, Sampling s, Band band)
{
    std::vector<uint32_t> out(36, 0);
    const int half = int(s.levels / 2);
    forEachSampled(frame, s, [&](const reference::Pixel& p) {
        if (!band.takes(p.Y))
            return;
        const int db = int(p.Cb) - half, dr = int(p.Cr) - half;
        // An offset of (2, 2) is 2.83 away and counts as 2.
        const auto d = uint32_t(std::floor(std::sqrt(double(db * db + dr * dr))));
        uint32_t& e = out[chromaSectorOf(db, dr)];
        e = std::max(e, d);
    });
    return out;
}

std::vector<uint32_t> lumaHistogram(const Frame& frame, Sampling s)
{
    std::vector<uint32_t> out(s.levels, 0);
    forEachSampled(frame, s, [&](const reference::Pixel& p) { ++out[clampBin(p.Y, s.levels)]; });
    return out;
}

// Fixed point with 14 fraction bits; adding 8192, one half, before the shift rounds to nearest.
// Nothing is clamped: 8-bit luma 255 without chroma gives 19077 x 239, which is 278. Any colour
// space but 1 means Rec. 709.
int unclampedChannel(const reference::Pixel& p, int channel, uint32_t levels, int colorSpace)
{
    const auto c = ycbcrCoefficients(colorSpace == 1 ? YCbCrMatrix::Rec601 : YCbCrMatrix::Rec709);
    const double kr = c.kr(), kb = c.kb(), kg = 1 - kr - kb;
    const int k = int(levels / 256);
    auto fix = [](double v) { return int(std::lround(v * 16384.0)); };
    const double luma = 255.0 / 219.0, chroma = 255.0 / 224.0;
    const int y = fix(luma) * (int(p.Y) - 16 * k);
    const int cb = int(p.Cb) - 128 * k, cr = int(p.Cr) - 128 * k;
    int v = 0;
    switch (channel) {
    case 0: v = y + fix(chroma * 2 * (1 - kr)) * cr; break;
    case 1: v = y + fix(-chroma * 2 * kb * (1 - kb) / kg) * cb + fix(-chroma * 2 * kr * (1 - kr) / kg) * cr; break;
    default: v = y + fix(chroma * 2 * (1 - kb)) * cb; break;
    }
    return (v + 8192) >> 14;
}

std::vector<uint32_t> rgbHistogram(const Frame& frame, Sampling s, int channel, int transform, int colorSpace)
{
    const uint32_t b = s.levels, bins = 2 * b;
    const int max = int(b) - 1, k = int(b / 256);
    std::vector<uint32_t> out(bins, 0);
    forEachSampled(frame, s, [&](const reference::Pixel& p) {
        const int v = int(channel == 0 ? p.R : channel == 1 ? p.G : p.B);
        long bin = v;
        // Full-range 255 becomes 16 + 219 = 235, and 1023 becomes 64 + 876 = 940.
        if (transform == 1) {
            // v x 219k / max never lies halfway between integers.
            bin = 16 * k + long(std::floor(double(v) * 219 * k / max + 0.5));
        } else if (transform == 2) {
            // The unclamped value counts only where the stored one sits at a limit and the
            // conversion went past it: a stored 255 with 278 behind it goes to bin 278 + 128 =
            // 406. Half the levels are added so that values below 0 get bins too.
            const int u = unclampedChannel(p, channel, b, colorSpace);
            bin = ((v == 0 && u < 0) || (v == max && u > max) ? u : v) + long(b / 2);
        }
        ++out[clampBin(bin, bins)];
    });
    return out;
}

} // namespace scopemodel
