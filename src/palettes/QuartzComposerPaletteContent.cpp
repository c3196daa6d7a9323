/*
 * Renders a fragment shader composition picked by path and draws its output fitted into the
 * palette. Choosing a path only drops the old renderer; the next source frame that is large enough
 * builds a new one at that frame's size and derives ports from the shader's uniforms. A queued
 * call then rebuilds the sidebar with one value object per port, and edits to those values flow
 * back into the renderer or the image input table. The renderer, paths, raster size, ports and
 * image inputs share qtzRendererLock_, while portValues_ has no lock and belongs to the main
 * thread.
 */
#include "palettes/QuartzComposerPaletteContent.h"

#include "controls/SideBarKeys.h"
#include "controls/VideoSourceList.h"
#include "engine/gl/KTMFFBOContextQuartzRenderer.h"
#include "engine/gl/KTOpenGLDrawableProtocol.h"
#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTexture.h"
#include "engine/gl/VideoView.h"
#include "foundation/KTLogging.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"
#include "sources/StillImageVideoSource.h"
#include "sources/VideoSource.h"

#include <QDir>
#include <QFileDialog>

namespace {

constexpr int kMinRenderSide = 16; // the framebuffer renderer refuses smaller

// Asks the linked program which uniforms it really uses, so one that is declared but unused yields
// no entry. Returns an empty list when there is no shader or program.
std::vector<CompositionUniform> activeUniforms(KTMFFBOContextQuartzRenderer& renderer)
{
    std::vector<CompositionUniform> uniforms;
    OpenGLShader* shader = renderer.renderer();
    if (!shader || !shader->programObject())
        return uniforms;
    GLContextLock lock(renderer.textureContext());
    const GLuint program = shader->programObject();
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    // The cap counts every uniform looked at, including those skipped below, so fewer than
    // kMaxPortLines may be returned.
    for (GLint i = 0; i < count && i < CompositionPorts::kMaxPortLines; ++i) {
        char name[256] = {0};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof name, &length, &size, &type, name);
        const QString uniform = QString::fromLatin1(name, length);
        // Built-in uniforms and arrays longer than one element cannot become ports.
        if (uniform.startsWith(QLatin1String("gl_")) || size != 1)
            continue;
        uniforms.push_back({uniform, uint32_t(type)});
    }
    return uniforms;
}

} // namespace

// --- port values

QVariant CompositionPortValue::value() const
{
    std::lock_guard guard(lock_);
    return value_;
}

// Emits even when the value is unchanged, and only after the lock is released, because connected
// slots call value(), which takes the same lock.
void CompositionPortValue::setValue(const QVariant& value)
{
    {
        std::lock_guard guard(lock_);
        value_ = value;
    }
    emit valueChanged();
}

// --- palette

QuartzComposerPaletteContent::QuartzComposerPaletteContent()
{
    registerOwnControls();
}

// Taking the lock makes destruction of the renderer wait for a frame or draw that is using it.
QuartzComposerPaletteContent::~QuartzComposerPaletteContent()
{
    std::lock_guard guard(qtzRendererLock_);
    qtzRenderer_.reset();
}

// Runs at construction and again after each removeAllParameters(), so the path row outlives a
// change of composition. The property and the button action are bound by string, so these literals
// must be changed together with the members they name.
void QuartzComposerPaletteContent::registerOwnControls()
{
    registerParameterOfType(QStringLiteral("GroupItem"), {{QString::fromLatin1(SideBarItemNameKey), tr("Quartz Composer")}});
    registerParameterOfType(
        QStringLiteral("PathFieldItem"),
        {{QString::fromLatin1(SideBarItemNameKey), tr("Composition")},
         {QString::fromLatin1(SideBarItemBindObject), QVariant::fromValue<QObject*>(this)},
         {QString::fromLatin1(SideBarItemValueBinding), QStringLiteral("qtzCompositionPath")},
         {QString::fromLatin1(SideBarItemPathSetButtonTarget), QVariant::fromValue<QObject*>(this)},
         {QString::fromLatin1(SideBarItemPathSetButtonAction), QStringLiteral("setCompostition")}});
}

QString QuartzComposerPaletteContent::qtzCompositionPath() const
{
    std::lock_guard guard(qtzRendererLock_);
    return qtzCompositionPath_;
}

// Setting the current path again does nothing. A new path clears failedPath_, which lets the next
// frame try to build it.
void QuartzComposerPaletteContent::setQtzCompositionPath(const QString& path)
{
    // Declared outside the locked block so that the old renderer is destroyed on return, once the
    // lock is free and pathChanged has been emitted.
    std::unique_ptr<KTMFFBOContextQuartzRenderer> old;
    {
        std::lock_guard guard(qtzRendererLock_);
        if (path == qtzCompositionPath_)
            return;
        qtzCompositionPath_ = path;
        failedPath_.clear();
        old = std::move(qtzRenderer_);
    }
    emit pathChanged();
}

