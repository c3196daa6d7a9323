/*
 * Draws a single palette into an offscreen texture by acting as its drawing target. create() sizes
 * the framebuffer from the palette's bounds, stores the palette and renders. draw() clears to
 * transparent and hands the palette to walkPalettesAndDraw(), where it either draws itself through
 * this object's drawing methods or supplies a texture to be drawn.
 */
#include "engine/gl/KTMFFBOPaletteStillRenderer.h"

#include "engine/gl/KTOpenGLDrawing.h"
#include "engine/gl/OpenGLTexture.h"
#include "engine/gl/OrvanePaletteInterface.h"
#include "platform/gl/GLHeaders.h"

std::unique_ptr<KTMFFBOPaletteStillRenderer> KTMFFBOPaletteStillRenderer::create(
    std::shared_ptr<OrvanePaletteInterface> palette, GLContext* share)
{
    const QRectF bounds = palette ? palette->boundsRect() : QRectF();
    std::unique_ptr<KTMFFBOPaletteStillRenderer> renderer(new KTMFFBOPaletteStillRenderer);
    // A null palette has empty bounds and becomes 0 by 0, which initialize() refuses. Negative
    // sizes become 0 because converting them to unsigned is undefined. A width of 100.7 becomes
    // 100.
    const auto width = uint32_t(bounds.width() > 0 ? bounds.width() : 0);
    const auto height = uint32_t(bounds.height() > 0 ? bounds.height() : 0);
    if (!renderer->initialize(GL_TEXTURE_RECTANGLE, width, height, share))
        return nullptr;
    // Must precede updateTexture(), or the first picture would be just the transparent clear.
    renderer->setPalette(std::move(palette));
    renderer->updateTexture();
    return renderer;
}

bool KTMFFBOPaletteStillRenderer::draw()
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!palette_)
        return true;
    OrvanePaletteInterface* one[] = {palette_.get()};
    const QRectF bounds = palette_->boundsRect();
    // The origin cancels the palette's own position: bounds at (30, 40) are shifted by (-30, -40)
    // and start at (0, 0).
    walkPalettesAndDraw(one, 1, QPointF(-bounds.x(), -bounds.y()), nullptr);
    return true;
}

void KTMFFBOPaletteStillRenderer::walkPalettesAndDraw(OrvanePaletteInterface* const* palettes, std::size_t count,
                                                      const QPointF& origin, const DisplayTimeStamp* time)
{
    for (std::size_t i = 0; i < count; ++i) {
        OrvanePaletteInterface* palette = palettes[i];
        const QRectF rect = palette->boundsRect().translated(origin);
        // A palette's own drawing takes precedence over its texture; one that offers neither
        // leaves no mark.
        if (palette->respondsToDrawContents()) {
            palette->drawContents(*this, origin);
        } else if (palette->respondsToGetOpenGLTexture()) {
            if (std::shared_ptr<OpenGLTexture> texture = palette->getOpenGLTextureforTime(time))
                drawOpenGLTexture(texture.get(), palette->opacity(), rect);
        }
    }
}

void KTMFFBOPaletteStillRenderer::drawOpenGLTexture(OpenGLTexture* texture, float opacity, const QRectF& rect)
{
    KTOpenGLDrawing::drawTexture(texture, opacity, rect, textureContext());
}

void KTMFFBOPaletteStillRenderer::drawLineFromPoint(const QPointF& from, const QPointF& to, float width,
                                                    const QColor& color)
{
    KTOpenGLDrawing::drawLine(from, to, width, color);
}

void KTMFFBOPaletteStillRenderer::drawRect(const QRectF& rect, float width, const QColor& color)
{
    KTOpenGLDrawing::drawRectOutline(rect, width, color);
}

void KTMFFBOPaletteStillRenderer::fillRect(const QRectF& rect, const QColor& color)
{
    KTOpenGLDrawing::fillRect(rect, color);
}
