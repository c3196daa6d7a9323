/*
 * Builds a fragment shader read from a file and draws one quad with it over the whole framebuffer
 * texture. create() sets up the base context, builds the shader and then runs the first
 * updateTexture(), which reaches draw() with the program in place. setValue() passes numbers and
 * colours straight to uniforms, while setTexture() keeps a list in which an input's index is the
 * texture unit draw() binds it to. Both setTexture() and draw() take inputsLock_ around their use
 * of that list. A changed input shows up at the next render.
 */
#include "engine/gl/KTMFFBOContextQuartzRenderer.h"

#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLTexture.h"
#include "foundation/KTLogging.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"

#include <QColor>
#include <QFile>

#include <algorithm>

std::unique_ptr<KTMFFBOContextQuartzRenderer> KTMFFBOContextQuartzRenderer::create(const QString& compositionPath,
                                                                                   uint32_t target, uint32_t width,
                                                                                   uint32_t height, GLContext* share)
{
    std::unique_ptr<KTMFFBOContextQuartzRenderer> renderer(new KTMFFBOContextQuartzRenderer);
    if (!renderer->initialize(target, width, height, share))
        return nullptr;
    QFile file(compositionPath);
    if (!file.open(QIODevice::ReadOnly)) {
        KTLOG(KTLogging::Routine, "Cannot create QCRenderer");
        return nullptr;
    }
    renderer->renderer_ = std::make_shared<OpenGLShader>(renderer->textureContext());
    renderer->renderer_->setFragmentShader(QString::fromUtf8(file.readAll()));
    // Building here lets create() report a broken composition by returning null, before any render
    // uses it.
    if (renderer->renderer_->loadFragmentShader(renderer->renderer_->fragmentShader(), QString()) !=
        OpenGLShader::kBuilt) {
        KTLOG(KTLogging::Routine, "Cannot create QCRenderer");
        return nullptr;
    }
    renderer->updateTexture();
    return renderer;
}

KTMFFBOContextQuartzRenderer::~KTMFFBOContextQuartzRenderer()
{
    // The base destructor runs after this one, so the private context still exists for releasing
    // the shader. It is null when initialize() failed before making it.
    if (GLContext* context = textureContext()) {
        GLContextLock lock(context);
        renderer_.reset();
    }
}

void KTMFFBOContextQuartzRenderer::setValue(const QVariant& value, const QString& key)
{
    if (!renderer_)
        return;
    // Int and bool are tested before the double conversion, which they would also pass: GL rejects
    // a float sent to an int uniform. A value that fits none of the branches is ignored.
    if (value.metaType().id() == QMetaType::QColor)
        renderer_->setUniform3f(key, value.value<QColor>());
    else if (value.metaType().id() == QMetaType::Int || value.metaType().id() == QMetaType::Bool)
        renderer_->setUniform1i(key, value.toInt());
    else if (value.canConvert<double>())
        renderer_->setUniform1f(key, value.toFloat());
}

void KTMFFBOContextQuartzRenderer::setTexture(std::shared_ptr<OpenGLTexture> texture, const QString& key)
{
    std::lock_guard guard(inputsLock_);
    if (!renderer_)
        return;
    auto it = std::find_if(textureInputs_.begin(), textureInputs_.end(),
                           [&](const TextureInput& input) { return input.key == key; });
    if (!texture) {
        // Removal shifts the later inputs down one unit. With a, b and c on units 0, 1 and 2,
        // removing b moves c to unit 1, so its sampler uniform must be sent again.
        if (it != textureInputs_.end())
            textureInputs_.erase(it);
        // Inputs keep their units in list order.
        for (std::size_t unit = 0; unit < textureInputs_.size(); ++unit)
            renderer_->setUniform1i(textureInputs_[unit].key, int(unit));
        return;
    }
    // A known key keeps its unit, so no uniform changes, and replacing a texture still works when
    // the list is full.
    if (it != textureInputs_.end()) {
        it->texture = std::move(texture);
        return;
    }
    if (int(textureInputs_.size()) >= kMaxTextureInputs) {
        KTLOG(KTLogging::Warning, "composition takes at most %d textures; %s ignored", kMaxTextureInputs,
              qUtf8Printable(key));
        return;
    }
    // The size before the insertion is the new input's index, and so its unit.
    renderer_->setUniform1i(key, int(textureInputs_.size()));
    textureInputs_.push_back({key, std::move(texture)});
}

bool KTMFFBOContextQuartzRenderer::draw()
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!renderer_) {
        // Creation's first render, before the composition is built.
        setIsTextureUpdated(true);
        return true;
    }
    if (renderer_->enableShaderOnCGLContext(textureContext()) != 0) {
        KTLOG(KTLogging::Routine, "error rendering QCcomp");
        return false;
    }
    const auto width = GLdouble(textureWidth()), height = GLdouble(textureHeight());
    setPixelProjection();
    // Held until the function returns, so the list cannot change between beginDrawing() and the
    // matching endDrawing().
    std::lock_guard guard(inputsLock_);
    for (std::size_t unit = 0; unit < textureInputs_.size(); ++unit) {
        textureInputs_[unit].texture->beginDrawing();
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_RECTANGLE, textureInputs_[unit].texture->IDofDisplayTexture());
    }
    glBegin(GL_QUADS);
    // Coordinates are supplied for unit 0 alone; samplers on the other units have to share them.
    glMultiTexCoord2d(GL_TEXTURE0, 0, 0);
    glVertex2d(0, 0);
    glMultiTexCoord2d(GL_TEXTURE0, width, 0);
    glVertex2d(width, 0);
    glMultiTexCoord2d(GL_TEXTURE0, width, height);
    glVertex2d(width, height);
    glMultiTexCoord2d(GL_TEXTURE0, 0, height);
    glVertex2d(0, height);
    glEnd();
    // The test runs before the decrement, so two inputs give units 1 and 0, and an empty list
    // gives none without the unsigned counter wrapping into the body.
    for (std::size_t unit = textureInputs_.size(); unit-- > 0;) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        textureInputs_[unit].texture->endDrawing();
    }
    glActiveTexture(GL_TEXTURE0);
    renderer_->disableShaderOnCGLContext(textureContext());
    setIsTextureUpdated(true);
    return true;
}
