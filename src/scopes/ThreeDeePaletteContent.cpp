/*
 * Draws both eyes' display textures on one quad, with the left on texture unit 0 and the right on
 * unit 1, and lets the shader combine them. Setters swap an eye under eyesLock_, while
 * drawContents works on its own references, so a swap during a frame takes effect at the next one.
 * The format is an atomic that drawing compares with the mode last sent to the shader. Apart from
 * that, sourceHasNewFrame keeps a cached texture clone under cloneLock_.
 */
#include "scopes/ThreeDeePaletteContent.h"

#include "engine/gl/KTOpenGLDrawableProtocol.h"
#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTexture.h"
#include "engine/gl/ShaderResource.h"
#include "engine/gl/VideoView.h"
#include "platform/gl/GLHeaders.h"
#include "scopes/ScopeSideBar.h"
#include "scopes/ScopeStateReading.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <cmath>
#include <typeinfo>

namespace {

constexpr double kAspect = 1.5; // the composite is always fitted at 3:2

} // namespace

ThreeDeePaletteContent::ThreeDeePaletteContent()
{
    using namespace ScopeSideBar;
    registerParameterOfType(QStringLiteral("GroupItem"), {{QString::fromLatin1(SideBarItemNameKey), tr("3D Preview")}});
    // The strings are the names of this class's Qt properties, so renaming a property means
    // changing its row here too.
    for (auto [key, label, enabled] : {std::tuple{"leftEyeSource", tr("Left Source"), "leftEyeEnabled"},
                                       std::tuple{"rightEyeSource", tr("Right Source"), "rightEyeEnabled"}}) {
        QVariantMap row = boundRow(this, SideBarItemValueBinding, key, label);
        row.insert(QString::fromLatin1(SideBarItemEnabledBinding), QString::fromLatin1(enabled));
        row.insert(QString::fromLatin1(allowStillImages), false); // open sources only
        registerParameterOfType(QStringLiteral("SourceItem"), row);
    }
    registerParameterOfType(QStringLiteral("PopupItem"),
                            tagPopup(this, "formatType", tr("Preview Format"),
                                     menu({{tr("Red/Cyan"), RedCyan}, {tr("Blue/Gold"), BlueGold},
                                           {tr("Green/Magenta"), GreenMagenta}, {tr("Interlaced"), Interlaced}})));
}

ThreeDeePaletteContent::~ThreeDeePaletteContent() = default;

std::shared_ptr<VideoSource> ThreeDeePaletteContent::leftEyeSource() const
{
    std::lock_guard lock(eyesLock_);
    // The copy is made under the lock, so the caller's source stays alive even if the eye is
    // replaced right after.
    return left_;
}

void ThreeDeePaletteContent::setLeftEyeSource(std::shared_ptr<VideoSource> source)
{
    replaceEye(left_, std::move(source));
}

void ThreeDeePaletteContent::replaceEye(std::shared_ptr<VideoSource>& eye, std::shared_ptr<VideoSource> source)
{
    {
        std::lock_guard lock(eyesLock_);
        // The swap leaves the replaced eye in `source`, so its reference is not dropped while the
        // lock is held.
        eye.swap(source);
    }
    // A frame drawing now may hold the eye it replaced: a source ends on the main thread only.
    if (VideoView* view = baseView())
        view->releaseAfterDrawing(source);
    // Emitted with the lock released: a slot that reads an eye back takes eyesLock_, which is not
    // recursive.
    emit eyesChanged();
}

std::shared_ptr<VideoSource> ThreeDeePaletteContent::rightEyeSource() const
{
    std::lock_guard lock(eyesLock_);
    return right_;
}

void ThreeDeePaletteContent::setRightEyeSource(std::shared_ptr<VideoSource> source)
{
    replaceEye(right_, std::move(source));
}

void ThreeDeePaletteContent::setFormatType(int32_t type)
{
    // The range test relies on the enum values running without gaps from RedCyan to Interlaced.
    if (type >= RedCyan && type <= Interlaced)
        formatType_ = type;
}

QVariantMap ThreeDeePaletteContent::getStateAsDict() const
{
    QVariantMap state{{"formatType", formatType_.load()}};
    auto& controller = sourceController();
    const auto save = [&](const char* key, const std::shared_ptr<VideoSource>& s) {
        // typeid matches the exact class, so an object of a derived class is not saved. An eye
        // that fails this test or is not in the list leaves its key out.
        if (s && typeid(*s) == typeid(VideoSource))
            if (const int index = controller.indexOfSource(s.get()); index >= 0)
                state.insert(key, uint32_t(index));
    };
    save("leftEyeSource", leftEyeSource());
    save("rightEyeSource", rightEyeSource());
    return state;
}

