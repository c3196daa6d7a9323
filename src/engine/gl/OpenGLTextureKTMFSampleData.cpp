/*
 * Uploads video frames straight from the samples' own memory, keeping each sample in use
 * referenced and locked in one of two slots. loadSample checks the frame, picks the slot that is
 * not on display, stores size and row bytes, and hands the sample's pointer to the data source.
 * The pixel format attributes come from setFrameUploadAttributes, which loadSample does not call.
 */
#include "engine/gl/OpenGLTextureKTMFSampleData.h"

#include "engine/gl/KTOpenGLTextureDataSource.h"
#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFVideoDescription.h"
#include "platform/gl/GLHeaders.h"

OpenGLTextureKTMFSampleData::~OpenGLTextureKTMFSampleData()
{
    for (KTMFVideoSampleDataRef* slot : {&cachedSample_, &cachedSample2_}) {
        if (*slot)
            (*slot)->unlockSampleData();
        slot->reset();
    }
}

void OpenGLTextureKTMFSampleData::loadSample(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription& metaData)
{
    if (!sample || sample->isNilSample())
        return;
    // The product is taken in 64 bits, so a large row length times height cannot overflow: 7680
    // bytes by 1080 rows needs 8294400 bytes.
    const int64_t needed = int64_t(metaData.rowBytes()) * metaData.height();
    if (!sample->getSamplePtr() || metaData.rowBytes() <= 0 || needed > int64_t(sample->getSampleLength())) {
        KTLOG(KTLogging::Error, "frame of %u bytes is shorter than %d rows of %d bytes", sample->getSampleLength(),
              metaData.height(), metaData.rowBytes());
        return;
    }
    std::lock_guard guard(drawingLock());
    KTOpenGLTextureDataSource* source = textureSource();
    // While texture 1 is on display the new sample replaces cachedSample2_; otherwise, or without
    // a source, it replaces cachedSample_.
    KTMFVideoSampleDataRef& slot = source && source->texture1isDisplaying() ? cachedSample2_ : cachedSample_;
    if (slot)
        slot->unlockSampleData();
    slot = sample;
    slot->lockSampleData();
    // Set before the upload, as a changed size or row length makes it re-create the storage.
    setRowBytes(metaData.rowBytes());
    setTextureSize(QSizeF(metaData.width(), metaData.height()));
    setTextureCoordinates(QRectF(0, 0, metaData.width(), metaData.height()));
    if (source)
        source->updateTexture(slot->getSamplePtr());
}

void setFrameUploadAttributes(OpenGLTexture& texture, uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case FourCC("R10k"):
        texture.setImageFormat(GL_RGBA);
        texture.setTextureFormat(GL_RGB10_A2, GL_UNSIGNED_INT_10_10_10_2, 4);
        texture.setSwapByteOrder(true);
        break;
    case FourCC("r210"):
    case FourCC("v210"):
        texture.setImageFormat(GL_RGBA);
        texture.setTextureFormat(GL_RGB10_A2, GL_UNSIGNED_INT_2_10_10_10_REV, 4);
        texture.setSwapByteOrder(pixelFormat == FourCC("r210"));
        break;
    default:
        texture.setImageFormat(GL_BGRA);
        texture.setTextureFormat(GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, 4);
        texture.setSwapByteOrder(false);
        break;
    }
}
