#pragma once
// An OpenGL context that any thread may use, one at a time.
//
// Every context is a compatibility-profile context (the legacy fixed-function calls and
// GL_ARB_fragment_program must exist) and may share its objects (textures, programs) with another.
// A context draws either into a window given at creation (a video view) or into an offscreen
// surface of its own. GL calls are made only while a GLContextLock is held on the context: the lock
// serialises threads on the context's recursive mutex and makes the context current on the locking
// thread, restoring whatever was current before when the outermost lock ends.
//
// Qt::AA_DontCheckOpenGLContextThreadAffinity must be set before the application object, or Qt
// aborts the first time a context is made current off the thread that created it.
//
// Deleting: a GL object another thread may still be drawing with is never deleted where it is
// released. Releasing it hands its name to a deletion queue (any thread, no GL call), and a drawing
// thread deletes what is queued at the start of its next frame, with a context of the share group
// current. Objects every context of the group sees (textures, buffers) queue on the group's first
// context; framebuffers and renderbuffers, which belong to one context, on their own. Programs are
// not deleted at all while the group lives: they wait in its program pool for reuse.

#include "platform/gl/GLProgramPool.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QOpenGLContext;
class QOffscreenSurface;
class QSurface;
class QSurfaceFormat;

class GLContext {
public:
    struct Options {
        int stencilBits = 1;       // the views clip palettes with a one-bit stencil
        bool doubleBuffer = true;
        int swapInterval = 1;      // 0 for offscreen renderers; Xvfb ignores it either way
    };

    // A new context sharing objects with `share` (none: the context shares with nothing). With no
    // window, the context gets an offscreen surface of its own. Answers null and fills `error` when
    // the platform cannot make the context. The window must outlive the context.
    static std::unique_ptr<GLContext> create(GLContext* share, QSurface* window, const Options& options,
                                             QString* error = nullptr);
    static std::unique_ptr<GLContext> create(GLContext* share, QString* error = nullptr);

    // The surface format contexts are made with; a window that a context will draw into must be
    // given it before it is created.
    static QSurfaceFormat surfaceFormat(const Options& options);

    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    QOpenGLContext* qtContext() const { return context_.get(); }
    QSurface* surface() const { return surface_; }
    GLContext* shareContext() const { return share_; }

    // Whether the extension string names the extension. Answers from a list read at creation.
    bool hasExtension(const char* name) const;
    // GL_RENDERER and GL_VERSION as read at creation.
    QString rendererName() const { return renderer_; }
    QString versionString() const { return version_; }

    // Shows the back buffer of a window context. The caller holds the lock.
    void swapBuffers();

    // No kind for programs: they are never deleted while the group lives (GLProgramPool.h).
    enum class ObjectKind : uint8_t { Texture, Buffer, Framebuffer, Renderbuffer };
    // Queues an object made in this context (or, for shared kinds, anywhere in its share group)
    // for deletion. Any thread; name 0 is ignored.
    void deleteLater(ObjectKind kind, uint32_t name);
    // Deletes the objects queued on this context and on the first context of its share group. The
    // caller holds this context locked; allocates nothing.
    void drainDeletionQueue();
    // Objects queued here and not yet deleted (for tests).
    std::size_t queuedDeletions() const;
    // The programs of the share group waiting for reuse (see GLProgramPool.h). Any thread.
    GLProgramPool& programPool() { return shareGroupRoot()->programPool_; }

    // The thread-aware recursive lock; use GLContextLock rather than calling these.
    void lock();
    void unlock();
    // True when the calling thread holds the lock (for assertions in tests).
    bool isLockedByThisThread() const;

private:
    GLContext() = default;
    GLContext* shareGroupRoot();
    void deleteQueued();

    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOffscreenSurface> offscreen_;
    QSurface* surface_ = nullptr;
    GLContext* share_ = nullptr;
    // The first context of the share group, fixed at creation: objects released through any context
    // of the group queue there, even after the context this one was made from has gone.
    GLContext* shareRoot_ = nullptr;
    QString renderer_;
    QString version_;
    QByteArray extensions_;

    std::recursive_mutex mutex_;
    // Only the thread holding mutex_ touches these: per nesting level, what was current before the
    // level made this context current (nothing when it already was).
    static constexpr int kMaxNesting = 32;
    struct Saved {
        bool switched = false;
        QOpenGLContext* context = nullptr;
        QSurface* surface = nullptr;
    };
    int depth_ = 0;
    Saved saved_[kMaxNesting];
    std::atomic<std::thread::id> owner_{};

    struct QueuedObject {
        ObjectKind kind;
        uint32_t name;
    };
    mutable std::mutex deletionMutex_; // leaf: deletionQueue_
    std::vector<QueuedObject> deletionQueue_;
    GLProgramPool programPool_;
};

// Holds a context locked and current on this thread for its scope.
class GLContextLock {
public:
    explicit GLContextLock(GLContext* context) : context_(context)
    {
        if (context_)
            context_->lock();
    }
    explicit GLContextLock(GLContext& context) : GLContextLock(&context) {}
    ~GLContextLock()
    {
        if (context_)
            context_->unlock();
    }
    GLContextLock(const GLContextLock&) = delete;
    GLContextLock& operator=(const GLContextLock&) = delete;

private:
    GLContext* context_;
};
