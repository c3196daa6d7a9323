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

// A 16 x 16 framebuffer that draws a full quad with whatever shader `shader` holds at each render.
std::unique_ptr<FunctionRenderer> quadRenderer(const std::shared_ptr<OpenGLShader>& shader)
{
    // The drawing function needs the renderer's own context, which exists only after creation. The
    // shared slot starts out null, is captured now and is filled below, before the first render.
    auto state = std::make_shared<GLContext*>(nullptr);
    // The shared_ptr is captured by reference, so the caller's variable must outlive the renderer.
    // Giving that variable another shader changes what the next render uses, which the program
    // reuse test relies on.
    auto renderer = FunctionRenderer::create(16, 16, [&shader, state] {
        EXPECT_EQ(shader->enableShaderOnCGLContext(*state), 0u);
        drawFullQuad(16);
        shader->disableShaderOnCGLContext(*state);
    });
    if (renderer)
        *state = renderer->textureContext();
    return renderer;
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
    // Two values for one name show that the later one wins, and the name the program lacks shows
    // that an unknown uniform does not make the enable fail.
    shader->setUniform1f("level", 0.5f);
    shader->setUniform1f("level", 0.75f);
    shader->setUniform1f("notInProgram", 1.0f);
    auto renderer = quadRenderer(shader);
    ASSERT_TRUE(renderer);
    // 0.75 * 255 = 191.25, which is stored as 191; the earlier 0.5 would have given about 128.
    EXPECT_EQ(pixelAt(renderer->render(), 4, 4).red(), 191);
    EXPECT_EQ(pixelAt(renderer->render(), 4, 4).red(), 191) << "the cached value applies again";
    EXPECT_FALSE(shader->programInUse());
}

TEST(OpenGLShader, ProgramOutlivesItsShaderAndReturnsWithItsLinkTimeUniforms)
{
    auto make = [] {
        auto shader = std::make_shared<OpenGLShader>(baseContext());
        // A #version line must come before other code in GLSL, and the preamble is where it lands
        // in front of the source.
        shader->addShaderDefine("#version 120"); // uniform initialisers
        shader->setFragmentShader("uniform float level = 0.25;\n"
                                  "void main() { gl_FragColor = vec4(level, level, level, 1.0); }");
        return shader;
    };
    std::shared_ptr<OpenGLShader> shader = make();
    // This differs from the initialiser's 0.25, so a value left behind in a reused program would
    // show up as 255 instead of 64.
    shader->setUniform1f("level", 1.0f);
    auto renderer = quadRenderer(shader);
    ASSERT_TRUE(renderer);
    EXPECT_EQ(pixelAt(renderer->render(), 4, 4).red(), 255);
    const uint32_t first = shader->programObject();
    GLProgramPool& pool = baseContext()->programPool();
    // The pool belongs to the shared base context, and other tests may have parked programs in it,
    // so counts are compared with this starting value and not with zero.
    const std::size_t parked = pool.parkedCount();

    // The renderer still refers to this variable, so it must not render again until a new shader
    // is put in it below.
    shader.reset();
    EXPECT_EQ(pool.parkedCount(), parked + 1);
    {
        // glIsProgram needs a current context, and the lock provides one.
        GLContextLock lock(baseContext());
        EXPECT_TRUE(glIsProgram(first)) << "another context may still have it bound in the driver";
    }

    // The same source must take the parked program back: the name equals the first one and the
    // count returns to its start. Its level must be the link-time 0.25, or 63.75 in code values,
    // and not the 1.0 set through the old shader.
    shader = make();
    EXPECT_NEAR(pixelAt(renderer->render(), 4, 4).red(), 64, 1) << "the initial value, not the last shader's";
    EXPECT_EQ(shader->programObject(), first);
    EXPECT_EQ(pool.parkedCount(), parked);
}

TEST(OpenGLShader, BrokenSourceFailsEveryEnableAndLeavesNoProgramCurrent)
{
    orvane::test::LogLines log;
    OpenGLShader shader(baseContext());
    shader.setFragmentShader("void main() { this is not glsl }");
    auto renderer = FunctionRenderer::create(16, 16, [&] {
        // A failed enable returns 1. The second attempt must fail and log in the same way, so one
        // failure is not remembered as a finished build.
        EXPECT_EQ(shader.enableShaderOnCGLContext(nullptr), 1u);
        EXPECT_EQ(shader.enableShaderOnCGLContext(nullptr), 1u);
        // Starting from -1 means a query that wrote nothing could not pass for "no program".
        GLint current = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(current, 0);
        EXPECT_EQ(shader.disableShaderOnCGLContext(nullptr), 0u);
    });
    ASSERT_TRUE(renderer);
    renderer->render();
    // The comparison is "at least two" because only the two failing enables are certain to log
    // this line, once apiece.
    EXPECT_GE(log.count("shader could not be loaded, unenabling 1"), 2);
    EXPECT_EQ(shader.programObject(), 0u);
}

TEST(OpenGLShader, BuildResultsNameTheFailingStage)
{
    OpenGLShader shader(baseContext());
    EXPECT_EQ(shader.loadFragmentShader("void main() { gl_FragColor = vec4(1.0); }", QString()), OpenGLShader::kBuilt);
    EXPECT_NE(shader.programObject(), 0u);
    // The fragment source is the valid one from the first build, so only the vertex stage can be
    // at fault.
    EXPECT_EQ(shader.loadFragmentShader("void main() { gl_FragColor = vec4(1.0); }", "void main() { oops }"),
              OpenGLShader::kVertexOrLinkFailed);
    EXPECT_EQ(shader.loadFragmentShader("oops", QString()), OpenGLShader::kFragmentFailed);
    // The program built successfully at the start must be gone after the failed builds, so that it
    // cannot be taken for the current source.
    EXPECT_EQ(shader.programObject(), 0u);
}
