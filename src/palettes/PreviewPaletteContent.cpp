#include "palettes/PreviewPaletteContent.h"

#include "controls/GuiThread.h"
#include "controls/KTAnimationManager.h"
#include "controls/SideBarKeys.h"
#include "engine/gl/KTOpenGLDrawableProtocol.h"
#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTexture.h"
#include "engine/gl/ShaderResource.h"
#include "engine/gl/VideoView.h"
#include "foundation/EncodingDict.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFVideoDescription.h"
#include "palettes/BlockBasedPalette.h"
#include "palettes/OpenGLSpinner.h"
#include "palettes/PaletteDrawing.h"
#include "palettes/PreviewGeometry.h"
#include "platform/gl/GLHeaders.h"
#include "sources/KTVideoSourceController.h"
#include "sources/StillImageVideoSource.h"
#include "sources/VideoSource.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr double kFadeSeconds = 0.5;
constexpr double kMaskSeconds = 0.25;
constexpr int kSourceStateRefreshMs = 100;
// The zebra stripes repeat every 2 x barwidth pixels; the animation counter wraps at a multiple of
// that so it never grows beyond what a float counts exactly.
constexpr float kBarWidth = 5.0f;
constexpr float kAnimateWrap = 4.0f * kBarWidth;
// A reference image from a layout larger than this on a side is refused.
constexpr int kMaxOnionSkinImageSide = 16384;

std::shared_ptr<OpenGLShader> shaderFromResource(const char* name)
{
    GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseCGLContext();
    if (!base)
        return nullptr;
    auto shader = std::make_shared<OpenGLShader>(base);
    shader->setFragmentShader(ShaderResource::fragmentSource(QString::fromLatin1(name)));
    return shader;
}

std::shared_ptr<OpenGLTexture> cloneOf(const std::shared_ptr<OpenGLTexture>& texture, bool flipped, bool flopped)
{
    std::shared_ptr<OpenGLTexture> clone = texture->newClone();
    clone->setBlend(true);
    clone->setBlendModeSrc(GL_SRC_ALPHA);
    clone->setBlendModeDest(GL_ONE_MINUS_SRC_ALPHA);
    clone->setIsFlipped(!flipped);
    clone->setIsFlopped(flopped);
    return clone;
}

QVariantMap menuItem(const QString& name, int tag)
{
    return {{QString::fromLatin1(ItemName), name}, {QString::fromLatin1(ItemTag), tag}};
}

} // namespace

PreviewPaletteContent::PreviewPaletteContent()
{
    startupSpinner_ = std::make_shared<OpenGLSpinner>();
    errorOverlay_ = std::make_shared<BlockBasedPalette>();
    errorOverlay_->setOpacity(1.0f);
    registerControls();
    sourceStateTimer_.setInterval(kSourceStateRefreshMs);
    QObject::connect(&sourceStateTimer_, &QTimer::timeout, this, [this] { refreshSourceState(); });
    sourceStateTimer_.start();
}

PreviewPaletteContent::~PreviewPaletteContent() = default;

