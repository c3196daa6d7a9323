#pragma once
// A drawing target a palette draws into from drawContents(): the video view, or the palette still
// renderer. Coordinates are the target's points with the origin at the bottom left and y upwards.
// The target's context is locked and current while a palette draws; palettes that make GL calls of
// their own make them in CGLContext().

#include <QColor>
#include <QPointF>
#include <QRectF>

class GLContext;
class OpenGLTexture;

class KTOpenGLDrawableProtocol {
public:
    virtual ~KTOpenGLDrawableProtocol() = default;
    // Draws the texture into the rectangle at the opacity (a null texture draws nothing).
    virtual void drawOpenGLTexture(OpenGLTexture* texture, float opacity, const QRectF& rect) = 0;
    virtual void drawLineFromPoint(const QPointF& from, const QPointF& to, float width, const QColor& color) = 0;
    virtual void drawRect(const QRectF& rect, float width, const QColor& color) = 0;
    virtual void fillRect(const QRectF& rect, const QColor& color) = 0;
    virtual GLContext* CGLContext() = 0;
};
