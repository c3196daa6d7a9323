#pragma once
// A texture for video frames. The owner sets its data source (a texture pool, so a recycled device
// buffer reuses its texture) and the upload attributes, then loads each frame between
// beginLoading() and endLoading(). The frame on display stays held and locked for reading until it
// is replaced or the texture goes.

#include "engine/gl/OpenGLTexture.h"
#include "foundation/KTMFVideoSampleData.h"

class KTMFVideoDescription;

class OpenGLTextureKTMFSampleData : public OpenGLTexture {
public:
    using OpenGLTexture::OpenGLTexture;
    ~OpenGLTextureKTMFSampleData() override;

    // Loads one frame. A nil sample loads nothing and leaves the previous frame on display; so does a
    // frame whose bytes are fewer than its rows (rowBytes times height) claim, which is logged.
    void loadSample(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription& metaData);

    KTMFVideoSampleDataRef cachedSample() const { return cachedSample_; }
    KTMFVideoSampleDataRef cachedSample2() const { return cachedSample2_; }

private:
    KTMFVideoSampleDataRef cachedSample_;
    KTMFVideoSampleDataRef cachedSample2_;
};

// The frame texture's upload attributes for a pixel format: 10-bit RGB and Y'CbCr words as
// RGB10_A2 (byte-swapped for the big-endian 'R10k' and 'r210'), everything else as 4-byte BGRA
// texels that the swizzler's shaders unpack.
void setFrameUploadAttributes(OpenGLTexture& texture, uint32_t pixelFormat);
