/*
 * Draws meters as GL lines from a level and a peak in dB. Both functions convert the two values to
 * pixels with AudioMeterGeometry, step from zero up to the level with one coloured stroke per
 * step, and finish with a red stroke at the peak. They share beginBlending for the GL state and
 * switch blending off again at the end, but texturing, blend function and line width stay as set
 * here.
 */
#include "scopes/AudioMeterBarDrawing.h"

#include "platform/gl/GLHeaders.h"
#include "scopes/AudioMeterGeometry.h"

#include <cmath>
#include <numbers>

namespace AudioMeterBarDrawing {

namespace {

// u is the fraction of the full height, not of the current level, so a row keeps its colour while
// the level moves.
void setRowColour(double u, float alpha)
{
    const AudioMeterGeometry::RowColour c = AudioMeterGeometry::rowColour(u);
    glColor4f(c.red, c.green, c.blue, c.alpha * alpha);
}

// Seven vertices from `start` to `end` (radians) into the strip the caller began.
void arcVertices(const QPointF& centre, double start, double end, double radius)
{
    // Seven points give six segments, about 1.67 degrees each for a 10 degree wedge.
    for (int i = 0; i <= 6; ++i) {
        const double a = start + i * (end - start) / 6;
        glVertex2d(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
    }
}

// Must run before glBegin, since these state calls are not allowed between glBegin and glEnd. With
// texturing left on, a bound texture would tint the lines.
void beginBlending()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1.0f);
}

} // namespace

void drawBar(const QRectF& rect, float levelDb, float peakDb, float alpha)
{
    const int h = int(rect.height());
    if (h <= 0)
        return;
    // The cast drops the half pixel that pixelForValue adds. With h = 200 and -25 dB it returns
    // 100.5, so level is 100 and lines go on rows 0, 2, ... 98.
    const int level = int(AudioMeterGeometry::pixelForValue(levelDb, h));
    const int peak = int(AudioMeterGeometry::pixelForValue(peakDb, h));
    const int x0 = int(rect.x()), x1 = int(rect.x() + rect.width());
    const int y = int(rect.y());
    beginBlending();
    glBegin(GL_LINES);
    for (int r = 0; r < level; r += 2) {
        setRowColour(double(r) / h, alpha);
        // Half-pixel centres so each line covers exactly its row and its columns.
        glVertex2f(float(x0), float(y + r) + 0.5f);
        glVertex2f(float(x1), float(y + r) + 0.5f);
    }
    glColor4f(1, 0, 0, alpha);
    glVertex2f(float(x0), float(y + peak) + 0.5f);
    glVertex2f(float(x1), float(y + peak) + 0.5f);
    glEnd();
    glDisable(GL_BLEND);
}

void drawWedge(const QPointF& centre, int radius, int angleDegrees, float levelDb, float peakDb)
{
    if (radius <= 0)
        return;
    const int level = int(AudioMeterGeometry::pixelForValue(levelDb, radius));
    const int peak = int(AudioMeterGeometry::pixelForValue(peakDb, radius));
    constexpr double kDegree = std::numbers::pi / 180;
    const double start = (angleDegrees - 5) * kDegree, end = (angleDegrees + 5) * kDegree;
    beginBlending();
    for (int r = 0; r < level; r += 3) {
        setRowColour(double(r) / radius, 1.0f);
        // A strip of its own for each arc; one shared strip would join the end of an arc to the
        // start of the next.
        glBegin(GL_LINE_STRIP);
        arcVertices(centre, start, end, r);
        glEnd();
    }
    glColor4f(1, 0, 0, 1);
    glBegin(GL_LINE_STRIP);
    arcVertices(centre, start, end, peak);
    glEnd();
    glDisable(GL_BLEND);
}

} // namespace AudioMeterBarDrawing