void PreviewPaletteContent::registerControls()
{
    const QVariant self = QVariant::fromValue<QObject*>(this);
    auto control = [&](const char* kind, const QString& label, QVariantMap attributes) {
        attributes.insert(QString::fromLatin1(SideBarItemNameKey), label);
        attributes.insert(QString::fromLatin1(SideBarItemBindObject), self);
        registerParameterOfType(QString::fromLatin1(kind), attributes);
    };
    auto bound = [](const char* bindingKey, const char* key) {
        return QVariantMap{{QString::fromLatin1(bindingKey), QString::fromLatin1(key)}};
    };
    auto value = [&](const char* key) { return bound(SideBarItemValueBinding, key); };
    auto slider = [&](const char* key, double low, double high) {
        QVariantMap a = value(key);
        a.insert(QString::fromLatin1(SideBarItemMinValue), low);
        a.insert(QString::fromLatin1(SideBarItemMaxValue), high);
        return a;
    };
    auto grouped = [](QVariantMap a, const char* group, const char* enabledBy) {
        a.insert(QString::fromLatin1(GroupName), QString::fromLatin1(group));
        a.insert(QString::fromLatin1(SideBarItemEnabledBinding), QString::fromLatin1(enabledBy));
        return a;
    };

    control("GroupItem", tr("Preview"), {});
    QVariantMap aspect = bound(SideBarItemIndexBinding, "aspectType");
    aspect.insert(QString::fromLatin1(SideBarItemMenuItems),
                  QVariantList{menuItem(tr("4:3 Rect"), 0), menuItem(tr("4:3 Square"), 1), menuItem(tr("16:9"), 2)});
    control("PopupItem", tr("Aspect"), aspect);
    QVariantMap zoomItems = bound(SideBarItemTagBinding, "zoom");
    zoomItems.insert(QString::fromLatin1(SideBarItemMenuItems),
                     QVariantList{menuItem(tr("Fit to Size"), 0), menuItem(tr("100%"), 1), menuItem(tr("200%"), 2)});
    control("PopupItem", tr("Zoom"), zoomItems);
    QVariantMap mask = bound(SideBarItemTagBinding, "maskType");
    mask.insert(QString::fromLatin1(SideBarItemMenuItems),
                QVariantList{menuItem(tr("Off"), 0), menuItem(tr("4:3"), 1), menuItem(tr("16:9"), 2),
                             menuItem(tr("21:9"), 3)});
    control("PopupItem", tr("Mask"), mask);
    control("GroupItem", tr("Monitor Calibration"), {});
    control("SliderItem", tr("Saturation"), slider("saturation", 0, 200));
    control("SliderItem", tr("Brightness"), slider("brightness", 0, 200));
    control("SliderItem", tr("Contrast"), slider("contrast", 0, 200));
    control("CheckBoxItem", tr("Blue Gun Only"), value("bluegunenabled"));
    control("CheckBoxItem", tr("Deinterlace"), value("deinterlaceEnabled"));
    QVariantMap focus = value("focusAssistEnabled");
    focus.insert(QString::fromLatin1(SideBarItemEnabledBinding), QStringLiteral("canDoFocusAssist"));
    control("CheckBoxItem", tr("Focus Assist"), focus);
    QVariantMap focusColor = value("focusAssistColor");
    focusColor.insert(QString::fromLatin1(SideBarItemVisibleBinding), QStringLiteral("focusAssistEnabled"));
    control("ColorItem", tr("Focus Assist Color"), focusColor);
    control("GroupItem", tr("Image Flip"), {});
    control("CheckBoxItem", tr("Horizontal"), value("isFlopped"));
    control("CheckBoxItem", tr("Vertical"), value("isFlipped"));
    control("GroupItem", tr("Framing Overlays"), {});
    control("CheckBoxItem", tr("Title Safe"), value("titleSafeEnabled"));
    control("ColorItem", tr("Title Safe Color"), value("titleSafeColor"));
    control("CheckBoxItem", tr("Rule of 3rds"), value("ruleOfThirdsEnabled"));
    control("ColorItem", tr("Rule of 3rds Color"), value("ruleOfThirdsColor"));
    control("CheckBoxItem", tr("Center"), value("centerEnabled"));
    control("ColorItem", tr("Center Color"), value("centerColor"));
    control("CheckBoxGroupItem", tr("Image Overlays"), value("onionSkinEnabled"));
    control("SourceItem", tr("Source"), grouped(value("onionSkinSource"), "Image Overlays", "onionSkinEnabled"));
    control("SliderItem", tr("Overlay %"), grouped(slider("onionSkinOpacity", 0, 1), "Image Overlays", "onionSkinEnabled"));
    control("CheckBoxGroupItem", tr("Luma Zebras"), value("lumaZebrasEnabled"));
    QVariantMap lumaCutoff = grouped(value("lumaZebrasCutoff"), "Luma Zebras", "lumaZebrasEnabled");
    lumaCutoff.insert(QString::fromLatin1(SideBarItemRightLabel), tr("IRE"));
    control("TextFieldItem", tr("Cutoff IRE"), lumaCutoff);
    control("ColorItem", tr("Color"), grouped(value("lumaZebrasColor"), "Luma Zebras", "lumaZebrasEnabled"));
    control("CheckBoxGroupItem", tr("Chroma Zebras"), value("chromaZebrasEnabled"));
    QVariantMap chromaCutoff = grouped(value("chromaZebrasCutoff"), "Chroma Zebras", "chromaZebrasEnabled");
    chromaCutoff.insert(QString::fromLatin1(SideBarItemRightLabel), tr("%"));
    control("TextFieldItem", tr("Cutoff %"), chromaCutoff);
    control("ColorItem", tr("Color"), grouped(value("chromaZebrasColor"), "Chroma Zebras", "chromaZebrasEnabled"));
}

// --- shaders

std::shared_ptr<OpenGLShader> PreviewPaletteContent::CreateMonitorCalibrationShader()
{
    return shaderFromResource("monitorcalibration");
}

std::shared_ptr<OpenGLShader> PreviewPaletteContent::CreateLumaZebraShader()
{
    return shaderFromResource("lumazebra");
}

std::shared_ptr<OpenGLShader> PreviewPaletteContent::CreateChromaZebraShader()
{
    return shaderFromResource("chromazebra");
}

std::shared_ptr<OpenGLShader> PreviewPaletteContent::CreateFocusAssistShader()
{
    return shaderFromResource("focusassist");
}

PreviewPaletteContent::Layers PreviewPaletteContent::layers() const
{
    std::lock_guard guard(layersLock_);
    return layers_;
}

std::shared_ptr<OpenGLTexture> PreviewPaletteContent::previewTexture() const
{
    return layers().preview;
}

std::shared_ptr<OpenGLTexture> PreviewPaletteContent::lumaZebraTexture() const
{
    return layers().lumaZebra;
}

std::shared_ptr<OpenGLTexture> PreviewPaletteContent::chromaZebraTexture() const
{
    return layers().chromaZebra;
}

