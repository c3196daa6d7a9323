/*
 * Makes a private GL context that shares objects with a given one, attaches a rectangle texture to
 * a framebuffer there, and runs the virtual draw() into it. create() calls initialize() for the GL
 * objects and then updateTexture() for the first picture. Later, updateTexture() refreshes the
 * texture, while renderToNSImage() draws again and reads the pixels back. Both lock the private
 * context and bind the framebuffer around draw(), so a draw() override relies on that state
 * instead of setting it up.
 */
#include "engine/gl/KTMFFBOContext.h"

#include "engine/gl/OpenGLTexture.h"
#include "foundation/KTLogging.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"

std::unique_ptr<KTMFFBOContext> KTMFFBOContext::create(uint32_t target, uint32_t width, uint32_t height,
                                                       GLContext* share)
{
    std::unique_ptr<KTMFFBOContext> context(new KTMFFBOContext);
    if (!context->initialize(target, width, height, share))
        return nullptr;
    context->updateTexture();
    return context;
}

KTMFFBOContext::KTMFFBOContext() = default;

bool KTMFFBOContext::initialize(uint32_t target, uint32_t width, uint32_t height, GLContext* share)
{
    if (target != GL_TEXTURE_RECTANGLE || width < 16 || height < 16 || !share) {
        KTLOG(KTLogging::Routine, "err building KTFBOContext");
        return false;
    }
    QString error;
    textureContext_ = GLContext::create(share, nullptr, GLContext::Options{0, false, 0}, &error);
    if (!textureContext_) {
        KTLOG(KTLogging::Routine, "err creating NSOpenGLContext");
        return false;
    }
    // Held to the end of the function, because the GL calls below need the private context to be
    // current.
    GLContextLock lock(*textureContext_);
    renderWidth_ = int32_t(width);
    renderHeight_ = int32_t(height);
    target_ = target;

    glEnable(target_);
    glGenTextures(1, &textureName_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(target_, textureName_);
    // The default minifying filter of ordinary textures needs mipmaps; rectangle textures have
    // none and cannot repeat, hence linear filters and edge clamping.
    glTexParameteri(target_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A null pointer reserves storage without filling it, so the contents are undefined until the
    // first render.
    glTexImage2D(target_, 0, GL_RGBA, renderWidth_, renderHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(target_, 0);
    glDisable(target_);

    destinationTexture_ = std::make_shared<OpenGLTexture>(textureContext_.get());
    destinationTexture_->setupFromExistingTextureID(textureName_, QRectF(0, 0, renderWidth_, renderHeight_),
                                                    QSizeF(renderWidth_, renderHeight_));

    glGenFramebuffers(1, &framebuffer_);
    bindFramebuffer();
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        KTLOG(KTLogging::Routine, "Framebuffer not complete %i", int(status));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    glViewport(0, 0, renderWidth_, renderHeight_);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return true;
}

KTMFFBOContext::~KTMFFBOContext()
{
    // No context exists when initialize() refused its arguments or could not make one; there is
    // nothing to release then.
    if (!textureContext_)
        return;
    {
        GLContextLock lock(*textureContext_);
        // Callers may still hold the pointer from destinationTexture(), so the object is
        // invalidated before its GL name is given up.
        if (destinationTexture_)
            destinationTexture_->invalidateTexture();
        destinationTexture_.reset();
        // Views may still draw the colour texture: it goes to the share group's deletion queue.
        // The framebuffer is this context's own and goes with it.
        textureContext_->deleteLater(GLContext::ObjectKind::Texture, textureName_);
        if (framebuffer_)
            glDeleteFramebuffers(1, &framebuffer_);
    }
    // Released last and outside the block, since the lock above refers to this context until the
    // block ends.
    textureContext_.reset();
}

void KTMFFBOContext::bindFramebuffer()
{
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target_, textureName_, 0);
}

void KTMFFBOContext::setPixelProjection()
{
    glViewport(0, 0, renderWidth_, renderHeight_);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel: at 640 by 480, the vertex (640, 480) is the top right corner.
    glOrtho(0, renderWidth_, 0, renderHeight_, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

float KTMFFBOContext::textureCoordSMax() const
{
    // Rectangle textures are addressed in texels, so a width of 640 gives 640; other targets use
    // normalized coordinates that end at 1.
    return target_ == GL_TEXTURE_RECTANGLE ? float(renderWidth_) : 1.0f;
}

float KTMFFBOContext::textureCoordTMax() const
{
    return target_ == GL_TEXTURE_RECTANGLE ? float(renderHeight_) : 1.0f;
}

bool KTMFFBOContext::draw()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

bool KTMFFBOContext::updateTexture()
{
    {
        GLContextLock lock(*textureContext_);
        destinationTexture_->beginLoading();
        bindFramebuffer();
        draw();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Views draw the texture in their own contexts; they see it once the commands have run.
        glFlush();
        destinationTexture_->endLoading();
    }
    isTextureUpdated_ = true;
    return true;
}

QImage KTMFFBOContext::renderToNSImage()
{
    QImage image(renderWidth_, renderHeight_, QImage::Format_RGBA8888);
    {
        GLContextLock lock(*textureContext_);
        bindFramebuffer();
        setPixelProjection();
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
        draw();
        // Four bytes per pixel make a row a multiple of four, as QImage's rows are: 17 pixels take
        // 68 bytes in both, without padding.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, renderWidth_, renderHeight_, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // The GL hands the bottom row first; an image's first row is its top.
    return std::move(image).mirrored(false, true);
}
