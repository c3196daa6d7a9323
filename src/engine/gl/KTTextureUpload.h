#pragma once
// The upload every data source shares: the bound rectangle texture gets the parent's bytes with the
// parent's upload attributes. The texture is as wide as the whole row (rowBytes / pixelSize
// texels), so padding past the picture's width becomes texels nobody draws. The caller holds the
// data source's context locked and has bound the texture.

#include <cstdint>

class OpenGLTexture;

namespace KTTextureUpload {

struct UnpackLayout {
    int32_t rowLength = 0;  // texels per row handed to the GL
    int32_t alignment = 1;  // row alignment in bytes
    bool exact = true;      // false when no row length and alignment describe rowBytes exactly
};

// Row length and alignment for rows of rowBytes bytes of pixelSize-byte texels. Rows that hold a
// whole number of texels use 4-byte alignment for 4-byte texels and 1 otherwise. Rows padded past
// their last texel (24-bit images padded to 4 bytes) take the largest alignment up to 8 that
// divides rowBytes, so the padding is skipped rather than read as picture.
UnpackLayout unpackLayoutFor(int32_t rowBytes, int32_t pixelSize);

enum class Filter { Linear, Nearest };

// Sets filters on the bound texture and loads the bytes. `respecify` (a first load, or attributes
// that changed since the last one): clamp-to-edge wrapping and a full image specification, which
// makes new storage. Otherwise the texture's storage already has this size and format, and the
// bytes replace its contents in place (glTexSubImage2D): no storage is made per frame.
// Logs "nil pointer to baseaddr" for null bytes; the GL then gets undefined content.
void specify(const OpenGLTexture& parent, const void* bytes, Filter filter, bool respecify);

} // namespace KTTextureUpload
