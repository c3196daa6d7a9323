#pragma once
// Offscreen rendering: a private context sharing objects with a given context, a colour texture of
// fixed size (at least 16 by 16) and a framebuffer with that texture attached. A subclass supplies
// draw(); updateTexture() runs it into the texture, which any view draws like any other texture
// (destinationTexture()); renderToNSImage() runs it and reads the picture back.
//
// Made in two phases (create, then a first updateTexture) so that the first picture is the
// subclass's own, not the base's.

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>

class GLContext;
class OpenGLTexture;

class KTMFFBOContext {
public:
    // Null for a target other than the rectangle target, a size under 16 in either dimension, no
    // share context, or a context that cannot be made ("err building KTFBOContext").
    static std::unique_ptr<KTMFFBOContext> create(uint32_t target, uint32_t width, uint32_t height, GLContext* share);

    virtual ~KTMFFBOContext();
    KTMFFBOContext(const KTMFFBOContext&) = delete;
    KTMFFBOContext& operator=(const KTMFFBOContext&) = delete;

    // Renders draw() into the colour texture, holding the destination texture's lock so no view
    // draws it half-rendered. Always true.
    bool updateTexture();
    // The drawing, made with the private context locked and the framebuffer bound. The base clears
    // to opaque black.
    virtual bool draw();
    // Renders with an orthographic projection of the render size and reads the picture back. The
    // image's first row is the top of the picture, as on screen.
    QImage renderToNSImage();

    uint32_t textureTarget() const { return target_; }
    uint32_t textureName() const { return textureName_; }
    uint32_t textureWidth() const { return uint32_t(renderWidth_); }
    uint32_t textureHeight() const { return uint32_t(renderHeight_); }
    QSizeF textureSize() const { return QSizeF(renderWidth_, renderHeight_); }
    float textureCoordSMin() const { return 0.0f; }
    float textureCoordTMin() const { return 0.0f; }
    float textureCoordSMax() const;
    float textureCoordTMax() const;
    QRectF textureCoordsRect() const { return QRectF(0, 0, textureCoordSMax(), textureCoordTMax()); }
    std::shared_ptr<OpenGLTexture> destinationTexture() const { return destinationTexture_; }
    GLContext* textureContext() const { return textureContext_.get(); }
    bool isTextureUpdated() const { return isTextureUpdated_; }
    void setIsTextureUpdated(bool updated) { isTextureUpdated_ = updated; }

protected:
    KTMFFBOContext();
    // The creation steps up to (not including) the first render. False when refused.
    bool initialize(uint32_t target, uint32_t width, uint32_t height, GLContext* share);
    // Binds the framebuffer with the colour texture attached; the private context is locked.
    void bindFramebuffer();
    // Viewport and a y-up orthographic projection of the render size, modelview identity.
    void setPixelProjection();

private:
    std::unique_ptr<GLContext> textureContext_;
    uint32_t target_ = 0;
    uint32_t textureName_ = 0;
    uint32_t framebuffer_ = 0;
    int32_t renderWidth_ = 0;
    int32_t renderHeight_ = 0;
    bool isTextureUpdated_ = false;
    std::shared_ptr<OpenGLTexture> destinationTexture_;
};
