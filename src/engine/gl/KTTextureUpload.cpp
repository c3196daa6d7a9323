/*
 * Turns the parent's row size, texel size and formats into GL unpack settings and passes the bytes
 * to the bound rectangle texture. The row length and alignment come from unpackLayoutFor; specify
 * then either makes new storage or overwrites the old contents, and finally puts the unpack state
 * it changed back to the GL defaults.
 */
#include "engine/gl/KTTextureUpload.h"

#include "engine/gl/OpenGLTexture.h"
#include "foundation/KTLogging.h"
#include "platform/gl/GLHeaders.h"

namespace KTTextureUpload {

UnpackLayout unpackLayoutFor(int32_t rowBytes, int32_t pixelSize)
{
    UnpackLayout layout;
    // With no usable size the result keeps its defaults: row length 0, alignment 1 and exact still
    // true, so the caller logs no warning.
    if (pixelSize <= 0 || rowBytes <= 0)
        return layout;
    layout.rowLength = rowBytes / pixelSize;
    if (rowBytes % pixelSize == 0) {
        layout.alignment = pixelSize == 4 ? 4 : 1;
        return layout;
    }
    for (int32_t alignment : {8, 4, 2, 1}) {
        if (rowBytes % alignment == 0) {
            layout.alignment = alignment;
            break;
        }
    }
    // The GL rounds packed up to the alignment, so this repeats its sum. Rows of 20 bytes with
    // 3-byte texels give 6 texels, alignment 4 and a stride of 20: exact. Rows of 25 give 8
    // texels, alignment 1 and a stride of 24, so each row would start a byte too early.
    const int32_t packed = layout.rowLength * pixelSize;
    const int32_t stride = (packed + layout.alignment - 1) / layout.alignment * layout.alignment;
    layout.exact = stride == rowBytes;
    return layout;
}

void specify(const OpenGLTexture& parent, const void* bytes, Filter filter, bool respecify)
{
    if (!bytes)
        KTLOG(KTLogging::Error, "nil pointer to baseaddr");
    const GLenum target = GL_TEXTURE_RECTANGLE;
    const GLint glFilter = filter == Filter::Linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, glFilter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, glFilter);
    if (respecify) {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    const UnpackLayout layout = unpackLayoutFor(parent.rowBytes(), parent.pixelSize());
    if (!layout.exact)
        KTLOG(KTLogging::Warning, "rows of %d bytes cannot be uploaded exactly as %d-byte texels", parent.rowBytes(),
              parent.pixelSize());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, layout.rowLength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, layout.alignment);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, parent.swapByteOrder() ? GL_TRUE : GL_FALSE);
    const auto height = GLsizei(parent.textureSize().height());
    if (!respecify) {
        // Storage of another size (a texture never loaded, or a size changed without the flag) is
        // made afresh rather than written out of bounds.
        GLint width = 0, storedHeight = 0;
        // A texture without storage reports 0 by 0, which differs from a real size and so leads to
        // a full specification.
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &storedHeight);
        respecify = width != layout.rowLength || storedHeight != height;
    }
    if (respecify)
        glTexImage2D(target, 0, GLint(parent.textureFormat()), layout.rowLength, height, 0, parent.imageFormat(),
                     parent.imagePixelLayout(), bytes);
    else
        glTexSubImage2D(target, 0, 0, 0, layout.rowLength, height, parent.imageFormat(), parent.imagePixelLayout(), bytes);
    // Unpack state belongs to the context, not to the texture, so a leftover row length would skew
    // the next upload made there by other code.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

} // namespace KTTextureUpload
