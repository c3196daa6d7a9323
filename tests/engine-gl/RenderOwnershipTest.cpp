// The render thread's ownership rule: the display link draws from a snapshot of shared references
// while the main thread replaces textures and shaders, removes and adds palettes and changes
// settings; GL objects released anywhere are deleted by a drawing thread at the start of a frame;
// a palette that leaves the tree during a frame ends on the main thread. Run under ASan and TSan.
#include "FakePalette.h"
#include "GLTestSupport.h"

#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLTexture.h"
#include "engine/gl/VideoView.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace orvane::test;

namespace {

std::unique_ptr<VideoView> shownView(int width, int height)
{
    auto view = makeView(width, height);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return view;
}

// A palette whose picture the main thread hands over whole: a new texture reference under a small
// lock, as the real palettes do.
class HandOverPalette : public FakePalette {
public:
    using FakePalette::FakePalette;
    bool respondsToGetOpenGLTexture() const override { return true; }
    std::shared_ptr<OpenGLTexture> getOpenGLTextureforTime(const DisplayTimeStamp*) override
    {
        std::lock_guard guard(lock_);
        return picture_;
    }
    void handOver(std::shared_ptr<OpenGLTexture> picture)
    {
        std::unique_lock guard(lock_);
        picture_.swap(picture);
        guard.unlock(); // the old picture goes here, or with the frame that still draws it
    }

private:
    std::mutex lock_;
    std::shared_ptr<OpenGLTexture> picture_;
};

std::shared_ptr<OpenGLTexture> solid(uint32_t argb)
{
    const uint32_t pixels[16] = {argb, argb, argb, argb, argb, argb, argb, argb,
                                 argb, argb, argb, argb, argb, argb, argb, argb};
    return makeBgraTexture(4, 4, pixels);
}

std::shared_ptr<OpenGLShader> tintShader()
{
    auto shader = std::make_shared<OpenGLShader>(baseContext());
    shader->setFragmentShader(QStringLiteral("uniform float gain;\nvoid main() { gl_FragColor = gl_Color * gain; }"));
    shader->setUniform1f("gain", 1.0f);
    return shader;
}

bool nameExists(uint32_t name)
{
    GLContextLock lock(baseContext());
    return glIsTexture(name) == GL_TRUE;
}

} // namespace

// The main thread does everything a layout load and a settings change do, as fast as it can, while
// the display link draws; nothing the render thread holds may be freed or changed under it.
TEST(RenderOwnership, MainThreadChangesEverythingWhileTheDisplayLinkDraws)
{
    auto view = shownView(320, 240);
    std::vector<std::shared_ptr<HandOverPalette>> palettes;
    for (int i = 0; i < 4; ++i) {
        auto palette = std::make_shared<HandOverPalette>(QRectF(i * 70, 20, 60, 60), i);
        palette->handOver(solid(0xff000000u | uint32_t(0x40 * i)));
        palettes.push_back(palette);
        view->addPalette(palette);
    }
    // A drawing palette with a sub-palette the main thread swaps, showing a texture whose shader
    // and colour it replaces.
    auto shared = solid(0xff00ff00u);
    auto parent = std::make_shared<FakePalette>(QRectF(20, 120, 200, 100), 9);
    parent->drawing = [shared](KTOpenGLDrawableProtocol& target, const QRectF& rect) {
        target.drawOpenGLTexture(shared.get(), 1.0f, rect);
    };
    view->addPalette(parent);

    const uint64_t start = view->displayLinkFrames();
    QElapsedTimer timer;
    timer.start();
    int round = 0;
    while (timer.elapsed() < 1500 || view->displayLinkFrames() - start < 20) {
        ASSERT_LT(timer.elapsed(), 30000) << "the display link stopped drawing";
        ++round;
        // A new picture for every palette: the old textures go with the main thread's reference.
        for (const auto& palette : palettes)
            palette->handOver(solid(0xff000000u | uint32_t(round * 37)));
        // Settings handed over as values.
        shared->setShader(round % 2 ? tintShader() : nullptr);
        shared->setModColor(QColor::fromHsv(round % 360, 200, 255));
        // Palettes leave and come back, top-level and nested.
        const auto moved = palettes[size_t(round) % palettes.size()];
        view->removePalette(moved);
        auto child = std::make_shared<FakePalette>(QRectF(10, 10, 40, 40));
        child->texture = solid(0xffff0000u);
        {
            view->lockDrawing();
            parent->children.clear();
            parent->addChild(child);
            view->unlockDrawing();
        }
        view->addPalette(moved);
        QCoreApplication::processEvents();
    }
    EXPECT_GE(view->displayLinkFrames() - start, 20u);
    view->hide();
    view.reset();
}

// A palette taken out of the tree while a frame draws it stays alive for that frame and is
// destroyed on the main thread afterwards, never by the render thread.
TEST(RenderOwnership, APaletteRemovedDuringAFrameEndsOnTheMainThread)
{
    auto view = shownView(200, 150);
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool drawing = false, release = false;
    };
    auto gate = std::make_shared<Gate>();
    std::atomic<bool> destroyed{false};
    std::thread::id destroyedOn;

    class Tracked : public FakePalette {
    public:
        Tracked(std::atomic<bool>& destroyed, std::thread::id& on)
            : FakePalette(QRectF(10, 10, 50, 50)), destroyed_(destroyed), on_(on)
        {
        }
        ~Tracked() override
        {
            on_ = std::this_thread::get_id();
            destroyed_ = true;
        }

    private:
        std::atomic<bool>& destroyed_;
        std::thread::id& on_;
    };
    auto palette = std::make_shared<Tracked>(destroyed, destroyedOn);
    palette->drawing = [gate](KTOpenGLDrawableProtocol&, const QRectF&) {
        std::unique_lock guard(gate->lock);
        gate->drawing = true;
        gate->changed.notify_all();
        gate->changed.wait(guard, [&] { return gate->release; });
    };
    view->addPalette(palette);
    {
        std::unique_lock guard(gate->lock);
        ASSERT_TRUE(gate->changed.wait_for(guard, std::chrono::seconds(20), [&] { return gate->drawing; }));
    }
    // The frame is inside the palette's drawing: the main thread takes it out and lets go of it,
    // without waiting for the frame.
    view->removePalette(palette);
    palette.reset();
    EXPECT_FALSE(destroyed.load()) << "the frame still draws it";
    {
        std::lock_guard guard(gate->lock);
        gate->release = true;
    }
    gate->changed.notify_all();
    EXPECT_TRUE(QTest::qWaitFor([&] { return destroyed.load(); }, 20000));
    EXPECT_EQ(destroyedOn, std::this_thread::get_id());
    view.reset();
}

// GL objects released on any thread are deleted by the next frame, not where they were released.
TEST(RenderOwnership, ReleasedTexturesAreDeletedByTheNextFrame)
{
    auto view = makeView(64, 64);
    auto texture = solid(0xffffffffu);
    const uint32_t name = texture->IDofDisplayTexture();
    ASSERT_NE(name, 0u);
    std::thread([moved = std::move(texture)]() mutable { moved.reset(); }).join();
    EXPECT_TRUE(nameExists(name)) << "queued, not deleted on the releasing thread";
    EXPECT_GE(baseContext()->queuedDeletions(), 1u);
    view->renderToImage();
    EXPECT_FALSE(nameExists(name));
    EXPECT_EQ(baseContext()->queuedDeletions(), 0u);
}
