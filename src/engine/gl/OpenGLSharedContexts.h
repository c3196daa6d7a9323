#pragma once
// The process-wide base OpenGL context. Every other context of the application (video views,
// framebuffer renderers) shares its objects with this one, and textures and shaders that belong to
// no particular view are made and uploaded through it.
//
// Made at the first request, normally by the start-up OpenGL check on the main thread. When no
// context can be made, the instance still exists with a null baseGLContext(); the start-up check
// treats that as "Unsupported graphics card". Software renderers (Mesa's llvmpipe) are accepted.

#include <QString>

#include <functional>
#include <memory>

class GLContext;

class OpenGLSharedContexts {
public:
    // Makes the base context; a failing factory stands for a machine without usable graphics.
    using ContextFactory = std::function<std::unique_ptr<GLContext>(QString* error)>;

    static OpenGLSharedContexts& sharedOpenGLContexts();

    // The factory the shared instance is made with; only before the first sharedOpenGLContexts().
    static void setContextFactory(ContextFactory factory);
    static ContextFactory defaultContextFactory();

    // A separate instance, for tests of the start-up paths.
    explicit OpenGLSharedContexts(const ContextFactory& factory);
    ~OpenGLSharedContexts();
    OpenGLSharedContexts(const OpenGLSharedContexts&) = delete;
    OpenGLSharedContexts& operator=(const OpenGLSharedContexts&) = delete;

    // Null when no context could be made.
    GLContext* baseGLContext() const { return baseGLContext_.get(); }
    // The context handle every texture and shader of the base context works through (the same
    // object: there is no separate low-level handle on this platform).
    GLContext* baseCGLContext() const { return baseGLContext_.get(); }

    // Whether the base context runs fragment programs ("GL_ARB_fragment_program").
    bool supportsShaders() const { return supportsShaders_; }
    void setSupportsShaders(bool supports) { supportsShaders_ = supports; }

    // Why the base context could not be made; empty when it was.
    QString failureReason() const { return failureReason_; }

private:
    std::unique_ptr<GLContext> baseGLContext_;
    bool supportsShaders_ = false;
    QString failureReason_;
};
