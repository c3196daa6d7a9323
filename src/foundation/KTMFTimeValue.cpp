/*
 * Converts time values to and from seconds and microseconds and between scales. The microsecond
 * and rescaling conversions that start from a scaled value share one whole-number step per scale,
 * so its truncation error grows with the value; the exact variant divides once, at the end, in 128
 * bits.
 */
#include "foundation/KTMFTimeValue.h"

#include <cmath>
#include <limits>

namespace {

uint64_t microsecondStep(int32_t scale)
{
    if (scale <= 0)
        return 0;
    return uint64_t(1000000.0 / double(float(scale)));
}

} // namespace

float TimeValueToSeconds(int64_t value, int32_t scale)
{
    if (scale == 0)
        return 0.0f;
    return float(value) / float(scale);
}

uint64_t TimeValueToMicroseconds(int64_t value, int32_t scale)
{
    return uint64_t(value) * microsecondStep(scale);
}

uint64_t MicrosecondsToTimeValue(uint64_t microseconds, int32_t scale)
{
    return microseconds * uint64_t(int64_t(scale)) / 1000000u;
}

uint64_t RescaleTimeValue(int64_t value, int32_t sourceScale, int32_t targetScale)
{
    // 600 units at scale 600 rescaled to 30 give 600 x 30 x 1,666 / 1,000,000 = 29, not 30,
    // because the step is truncated first.
    return uint64_t(value) * uint64_t(int64_t(targetScale)) * microsecondStep(sourceScale) / 1000000u;
}

int64_t SecondsToTimeValue(float seconds, int32_t scale)
{
    const float product = float(scale) * seconds;
    // An infinite time with a scale of 0 gives NaN, which has no integer value.
    if (std::isnan(product))
        return 0;
    // Beyond the int64 range the conversion would be undefined: saturate.
    if (product >= 9.2233720e18f)
        return std::numeric_limits<int64_t>::max();
    if (product <= -9.2233720e18f)
        return std::numeric_limits<int64_t>::min();
    return int64_t(product);
}

int64_t TimeValueToMicrosecondsExact(int64_t value, int32_t scale)
{
    if (scale <= 0)
        return 0;
    const __int128 result = __int128(value) * 1000000 / scale;
    if (result > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (result < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return int64_t(result);
}
