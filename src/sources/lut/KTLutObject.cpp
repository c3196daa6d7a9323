/*
 * Holds a table whose entry count matches its type and depth: allocate() sets all three together,
 * and setLutArray() refuses a different count. Lookups limit their indices instead of failing, and
 * a missing table or one of the other type reads as zeros. A native bit depth of -1 marks floating
 * entries, which changes how scaleValue() and entryRange() work.
 */
#include "sources/lut/KTLutObject.h"

#include <algorithm>
#include <cmath>

// A refused depth also drops the table held before; the bit depth and domain stay.
bool KTLutObject::allocate(Type type, uint32_t depth)
{
    uint64_t count = 0;
    if (type == ThreeDimensional && depth >= kMin3dDepth && depth <= kMax3dDepth)
        count = uint64_t(depth) * depth * depth;
    else if (type == OneDimensional && depth >= kMin1dDepth && depth <= kMax1dDepth)
        count = depth;
    if (count == 0) {
        m_type = NoTable;
        m_depth = 0;
        m_entries.clear();
        return false;
    }
    m_type = type;
    m_depth = depth;
    m_entries.assign(size_t(count), KTLutEntry{});
    return true;
}

bool KTLutObject::setLutArray(std::vector<KTLutEntry> entries)
{
    const uint64_t expected = m_type == ThreeDimensional ? uint64_t(m_depth) * m_depth * m_depth
                              : m_type == OneDimensional ? m_depth
                                                         : 0;
    // With no table, only an empty vector fits.
    if (entries.size() != expected)
        return false;
    m_entries = std::move(entries);
    return true;
}

uint32_t KTLutObject::positionIn3dArray(uint32_t r, uint32_t g, uint32_t b) const
{
    if (m_depth == 0)
        return 0;
    const uint32_t last = m_depth - 1;
    // With a depth of 33, (1, 2, 3) is at 1089 + 66 + 3 = 1158.
    return std::min(r, last) * m_depth * m_depth + std::min(g, last) * m_depth + std::min(b, last);
}

KTLutEntry KTLutObject::getLUTAt(uint32_t r, uint32_t g, uint32_t b) const
{
    if (m_type != ThreeDimensional || m_entries.empty())
        return {};
    return m_entries[positionIn3dArray(r, g, b)];
}

KTLutEntry KTLutObject::getLUTatValue(uint32_t index) const
{
    if (m_type != OneDimensional || m_entries.empty())
        return {};
    return m_entries[std::min<size_t>(index, m_entries.size() - 1)];
}

uint32_t KTLutObject::scaleValue(float value, int32_t bitDepth) const
{
    if (bitDepth <= 0 || bitDepth > 31)
        return 0;
    // At 31 bits the float rounds up to 2^31, which still fits the uint32_t returned.
    const float maxCode = float((1u << bitDepth) - 1);
    float code;
    if (m_nativeBitDepth == -1) {
        code = std::round(value * maxCode);
    } else {
        // From 12 to 8 bits the divisor is 4096 / 256 = 16, so 4095 gives 255.9, rounds to 256 and
        // is clamped to 255 below.
        const float divisor = std::ldexp(1.f, m_nativeBitDepth) / std::ldexp(1.f, bitDepth);
        code = std::round(value / divisor);
    }
    // A NaN (a NaN value, or 0 / 0 and inf / inf in the division) would pass std::clamp unchanged,
    // and converting it to an integer is undefined.
    if (std::isnan(code))
        return 0;
    code = std::clamp(code, 0.f, maxCode);
    return uint32_t(code);
}

std::array<float, 2> KTLutObject::entryRange(int channel) const
{
    if (m_nativeBitDepth == -1)
        return {m_min[size_t(channel)], m_max[size_t(channel)]};
    return {0.f, std::ldexp(1.f, std::clamp(m_nativeBitDepth, 1, 31)) - 1.f};
}

void KTLutObject::clampNonFiniteEntries()
{
    // The ranges depend on the bit depth and domain, not on the entries, so they are worked out
    // once.
    const std::array<std::array<float, 2>, 3> ranges{entryRange(0), entryRange(1), entryRange(2)};
    const auto clamp = [](float& value, const std::array<float, 2>& range) {
        if (std::isnan(value))
            value = 0.f;
        else if (std::isinf(value))
            value = value > 0 ? range[1] : range[0];
    };
    for (KTLutEntry& entry : m_entries) {
        clamp(entry.r, ranges[0]);
        clamp(entry.g, ranges[1]);
        clamp(entry.b, ranges[2]);
    }
}
