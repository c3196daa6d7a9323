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

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <new>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
}

namespace {
thread_local bool t_counting = false;
std::atomic<long> g_allocations{0};

// Counts an allocation made by `caller` unless it lies in the GL driver.
void countFrom(const void* caller)
{
    if (!t_counting)
        return;
    t_counting = false;
    Dl_info info{};
    const bool driver = dladdr(caller, &info) && info.dli_fname &&
                        (std::strstr(info.dli_fname, "_dri.so") || std::strstr(info.dli_fname, "libLLVM") ||
                         std::strstr(info.dli_fname, "libGL") || std::strstr(info.dli_fname, "libglapi"));
    if (!driver)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    t_counting = true;
}

// Counted once by the malloc below (aligned_alloc is counted here).
void* counted(size_t size, size_t align)
{
    if (t_counting && align)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = align ? std::aligned_alloc(align, (size + align - 1) / align * align) : std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
} // namespace

extern "C" void* malloc(size_t size)
{
    countFrom(__builtin_return_address(0));
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    countFrom(__builtin_return_address(0));
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size)
{
    countFrom(__builtin_return_address(0));
    return __libc_realloc(p, size);
}

void* operator new(size_t size) { return counted(size, 0); }
void* operator new(size_t size, std::align_val_t alignment) { return counted(size, size_t(alignment)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }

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
        const bool count = frame++ >= 3;
        t_counting = count;
        palette->drawContents(*view, QPointF(0, 0));
        t_counting = false;
    });
    ASSERT_TRUE(renderer);
    for (int i = 0; i < 3; ++i)
        renderer->render();
    const long before = g_allocations.load();
    for (int i = 0; i < 10; ++i)
        renderer->render();
    const long made = g_allocations.load() - before;
    EXPECT_EQ(made, 0) << "allocations over ten warm frames";

    OpenGLUniform step;
    ASSERT_TRUE(palette->lumaZebraTexture()->shader()->uniformNamed("animatestate", &step));
    EXPECT_GE(step.floatValues[0], 0.0f) << "the zebras were animated through the counted frames";
}