std::shared_ptr<OpenGLTexture> PreviewPaletteContent::focusAssistTexture() const
{
    return layers().focusAssist;
}

void PreviewPaletteContent::applyCalibrationUniforms(OpenGLShader* shader) const
{
    if (!shader)
        return;
    shader->setUniform3f("values", float(brightness()) / 100.0f, float(contrast()) / 100.0f,
                         float(saturation()) / 100.0f);
    shader->setUniform1f("bluegun", bluegunenabled() ? 1.0f : 0.0f);
    shader->setUniform1f("deinterlace", deinterlaceEnabled() ? 1.0f : 0.0f);
}

// --- frame intake (device thread)

void PreviewPaletteContent::sourceHasNewFrame(VideoSource* source, const std::shared_ptr<KTMFVideoDescription>& metaData)
{
    if (!source)
        return;
    sourceBound_.store(true);
    sourceHasDevice_.store(source->videoDevice() != nullptr);
    sourceFinishedInit_.store(source->finishedInit());
    sourceStateKnown_.store(true);
    std::shared_ptr<OpenGLTexture> texture = source->getOpenGLTextureforTime();
    if (!texture || !metaData)
        return;
    {
        std::lock_guard guard(layersLock_);
        const bool sameTexture = layers_.preview && layers_.preview->textureSize() == texture->textureSize() &&
                                 layers_.preview->IDofDisplayTexture() == texture->IDofDisplayTexture();
        const bool sameFormat = cachedFormat_ && metaData->isEqualVideoFormat(cachedFormat_.get());
        if (!sameTexture || !sameFormat)
            cachedSource_.clear();
        // A weak handle: a source freed and another made at its address is never taken for it.
        if (cachedSource_ && cachedSource_.data() == source)
            return;
    }
    if (metaData->displayAspectRatio() == 1)
        setAspectType(1);
    else if (metaData->displayAspectRatio() == 2)
        setAspectType(2);

    const bool flipped = isFlipped(), flopped = isFlopped();
    Layers fresh;
    fresh.preview = cloneOf(texture, flipped, flopped);
    fresh.preview->setModColor(Qt::white);
    fresh.preview->setShader(CreateMonitorCalibrationShader());
    applyCalibrationUniforms(fresh.preview->shader().get());
    fresh.lumaZebra = cloneOf(texture, flipped, flopped);
    if (auto shader = CreateLumaZebraShader()) {
        shader->setUniform1f("barwidth", kBarWidth);
        shader->setUniform1f("animatestate", 1.0f);
        fresh.lumaZebra->setShader(shader);
    }
    fresh.chromaZebra = cloneOf(texture, flipped, flopped);
    if (auto shader = CreateChromaZebraShader()) {
        shader->setUniform1f("chromamax", 1.0f);
        shader->setUniform1f("barwidth", kBarWidth);
        shader->setUniform1f("animatestate", 1.0f);
        fresh.chromaZebra->setShader(shader);
    }
    fresh.focusAssist = cloneOf(texture, flipped, flopped);
    fresh.focusAssist->setShader(CreateFocusAssistShader());
    {
        std::lock_guard guard(layersLock_);
        layers_ = fresh;
        cachedSource_ = source;
        cachedFormat_ = metaData;
    }
    setLumaZebrasCutoff(lumaZebrasCutoff());
    setLumaZebrasColor(lumaZebrasColor());
    setChromaZebrasCutoff(chromaZebrasCutoff());
    setChromaZebrasColor(chromaZebrasColor());
    setFocusAssistColor(focusAssistColor());
}

void PreviewPaletteContent::refreshSourceState()
{
    VideoSource* source = boundSource();
    sourceBound_.store(source != nullptr);
    OVVideoDevice* device = source ? source->videoDevice() : nullptr;
    sourceHasDevice_.store(device != nullptr);
    sourceFinishedInit_.store(source && source->finishedInit());
    sourceEnableVideo_.store(device && device->enableVideo());
    sourceStateKnown_.store(true);
    const QString error = source ? source->errorDescription() : QString();
    std::lock_guard guard(textLock_);
    if (error != sourceError_)
        sourceError_ = error;
}

// --- drawing (display link)

QRectF PreviewPaletteContent::pictureRect(const QPointF& origin) const
{
    double texturePoints = 0;
    if (const std::shared_ptr<OpenGLTexture> preview = previewTexture()) {
        if (VideoView* view = baseView())
            texturePoints = view->convertRectFromBacking(QRectF(QPointF(0, 0), preview->textureSize())).height();
    }
    return PreviewGeometry::pictureRect(origin, boundsRect(), PreviewGeometry::aspectRatioForType(aspectType()),
                                        zoom(), texturePoints, dragDeltaPoint());
}

void PreviewPaletteContent::releaseSpinner()
{
    std::shared_ptr<OpenGLSpinner> spinner;
    {
        std::lock_guard guard(spinnerLock_);
        spinner = std::move(startupSpinner_);
        startupSpinner_.reset();
    }
    // Its timer belongs to the main thread, so it is let go there: the reference moves into the
    // call, and none stays on the drawing thread to be the last one.
    if (spinner)
        gui::runOnGui([spinner = std::move(spinner)]() mutable { spinner.reset(); });
}

