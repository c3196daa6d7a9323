#pragma once
// The arithmetic of the surround meter, apart from any drawing: its 11 channel orders, where each
// channel's wedge points, the LFE bar's channel, the circle as the LFE bar slides in, and the
// spokes that carry dB labels.

#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

namespace SurroundMeterGeometry {

// "L R C Ls Rs" ... "L R C LFE Ls Rs Lr Rr": word k names channel k of the polled levels.
const QStringList& channelOrders();
// The index of `label` among the words of order `order`, or -1.
int channelMappingForLabel(int order, const QString& label);
bool orderHasLFE(int order);

struct Wedge {
    QString label;
    int angle;      // degrees counter-clockwise from the right
    int levelIndex; // which level it shows
};
// The wedges drawn for `order` when `levelCount` levels exist, in drawing order (C first). A
// channel not in the order, or without a level, has none.
std::vector<Wedge> wedges(int order, int levelCount);
// Angles of the spokes that carry dB labels.
std::vector<int> labelSpokes(int order);

// The circle's square in `bounds` while the LFE bar is shown by `lfeTransition` (0..1).
QRectF surroundCircleInBounds(const QRectF& bounds, double lfeTransition);

} // namespace SurroundMeterGeometry
