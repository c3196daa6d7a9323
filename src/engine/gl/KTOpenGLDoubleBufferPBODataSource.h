#pragma once
// One texture fed through two pixel-unpack buffers: an upload copies the bytes into the buffer not
// on display and swaps; the next draw copies the displayed buffer into the texture. Nothing in the
// application creates this kind; it is kept for callers that want the copy off their thread's
// critical path. Its validity flag is never set, so drawing targets that check validity skip it.

#include "engine/gl/KTOpenGLTextureDataSource.h"

#include <mutex>

class KTOpenGLDoubleBufferPBODataSource : public KTOpenGLTextureDataSource {
public:
    KTOpenGLDoubleBufferPBODataSource(GLContext* context, OpenGLTexture* parent);
    ~KTOpenGLDoubleBufferPBODataSource() override;

    uint32_t IDofLoadTexture() const { return textureID_; }
    uint32_t IDofLoadPBO() const;
    uint32_t IDofDisplayPBO() const;
    void swapDoubleBufferedTextures();
    void destroyTexture();

    uint32_t IDofDisplayTexture() const override { return textureID_; }
    void loadTexture(const void* bytes) override;
    void updateTexture(const void* bytes) override;
    void setTextureAttributesChanged(bool changed) override { textureAttributesChanged_ = changed; }
    bool staticTexture() const override { return false; }
    bool texture1isDisplaying() const override { return true; }
    bool isValidTexture() const override { return false; }
    void invalidateTexture() override {}
    void prepareForDrawing() override;

private:
    mutable std::recursive_mutex idLoadingLock_;
    uint32_t textureID_ = 0;
    uint32_t pboID1_ = 0;
    uint32_t pboID2_ = 0;
    bool textureAttributesChanged_ = true;
    bool textureNeedsPBOReload_ = false;
    bool texture1isDisplaying_ = false;
};
