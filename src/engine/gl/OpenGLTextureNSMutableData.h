#pragma once
// A texture for kernel output: each output buffer is copied into one of two cache buffers, each
// tied to one texture of a double-buffered data source, so the buffer just filled is on display
// while the other is free for the next frame.

#include "engine/gl/OpenGLTexture.h"

#include <memory>
#include <vector>

class OpenGLTextureNSMutableData : public OpenGLTexture {
public:
    using Buffer = std::shared_ptr<std::vector<uint8_t>>;

    // Sets a new double-buffered data source on the same context.
    explicit OpenGLTextureNSMutableData(GLContext* context);

    // Replaces both cache buffers by zero-filled buffers of the size and marks the attributes
    // changed. Holders of the old buffers keep them alive.
    void generateInternalBuffersOfSize(std::size_t byteCount);
    // The cache buffer the next upload fills.
    Buffer loadingCachedData() const;
    Buffer dataPtr1() const { return dataPtr1_; }
    Buffer dataPtr2() const { return dataPtr2_; }

    // Copies one output buffer into the loading cache buffer and uploads it. Never reads or writes
    // past the cache buffer: without one, or when the length or the rows do not fit, it logs and
    // loads nothing.
    void cacheAndLoadData(const void* bytes, std::size_t length, uint32_t width, uint32_t height, uint32_t rowBytes);

private:
    Buffer dataPtr1_;
    Buffer dataPtr2_;
};
