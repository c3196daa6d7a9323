// Shared contexts and the context lock: one base context for the process, a start-up path for
// machines without GL, and locks that make contexts current per thread and restore the previous.
#include "GLTestSupport.h"

#include "engine/gl/KTOpenGLStaticDataSource.h"
#include "engine/gl/KTOpenGLDrawing.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTexture.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"

#include <QOpenGLContext>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using orvane::test::baseContext;

TEST(OpenGLSharedContexts, OneBaseContextThatRunsFragmentPrograms)
{
    OpenGLSharedContexts& first = OpenGLSharedContexts::sharedOpenGLContexts();
    OpenGLSharedContexts& second = OpenGLSharedContexts::sharedOpenGLContexts();
    EXPECT_EQ(&first, &second);
    ASSERT_NE(first.baseGLContext(), nullptr);
    EXPECT_EQ(first.baseCGLContext(), first.baseGLContext());
    EXPECT_TRUE(first.supportsShaders()) << "llvmpipe offers GL_ARB_fragment_program";
    EXPECT_TRUE(first.baseGLContext()->hasExtension("GL_ARB_texture_rectangle"));
    // This name is only the beginning of real extension names such as the one above, so a plain
    // substring search would wrongly find it.
    EXPECT_FALSE(first.baseGLContext()->hasExtension("GL_ARB_texture"));
}

TEST(OpenGLSharedContexts, FailingFactoryLeavesAnInstanceWithoutBaseContext)
{
    // Building an instance directly with its own factory leaves the process-wide one untouched.
    // The factory reports failure by filling in the error and returning null, and that text has to
    // come back as the failure reason.
    OpenGLSharedContexts noGraphics([](QString* error) -> std::unique_ptr<GLContext> {
        *error = QStringLiteral("no accelerated pixel format");
        return nullptr;
    });
    EXPECT_EQ(noGraphics.baseGLContext(), nullptr);
    EXPECT_FALSE(noGraphics.supportsShaders());
    EXPECT_EQ(noGraphics.failureReason(), QStringLiteral("no accelerated pixel format"));
}

TEST(GLContextLock, NestedLocksRestoreThePreviousContext)
{
    auto view = GLContext::create(baseContext());
    ASSERT_TRUE(view);
    // The final check for no current context means something only if none was current at the
    // start.
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
    {
        GLContextLock outer(*view);
        EXPECT_EQ(QOpenGLContext::currentContext(), view->qtContext());
        {
            GLContextLock inner(baseContext());
            EXPECT_EQ(QOpenGLContext::currentContext(), baseContext()->qtContext());
            // This takes the view's lock a second time while `outer` still holds it, so the lock
            // must be recursive. At the end of the block `again` goes first and puts the base
            // context back, then `inner` puts the view back.
            GLContextLock again(*view);
            EXPECT_EQ(QOpenGLContext::currentContext(), view->qtContext());
        }
        EXPECT_EQ(QOpenGLContext::currentContext(), view->qtContext());
        EXPECT_TRUE(view->isLockedByThisThread());
    }
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
    EXPECT_FALSE(view->isLockedByThisThread());
}

TEST(GLContextLock, ThreadsTakeTurnsAndEachSeesTheContextCurrent)
{
    GLContext* base = baseContext();
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> notCurrent{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                GLContextLock lock(base);
                // fetch_add returns the count before the addition, so anything but 0 means another
                // thread was inside the lock at the same time.
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                if (QOpenGLContext::currentContext() != base->qtContext())
                    notCurrent = true;
                // A real GL call under the lock, so the context is used and not just reported as
                // current.
                glGetError();
                inside.fetch_sub(1);
            }
            // With the lock released, the thread must be back to having no current context.
            if (QOpenGLContext::currentContext() != nullptr)
                notCurrent = true;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(notCurrent);
}

// A texture uploaded on one thread through the base context is drawn on another thread in a
// framebuffer context of the share group, each round with new content.
TEST(GLContextLock, UploadsOnOneThreadAreSeenByDrawsOnAnother)
{
    auto texture = std::make_shared<OpenGLTexture>(baseContext());
    // The texture owns its data source, and the source gets the texture as a raw pointer, so it
    // has to be the same texture that it is set on.
    texture->setTextureSource(std::make_unique<KTOpenGLStaticDataSource>(baseContext(), texture.get()));
    texture->setImageFormat(GL_BGRA);
    texture->setTextureFormat(GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, 4);
    texture->setRowBytes(16 * 4);
    texture->setTextureSize(QSizeF(16, 16));
    texture->setTextureCoordinates(QRectF(0, 0, 16, 16));
    auto renderer = orvane::test::FunctionRenderer::create(16, 16, [&] {
        KTOpenGLDrawing::drawTexture(texture.get(), 1.0f, QRectF(0, 0, 16, 16), nullptr);
    });
    ASSERT_TRUE(renderer);
    std::vector<uint32_t> pixels(16 * 16);
    int mismatches = 0;
    for (int round = 0; round < 40; ++round) {
        // Levels go up in steps of 6 to 39 * 6 = 234, so they fit in a byte and no two rounds
        // share one. A draw that still shows the previous round's content is therefore counted as
        // a mismatch.
        const uint8_t level = uint8_t(round * 6);
        std::thread uploader([&] {
            std::fill(pixels.begin(), pixels.end(), 0xff000000u | level); // blue = level
            texture->beginLoading();
            // No loadTexture comes before this, so the first round also checks that an update
            // works on a texture with no content yet.
            texture->textureSource()->updateTexture(pixels.data());
            texture->endLoading();
        });
        // The upload is finished before the drawing starts. What is tested is that one context's
        // changes are visible in another, not what happens when both run at once.
        uploader.join();
        QImage picture;
        std::thread drawer([&] { picture = renderer->render(); });
        drawer.join();
        if (picture.pixelColor(8, 8).blue() != level)
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

// Swizzlers are made on device threads: a framebuffer context made and used off the main thread.
TEST(GLContextLock, FramebufferContextsCanBeMadeOnWorkerThreads)
{
    // This colour starts out invalid, so a renderer that could not be created on the worker also
    // fails the comparison at the end.
    QColor seen;
    std::thread worker([&] {
        // The renderer is a local of the worker, so its GL objects are also destroyed on that
        // thread.
        auto renderer = orvane::test::FunctionRenderer::create(16, 16, [] {
            glColor4f(0, 1, 0, 1);
            glRecti(0, 0, 16, 16);
        });
        if (renderer)
            seen = renderer->render().pixelColor(4, 4);
    });
    worker.join();
    EXPECT_EQ(seen, QColor(0, 255, 0));
}
