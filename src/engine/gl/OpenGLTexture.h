#pragma once
// The one picture type that palettes, scopes, sources and framebuffer renderers hand to a drawing
// target: upload attributes, drawing attributes, and a data source that owns the GL storage.
//
// The texture itself makes no GL call. A recursive lock keeps an upload (beginLoading..endLoading)
// and a draw (beginDrawing..endDrawing) of the same texture apart; a thread may nest them.
// Textures use the rectangle target, so coordinates are in texels. Lock order: the drawing target's
// context, then a texture's lock when drawing; a texture's lock, then its data source's context when
// uploading.

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <mutex>

class GLContext;
class KTOpenGLTextureDataSource;
class OpenGLShader;
class OpenGLTextureClone;

class OpenGLTexture : public std::enable_shared_from_this<OpenGLTexture> {
public:
    explicit OpenGLTexture(GLContext* context);
    virtual ~OpenGLTexture();
    OpenGLTexture(const OpenGLTexture&) = delete;
    OpenGLTexture& operator=(const OpenGLTexture&) = delete;

    GLContext* cglContext() const { return context_; }

    // A clone made on the same context showing this texture's picture; the texture must be held
    // by a shared_ptr.
    std::shared_ptr<OpenGLTextureClone> newClone();

    // Wraps a texture name owned elsewhere (a framebuffer's colour texture) through a shim source.
    void setupFromExistingTextureID(uint32_t textureID, const QRectF& coords, const QSizeF& size);

    KTOpenGLTextureDataSource* textureSource() const { return textureSource_.get(); }
    void setTextureSource(std::unique_ptr<KTOpenGLTextureDataSource> source);

    virtual uint32_t IDofDisplayTexture() const;
    virtual bool staticTexture() const;
    void setStaticTexture(bool) {}
    virtual void setTextureAttributesChanged(bool changed);

    // Upload attributes: each setter stores only a changed value and then marks the attributes
    // changed, so that the next upload re-creates the storage.
    QSizeF textureSize() const { return textureSize_; }
    void setTextureSize(const QSizeF& size);
    uint32_t imageFormat() const { return imageFormat_; }
    void setImageFormat(uint32_t format);
    uint32_t textureFormat() const { return textureFormat_; }
    void setTextureFormat(uint32_t format);
    uint32_t imagePixelLayout() const { return imagePixelLayout_; }
    void setImagePixelLayout(uint32_t layout);
    int32_t pixelSize() const { return pixelSize_; }
    void setPixelSize(int32_t size);
    int32_t rowBytes() const { return rowBytes_; }
    void setRowBytes(int32_t rowBytes);
    bool swapByteOrder() const { return swapByteOrder_; }
    void setSwapByteOrder(bool swap);
    void setTextureFormat(uint32_t format, uint32_t pixelLayout, int32_t pixelSize);

    // RGBA internal format with source-alpha blending, or RGB without blending.
    void setHasAlpha(bool hasAlpha);
    // Upload attributes for a pixel-format code; unknown codes change nothing and log.
    void setFormatFromFourCC(uint32_t fourCC);

    // Drawing attributes: plain stores that mark nothing.
    QRectF textureCoordinates() const { return textureCoordinates_; }
    void setTextureCoordinates(const QRectF& coords);
    bool isFlipped() const { return isFlipped_; }
    void setIsFlipped(bool flipped) { isFlipped_ = flipped; }
    bool isFlopped() const { return isFlopped_; }
    void setIsFlopped(bool flopped) { isFlopped_ = flopped; }
    int32_t rotation() const { return rotation_; }
    void setRotation(int32_t degrees) { rotation_ = degrees; }
    double xScale() const { return xScale_; }
    void setXScale(double scale) { xScale_ = scale; }
    double yScale() const { return yScale_; }
    void setYScale(double scale) { yScale_ = scale; }
    bool blend() const { return blend_; }
    void setBlend(bool blend) { blend_ = blend; }
    int32_t blendModeSrc() const { return blendModeSrc_; }
    void setBlendModeSrc(int32_t factor) { blendModeSrc_ = factor; }
    int32_t blendModeDest() const { return blendModeDest_; }
    void setBlendModeDest(int32_t factor) { blendModeDest_ = factor; }
    // The shader and the colour are handed over under the texture's lock, so a draw takes either
    // the old or the new one whole; the one replaced lives on for as long as a draw holds it.
    std::shared_ptr<OpenGLShader> shader() const;
    void setShader(std::shared_ptr<OpenGLShader> shader);
    // Always held as an RGB colour, so its components can be read whatever was given.
    QColor modColor() const;
    void setModColor(const QColor& color);

    int32_t textureType() const;

    virtual bool isValidTexture() const;
    virtual void invalidateTexture();

    virtual void beginLoading();
    virtual void endLoading();
    virtual void beginDrawing();
    virtual void endDrawing();

protected:
    std::recursive_mutex& drawingLock() const { return drawingLock_; }

private:
    GLContext* context_;
    mutable std::recursive_mutex drawingLock_;
    QSizeF textureSize_;
    QRectF textureCoordinates_;
    uint32_t imageFormat_ = 0;
    uint32_t textureFormat_ = 0;
    uint32_t imagePixelLayout_ = 0;
    int32_t pixelSize_ = 0;
    int32_t rowBytes_ = 0;
    bool isFlipped_ = false;
    bool isFlopped_ = false;
    std::shared_ptr<OpenGLShader> shader_;
    int32_t rotation_ = 0;
    double xScale_ = 1.0;
    double yScale_ = 1.0;
    QColor modColor_ = QColor(255, 255, 255, 255);
    int32_t blendModeSrc_;
    int32_t blendModeDest_;
    bool blend_ = false;
    bool swapByteOrder_ = false;
    std::unique_ptr<KTOpenGLTextureDataSource> textureSource_;
};

// Shows another texture's picture with drawing attributes of its own. Drawing a clone takes the
// cloned texture's lock. Coordinates and size are those at cloning time.
class OpenGLTextureClone : public OpenGLTexture {
public:
    explicit OpenGLTextureClone(GLContext* context) : OpenGLTexture(context) {}

    void setupFromExistingTexture(std::shared_ptr<OpenGLTexture> cloned);
    std::shared_ptr<OpenGLTexture> clonedTexture() const { return cloned_; }

    uint32_t IDofDisplayTexture() const override;
    bool staticTexture() const override { return false; }
    void setTextureAttributesChanged(bool) override {}
    bool isValidTexture() const override;
    void invalidateTexture() override {}
    void beginLoading() override;
    void endLoading() override;
    void beginDrawing() override;
    void endDrawing() override;

private:
    std::shared_ptr<OpenGLTexture> cloned_;
};
