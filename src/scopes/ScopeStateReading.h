#pragma once
// Reading scope settings from a state dictionary (a layout file: any type, any value). Each
// reader answers false for a missing key or a value it cannot take, so the setting stays.

#include <QVariantMap>

#include <cstdint>

namespace ScopeStateReading {

// A finite number, clamped to [lo, hi] (numbers and numeric strings).
bool readInt(const QVariantMap& state, const char* key, int64_t lo, int64_t hi, int64_t& out);
bool readFloat(const QVariantMap& state, const char* key, float lo, float hi, float& out);
// A bool, or a number (non-zero is true).
bool readBool(const QVariantMap& state, const char* key, bool& out);

} // namespace ScopeStateReading