void ThreeDeePaletteContent::setStateFromDict(const QVariantMap& state)
{
    namespace SSR = ScopeStateReading;
    int64_t i = 0;
    auto& controller = sourceController();
    // -1 is let through on purpose: it clears the eye.
    if (SSR::readInt(state, "leftEyeSource", -1, INT32_MAX, i))
        setLeftEyeSource(i >= 0 ? controller.sourceAtIndex(size_t(i)) : nullptr);
    if (SSR::readInt(state, "rightEyeSource", -1, INT32_MAX, i))
        setRightEyeSource(i >= 0 ? controller.sourceAtIndex(size_t(i)) : nullptr);
    if (SSR::readInt(state, "formatType", RedCyan, Interlaced, i))
        setFormatType(int32_t(i));
}

QRectF ThreeDeePaletteContent::compositeRect(const QRectF& b, const QPointF& origin, const QSizeF& rightTextureSize)
{
    double w = b.width(), h = b.height();
    // An area of 400 by 200 is wider than 3:2 and gives 300 by 200 at x = 50; 300 by 400 is
    // narrower and gives 300 by 200 at y = 100. A zero height skips both branches and so avoids
    // the division.
    if (b.height() > 0 && b.width() / b.height() > kAspect)
        w = kAspect * b.height();
    else if (b.height() > 0 && b.width() / b.height() < kAspect)
        h = b.width() / kAspect;
    const double x = std::floor(b.x() + origin.x() + (b.width() - w) / 2);
    const double y = std::floor(b.y() + origin.y() + (b.height() - h) / 2);
    w = std::floor(w);
    h = std::floor(h);
    // Compared after flooring: a fitted 300 by 200 becomes 301 by 201 for a texture of that size,
    // so the picture is drawn unscaled. The corner x, y stays where the fitted size put it.
    if (!rightTextureSize.isEmpty() && std::fabs(rightTextureSize.width() - w) < 2 &&
        std::fabs(rightTextureSize.height() - h) < 2) {
        w = rightTextureSize.width();
        h = rightTextureSize.height();
    }
    return {x, y, w, h};
}

void ThreeDeePaletteContent::sourceHasNewFrame(VideoSource* source, const std::shared_ptr<KTMFVideoDescription>&)
{
    const auto left = leftEyeSource(), right = rightEyeSource();
    // A preview needs two different sources; with one eye unset, or the same source in both, the
    // cache is left as it is.
    if (!source || !left || !right || left == right)
        return;
    const std::shared_ptr<OpenGLTexture> texture = source->getOpenGLTextureforTime();
    if (!texture)
        return;
    std::lock_guard lock(cloneLock_);
    // The clone is renewed only when the size, the display texture or the source differs.
    // cachedSource_ is compared by address and never dereferenced.
    if (previewTexture_ && previewTexture_->textureSize() == texture->textureSize() &&
        previewTexture_->IDofDisplayTexture() == texture->IDofDisplayTexture() && cachedSource_ == source)
        return;
    auto clone = texture->newClone();
    clone->setBlend(true);
    clone->setBlendModeSrc(GL_SRC_ALPHA);
    clone->setBlendModeDest(GL_ONE_MINUS_SRC_ALPHA);
    clone->setModColor(Qt::white);
    clone->setIsFlipped(true);
    clone->setIsFlopped(false);
    previewTexture_ = clone;
    cachedSource_ = source;
}

std::shared_ptr<OpenGLShader> ThreeDeePaletteContent::create3DCompositingShader(int32_t mode)
{
    GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseCGLContext();
    // shader_ then stays null, so drawContents tries again at the next frame and meanwhile draws
    // without a shader.
    if (!base)
        return nullptr;
    auto shader = std::make_shared<OpenGLShader>(base);
    shader->setFragmentShader(ShaderResource::fragmentSource("3dcompositing"));
    // These are texture unit numbers and must match the places of l and r in the units array of
    // drawContents.
    shader->setUniform1i("leftTexture", 0);
    shader->setUniform1i("rightTexture", 1);
    shader->setUniform1i("compositeMode", mode);
    return shader;
}