bool PreviewPaletteContent::hasSpinner() const
{
    std::lock_guard guard(spinnerLock_);
    return startupSpinner_ != nullptr;
}

std::shared_ptr<OpenGLTexture> PreviewPaletteContent::onionSkinTexture()
{
    std::shared_ptr<OpenGLTexture> reference;
    {
        std::lock_guard guard(colorLock_);
        if (onionSkinSource_.still)
            reference = onionSkinSource_.still->getOpenGLTextureforTime();
        else if (onionSkinSource_.source)
            reference = onionSkinSource_.source->getOpenGLTextureforTime();
    }
    if (!reference)
        return nullptr;
    if (reference != onionSkinClonedFrom_) {
        onionSkinClone_ = reference->newClone();
        onionSkinClone_->setBlend(true);
        onionSkinClone_->setBlendModeSrc(GL_SRC_ALPHA);
        onionSkinClone_->setBlendModeDest(GL_ONE_MINUS_SRC_ALPHA);
        onionSkinClone_->setModColor(Qt::white);
        onionSkinClone_->setIsFlipped(true);
        onionSkinClonedFrom_ = reference;
    }
    return onionSkinClone_;
}

void PreviewPaletteContent::drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin)
{
    const QRectF picture = pictureRect(origin);
    const float paletteOpacity = opacity();
    QString error;
    {
        std::lock_guard guard(textLock_);
        error = sourceError_;
    }
    if (sourceHasDevice_.load() && !error.isEmpty()) {
        setErrorOverlayString(error);
        const double e = std::min(picture.height(), 80.0);
        const QRectF band(picture.x(), picture.y() + (picture.height() - e) / 2, picture.width(), e);
        errorOverlay_->setBoundsRect(band);
        if (std::shared_ptr<OpenGLTexture> texture = errorOverlay_->getOpenGLTextureforTime(nullptr))
            target.drawOpenGLTexture(texture.get(), paletteOpacity, band);
        return;
    }
    if (!sourceBound_.load() || !sourceHasDevice_.load()) {
        // Before the source's state was first read nothing is known yet: a palette just bound to
        // a starting source keeps its spinner until it has seen the source.
        if (sourceStateKnown_.load())
            releaseSpinner();
        return;
    }
    const Layers layer = layers();
    if (sourceEnableVideo_.load() && layer.preview) {
        const QRectF coords(QPointF(0, 0), layer.preview->textureSize());
        layer.preview->setTextureCoordinates(coords);
        target.drawOpenGLTexture(layer.preview.get(), paletteOpacity, picture);
        if (onionSkinEnabled()) {
            if (std::shared_ptr<OpenGLTexture> reference = onionSkinTexture())
                target.drawOpenGLTexture(reference.get(), paletteOpacity * onionSkinOpacity(), picture);
        }
        animateState_ = std::fmod(animateState_ + 0.5f, kAnimateWrap);
        const float step = std::floor(animateState_);
        if (lumaZebraOpacity() > 0 && layer.lumaZebra) {
            if (const auto shader = layer.lumaZebra->shader())
                shader->setUniform1f("animatestate", step);
            layer.lumaZebra->setTextureCoordinates(coords);
            target.drawOpenGLTexture(layer.lumaZebra.get(), lumaZebraOpacity(), picture);
        }
        if (chromaZebraOpacity() > 0 && layer.chromaZebra) {
            if (const auto shader = layer.chromaZebra->shader())
                shader->setUniform1f("animatestate", step + 2.0f);
            layer.chromaZebra->setTextureCoordinates(coords);
            target.drawOpenGLTexture(layer.chromaZebra.get(), chromaZebraOpacity(), picture);
        }
        if (focusAssistEnabled() && layer.focusAssist) {
            layer.focusAssist->setTextureCoordinates(coords);
            target.drawOpenGLTexture(layer.focusAssist.get(), 1.0f, picture);
        }
        const double aspect = PreviewGeometry::aspectRatioForType(aspectType());
        if (sourceFinishedInit_.load() &&
            (titleSafeOpacity() > 0 || ruleOfThirdsOpacity() > 0 || centerOpacity() > 0 ||
             std::fabs(maskAspect() - aspect) > 1e-4))
            updateOverlayContents(target, picture);
    }
    if (!sourceFinishedInit_.load()) {
        std::shared_ptr<OpenGLSpinner> spinner;
        {
            std::lock_guard guard(spinnerLock_);
            spinner = startupSpinner_;
        }
        if (spinner) {
            // The spokes sit in the middle of the picture; a 60-point square holds them.
            const QRectF box(picture.center() - QPointF(30, 30), QSizeF(60, 60));
            spinner->setBoundsRect(box);
            if (std::shared_ptr<OpenGLTexture> texture = spinner->getOpenGLTextureforTime(nullptr))
                target.drawOpenGLTexture(texture.get(), paletteOpacity, box);
        }
    } else {
        releaseSpinner();
    }
}

