#pragma once
// What the processing engine reads of a source's colour lookup table to build the tables kernels
// read (ids 25 to 32). The sources folder's LUT object implements it; the engine only reads.

#include <array>
#include <cstdint>
#include <memory>

class EngineLutSource {
public:
    virtual ~EngineLutSource() = default;
    // 1 for a one-dimensional table, 3 for a three-dimensional one, anything else none.
    virtual uint32_t LUTType() const = 0;
    // Entries of a 1-D table; entries per axis of a 3-D one.
    virtual uint32_t LUTDepth() const = 0;
    // Per channel (red, green, blue) bounds of the table's domain.
    virtual std::array<float, 3> minFloat() const = 0;
    virtual std::array<float, 3> maxFloat() const = 0;
    // The 1-D entry at an index below LUTDepth().
    virtual std::array<float, 3> getLUTatValue(uint32_t index) const = 0;
    // The 3-D entry at lattice point (r, g, b).
    virtual std::array<float, 3> getLUTAt(uint32_t r, uint32_t g, uint32_t b) const = 0;
    // An entry value as an integer code of `bits` bits.
    virtual uint32_t scaleValue(float value, int32_t bits) const = 0;
};

// Wraps any LUT object whose methods have these names (entries with members r, g and b), so a source
// can hand its own LUT object to the engine: keep one adapter per LUT object, since the engine treats
// the same adapter again as no change.
template <typename Lut>
class EngineLutAdapter final : public EngineLutSource {
public:
    explicit EngineLutAdapter(std::shared_ptr<const Lut> lut)
        : mLut(std::move(lut))
    {
    }
    const std::shared_ptr<const Lut>& lut() const { return mLut; }

    uint32_t LUTType() const override { return mLut->LUTType(); }
    uint32_t LUTDepth() const override { return mLut->LUTDepth(); }
    std::array<float, 3> minFloat() const override { return mLut->minFloat(); }
    std::array<float, 3> maxFloat() const override { return mLut->maxFloat(); }
    std::array<float, 3> getLUTatValue(uint32_t index) const override { return rgb(mLut->getLUTatValue(index)); }
    std::array<float, 3> getLUTAt(uint32_t r, uint32_t g, uint32_t b) const override
    {
        return rgb(mLut->getLUTAt(r, g, b));
    }
    uint32_t scaleValue(float value, int32_t bits) const override { return mLut->scaleValue(value, bits); }

private:
    template <typename Entry>
    static std::array<float, 3> rgb(const Entry& entry)
    {
        return {entry.r, entry.g, entry.b};
    }

    std::shared_ptr<const Lut> mLut;
};