void ThreeDeePaletteContent::drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin)
{
    // These references last until the function returns, so replacing an eye meanwhile cannot free
    // a source being drawn.
    const auto leftSource = leftEyeSource(), rightSource = rightEyeSource();
    const std::shared_ptr<OpenGLTexture> l = leftSource ? leftSource->getOpenGLTextureforTime() : nullptr;
    const std::shared_ptr<OpenGLTexture> r = rightSource ? rightSource->getOpenGLTextureforTime() : nullptr;
    // The picture coordinates come from the right eye, or the left when the right has none.
    const std::shared_ptr<OpenGLTexture>& coordsOf = r ? r : l;
    if (!coordsOf)
        return;
    const QRectF coords = coordsOf->textureCoordinates();
    // When only the left eye has a picture, its size is the one the rectangle may snap to.
    const QRectF rect = compositeRect(boundsRect(), origin, coords.size());
    // Read once, so the uniform and shaderMode_ cannot end up with different values if the format
    // changes during the frame.
    const int32_t mode = formatType_.load();
    if (!shader_) {
        shader_ = create3DCompositingShader(mode);
        shaderMode_ = mode;
    }
    if (shader_ && shaderMode_ != mode) {
        shader_->setUniform1i("compositeMode", mode);
        shaderMode_ = mode;
    }
    if (shader_) {
        shader_->setUniform1i("hasLeft", l ? 1 : 0);
        shader_->setUniform1i("hasRight", r ? 1 : 0);
    }
    if (l)
        l->beginDrawing();
    // Both eyes can show one texture; it is then begun, and below ended, only once.
    if (r && r != l)
        r->beginDrawing();
    if (shader_)
        shader_->enableShaderOnCGLContext(target.CGLContext());
    const float alpha = opacity();
    const GLfloat colour[4] = {1, 1, 1, alpha};
    glColor4fv(colour);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    const double cx = coords.x() + coords.width() / 2, cy = coords.y() + coords.height() / 2;
    const std::shared_ptr<OpenGLTexture>* units[2] = {&l, &r};
    for (int u = 0; u < 2; ++u) {
        const auto& t = *units[u];
        glActiveTexture(GLenum(GL_TEXTURE0 + u));
        glMatrixMode(GL_TEXTURE);
        // Pushed before the test for an unset eye, because the loop after the quad pops both
        // units' matrices regardless.
        glPushMatrix();
        glLoadIdentity();
        if (!t)
            continue; // an unset eye binds nothing; the shader shows it black
        glEnable(GLenum(t->textureType()));
        glBindTexture(GLenum(t->textureType()), t->IDofDisplayTexture());
        // OpenGL applies these calls to a coordinate last to first: the picture's centre moves to
        // the origin, scaling, flop, flip and rotation follow, then it moves back. For a flipped
        // 1920 by 1080 picture, otherwise unchanged, (0, 0) becomes (-960, -540), then (-960,
        // 540), and ends at (0, 1080).
        glTranslated(cx, cy, 0);
        glRotated(t->rotation(), 0, 0, 1);
        if (t->isFlipped())
            glRotated(180, 1, 0, 0);
        if (t->isFlopped())
            glRotated(180, 0, 1, 0);
        glScaled(t->xScale(), t->yScale(), 1);
        glTranslated(-cx, -cy, 0);
    }
    const double s = coords.x(), tt = coords.y(), tw = coords.width(), th = coords.height();
    // Each row is x, y, s, t. The rows go round the edge, as GL_QUADS needs; another sequence
    // would make the quad cross itself.
    const double corners[4][4] = {{rect.x(), rect.y(), s, tt},
                                  {rect.x() + rect.width(), rect.y(), s + tw, tt},
                                  {rect.x() + rect.width(), rect.y() + rect.height(), s + tw, tt + th},
                                  {rect.x(), rect.y() + rect.height(), s, tt + th}};
    glBegin(GL_QUADS);
    for (const auto& c : corners) {
        // Both units get the same coordinates, and each unit's texture matrix then applies its own
        // eye's rotation, flips and scale. They must come before glVertex2d, which emits the
        // vertex with the current values.
        glMultiTexCoord2d(GL_TEXTURE0, c[2], c[3]);
        glMultiTexCoord2d(GL_TEXTURE1, c[2], c[3]);
        glVertex2d(c[0], c[1]);
    }
    glEnd();
    if (shader_)
        shader_->disableShaderOnCGLContext(target.CGLContext());
    // Counting down leaves GL_TEXTURE0 as the active unit afterwards.
    for (int u = 1; u >= 0; --u) {
        const auto& t = *units[u];
        glActiveTexture(GLenum(GL_TEXTURE0 + u));
        if (t) {
            glBindTexture(GLenum(t->textureType()), 0);
            glDisable(GLenum(t->textureType()));
        }
        // Each unit has its own texture matrix stack, so the pop must follow glActiveTexture for
        // that unit.
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
    }
    // Otherwise later matrix calls would change the texture matrix.
    glMatrixMode(GL_MODELVIEW);
    // Ended in the reverse of the order they were begun, under the same condition, so that the
    // calls pair up.
    if (r && r != l)
        r->endDrawing();
    if (l)
        l->endDrawing();
}
