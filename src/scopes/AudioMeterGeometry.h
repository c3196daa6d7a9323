#pragma once
// The arithmetic of the bar meters, apart from any drawing: the square-root dB scale, how many
// meters show, where they sit, the colour of a row, and the scale's marks.

#include <QString>

#include <vector>

namespace AudioMeterGeometry {

// Bar height for `value` dB in a meter `height` high: the full height at 0 dB and above, else
// floor(H·(1 − √min(−v, 100)/10)) + 0.5. The bars compute in single precision.
float pixelForValue(float value, int height);
// The same in double precision, as the scale computes it.
double pixelForValue(double value, double height);

// Channel counts a layout may ask for: -1 (automatic), 2, 4, 6 or 8. Others (0 would divide by
// zero) are refused.
bool isValidChannelCount(int count);
// Meters shown: the asked count, or with -1 the number of levels rounded down to even, at least 2.
int meterCount(int channelCount, int levelCount);

// Meter width for `count` meters in `boundsWidth`: ceil((bw/(n/2) − g − 2)/2), g = 34 with the scale
// shown, else 8.
double meterWidth(double boundsWidth, int count, bool showScale);
// The left edge of each meter from `left`: after an even meter the next starts mw + 34 further
// when the scale shows (its gap), else mw + 2.
std::vector<double> meterPositions(double left, double boundsWidth, int count, bool showScale);

struct RowColour {
    float red, green, blue, alpha;
};
// The colour of the row at u = row / height: green, through yellow at three quarters, to red.
RowColour rowColour(double u);

struct Mark {
    float value;
    QString label;
};
// The scale's marks for a selection of -12, -14 or any other (-20); the bar meter's labels carry one
// decimal ("-6.0"), the surround meter's none ("-6").
std::vector<Mark> scaleMarks(int scaleSelection, bool decimalLabels);

} // namespace AudioMeterGeometry
