#pragma once
// A colour lookup table in memory: one-dimensional (one RGB entry per input code) or
// three-dimensional (entries on a cube, blue fastest in memory). Made by the LUT parsers, then
// shared read-only by a source, its processing engine and its texture swizzler.

#include <array>
#include <cstdint>
#include <vector>

struct KTLutEntry {
    float r = 0.f;
    float g = 0.f;
    float b = 0.f;
    bool operator==(const KTLutEntry&) const = default;
};

class KTLutObject {
public:
    enum Type : uint32_t { NoTable = 0, OneDimensional = 1, ThreeDimensional = 3 };

    // Sizes a parser accepts; larger tables are refused as hostile input.
    static constexpr uint32_t kMin3dDepth = 2;
    static constexpr uint32_t kMax3dDepth = 256;
    static constexpr uint32_t kMin1dDepth = 2;
    static constexpr uint32_t kMax1dDepth = 65536;

    uint32_t LUTType() const { return m_type; }
    uint32_t LUTDepth() const { return m_depth; }
    int32_t nativeBitDepth() const { return m_nativeBitDepth; }
    std::array<float, 3> maxFloat() const { return m_max; }
    std::array<float, 3> minFloat() const { return m_min; }
    const std::vector<KTLutEntry>& lutArray() const { return m_entries; }

    void setNativeBitDepth(int32_t bits) { m_nativeBitDepth = bits; }
    void setMaxFloat(const std::array<float, 3>& value) { m_max = value; }
    void setMinFloat(const std::array<float, 3>& value) { m_min = value; }

    // Makes a zero-filled table of the given type and depth. False (and no table) when the depth is
    // outside the accepted range for the type.
    bool allocate(Type type, uint32_t depth);

    // Replaces the entries; the count must match the type and depth.
    bool setLutArray(std::vector<KTLutEntry> entries);
    KTLutEntry& entryAt(uint32_t position) { return m_entries[position]; }

    // r * D^2 + g * D + b, each index first limited to D - 1.
    uint32_t positionIn3dArray(uint32_t r, uint32_t g, uint32_t b) const;

    // The 3-D entry at (r, g, b); zeros when the table is not 3-D.
    KTLutEntry getLUTAt(uint32_t r, uint32_t g, uint32_t b) const;

    // The 1-D entry at the index, limited to the last entry; zeros when the table is not 1-D.
    KTLutEntry getLUTatValue(uint32_t index) const;

    // The entry value as an integer code of `bitDepth` bits (rounded half away from zero). A NaN
    // (such as 0 / 0 from a domain of zero width, which the engine and swizzler divide by) is 0.
    uint32_t scaleValue(float value, int32_t bitDepth) const;

    // Where the entries of one channel (0 red, 1 green, 2 blue) live: the domain for a floating
    // table (native bit depth -1), else the codes of the native bit depth, 0 to 2^bits - 1 (bits
    // limited to 1..31).
    std::array<float, 2> entryRange(int channel) const;

    // Makes every entry finite before any conversion to an integer: NaN becomes 0, an infinity the
    // end of entryRange() on its side. The parsers call it once the table is read.
    void clampNonFiniteEntries();

private:
    uint32_t m_type = NoTable;
    uint32_t m_depth = 0;
    int32_t m_nativeBitDepth = 0;
    std::array<float, 3> m_max{1.f, 1.f, 1.f};
    std::array<float, 3> m_min{0.f, 0.f, 0.f};
    std::vector<KTLutEntry> m_entries;
};
