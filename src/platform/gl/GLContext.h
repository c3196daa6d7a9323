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

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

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

    // The thread-aware recursive lock; use GLContextLock rather than calling these.
    void lock();
    void unlock();
    // True when the calling thread holds the lock (for assertions in tests).
    bool isLockedByThisThread() const;

private:
    GLContext() = default;

    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOffscreenSurface> offscreen_;
    QSurface* surface_ = nullptr;
    GLContext* share_ = nullptr;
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
