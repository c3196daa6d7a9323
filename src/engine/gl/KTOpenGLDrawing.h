#pragma once
// The drawing procedure every drawing target shares, in the current (locked) context with the
// modelview and projection set to the target's pixel coordinates.

#include <QColor>
#include <QPointF>
#include <QRectF>

class GLContext;
class OpenGLTexture;

namespace KTOpenGLDrawing {

// A destination within 2 points of the texture's coordinate rectangle in both width and height is
// drawn at exactly the rectangle's size (one-to-one, no resampling); otherwise as given.
QRectF snappedDestination(const QRectF& destination, const QRectF& textureCoordinates);

// Whether a draw blends: asked for, translucent, or a translucent modulation colour.
bool drawBlends(bool blendRequested, float opacity, const QColor& modColor);

// Draws the texture (null draws nothing): blending, snap, modulation colour times opacity, the
// texture matrix (rotation, flip, flop and scale about the centre of the texture region), one quad.
void drawTexture(OpenGLTexture* texture, float opacity, const QRectF& destination, GLContext* target);

// Untextured shapes with source-alpha blending; they leave blending off afterwards. Lines and
// outlines truncate their coordinates to whole numbers; fills keep fractions.
void drawLine(const QPointF& from, const QPointF& to, float width, const QColor& color);
void drawRectOutline(const QRectF& rect, float width, const QColor& color);
void fillRect(const QRectF& rect, const QColor& color);

// The smallest rectangle of whole points that contains the rectangle.
QRectF integralRect(const QRectF& rect);

} // namespace KTOpenGLDrawing