void QuartzComposerPaletteContent::setCompostition()
{
    const QString path = QFileDialog::getOpenFileName(nullptr, tr("Composition"), QDir::homePath(),
                                                      tr("Compositions (*.frag)"));
    // A cancelled dialog returns an empty string and leaves the current composition in place.
    if (!path.isEmpty())
        setQtzCompositionPath(path);
}

QVariantMap QuartzComposerPaletteContent::getStateAsDict() const
{
    const QString path = qtzCompositionPath();
    if (path.isEmpty())
        return {};
    return {{QStringLiteral("qtzCompositionPath"), path}};
}

// A state without the key, which is what getStateAsDict() gives for an empty path, leaves the
// current path alone.
void QuartzComposerPaletteContent::setStateFromDict(const QVariantMap& state)
{
    if (state.contains(QStringLiteral("qtzCompositionPath")))
        setQtzCompositionPath(state.value(QStringLiteral("qtzCompositionPath")).toString());
}

QSizeF QuartzComposerPaletteContent::rasterSize() const
{
    std::lock_guard guard(qtzRendererLock_);
    return rasterSize_;
}

bool QuartzComposerPaletteContent::hasRenderer() const
{
    std::lock_guard guard(qtzRendererLock_);
    return qtzRenderer_ != nullptr;
}

QString QuartzComposerPaletteContent::failedPath() const
{
    std::lock_guard guard(qtzRendererLock_);
    return failedPath_;
}

std::vector<CompositionPort> QuartzComposerPaletteContent::ports() const
{
    std::lock_guard guard(qtzRendererLock_);
    return ports_;
}

// Replaces the port's whole entry, so a still set there earlier is dropped.
void QuartzComposerPaletteContent::setImageInputSource(const QString& port, VideoSource* source)
{
    std::lock_guard guard(qtzRendererLock_);
    qcImageInputPatches_[port] = ImageInput{source, nullptr};
}

QuartzComposerPaletteContent::ImageInput QuartzComposerPaletteContent::imageInputFrom(const QVariant& written)
{
    // The source row writes the chosen source, or a still dropped in its well.
    if (written.canConvert<SelectedVideoSource>()) {
        const SelectedVideoSource selected = written.value<SelectedVideoSource>();
        return ImageInput{selected.source.get(), selected.still};
    }
    return ImageInput{qobject_cast<VideoSource*>(written.value<QObject*>()), nullptr};
}

// A live source wins over a still; with neither the result is null.
std::shared_ptr<OpenGLTexture> QuartzComposerPaletteContent::ImageInput::texture() const
{
    if (VideoSource* live = source.data())
        return live->getOpenGLTextureforTime();
    return still ? still->getOpenGLTextureforTime() : nullptr;
}

// Accepts exactly three parts: "patch.gain.value" looks up the port "gain", while a port name
// containing a dot would split into more parts and give null. Reads portValues_ without a lock, so
// call it on the main thread.
CompositionPortValue* QuartzComposerPaletteContent::resolvePatchKeyPath(const QString& keyPath) const
{
    const QStringList parts = keyPath.split(QLatin1Char('.'));
    if (parts.size() != 3 || parts[0] != QLatin1String("patch") || parts[2] != QLatin1String("value"))
        return nullptr;
    const auto it = portValues_.find(parts[1]);
    return it == portValues_.end() ? nullptr : it->second.data();
}

// The caller must hold qtzRendererLock_.
void QuartzComposerPaletteContent::setupRenderer(GLContext* share, const QSize& size)
{
    qtzRenderer_ = KTMFFBOContextQuartzRenderer::create(qtzCompositionPath_, GL_TEXTURE_RECTANGLE, uint32_t(size.width()),
                                                        uint32_t(size.height()), share);
    if (!qtzRenderer_) {
        // Remembered so that sourceHasNewFrame does not try the same failing composition again on
        // every frame.
        failedPath_ = qtzCompositionPath_;
        ports_.clear();
        return;
    }
    qtzRenderer_->setValue(float(size.width()), QStringLiteral("rasterWidth"));
    qtzRenderer_->setValue(float(size.height()), QStringLiteral("rasterHeight"));
    const QByteArray source = qtzRenderer_->renderer()->fragmentShader().toUtf8();
    ports_ = CompositionPorts::portsFor(activeUniforms(*qtzRenderer_), CompositionPorts::parsePortLines(source));
    // The sidebar belongs to the main thread; queued even from the main thread, since the renderer
    // lock is held here and the rebuild applies port values under it.
    QMetaObject::invokeMethod(this, [this, ports = ports_] { rebuildSidebar(ports); }, Qt::QueuedConnection);
}