void PreviewPaletteContent::updateOverlayContents(KTOpenGLDrawableProtocol& target, const QRectF& picture)
{
    const PreviewGeometry::Overlays overlays = PreviewGeometry::overlaysFor(picture);
    QColor titleColor, thirdsColor, centreColor;
    {
        std::lock_guard guard(colorLock_);
        titleColor = titleSafeColor_;
        thirdsColor = ruleOfThirdsColor_;
        centreColor = centerColor_;
    }
    if (const float alpha = titleSafeOpacity(); alpha > 0) {
        titleColor.setAlphaF(alpha);
        target.drawRect(overlays.titleSafe, 1.05f, titleColor);
        target.drawRect(overlays.actionSafe, 1.0f, titleColor);
    }
    if (const float alpha = ruleOfThirdsOpacity(); alpha > 0) {
        thirdsColor.setAlphaF(alpha);
        for (const QLineF& line : overlays.thirds)
            target.drawLineFromPoint(line.p1(), line.p2(), 1.0f, thirdsColor);
    }
    if (const float alpha = centerOpacity(); alpha > 0) {
        centreColor.setAlphaF(alpha);
        for (const QLineF& line : overlays.center)
            target.drawLineFromPoint(line.p1(), line.p2(), 1.0f, centreColor);
    }
    const PreviewGeometry::MaskBars bars = PreviewGeometry::maskBarsFor(picture, maskAspect());
    for (int i = 0; i < bars.count; ++i)
        target.fillRect(bars.bars[size_t(i)], QColor::fromRgbF(0, 0, 1, 0.4f));
}

void PreviewPaletteContent::setBaseView(VideoView* view)
{
    if (!view)
        return;
    {
        std::lock_guard guard(spinnerLock_);
        if (startupSpinner_)
            startupSpinner_->setBaseView(view);
    }
    errorOverlay_->setBaseView(view);
    OrvanePalette::setBaseView(view);
    setMonitorCalibrationEnabled(view->supportsShaders());
}

// --- events

std::shared_ptr<OrvanePaletteInterface> PreviewPaletteContent::trapMouseDown(const QPointF&, const QMouseEvent& event)
{
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (zoom() != 0 && (mods.testFlag(Qt::AltModifier) || mods.testFlag(Qt::MetaModifier)))
        return shared_from_this();
    return nullptr;
}

void PreviewPaletteContent::mouseDrag(const QPointF& delta)
{
    std::lock_guard guard(panLock_);
    dragDeltaPoint_.rx() += delta.x();
    dragDeltaPoint_.ry() -= delta.y();
}

QPointF PreviewPaletteContent::dragDeltaPoint() const
{
    std::lock_guard guard(panLock_);
    return dragDeltaPoint_;
}

// --- setters

void PreviewPaletteContent::animateKey(const char* key, float target, double seconds)
{
    KTAnimationManager::animateObject(this, {{QString::fromLatin1(key), double(target)}}, seconds);
}

void PreviewPaletteContent::setAspectType(int type)
{
    aspectType_.store(type);
    if (maskType() == 0)
        setMaskAspect(float(PreviewGeometry::aspectRatioForType(type)));
    emit settingsChanged();
}

void PreviewPaletteContent::setZoom(float value)
{
    zoom_.store(value);
    emit settingsChanged();
}

void PreviewPaletteContent::setMaskType(int type)
{
    maskType_.store(type);
    float ratio = float(PreviewGeometry::maskRatioFor(type, aspectType()));
    if (type == 0 && (aspectType() < 0 || aspectType() > 2)) {
        setMaskAspect(0);
        ratio = 0;
    }
    animateKey("maskAspect", ratio, kMaskSeconds);
    emit settingsChanged();
}

void PreviewPaletteContent::setSaturation(int percent)
{
    saturation_.store(percent);
    applyCalibrationUniforms(previewTexture() ? previewTexture()->shader().get() : nullptr);
    emit settingsChanged();
}

void PreviewPaletteContent::setBrightness(int percent)
{
    brightness_.store(percent);
    applyCalibrationUniforms(previewTexture() ? previewTexture()->shader().get() : nullptr);
    emit settingsChanged();
}

void PreviewPaletteContent::setContrast(int percent)
{
    contrast_.store(percent);
    applyCalibrationUniforms(previewTexture() ? previewTexture()->shader().get() : nullptr);
    emit settingsChanged();
}

void PreviewPaletteContent::setBluegunenabled(bool on)
{
    bluegun_.store(on);
    applyCalibrationUniforms(previewTexture() ? previewTexture()->shader().get() : nullptr);
    emit settingsChanged();
}

void PreviewPaletteContent::setDeinterlaceEnabled(bool on)
{
    deinterlace_.store(on);
    applyCalibrationUniforms(previewTexture() ? previewTexture()->shader().get() : nullptr);
    emit settingsChanged();
}

void PreviewPaletteContent::setFocusAssistEnabled(bool on)
{
    focusAssist_.store(on);
    emit settingsChanged();
}

