#pragma once
// The Color mode of the trace scopes: kernel cells are 4:2:2 pairs (Cb, Y, Cr, Y) uploaded as RGBA
// texels and unpacked by the "ycbcrcells" shader with the source's Y'CbCr matrix.

#include "foundation/YCbCrMatrix.h"

#include <memory>

class OpenGLShader;
class OpenGLTexture;

namespace ScopeColorCells {

// Null without a base context.
std::shared_ptr<OpenGLShader> createShader(YCbCrMatrix matrix);
// RGBA texels of 4 bytes, 8 bits a channel, drawn through a new shader for the matrix, untinted.
void configureTexture(OpenGLTexture& texture, YCbCrMatrix matrix);

} // namespace ScopeColorCells
