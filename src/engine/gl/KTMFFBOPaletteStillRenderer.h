#pragma once
// Renders one palette off screen into an image: a second drawing target besides the video view, so
// a palette draws into it exactly as into a view. Sub-palettes are not visited, nothing is
// clipped and there is no z-order: callers render each palette of a tree separately.

#include "engine/gl/KTMFFBOContext.h"
#include "engine/gl/KTOpenGLDrawableProtocol.h"

class OrvanePaletteInterface;
struct DisplayTimeStamp;

class KTMFFBOPaletteStillRenderer : public KTMFFBOContext, public KTOpenGLDrawableProtocol {
public:
    // Sized to the palette's bounds (truncated); null for palettes under 16 by 16 points.
    static std::unique_ptr<KTMFFBOPaletteStillRenderer> create(std::shared_ptr<OrvanePaletteInterface> palette,
                                                               GLContext* share);

    std::shared_ptr<OrvanePaletteInterface> palette() const { return palette_; }
    void setPalette(std::shared_ptr<OrvanePaletteInterface> palette) { palette_ = std::move(palette); }

    bool draw() override;
    void walkPalettesAndDraw(OrvanePaletteInterface* const* palettes, std::size_t count, const QPointF& origin,
                             const DisplayTimeStamp* time);

    void drawOpenGLTexture(OpenGLTexture* texture, float opacity, const QRectF& rect) override;
    void drawLineFromPoint(const QPointF& from, const QPointF& to, float width, const QColor& color) override;
    void drawRect(const QRectF& rect, float width, const QColor& color) override;
    void fillRect(const QRectF& rect, const QColor& color) override;
    GLContext* CGLContext() override { return textureContext(); }

private:
    KTMFFBOPaletteStillRenderer() = default;

    std::shared_ptr<OrvanePaletteInterface> palette_;
};
