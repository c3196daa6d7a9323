/*
 * Counts decoded pixels into traces and per-column envelopes that serve as expected results. The
 * plain waveforms count luma hits in 32 bits and narrow them to bytes at the end; the filtered
 * ones first turn a pixel into a low and a high level, clamp both to the filter's bins and count
 * or compare those. Every path applies the same row rules, and traces are laid out column by
 * column, with element x * bins + level. No state is kept between calls.
 */
#include "ScopeModel.h"

#include <algorithm>
#include <cmath>

namespace scopemodel {

namespace {

// Row 0 is always sampled; a step of 4 over 12 rows takes 0, 4 and 8. Raising a step of 0 to 1
// also avoids a modulo by zero.
bool sampledRow(int y, Sampling s)
{
    return y % int(std::max<uint32_t>(s.step, 1)) == 0;
}

// The engine runs no slice of a frame under three rows, so nothing of it is counted.
int countedRows(const Frame& frame)
{
    return frame.height < 3 ? 0 : frame.height;
}

// Codes above the range fall into the top bin, so the index cannot spill into the next column. The
// levels must be at least 1, since 0 - 1 would wrap.
uint32_t lumaBin(const reference::Pixel& p, Sampling s)
{
    return std::min(p.Y, s.levels - 1);
}

// Hits per (column, luma bin), uncapped.
std::vector<uint32_t> lumaHits(const Frame& frame, Sampling s)
{
    std::vector<uint32_t> hits(size_t(frame.width) * s.levels, 0);
    for (int y = 0; y < countedRows(frame); ++y) {
        if (!sampledRow(y, s))
            continue;
        for (int x = 0; x < frame.width; ++x)
            ++hits[size_t(x) * s.levels + lumaBin(frame.pixels[size_t(y) * frame.width + x], s)];
    }
    return hits;
}

} // namespace

std::vector<uint8_t> waveformWeighted(const Frame& frame, Sampling s)
{
    const auto hits = lumaHits(frame, s);
    std::vector<uint8_t> out(hits.size());
    // Capping must precede the narrowing: 300 hits become 255, where a bare cast would give 44.
    std::transform(hits.begin(), hits.end(), out.begin(), [](uint32_t h) { return uint8_t(std::min(h, 255u)); });
    return out;
}

std::vector<uint8_t> waveformMono(const Frame& frame, Sampling s)
{
    const auto hits = lumaHits(frame, s);
    std::vector<uint8_t> out(hits.size());
    std::transform(hits.begin(), hits.end(), out.begin(), [](uint32_t h) { return uint8_t(h ? 255 : 0); });
    return out;
}

// The fill takes part in the minimum, so it must not be below any possible bin or it would hide
// the real value.
std::vector<uint32_t> waveformMinEnvelope(const Frame& frame, Sampling s, uint32_t fill)
{
    std::vector<uint32_t> out(size_t(frame.width), fill);
    for (int y = 0; y < countedRows(frame); ++y)
        for (int x = 0; sampledRow(y, s) && x < frame.width; ++x)
            out[x] = std::min(out[x], lumaBin(frame.pixels[size_t(y) * frame.width + x], s));
    return out;
}

std::vector<uint32_t> waveformMaxEnvelope(const Frame& frame, Sampling s, uint32_t fill)
{
    std::vector<uint32_t> out(size_t(frame.width), fill);
    for (int y = 0; y < countedRows(frame); ++y)
        for (int x = 0; sampledRow(y, s) && x < frame.width; ++x)
            out[x] = std::max(out[x], lumaBin(frame.pixels[size_t(y) * frame.width + x], s));
    return out;
}

int chromaAmplitude(const reference::Pixel& p, uint32_t levels)
{
    // The subtraction is done in doubles because unsigned codes below the middle would wrap. For
    // Cb 90 and Cr 240 on 256 levels the distances are -38 and 112, giving 118.
    const double db = double(p.Cb) - levels / 2.0, dr = double(p.Cr) - levels / 2.0;
    return int(std::lround(std::sqrt(db * db + dr * dr)));
}

namespace {

uint32_t binsOf(Filter filter, uint32_t levels)
{
    // Flat adds half the levels and the amplitude to luma, which can pass the top of a single
    // range.
    return filter == Filter::Flat ? 2 * levels : levels;
}

// The (low, high) levels a pixel plots, before clamping.
std::pair<long, long> plotted(const reference::Pixel& p, uint32_t levels, Filter filter)
{
    // Signed, because low can be negative: Cb and Cr both 0 give an amplitude of 181 and a low of
    // 128 - 181 = -53, later clamped to 0. Flat with Y 82 and amplitude 118 gives 92 and 328.
    const long half = long(levels / 2), c = chromaAmplitude(p, levels);
    switch (filter) {
    case Filter::Chroma: return {half - c, half + c};
    case Filter::Flat: return {long(p.Y) + half - c, long(p.Y) + half + c};
    default: return {long(p.Y), long(p.Y)};
    }
}

uint32_t clampTo(long v, uint32_t bins)
{
    return uint32_t(std::clamp<long>(v, 0, long(bins) - 1));
}

template <typename Visit>
void forEachSampled(const Frame& frame, Sampling s, Visit visit)
{
    for (int y = 0; y < countedRows(frame); ++y)
        for (int x = 0; sampledRow(y, s) && x < frame.width; ++x)
            visit(x, frame.pixels[size_t(y) * frame.width + x]);
}

} // namespace

std::vector<uint8_t> waveformFiltered(const Frame& frame, Sampling s, Filter filter)
{
    const uint32_t bins = binsOf(filter, s.levels);
    std::vector<uint32_t> hits(size_t(frame.width) * bins, 0);
    forEachSampled(frame, s, [&](int x, const reference::Pixel& p) {
        const auto [low, high] = plotted(p, s.levels, filter);
        ++hits[size_t(x) * bins + clampTo(low, bins)];
        // Luma has equal low and high levels and counts once. In the other filters a neutral pixel
        // counts twice in one bin.
        if (filter != Filter::Luma)
            ++hits[size_t(x) * bins + clampTo(high, bins)];
    });
    std::vector<uint8_t> out(hits.size());
    std::transform(hits.begin(), hits.end(), out.begin(), [](uint32_t h) { return uint8_t(std::min(h, 255u)); });
    return out;
}

std::vector<uint32_t> waveformFilteredMin(const Frame& frame, Sampling s, Filter filter)
{
    std::vector<uint32_t> out(size_t(frame.width), 2147483647u);
    forEachSampled(frame, s, [&](int x, const reference::Pixel& p) {
        // The low level alone can set the minimum; it is clamped as in the trace, so both name the
        // same bin.
        out[x] = std::min(out[x], clampTo(plotted(p, s.levels, filter).first, binsOf(filter, s.levels)));
    });
    return out;
}

std::vector<uint32_t> waveformFilteredMax(const Frame& frame, Sampling s, Filter filter)
{
    std::vector<uint32_t> out(size_t(frame.width), 0);
    forEachSampled(frame, s, [&](int x, const reference::Pixel& p) {
        out[x] = std::max(out[x], clampTo(plotted(p, s.levels, filter).second, binsOf(filter, s.levels)));
    });
    return out;
}

} // namespace scopemodel
