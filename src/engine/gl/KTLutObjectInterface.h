#pragma once
// What the texture swizzler reads of a colour lookup table. The table itself (parsed from a
// ".3dl" or ".cube" file) belongs to the video sources, which implement this.

#include <array>
#include <cstdint>

class KTLutObjectInterface {
public:
    using RGB = std::array<float, 3>;

    virtual ~KTLutObjectInterface() = default;
    // 1 for a one-dimensional table, 3 for a three-dimensional one, anything else none.
    virtual uint32_t LUTType() const = 0;
    // Entries of a 1-D table; entries per axis of a 3-D table.
    virtual uint32_t LUTDepth() const = 0;
    // Lower and upper bounds of the table's domain per channel (red, green, blue).
    virtual RGB minFloat() const = 0;
    virtual RGB maxFloat() const = 0;
    // The 1-D entry at an index below LUTDepth(); zeros for a table that is not 1-D.
    virtual RGB getLUTatValue(uint32_t index) const = 0;
    // The 3-D entry at positionIn3dArrayAtR(r, g, b); zeros for a table that is not 3-D.
    virtual RGB getLUTAtR(uint32_t r, uint32_t g, uint32_t b) const = 0;
    // min(r, N - 1) N² + min(g, N - 1) N + min(b, N - 1), N being the depth.
    virtual uint32_t positionIn3dArrayAtR(uint32_t r, uint32_t g, uint32_t b) const = 0;
    // An integer code value of `bits` bits for a table value.
    virtual int32_t scaleValue(float value, int32_t bits) const = 0;
};