QColor PreviewPaletteContent::focusAssistColor() const
{
    std::lock_guard guard(colorLock_);
    return focusAssistColor_;
}

void PreviewPaletteContent::setFocusAssistColor(const QColor& color)
{
    {
        std::lock_guard guard(colorLock_);
        focusAssistColor_ = color;
    }
    if (const auto texture = focusAssistTexture(); texture && texture->shader())
        texture->shader()->setUniform3f("peakColor", color);
    emit settingsChanged();
}

void PreviewPaletteContent::setIsFlipped(bool flipped)
{
    isFlipped_.store(flipped);
    const Layers layer = layers();
    for (const auto& texture : {layer.preview, layer.lumaZebra, layer.chromaZebra, layer.focusAssist})
        if (texture)
            texture->setIsFlipped(!flipped); // the display texture is stored top-down
    emit settingsChanged();
}

void PreviewPaletteContent::setIsFlopped(bool flopped)
{
    isFlopped_.store(flopped);
    const Layers layer = layers();
    for (const auto& texture : {layer.preview, layer.lumaZebra, layer.chromaZebra, layer.focusAssist})
        if (texture)
            texture->setIsFlopped(flopped);
    emit settingsChanged();
}

void PreviewPaletteContent::setTitleSafeEnabled(bool on)
{
    if (titleSafe_.load() == on)
        return;
    animateKey("titleSafeOpacity", on ? 1.0f : 0.0f, kFadeSeconds);
    titleSafe_.store(on);
    emit settingsChanged();
}

void PreviewPaletteContent::setRuleOfThirdsEnabled(bool on)
{
    if (thirds_.load() == on)
        return;
    animateKey("ruleOfThirdsOpacity", on ? 1.0f : 0.0f, kFadeSeconds);
    thirds_.store(on);
    emit settingsChanged();
}

void PreviewPaletteContent::setCenterEnabled(bool on)
{
    if (center_.load() == on)
        return;
    animateKey("centerOpacity", on ? 1.0f : 0.0f, kFadeSeconds);
    center_.store(on);
    emit settingsChanged();
}

void PreviewPaletteContent::setLumaZebrasEnabled(bool on)
{
    if (lumaZebras_.load() == on)
        return;
    animateKey("lumaZebraOpacity", on ? 1.0f : 0.0f, kFadeSeconds);
    lumaZebras_.store(on);
    emit settingsChanged();
}

void PreviewPaletteContent::setChromaZebrasEnabled(bool on)
{
    if (chromaZebras_.load() == on)
        return;
    animateKey("chromaZebraOpacity", on ? 1.0f : 0.0f, kFadeSeconds);
    chromaZebras_.store(on);
    emit settingsChanged();
}

QColor PreviewPaletteContent::titleSafeColor() const
{
    std::lock_guard guard(colorLock_);
    return titleSafeColor_;
}

void PreviewPaletteContent::setTitleSafeColor(const QColor& color)
{
    {
        std::lock_guard guard(colorLock_);
        titleSafeColor_ = color;
    }
    emit settingsChanged();
}

QColor PreviewPaletteContent::ruleOfThirdsColor() const
{
    std::lock_guard guard(colorLock_);
    return ruleOfThirdsColor_;
}

void PreviewPaletteContent::setRuleOfThirdsColor(const QColor& color)
{
    {
        std::lock_guard guard(colorLock_);
        ruleOfThirdsColor_ = color;
    }
    emit settingsChanged();
}

QColor PreviewPaletteContent::centerColor() const
{
    std::lock_guard guard(colorLock_);
    return centerColor_;
}

void PreviewPaletteContent::setCenterColor(const QColor& color)
{
    {
        std::lock_guard guard(colorLock_);
        centerColor_ = color;
    }
    emit settingsChanged();
}

void PreviewPaletteContent::setLumaZebrasCutoff(int ire)
{
    lumaCutOff_.store(ire);
    if (const auto texture = lumaZebraTexture(); texture && texture->shader())
        texture->shader()->setUniform1f("lumamax", PreviewGeometry::lumaMaxForIRE(ire));
    emit settingsChanged();
}

QColor PreviewPaletteContent::lumaZebrasColor() const
{
    std::lock_guard guard(colorLock_);
    return lumaZebraColor_;
}

void PreviewPaletteContent::setLumaZebrasColor(const QColor& color)
{
    {
        std::lock_guard guard(colorLock_);
        lumaZebraColor_ = color;
    }
    if (const auto texture = lumaZebraTexture(); texture && texture->shader())
        texture->shader()->setUniform3f("barcolor", color);
    emit settingsChanged();
}

void PreviewPaletteContent::setChromaZebrasCutoff(int percent)
{
    chromaCutOff_.store(percent);
    if (const auto texture = chromaZebraTexture(); texture && texture->shader())
        texture->shader()->setUniform1f("chromamax", PreviewGeometry::chromaMaxForPercent(percent));
    emit settingsChanged();
}

