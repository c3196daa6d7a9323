/*
 * Sets up a texture so that its RGBA texels are drawn through a fragment shader built with the
 * coefficients of the given matrix. The matrix is fixed in the shader's defines, so another matrix
 * needs another call to configureTexture.
 */
#include "scopes/ScopeColorCells.h"

#include "engine/gl/KTMFFBOTextureSwizzler.h"
#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTexture.h"
#include "engine/gl/ShaderResource.h"
#include "platform/gl/GLHeaders.h"

namespace ScopeColorCells {

std::shared_ptr<OpenGLShader> createShader(YCbCrMatrix matrix)
{
    // The shader is constructed on this context; without one, configureTexture passes the null on
    // to setShader.
    GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseCGLContext();
    if (!base)
        return nullptr;
    auto shader = std::make_shared<OpenGLShader>(base);
    for (const QString& line : KTMFFBOTextureSwizzler::ycbcrCoefficientDefines(matrix))
        shader->addShaderDefine(line);
    shader->setFragmentShader(ShaderResource::fragmentSource(QStringLiteral("ycbcrcells")));
    return shader;
}

void configureTexture(OpenGLTexture& texture, YCbCrMatrix matrix)
{
    texture.setShader(createShader(matrix));
    texture.setImageFormat(GL_RGBA);
    texture.setTextureFormat(GL_RGBA, GL_UNSIGNED_BYTE, 4);
    texture.setModColor(Qt::white);
}

} // namespace ScopeColorCells
