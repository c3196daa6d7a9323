#include "platform/gl/GLContext.h"

#include "platform/gl/GLHeaders.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

QSurfaceFormat GLContext::surfaceFormat(const Options& options)
{
    QSurfaceFormat format;
    // No version asked: Mesa answers its highest compatibility profile, which keeps the legacy calls.
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setOption(QSurfaceFormat::DeprecatedFunctions);
    format.setStencilBufferSize(options.stencilBits);
    format.setDepthBufferSize(0);
    format.setAlphaBufferSize(8);
    format.setSwapBehavior(options.doubleBuffer ? QSurfaceFormat::DoubleBuffer : QSurfaceFormat::SingleBuffer);
    format.setSwapInterval(options.swapInterval);
    return format;
}

namespace {

QString glString(GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? QString::fromLatin1(text) : QString();
}

} // namespace

std::unique_ptr<GLContext> GLContext::create(GLContext* share, QString* error)
{
    return create(share, nullptr, Options{1, true, 0}, error);
}

std::unique_ptr<GLContext> GLContext::create(GLContext* share, QSurface* window, const Options& options,
                                             QString* error)
{
    auto fail = [error](const char* why) -> std::unique_ptr<GLContext> {
        if (error)
            *error = QString::fromLatin1(why);
        return nullptr;
    };
    std::unique_ptr<GLContext> result(new GLContext);
    // Room enough that releasing objects seldom allocates.
    result->deletionQueue_.reserve(64);
    const QSurfaceFormat format = surfaceFormat(options);
    result->share_ = share;
    result->shareRoot_ = share ? share->shareGroupRoot() : nullptr;
    result->context_ = std::make_unique<QOpenGLContext>();
    result->context_->setFormat(format);
    if (share)
        result->context_->setShareContext(share->qtContext());
    if (!result->context_->create())
        return fail("the platform made no OpenGL context");
    if (share && !result->context_->shareContext())
        return fail("the OpenGL context cannot share objects with the base context");
    if (window) {
        result->surface_ = window;
    } else {
        result->offscreen_ = std::make_unique<QOffscreenSurface>();
        result->offscreen_->setFormat(result->context_->format());
        result->offscreen_->create();
        if (!result->offscreen_->isValid())
            return fail("the platform made no offscreen surface");
        result->surface_ = result->offscreen_.get();
    }
    {
        GLContextLock lock(*result);
        if (QOpenGLContext::currentContext() != result->context_.get())
            return fail("the OpenGL context cannot be made current");
        result->renderer_ = glString(GL_RENDERER);
        result->version_ = glString(GL_VERSION);
        // The compatibility profile still answers the whole extension string in one piece.
        const auto* text = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        result->extensions_ = QByteArray(" ") + QByteArray(text ? text : "") + QByteArray(" ");
    }
    return result;
}

GLContext::~GLContext()
{
    if (!context_)
        return;
    {
        // Its own objects go with it; queued shared ones stay for the rest of the group.
        GLContextLock lock(*this);
        deleteQueued();
    }
    std::lock_guard guard(mutex_);
    if (QOpenGLContext::currentContext() == context_.get())
        context_->doneCurrent();
    context_.reset();
    offscreen_.reset();
}

GLContext* GLContext::shareGroupRoot()
{
    return shareRoot_ ? shareRoot_ : this;
}

void GLContext::deleteLater(ObjectKind kind, uint32_t name)
{
    if (name == 0)
        return;
    const bool shared = kind == ObjectKind::Texture || kind == ObjectKind::Buffer;
    GLContext* queue = shared ? shareGroupRoot() : this;
    std::lock_guard guard(queue->deletionMutex_);
    queue->deletionQueue_.push_back({kind, name});
}

void GLContext::deleteQueued()
{
    std::lock_guard guard(deletionMutex_);
    for (const QueuedObject& object : deletionQueue_) {
        const GLuint name = object.name;
        switch (object.kind) {
        case ObjectKind::Texture:
            glDeleteTextures(1, &name);
            break;
        case ObjectKind::Buffer:
            glDeleteBuffers(1, &name);
            break;
        case ObjectKind::Framebuffer:
            glDeleteFramebuffers(1, &name);
            break;
        case ObjectKind::Renderbuffer:
            glDeleteRenderbuffers(1, &name);
            break;
        }
    }
    deletionQueue_.clear();
}

void GLContext::drainDeletionQueue()
{
    deleteQueued();
    if (GLContext* root = shareGroupRoot(); root != this)
        root->deleteQueued();
}

std::size_t GLContext::queuedDeletions() const
{
    std::lock_guard guard(deletionMutex_);
    return deletionQueue_.size();
}

bool GLContext::hasExtension(const char* name) const
{
    return extensions_.contains(QByteArray(" ") + name + " ");
}

void GLContext::swapBuffers()
{
    context_->swapBuffers(surface_);
}

void GLContext::lock()
{
    mutex_.lock();
    owner_.store(std::this_thread::get_id());
    // Another context may have been made current on this thread since an outer lock of this one
    // (a shader built in the base context while a view draws): every level makes this one current.
    QOpenGLContext* current = QOpenGLContext::currentContext();
    Saved level;
    if (current != context_.get()) {
        level = {true, current, current ? current->surface() : nullptr};
        context_->makeCurrent(surface_);
    }
    if (depth_ < kMaxNesting)
        saved_[depth_] = level;
    ++depth_;
}

void GLContext::unlock()
{
    --depth_;
    if (depth_ < kMaxNesting && saved_[depth_].switched) {
        // A context is current only while its lock is held, so another thread may take it next:
        // give it up, and put back what this thread had current before.
        const Saved level = saved_[depth_];
        saved_[depth_] = {};
        if (level.context)
            level.context->makeCurrent(level.surface);
        else
            context_->doneCurrent();
    }
    if (depth_ == 0)
        owner_.store(std::thread::id());
    mutex_.unlock();
}

bool GLContext::isLockedByThisThread() const
{
    // Only the holder stores its own id, so another thread can never read its own id here.
    return owner_.load() == std::this_thread::get_id();
}
