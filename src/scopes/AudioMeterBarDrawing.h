#pragma once
// The GL strokes both audio meters share: a ruled bar (a line on every second row, coloured green
// through yellow to red by its height) with a red peak line, and the arcs the surround meter's
// wedges are made of. Immediate-mode calls into the current (locked) context; nothing is allocated.

#include <QPointF>
#include <QRectF>

namespace AudioMeterBarDrawing {

// One bar in `rect` (y-up): rows y + r for r = 0, 2, 4, ... below the level's height, then the
// peak's red line. `alpha` scales every colour's alpha (the LFE bar fades with it).
void drawBar(const QRectF& rect, float levelDb, float peakDb, float alpha = 1.0f);

// One wedge about `centre` of radius `radius`: arcs 10 degrees wide about `angleDegrees` every 3
// points out to the level, then a red arc at the peak.
void drawWedge(const QPointF& centre, int radius, int angleDegrees, float levelDb, float peakDb);

} // namespace AudioMeterBarDrawing