QColor PreviewPaletteContent::chromaZebrasColor() const
{
    std::lock_guard guard(colorLock_);
    return chromaZebraColor_;
}

void PreviewPaletteContent::setChromaZebrasColor(const QColor& color)
{
    {
        std::lock_guard guard(colorLock_);
        chromaZebraColor_ = color;
    }
    if (const auto texture = chromaZebraTexture(); texture && texture->shader())
        texture->shader()->setUniform3f("barcolor", color);
    emit settingsChanged();
}

PreviewPaletteContent::OnionSkinSource PreviewPaletteContent::onionSkinSource() const
{
    std::lock_guard guard(colorLock_);
    return onionSkinSource_;
}

void PreviewPaletteContent::setOnionSkinSource(const OnionSkinSource& reference)
{
    {
        std::lock_guard guard(colorLock_);
        onionSkinSource_ = reference;
    }
    emit settingsChanged();
}

SelectedVideoSource PreviewPaletteContent::selectedOnionSkinSource() const
{
    const OnionSkinSource reference = onionSkinSource();
    SelectedVideoSource selected{nullptr, reference.still};
    // The palette holds the source weakly; the list holds it alive while it is open.
    if (reference.source) {
        const int index = sourceController().indexOfSource(reference.source.data());
        if (index >= 0)
            selected.source = sourceController().sourceAtIndex(size_t(index));
    }
    return selected;
}

void PreviewPaletteContent::setSelectedOnionSkinSource(const SelectedVideoSource& selected)
{
    OnionSkinSource reference;
    reference.source = selected.source.get();
    reference.still = selected.still;
    setOnionSkinSource(reference);
}

QString PreviewPaletteContent::errorOverlayString() const
{
    std::lock_guard guard(textLock_);
    return errorOverlayString_;
}

void PreviewPaletteContent::setErrorOverlayString(const QString& text)
{
    {
        std::lock_guard guard(textLock_);
        if (text == errorOverlayString_)
            return;
        errorOverlayString_ = text;
    }
    errorOverlay_->setDrawingBlock([text](QPainter& painter, const QRectF& rect, int) {
        const PreviewGeometry::ErrorTextFit fit = PreviewGeometry::fitErrorText(text, rect.width());
        const QFont font = PaletteDrawing::paletteFont(fit.fontSize);
        const double textHeight = QFontMetricsF(font).height();
        const double m = (rect.height() - textHeight) / 2;
        // y-up band (x, y + 0.8 m, w, h - 1.6 m) in the painter's y-down picture.
        painter.fillRect(PaletteDrawing::toPainterRect(QRectF(rect.x(), rect.y() + 0.8 * m, rect.width(),
                                                              rect.height() - 1.6 * m),
                                                       rect.height()),
                         Qt::red);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, fit.text);
    });
    errorOverlay_->forceRedraw();
}

// --- settings

QVariantMap PreviewPaletteContent::getStateAsDict() const
{
    QVariantMap d;
    EncodingDict::setNSNumberWithInt(d, aspectType(), "aspectType");
    EncodingDict::setNSNumberWithBool(d, isFlipped(), "isFlipped");
    EncodingDict::setNSNumberWithBool(d, isFlopped(), "isFlopped");
    EncodingDict::setNSNumberWithBool(d, lumaZebrasEnabled(), "lumazebraenabled");
    EncodingDict::setNSNumberWithInt(d, lumaZebrasCutoff(), "lumacutoff");
    EncodingDict::setNSColor(d, lumaZebrasColor(), "lumacolor");
    EncodingDict::setNSNumberWithBool(d, chromaZebrasEnabled(), "chromazebraenabled");
    EncodingDict::setNSNumberWithInt(d, chromaZebrasCutoff(), "chromacutoff");
    EncodingDict::setNSColor(d, chromaZebrasColor(), "chromacolor");
    EncodingDict::setNSNumberWithBool(d, monitorCalibrationEnabled(), "monitorCalibrationEnabled");
    EncodingDict::setNSNumberWithBool(d, bluegunenabled(), "bluegunenabled");
    EncodingDict::setNSNumberWithInt(d, brightness(), "brightness");
    EncodingDict::setNSNumberWithInt(d, contrast(), "contrast");
    EncodingDict::setNSNumberWithInt(d, saturation(), "saturation");
    EncodingDict::setNSNumberWithFloat(d, zoom(), "zoom");
    EncodingDict::setNSNumberWithBool(d, titleSafeEnabled(), "titleSafeEnabled");
    EncodingDict::setNSNumberWithBool(d, ruleOfThirdsEnabled(), "ruleOfThirdsEnabled");
    EncodingDict::setNSNumberWithBool(d, centerEnabled(), "centerEnabled");
    EncodingDict::setNSColor(d, titleSafeColor(), "titleSafeColor");
    EncodingDict::setNSColor(d, ruleOfThirdsColor(), "ruleOfThirdsColor");
    EncodingDict::setNSColor(d, centerColor(), "centerColor");
    EncodingDict::setNSNumberWithInt(d, maskType(), "maskType");
    EncodingDict::setNSNumberWithBool(d, focusAssistEnabled(), "focusAssistEnabled");
    EncodingDict::setNSColor(d, focusAssistColor(), "focusAssistColor");
    EncodingDict::setNSNumberWithBool(d, deinterlaceEnabled(), "deinterlaceEnabled");
    EncodingDict::setNSNumberWithBool(d, onionSkinEnabled(), "onionSkinEnabled");
    EncodingDict::setNSNumberWithFloat(d, onionSkinOpacity(), "onionSkinOpacity");
    const OnionSkinSource reference = onionSkinSource();
    if (reference.still) {
        EncodingDict::setNSImage(d, reference.still->sourceImage(), "onionSkinSource");
    } else if (reference.source) {
        const int index = sourceController().indexOfSource(reference.source.data());
        if (index >= 0)
            EncodingDict::setNSNumberWithInt(d, index, "onionSkinSource");
    }
    return d;
}