// Must run without qtzRendererLock_ held, since the valueChanged slot takes it. A port whose key
// also existed in the previous composition keeps its value object, and with it the user's setting.
void QuartzComposerPaletteContent::rebuildSidebar(const std::vector<CompositionPort>& ports)
{
    removeAllParameters();
    registerOwnControls();
    std::map<QString, QPointer<CompositionPortValue>> values;
    for (const CompositionPort& port : ports) {
        auto existing = portValues_.find(port.key);
        CompositionPortValue* value = existing != portValues_.end() && existing->second ? existing->second.data()
                                                                                          : new CompositionPortValue(port, this);
        values[port.key] = value;
        // A reused object is already connected; connecting it again would apply each edit twice.
        if (existing == portValues_.end()) {
            const QString key = port.key;
            QObject::connect(value, &CompositionPortValue::valueChanged, this, [this, key, value] {
                const QVariant v = value->value();
                std::lock_guard guard(qtzRendererLock_);
                // An edit made while there is no renderer is not lost: it stays in the value
                // object and is sent again by the next rebuild.
                if (!qtzRenderer_)
                    return;
                // Image ports are only recorded here and their textures fetched on each frame;
                // other values go to the renderer at once.
                if (value->port().type == CompositionPort::Image) {
                    qcImageInputPatches_[key] = imageInputFrom(v);
                } else if (const QVariant uniform = CompositionPorts::uniformValue(value->port(), v); uniform.isValid()) {
                    qtzRenderer_->setValue(uniform, key);
                }
            });
        }
        QVariantMap attributes{{QString::fromLatin1(SideBarItemNameKey), port.name},
                               {QString::fromLatin1(SideBarItemBindObject), QVariant::fromValue<QObject*>(value)},
                               {QString::fromLatin1(SideBarItemValueBinding), QStringLiteral("value")}};
        // A range is passed on only when both ends are known.
        if (port.minimum && port.maximum) {
            attributes.insert(QString::fromLatin1(SideBarItemMinValue), *port.minimum);
            attributes.insert(QString::fromLatin1(SideBarItemMaxValue), *port.maximum);
        }
        registerParameterOfType(CompositionPorts::sidebarKindFor(port), attributes);
        if (value->value().isValid())
            emit value->valueChanged(); // the new renderer gets the value the user set
        else if (port.defaultValue.isValid())
            value->setValue(port.defaultValue);
    }
    // Drops values whose key the new composition lacks. This needs the old map, so portValues_ is
    // replaced only afterwards.
    for (auto& [key, value] : portValues_)
        if (value && !values.count(key))
            value->deleteLater();
    portValues_ = std::move(values);
}

// The incoming frame supplies only the render size and the timing; the pictures the composition
// samples come from the image inputs.
void QuartzComposerPaletteContent::sourceHasNewFrame(VideoSource* source, const std::shared_ptr<KTMFVideoDescription>&)
{
    const std::shared_ptr<OpenGLTexture> frame = source ? source->getOpenGLTextureforTime() : nullptr;
    if (!frame)
        return;
    // The renderer shares with the view's context when there is one, otherwise with the base
    // context.
    VideoView* view = baseView();
    GLContext* share = view && view->glContext() ? view->glContext()
                                                 : OpenGLSharedContexts::sharedOpenGLContexts().baseCGLContext();
    std::lock_guard guard(qtzRendererLock_);
    // The render size is the frame's, taken before the renderer is made.
    rasterSize_ = frame->textureSize();
    const QSize size = rasterSize_.toSize();
    if (!qtzRenderer_ && !qtzCompositionPath_.isEmpty() && qtzCompositionPath_ != failedPath_ &&
        size.width() >= kMinRenderSide && size.height() >= kMinRenderSide && share)
        setupRenderer(share, size);
    if (!qtzRenderer_)
        return;
    // Fetched anew for each frame so that live sources show their current picture, and before
    // updateTexture() so that this render uses them.
    for (const auto& [port, supplier] : qcImageInputPatches_)
        qtzRenderer_->setTexture(supplier.texture(), port);
    qtzRenderer_->updateTexture();
}

void QuartzComposerPaletteContent::drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin)
{
    std::lock_guard guard(qtzRendererLock_);
    // The empty check also keeps the aspect division below from dividing by zero.
    if (!qtzRenderer_ || rasterSize_.isEmpty())
        return;
    const QRectF bounds = boundsRect().translated(origin);
    const double aspect = rasterSize_.width() / rasterSize_.height();
    // Fits to the width first, and to the height if the bounds are wider than the picture. A
    // 1920x1080 raster in 400x300 bounds becomes 400x225, placed 37.5 down; in 400x200 bounds it
    // becomes about 355.6x200, placed about 22.2 across.
    QSizeF size(bounds.width(), bounds.width() / aspect);
    if (bounds.width() / bounds.height() > aspect)
        size = QSizeF(bounds.height() * aspect, bounds.height());
    const QRectF rect(bounds.x() + (bounds.width() - size.width()) / 2, bounds.y() + (bounds.height() - size.height()) / 2,
                      size.width(), size.height());
    if (const std::shared_ptr<OpenGLTexture> texture = qtzRenderer_->destinationTexture()) {
        // Source pictures are stored top down and the composition samples them as they are.
        texture->setIsFlipped(true);
        target.drawOpenGLTexture(texture.get(), 1.0f, rect);
    }
    qtzRenderer_->setIsTextureUpdated(false);
}
