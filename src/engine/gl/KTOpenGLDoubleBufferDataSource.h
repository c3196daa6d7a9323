#pragma once
// Two textures that alternate: the next picture goes into the one not on display, and the two
// swap after the upload, so a draw (which holds the parent's lock, as the upload does) always sees
// a complete texture. The first upload goes into textureID().

#include "engine/gl/KTOpenGLTextureDataSource.h"

#include <mutex>

class KTOpenGLDoubleBufferDataSource : public KTOpenGLTextureDataSource {
public:
    KTOpenGLDoubleBufferDataSource(GLContext* context, OpenGLTexture* parent);
    ~KTOpenGLDoubleBufferDataSource() override;

    uint32_t IDofLoadTexture() const;
    void swapDoubleBufferedTextures();
    void destroyTexture();
    uint32_t textureID() const { return textureID_; }
    uint32_t textureID2() const { return textureID2_; }

    uint32_t IDofDisplayTexture() const override;
    void loadTexture(const void* bytes) override;
    void updateTexture(const void* bytes) override;
    void setTextureAttributesChanged(bool changed) override;
    bool staticTexture() const override { return false; }
    bool texture1isDisplaying() const override;
    bool isValidTexture() const override;
    void invalidateTexture() override;

private:
    void upload(const void* bytes, bool setWrap);

    mutable std::mutex idLoadingLock_;
    bool texture1isDisplaying_ = false;
    uint32_t textureID_ = 0;
    uint32_t textureID2_ = 0;
    bool textureAttributesChanged_ = true;
    bool textureAttributesChanged2_ = true;
    bool isValidTexture1_ = false;
    bool isValidTexture2_ = false;
};
