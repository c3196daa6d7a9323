/*
 * Computes, with plain loops over decoded pixels, the traces, envelopes, channel plots and colour
 * waveforms that the kernel tests compare bit for bit with the engine's output. The result
 * functions share one walk over the sampled rows and keep no state between calls. componentValue
 * turns a pixel into a level for the traces, envelopes and plots, while the colour waveform reads
 * Y, Cb and Cr itself. Traces are stored column after column, with the level as the offset inside
 * a column.
 */
#include "ParadeModel.h"

#include <algorithm>
#include <cmath>

namespace scopemodel {

namespace {

// A frame of fewer than three rows counts nothing, which leaves results at their initial values. A
// step of 0 acts as 1, avoiding a modulo by zero; step 2 on 9 rows takes rows 0, 2, 4, 6 and 8.
bool counted(const Frame& frame, int y, Sampling s)
{
    return frame.height >= 3 && y % int(std::max<uint32_t>(s.step, 1)) == 0;
}

template <typename Visit>
void forEachSampledPixel(const Frame& frame, Sampling s, Visit visit)
{
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; counted(frame, y, s) && x < frame.width; ++x)
            visit(x, frame.pixels[size_t(y) * frame.width + x]);
}

// Counts one hit into a byte cell, saturating at 255, or marks it (Mono). Counting straight into
// bytes keeps the 2B x 2B planes of 10-bit sources small.
void hit(uint8_t& cell, bool mono = false)
{
    cell = mono ? 255 : uint8_t(cell + (cell != 255));
}

} // namespace

// Y, Cb and Cr are clamped and returned at once, so `studio` affects only R, G and B. Those are
// not clamped: they must already be below `levels`, or the callers' cell index leaves its column.
uint32_t componentValue(const reference::Pixel& p, Component c, uint32_t levels, bool studio)
{
    uint32_t v = 0;
    switch (c) {
    case Component::Y: return std::min(p.Y, levels - 1);
    case Component::Cb: return std::min(p.Cb, levels - 1);
    case Component::Cr: return std::min(p.Cr, levels - 1);
    case Component::R: v = p.R; break;
    case Component::G: v = p.G; break;
    case Component::B: v = p.B; break;
    }
    if (!studio)
        return v;
    // Scales 0..levels-1 onto 16..235 in 8-bit units. With 1024 levels the unit is 4, so 0 gives
    // 64, 512 gives 64 + 438 = 502 and 1023 gives 64 + 876 = 940.
    const double unit = levels / 256.0;
    return uint32_t(16 * unit + std::lround(double(v) * 219 * unit / double(levels - 1)));
}

std::vector<uint8_t> componentTrace(const Frame& frame, Sampling s, Component c, bool studio, bool mono)
{
    std::vector<uint8_t> out(size_t(frame.width) * s.levels, 0);
    forEachSampledPixel(frame, s, [&](int x, const reference::Pixel& p) {
        hit(out[size_t(x) * s.levels + componentValue(p, c, s.levels, studio)], mono);
    });
    return out;
}

std::vector<uint32_t> componentMin(const Frame& frame, Sampling s, Component c, bool studio)
{
    // A column without a sampled pixel keeps this value, which must equal the fill the tests set
    // on the minimum envelope outputs.
    std::vector<uint32_t> out(size_t(frame.width), 2147483647u);
    forEachSampledPixel(frame, s, [&](int x, const reference::Pixel& p) {
        out[x] = std::min(out[x], componentValue(p, c, s.levels, studio));
    });
    return out;
}

std::vector<uint32_t> componentMax(const Frame& frame, Sampling s, Component c, bool studio)
{
    std::vector<uint32_t> out(size_t(frame.width), 0);
    forEachSampledPixel(frame, s, [&](int x, const reference::Pixel& p) {
        out[x] = std::max(out[x], componentValue(p, c, s.levels, studio));
    });
    return out;
}

std::vector<uint8_t> channelPlot(const Frame& frame, Sampling s, uint32_t xChannel, uint32_t yChannel)
{
    const size_t bins = 2 * size_t(s.levels);
    std::vector<uint8_t> out(bins * bins, 0);
    // Channels are numbered from 1 to 6; any other number leaves the plane all zero.
    const bool valid = xChannel >= 1 && xChannel <= 6 && yChannel >= 1 && yChannel <= 6;
    forEachSampledPixel(frame, s, [&](int, const reference::Pixel& p) {
        if (!valid)
            return;
        // The offset centres the values in a plane twice as wide: with 256 levels, 0..255 lands on
        // 128..383 of 512.
        const uint32_t vx = componentValue(p, Component(xChannel - 1), s.levels) + s.levels / 2;
        const uint32_t vy = componentValue(p, Component(yChannel - 1), s.levels) + s.levels / 2;
        hit(out[vy * bins + vx]);
    });
    return out;
}

std::vector<uint32_t> waveformColor(const Frame& frame, Sampling s)
{
    struct Cell {
        uint64_t count = 0, cb = 0, cr = 0;
    };
    // Chroma and luma are written as 8-bit values, so 10-bit sources drop two bits.
    const uint32_t shift = s.levels == 1024 ? 2 : 0;
    std::vector<Cell> cells(size_t(frame.width) * s.levels);
    forEachSampledPixel(frame, s, [&](int x, const reference::Pixel& p) {
        Cell& c = cells[size_t(x) * s.levels + std::min(p.Y, s.levels - 1)];
        ++c.count;
        c.cb += std::min<uint32_t>(p.Cb >> shift, 255);
        c.cr += std::min<uint32_t>(p.Cr >> shift, 255);
    });
    auto word = [](uint32_t cb, uint32_t y, uint32_t cr) {
        return cb | (y << 8) | (cr << 16) | (y << 24);
    };
    // Each column has twice `levels` words, and the upper half always stays background.
    std::vector<uint32_t> out(size_t(frame.width) * 2 * s.levels, word(128, 16, 128));
    for (int x = 0; x < frame.width; ++x)
        for (uint32_t i = 0; i < s.levels; ++i) {
            const Cell& c = cells[size_t(x) * s.levels + i];
            // Empty cells keep the background, which also avoids dividing by zero. Otherwise
            // chroma is the rounded mean: Cb of 100, 101 and 101 gives 101.
            if (c.count)
                out[size_t(x) * 2 * s.levels + i] =
                    word(uint32_t(std::lround(double(c.cb) / double(c.count))), i >> shift,
                         uint32_t(std::lround(double(c.cr) / double(c.count))));
        }
    return out;
}

} // namespace scopemodel
