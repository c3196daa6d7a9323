#pragma once
// Wraps a texture name owned elsewhere (a framebuffer context's colour texture). Uploads do
// nothing, and the name is never deleted here.

#include "engine/gl/KTOpenGLTextureDataSource.h"

class KTOpenGLShimDataSource : public KTOpenGLTextureDataSource {
public:
    using KTOpenGLTextureDataSource::KTOpenGLTextureDataSource;

    void setupFromExistingTextureID(int32_t textureID)
    {
        textureID_ = uint32_t(textureID);
        isValidTexture_ = true;
    }
    uint32_t IDofLoadTexture() const { return textureID_; }

    uint32_t IDofDisplayTexture() const override { return textureID_; }
    void loadTexture(const void*) override {}
    void updateTexture(const void*) override {}
    void setTextureAttributesChanged(bool) override {}
    bool staticTexture() const override { return true; }
    bool texture1isDisplaying() const override { return true; }
    bool isValidTexture() const override { return isValidTexture_; }
    void invalidateTexture() override { isValidTexture_ = false; }

private:
    uint32_t textureID_ = 0;
    bool isValidTexture_ = false;
};
