#include "engine/ChromaTables.h"

#include <cmath>

const ChromaTables& ChromaTables::shared()
{
    static const ChromaTables* tables = new ChromaTables();
    return *tables;
}

ChromaTables::ChromaTables()
{
    // Single precision and truncation toward zero throughout. The hue divisor is 3.1415963, not pi:
    // the scopes' graticules were drawn against these exact values.
    for (int i = 0; i < Side; ++i) {
        const float y = float(i - 128);
        for (int j = 0; j < Side; ++j) {
            const float x = float(j - 128);
            const int at = i * Side + j;
            mMagnitude[at] = int32_t(std::sqrt(x * x + y * y));
            const float sx = 1.21f * x, sy = 0.895f * y;
            mScaledMagnitude[at] = int32_t(std::sqrt(sx * sx + sy * sy));
            int32_t hue = int32_t(std::atan2(y, x) / 3.1415963f * 180.0f);
            if (hue < 0)
                hue += 360;
            else if (hue > 360)
                hue -= 360;
            mHueAngle[at] = hue;
        }
    }
}
