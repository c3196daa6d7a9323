// Shaders: the preamble in front of the source, uniforms applied at every enable, and failed builds
// retried and reported without leaving a program current.
#include "GLTestSupport.h"

#include "engine/gl/OpenGLShader.h"
#include "foundation/KTLogging.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"

#include <gtest/gtest.h>

#include <QStringList>

using orvane::test::baseContext;
using orvane::test::FunctionRenderer;
using orvane::test::pixelAt;

namespace {

// Colours every fragment grey at the uniform's level; needs the define to compile.
const char* kLevelShader = R"(
#ifndef LEVEL_FROM_UNIFORM
#error the preamble is missing
#endif
uniform float level;
void main() { gl_FragColor = vec4(level, level, level, 1.0); }
)";

void drawFullQuad(int size)
{
    glBegin(GL_QUADS);
    glVertex2i(0, 0);
    glVertex2i(size, 0);
    glVertex2i(size, size);
    glVertex2i(0, size);
    glEnd();
}

} // namespace

TEST(OpenGLShader, PreambleLinesAndSourceAreJoinedBySingleNewlines)
{
    OpenGLShader shader(baseContext());
    shader.addShaderDefine("#define A");
    shader.addShaderDefine("#define B");
    EXPECT_EQ(shader.composedFragmentSource("S"), QByteArray("#define A\n#define B\nS"));
}

TEST(OpenGLShader, LatestUniformValueIsAppliedAtEveryEnable)
{
    auto shader = std::make_shared<OpenGLShader>(baseContext());
    shader->addShaderDefine("#define LEVEL_FROM_UNIFORM");
    shader->setFragmentShader(kLevelShader);
    shader->setUniform1f("level", 0.5f);
    shader->setUniform1f("level", 0.75f);
    shader->setUniform1f("notInProgram", 1.0f);
    GLContext* drawing = nullptr;
    auto renderer = FunctionRenderer::create(16, 16, [&] {
        EXPECT_EQ(shader->enableShaderOnCGLContext(drawing), 0u);
        drawFullQuad(16);
        shader->disableShaderOnCGLContext(drawing);
    });
    ASSERT_TRUE(renderer);
    drawing = renderer->textureContext();
    EXPECT_EQ(pixelAt(renderer->render(), 4, 4).red(), 191);
    EXPECT_EQ(pixelAt(renderer->render(), 4, 4).red(), 191) << "the cached value applies again";
    EXPECT_FALSE(shader->programInUse());
}

TEST(OpenGLShader, BrokenSourceFailsEveryEnableAndLeavesNoProgramCurrent)
{
    orvane::test::LogLines log;
    OpenGLShader shader(baseContext());
    shader.setFragmentShader("void main() { this is not glsl }");
    auto renderer = FunctionRenderer::create(16, 16, [&] {
        EXPECT_EQ(shader.enableShaderOnCGLContext(nullptr), 1u);
        EXPECT_EQ(shader.enableShaderOnCGLContext(nullptr), 1u);
        GLint current = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(current, 0);
        EXPECT_EQ(shader.disableShaderOnCGLContext(nullptr), 0u);
    });
    ASSERT_TRUE(renderer);
    renderer->render();
    EXPECT_GE(log.count("shader could not be loaded, unenabling 1"), 2);
    EXPECT_EQ(shader.programObject(), 0u);
}

TEST(OpenGLShader, BuildResultsNameTheFailingStage)
{
    OpenGLShader shader(baseContext());
    EXPECT_EQ(shader.loadFragmentShader("void main() { gl_FragColor = vec4(1.0); }", QString()), OpenGLShader::kBuilt);
    EXPECT_NE(shader.programObject(), 0u);
    EXPECT_EQ(shader.loadFragmentShader("void main() { gl_FragColor = vec4(1.0); }", "void main() { oops }"),
              OpenGLShader::kVertexOrLinkFailed);
    EXPECT_EQ(shader.loadFragmentShader("oops", QString()), OpenGLShader::kFragmentFailed);
    EXPECT_EQ(shader.programObject(), 0u);
}