void PreviewPaletteContent::setStateFromDict(const QVariantMap& d)
{
    auto has = [&d](const char* key) { return d.contains(QString::fromLatin1(key)); };
    auto i = [&d](const char* key) { return int(EncodingDict::intValueForKey(d, key)); };
    auto b = [&d](const char* key) { return EncodingDict::boolValueForKey(d, key); };
    auto f = [&d](const char* key) { return EncodingDict::floatValueForKey(d, key); };
    auto c = [&d](const char* key, auto setter) {
        if (const std::optional<QColor> color = EncodingDict::colorValueForKey(d, key))
            setter(*color);
    };
    if (has("aspectType"))
        setAspectType(i("aspectType"));
    if (has("isFlipped"))
        setIsFlipped(b("isFlipped"));
    if (has("isFlopped"))
        setIsFlopped(b("isFlopped"));
    if (has("lumazebraenabled"))
        setLumaZebrasEnabled(b("lumazebraenabled"));
    if (has("lumacutoff"))
        setLumaZebrasCutoff(i("lumacutoff"));
    c("lumacolor", [this](const QColor& v) { setLumaZebrasColor(v); });
    if (has("chromazebraenabled"))
        setChromaZebrasEnabled(b("chromazebraenabled"));
    if (has("chromacutoff"))
        setChromaZebrasCutoff(i("chromacutoff"));
    c("chromacolor", [this](const QColor& v) { setChromaZebrasColor(v); });
    if (has("monitorCalibrationEnabled"))
        setMonitorCalibrationEnabled(b("monitorCalibrationEnabled"));
    if (has("bluegunenabled"))
        setBluegunenabled(b("bluegunenabled"));
    if (has("brightness"))
        setBrightness(i("brightness"));
    if (has("contrast"))
        setContrast(i("contrast"));
    if (has("saturation"))
        setSaturation(i("saturation"));
    if (has("zoom"))
        setZoom(f("zoom"));
    if (has("titleSafeEnabled"))
        setTitleSafeEnabled(b("titleSafeEnabled"));
    if (has("ruleOfThirdsEnabled"))
        setRuleOfThirdsEnabled(b("ruleOfThirdsEnabled"));
    if (has("centerEnabled"))
        setCenterEnabled(b("centerEnabled"));
    c("titleSafeColor", [this](const QColor& v) { setTitleSafeColor(v); });
    c("centerColor", [this](const QColor& v) { setCenterColor(v); });
    c("ruleOfThirdsColor", [this](const QColor& v) { setRuleOfThirdsColor(v); });
    if (has("maskType"))
        setMaskType(i("maskType"));
    if (has("focusAssistEnabled"))
        setFocusAssistEnabled(b("focusAssistEnabled"));
    c("focusAssistColor", [this](const QColor& v) { setFocusAssistColor(v); });
    if (has("deinterlaceEnabled"))
        setDeinterlaceEnabled(b("deinterlaceEnabled"));
    if (has("onionSkinEnabled"))
        setOnionSkinEnabled(b("onionSkinEnabled"));
    if (has("onionSkinOpacity"))
        setOnionSkinOpacity(f("onionSkinOpacity"));
    if (has("onionSkinSource")) {
        const QVariant stored = d.value(QStringLiteral("onionSkinSource"));
        OnionSkinSource reference;
        if (stored.typeId() == QMetaType::Int || stored.typeId() == QMetaType::LongLong ||
            stored.typeId() == QMetaType::UInt || stored.typeId() == QMetaType::Double) {
            const int index = stored.toInt();
            if (index >= 0)
                if (std::shared_ptr<VideoSource> source = sourceController().sourceAtIndex(size_t(index)))
                    reference.source = source.get();
        } else if (const std::optional<QImage> image = EncodingDict::imageValueForKey(d, "onionSkinSource")) {
            if (image->isNull() || image->width() > kMaxOnionSkinImageSide || image->height() > kMaxOnionSkinImageSide)
                KTLOG(KTLogging::Routine, "reference image of %dx%d refused", image->width(), image->height());
            else
                reference.still = std::make_shared<StillImageVideoSource>(*image);
        }
        setOnionSkinSource(reference);
    }
}
