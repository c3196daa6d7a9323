/*
 * Reads numbers and bools from a settings map. The public readers go through readNumber(), which
 * rejects unusable values, and they write `out` only on success, so a caller can pass the current
 * setting directly.
 */
#include "scopes/ScopeStateReading.h"

#include <algorithm>
#include <cmath>

namespace ScopeStateReading {

namespace {

bool readNumber(const QVariantMap& state, const char* key, double& out)
{
    const auto it = state.find(key);
    if (it == state.end())
        return false;
    const QVariant& v = *it;
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QVariantMap)
        return false;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    out = d;
    return true;
}

} // namespace

bool readInt(const QVariantMap& state, const char* key, int64_t lo, int64_t hi, int64_t& out)
{
    double d = 0;
    if (!readNumber(state, key, d))
        return false;
    // Truncates towards zero, then clamps while still a double, so a huge value cannot overflow
    // the cast. With limits 0 and 255, 300.9 gives 255 and 7.9 gives 7.
    out = int64_t(std::clamp(std::trunc(d), double(lo), double(hi)));
    return true;
}

bool readFloat(const QVariantMap& state, const char* key, float lo, float hi, float& out)
{
    double d = 0;
    if (!readNumber(state, key, d))
        return false;
    out = float(std::clamp(d, double(lo), double(hi)));
    return true;
}

bool readBool(const QVariantMap& state, const char* key, bool& out)
{
    const auto it = state.find(key);
    if (it == state.end())
        return false;
    if (it->typeId() == QMetaType::Bool) {
        out = it->toBool();
        return true;
    }
    // Numeric text works too: "0" gives false and "2" true, while the text "true" is refused.
    double d = 0;
    if (!readNumber(state, key, d))
        return false;
    out = d != 0;
    return true;
}

} // namespace ScopeStateReading
