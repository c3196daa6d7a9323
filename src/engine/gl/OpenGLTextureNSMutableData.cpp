/*
 * Copies output buffers into one of two caches and uploads from there, so the caller's memory is
 * free once cacheAndLoadData returns. generateInternalBuffersOfSize has to run first, since the
 * constructor makes only the data source and a load without caches is refused. Replacing and
 * filling the caches happen under the texture's lock.
 */
#include "engine/gl/OpenGLTextureNSMutableData.h"

#include "engine/gl/KTOpenGLDoubleBufferDataSource.h"
#include "foundation/KTLogging.h"

#include <cstring>

OpenGLTextureNSMutableData::OpenGLTextureNSMutableData(GLContext* context) : OpenGLTexture(context)
{
    setTextureSource(std::make_unique<KTOpenGLDoubleBufferDataSource>(context, this));
}

void OpenGLTextureNSMutableData::generateInternalBuffersOfSize(std::size_t byteCount)
{
    std::lock_guard guard(drawingLock());
    dataPtr1_ = std::make_shared<std::vector<uint8_t>>(byteCount, uint8_t(0));
    dataPtr2_ = std::make_shared<std::vector<uint8_t>>(byteCount, uint8_t(0));
    setTextureAttributesChanged(true);
}

OpenGLTextureNSMutableData::Buffer OpenGLTextureNSMutableData::loadingCachedData() const
{
    // The second buffer is chosen only while a non-static source displays texture 1.
    const KTOpenGLTextureDataSource* source = textureSource();
    if (!source || source->staticTexture() || !source->texture1isDisplaying())
        return dataPtr1_;
    return dataPtr2_;
}

void OpenGLTextureNSMutableData::cacheAndLoadData(const void* bytes, std::size_t length, uint32_t width,
                                                  uint32_t height, uint32_t rowBytes)
{
    std::lock_guard guard(drawingLock());
    const Buffer cache = loadingCachedData();
    if (!cache) {
        KTLOG(KTLogging::Error, "no backing cache initialized");
        return;
    }
    // Both claims are checked: 1000 bytes in 4 rows of 300 need 1200, so a 1100-byte cache refuses
    // them although the length fits.
    if (cache->size() < length || std::size_t(rowBytes) * height > cache->size()) {
        KTLOG(KTLogging::Error, "caching ptr larger than prealloced cache size!");
        return;
    }
    if (bytes && length)
        std::memcpy(cache->data(), bytes, length);
    setRowBytes(int32_t(rowBytes));
    setTextureSize(QSizeF(width, height));
    setTextureCoordinates(QRectF(0, 0, width, height));
    textureSource()->updateTexture(cache->data());
}
