#pragma once
// One texture per distinct source buffer, keyed by the buffer's base address: a device that
// recycles a fixed set of frame buffers settles at that many textures, and a buffer that comes back
// re-specifies its own texture.
//
// The pool is bounded: sources that hand a fresh buffer every frame (decoders do) would otherwise
// add a texture per frame for ever. When full, the least recently uploaded entry that is not on
// display gives its texture name to the new buffer.

#include "engine/gl/KTOpenGLTextureDataSource.h"

#include <QString>

#include <mutex>
#include <vector>

struct KTOpenGLTexturePoolDataItem {
    uint32_t textureID = 0;
    const void* baseAddressPtr = nullptr;
    bool isValid = false;
    bool attributesChanged = true;
    uint64_t lastUse = 0;
};

class KTOpenGLTexturePoolDataSource : public KTOpenGLTextureDataSource {
public:
    static constexpr int kDefaultCapacity = 32;

    KTOpenGLTexturePoolDataSource(GLContext* context, OpenGLTexture* parent, int capacity = kDefaultCapacity);
    ~KTOpenGLTexturePoolDataSource() override;

    // A copy of the entry for a buffer; false when the pool holds none.
    bool itemForBaseAddress(const void* base, KTOpenGLTexturePoolDataItem* out) const;
    int entryCount() const;
    int capacity() const { return capacity_; }
    void setIDofDisplayTexture(uint32_t textureID);
    void destroyTextures();
    QString description() const;

    uint32_t IDofDisplayTexture() const override;
    void loadTexture(const void* bytes) override;
    void updateTexture(const void* bytes) override;
    // Marks every entry changed, whatever the argument: each buffer's next upload re-creates its
    // storage.
    void setTextureAttributesChanged(bool changed) override;
    bool staticTexture() const override { return false; }
    bool texture1isDisplaying() const override { return false; }
    bool isValidTexture() const override;
    void invalidateTexture() override;

private:
    // The entry index for a buffer, making or recycling one when needed. Under idLoadingLock_.
    int entryIndexForLocked(const void* base, bool* isNew);
    void upload(const void* bytes, bool forceSpecify);
    void reportCount(int count);

    const int capacity_;
    mutable std::mutex idLoadingLock_;
    std::vector<KTOpenGLTexturePoolDataItem> texturePool_;
    uint32_t displayingTextureID_ = 0;
    uint64_t useCounter_ = 0;
};
