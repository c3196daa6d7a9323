/*
 * Creates the process-wide base context once through a replaceable factory and records what it can
 * do, or why it could not be made. The factory is guarded by factoryMutex and is copied when the
 * shared instance is first requested, so a factory set later does not affect that instance.
 */
#include "engine/gl/OpenGLSharedContexts.h"

#include "foundation/KTLogging.h"
#include "platform/gl/GLContext.h"

#include <mutex>

namespace {

std::mutex& factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers hold factoryMutex while they use the returned reference.
OpenGLSharedContexts::ContextFactory& chosenFactory()
{
    static OpenGLSharedContexts::ContextFactory factory = OpenGLSharedContexts::defaultContextFactory();
    return factory;
}

} // namespace

OpenGLSharedContexts::ContextFactory OpenGLSharedContexts::defaultContextFactory()
{
    return [](QString* error) { return GLContext::create(nullptr, error); };
}

void OpenGLSharedContexts::setContextFactory(ContextFactory factory)
{
    std::lock_guard guard(factoryMutex());
    // An empty factory brings back the default one.
    chosenFactory() = factory ? std::move(factory) : defaultContextFactory();
}

OpenGLSharedContexts& OpenGLSharedContexts::sharedOpenGLContexts()
{
    // Made once even when the first callers race, and never destroyed: the base context must
    // outlive every texture, and the GUI objects under it are gone by the time statics end.
    static OpenGLSharedContexts* instance = new OpenGLSharedContexts([] {
        // The lock covers only the copy of the factory; the context is made after it is released.
        std::lock_guard guard(factoryMutex());
        return chosenFactory();
    }());
    return *instance;
}

OpenGLSharedContexts::OpenGLSharedContexts(const ContextFactory& factory)
{
    QString error;
    baseGLContext_ = factory ? factory(&error) : nullptr;
    if (!baseGLContext_) {
        // Covers an empty factory as well as one that fails without giving a reason, so
        // failureReason is never empty after a failure.
        failureReason_ = error.isEmpty() ? QStringLiteral("no OpenGL context") : error;
        KTLOG(KTLogging::Error, "no base OpenGL context: %s", qUtf8Printable(failureReason_));
        return;
    }
    // The extension and version queries need a current context.
    GLContextLock lock(*baseGLContext_);
    supportsShaders_ = baseGLContext_->hasExtension("GL_ARB_fragment_program");
    KTLOG(KTLogging::Routine, "OpenGL renderer %s, %s", qUtf8Printable(baseGLContext_->rendererName()),
          qUtf8Printable(baseGLContext_->versionString()));
}

OpenGLSharedContexts::~OpenGLSharedContexts() = default;
