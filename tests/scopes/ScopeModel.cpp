#include "ScopeModel.h"

#include <algorithm>

namespace scopemodel {

namespace {

bool sampledRow(int y, Sampling s)
{
    return y % int(std::max<uint32_t>(s.step, 1)) == 0;
}

// The engine runs no slice of a frame under three rows, so nothing of it is counted.
int countedRows(const Frame& frame)
{
    return frame.height < 3 ? 0 : frame.height;
}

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

} // namespace scopemodel
