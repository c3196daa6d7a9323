// The weighted trace shader: trace colour x min(count x intensity, 1).

#include "GLTestSupport.h"

#include "engine/gl/KTOpenGLDrawing.h"
#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLTexture.h"
#include "palettes/OVPaletteTrace.h"

#include <gtest/gtest.h>

using namespace orvane::test;

namespace {

QColor drawCount(uint8_t count, float intensity)
{
    // The count goes into all three colour bytes under an opaque alpha, so 10 becomes 0xFF0A0A0A
    // and reads the same whichever colour channel is sampled.
    const uint32_t texel = 0xFF000000u | uint32_t(count) << 16 | uint32_t(count) << 8 | count;
    auto texture = makeBgraTexture(1, 1, &texel);
    auto shader = OVPaletteTrace::createWeightedShaderSmall();
    EXPECT_TRUE(shader);
    shader->setUniform1f("intensity", intensity);
    texture->setShader(shader);
    texture->setModColor(QColor(0, 255, 0));
    auto renderer = FunctionRenderer::create(16, 16, [&] {
        // The single texel is stretched over the whole 16x16 target, which keeps the pixel read at
        // (8, 8) well clear of the edges.
        KTOpenGLDrawing::drawTexture(texture.get(), 1.0f, QRectF(0, 0, 16, 16), nullptr);
    });
    EXPECT_TRUE(renderer);
    return pixelAt(renderer->render(), 8, 8);
}

} // namespace

TEST(TraceShaderGL, BrightnessIsCountTimesIntensityClamped)
{
    baseContext();
    const QColor half = drawCount(10, 0.05f);
    // 10 x 0.05 is 0.5, and half of 255 is 127.5, so rounding may give 127 or 128.
    EXPECT_NEAR(half.green(), 128, 1);
    EXPECT_EQ(half.red(), 0);
    EXPECT_EQ(drawCount(255, 0.05f).green(), 255) << "clamped at full";
    EXPECT_EQ(drawCount(0, 0.05f).green(), 0) << "empty cells stay dark";
}
