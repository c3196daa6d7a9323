/*
 * Wraps one shared LUT object in two adapters, one for the processing engine and one for the
 * texture swizzler. Both factories take shared ownership of a const table and hand back an
 * interface pointer. Calls on the swizzler view go straight through to the table, with entries
 * repacked as three floats in r, g, b order.
 */
#include "sources/KTLutObjectViews.h"

#include "sources/lut/KTLutObject.h"

namespace {

std::array<float, 3> rgb(const KTLutEntry& entry)
{
    return {entry.r, entry.g, entry.b};
}

class SwizzlerLutView final : public KTLutObjectInterface {
public:
    explicit SwizzlerLutView(std::shared_ptr<const KTLutObject> lut) : m_lut(std::move(lut)) {}
    uint32_t LUTType() const override { return m_lut->LUTType(); }
    uint32_t LUTDepth() const override { return m_lut->LUTDepth(); }
    RGB minFloat() const override { return m_lut->minFloat(); }
    RGB maxFloat() const override { return m_lut->maxFloat(); }
    RGB getLUTatValue(uint32_t index) const override { return rgb(m_lut->getLUTatValue(index)); }
    RGB getLUTAtR(uint32_t r, uint32_t g, uint32_t b) const override { return rgb(m_lut->getLUTAt(r, g, b)); }
    uint32_t positionIn3dArrayAtR(uint32_t r, uint32_t g, uint32_t b) const override
    {
        return m_lut->positionIn3dArray(r, g, b);
    }
    int32_t scaleValue(float value, int32_t bits) const override { return int32_t(m_lut->scaleValue(value, bits)); }

private:
    std::shared_ptr<const KTLutObject> m_lut;
};

} // namespace

std::shared_ptr<const EngineLutSource> makeEngineLutView(std::shared_ptr<const KTLutObject> lut)
{
    if (!lut)
        return nullptr;
    return std::make_shared<EngineLutAdapter<KTLutObject>>(std::move(lut));
}

std::shared_ptr<const KTLutObjectInterface> makeSwizzlerLutView(std::shared_ptr<const KTLutObject> lut)
{
    // A null table gives a null view, so callers test the result; SwizzlerLutView itself
    // dereferences m_lut in each method without a check.
    if (!lut)
        return nullptr;
    return std::make_shared<SwizzlerLutView>(std::move(lut));
}
