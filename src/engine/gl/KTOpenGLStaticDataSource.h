/*
 * Uses one GL name for uploading and drawing alike: an update overwrites it in place unless the
 * attributes changed or no name exists, and then loadTexture() puts the picture into a newly
 * generated one.
 */
#pragma once
// One texture, loaded once and drawn often (images, graticules).

#include "engine/gl/KTOpenGLTextureDataSource.h"

class KTOpenGLStaticDataSource : public KTOpenGLTextureDataSource {
public:
    using KTOpenGLTextureDataSource::KTOpenGLTextureDataSource;
    ~KTOpenGLStaticDataSource() override;

    uint32_t IDofLoadTexture() const { return textureID_; }
    // Overwrites textureID_ without releasing it, so the field must be 0 beforehand.
    void generateTexture();
    void destroyTexture();

    uint32_t IDofDisplayTexture() const override { return textureID_; }
    void loadTexture(const void* bytes) override;
    void updateTexture(const void* bytes) override;
    void setTextureAttributesChanged(bool changed) override { textureAttributesChanged_ = changed; }
    bool staticTexture() const override { return true; }
    bool texture1isDisplaying() const override { return false; }
    bool isValidTexture() const override { return isValidTexture_; }
    void invalidateTexture() override { isValidTexture_ = false; }

private:
    void upload(const void* bytes, bool setWrap);

    uint32_t textureID_ = 0;
    // False at first, as the missing name already forces the first load.
    bool textureAttributesChanged_ = false;
    bool isValidTexture_ = false;
};
