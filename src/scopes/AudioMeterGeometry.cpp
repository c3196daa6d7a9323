/*
 * Stateless arithmetic for the meters: dB to pixels, layout, row colours and scale marks. Meters
 * are laid out in pairs, and meterPositions takes its step from meterWidth, so both need the same
 * bounds, count and scale flag for the meters to fit.
 */
#include "scopes/AudioMeterGeometry.h"

#include <algorithm>
#include <cmath>

namespace AudioMeterGeometry {

float pixelForValue(float value, int height)
{
    if (value >= 0)
        return float(height);
    // The clamp keeps the root at 10 or less, so -100 dB and anything lower gives 0.5. At height
    // 200, -25 dB gives 100.5: the top 25 dB take the upper half of the meter.
    const float t = std::min(-value, 100.f);
    return std::floor(float(height) * (1.f - std::sqrt(t) / 10.f)) + 0.5f;
}

double pixelForValue(double value, double height)
{
    if (value >= 0)
        return height;
    const double t = std::min(-value, 100.0);
    return std::floor(height * (1.0 - std::sqrt(t) / 10.0)) + 0.5;
}

bool isValidChannelCount(int count)
{
    return count == -1 || count == 2 || count == 4 || count == 6 || count == 8;
}

int meterCount(int channelCount, int levelCount)
{
    if (channelCount != -1)
        return channelCount;
    // Integer division drops an odd level: 7 levels give 6 meters, 0 give 2.
    return std::max(2, levelCount / 2 * 2);
}

double meterWidth(double boundsWidth, int count, bool showScale)
{
    const double gap = showScale ? 34 : 8;
    // With 200 wide, 4 meters and the scale, each pair has 100, and (100 - 34 - 2) / 2 = 32. From
    // left 0 the positions are then 0, 66, 100 and 166.
    return std::ceil((boundsWidth / double(std::max(count / 2, 1)) - gap - 2) / 2);
}

std::vector<double> meterPositions(double left, double boundsWidth, int count, bool showScale)
{
    const double width = meterWidth(boundsWidth, count, showScale);
    std::vector<double> positions;
    double x = left;
    for (int i = 0; i < count; ++i) {
        positions.push_back(x);
        x += (showScale && i % 2 == 0) ? width + 34 : width + 2;
    }
    return positions;
}

RowColour rowColour(double u)
{
    // Red climbs from 0 at u = 0.5 to 1 at 0.75; green holds until 0.85 and falls to 0 at 1, so
    // 0.75 to 0.85 is pure yellow.
    const float red = u < 0.5 ? 0.f : float(std::min(1.0, 4 * (u - 0.5)));
    const float green = u < 0.85 ? 1.f : float(std::max(0.0, (1.0 - u) / 0.15));
    return {red, green, 0.f, 1.f};
}

std::vector<Mark> scaleMarks(int scaleSelection, bool decimalLabels)
{
    std::vector<float> values;
    if (scaleSelection == -12 || scaleSelection == -14)
        values = {-6, float(scaleSelection), -18, -24, -36, -48, -60, -72, -84, -96};
    else
        values = {-6, -12, -20, -36, -48, -60, -72, -84, -96};
    // Slightly below zero, so pixelForValue takes its square-root branch and puts the mark about
    // one percent under the full height.
    std::vector<Mark> marks{{-0.01f, QStringLiteral("0 dB")}};
    for (float v : values)
        marks.push_back({v, decimalLabels ? QString::number(double(v), 'f', 1) : QString::number(double(v))});
    return marks;
}

} // namespace AudioMeterGeometry
