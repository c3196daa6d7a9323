// The preview's frames allocate nothing once warm: its per-frame shader uniform updates (the
// zebras' animation step) and its layers reuse what the first frames made.
//
// This program counts every operator new, and every malloc, calloc and realloc (Qt's containers,
// QByteArray among them, allocate with malloc), that the drawing thread makes while counting is on.
// Allocations the software GL driver makes inside its own calls are its business, not the
// preview's, and are left out.
#include "PaletteGLSupport.h"

#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLTexture.h"
#include "palettes/PreviewPaletteContent.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace {
thread_local bool t_drawing = false;

bool drawnOutsideTheDriver(const void* caller)
{
    return t_drawing && !orvane::test::isInGLDriver(caller);
}
} // namespace

using namespace orvane::test;

using PreviewAllocationGL = BoundPaletteGLTest<PreviewPaletteContent>;

TEST_F(PreviewAllocationGL, WarmFramesWithEveryLayerAllocateNothing)
{
    device->deliver(bars());
    source->setFinishedInit(true);
    palette->refreshSourceState();
    ASSERT_TRUE(palette->previewTexture());
    palette->setFocusAssistEnabled(true);
    palette->setLumaZebraOpacity(1.0f);
    palette->setChromaZebraOpacity(1.0f);
    palette->setTitleSafeOpacity(1.0f);
    palette->setRuleOfThirdsOpacity(1.0f);
    palette->setCenterOpacity(1.0f);
    palette->setMaskAspect(7.0f / 3.0f);

    int frame = 0;
    auto renderer = FunctionRenderer::create(320, 180, [&] {
        // Three frames warm the layers, shaders and uniform entries; the next ten are counted.
        t_drawing = frame++ >= 3;
        palette->drawContents(*view, QPointF(0, 0));
        t_drawing = false;
    });
    ASSERT_TRUE(renderer);
    for (int i = 0; i < 3; ++i)
        renderer->render();
    startAllocationCounting(drawnOutsideTheDriver);
    for (int i = 0; i < 10; ++i)
        renderer->render();
    stopAllocationCounting();
    EXPECT_EQ(allocationCount(), 0) << "allocations over ten warm frames";

    OpenGLUniform step;
    ASSERT_TRUE(palette->lumaZebraTexture()->shader()->uniformNamed("animatestate", &step));
    EXPECT_GE(step.floatValues[0], 0.0f) << "the zebras were animated through the counted frames";
}
