#pragma once
// The picture monitor: a source's current frame fitted to the palette, or zoomed to 100 % / 200 %
// and panned with Option (or Meta) held, with its monitoring aids layered on top: monitor
// calibration (brightness, contrast, saturation, blue gun, deinterlace), luma and chroma zebras,
// focus assist, a reference picture (onion skin: another source or a still image), framing
// overlays and a letterbox or pillarbox mask. A spinner shows until the source has started; a
// device error shows as a red band with the error text instead of the picture.
//
// It runs no kernels: the four picture layers are clones of the source's display texture drawn
// through four shaders, rebuilt only when the source, its texture or the frame format change.
//
// Threads: sourceHasNewFrame on the source's device thread; drawContents on the view's display
// link, from the view's frame snapshot; setters on the main thread (sidebar, layouts, animations).
// The drawing never calls the source: what it needs of it (device present, error text, started,
// video on) is kept here, refreshed by the frame intake and on the main thread. Leaf locks only.

#include "controls/VideoSourceList.h"
#include "palettes/OrvanePalette.h"
#include "sources/VideoSource.h"

#include <QColor>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>

class BlockBasedPalette;
class KTMFVideoDescription;
class OpenGLShader;
class OpenGLSpinner;
class OpenGLTexture;
class StillImageVideoSource;

class PreviewPaletteContent : public OrvanePalette {
    Q_OBJECT
    Q_PROPERTY(int aspectType READ aspectType WRITE setAspectType NOTIFY settingsChanged)
    Q_PROPERTY(float zoom READ zoom WRITE setZoom NOTIFY settingsChanged)
    Q_PROPERTY(int maskType READ maskType WRITE setMaskType NOTIFY settingsChanged)
    Q_PROPERTY(int saturation READ saturation WRITE setSaturation NOTIFY settingsChanged)
    Q_PROPERTY(int brightness READ brightness WRITE setBrightness NOTIFY settingsChanged)
    Q_PROPERTY(int contrast READ contrast WRITE setContrast NOTIFY settingsChanged)
    Q_PROPERTY(bool bluegunenabled READ bluegunenabled WRITE setBluegunenabled NOTIFY settingsChanged)
    Q_PROPERTY(bool deinterlaceEnabled READ deinterlaceEnabled WRITE setDeinterlaceEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool focusAssistEnabled READ focusAssistEnabled WRITE setFocusAssistEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool canDoFocusAssist READ canDoFocusAssist CONSTANT)
    Q_PROPERTY(QColor focusAssistColor READ focusAssistColor WRITE setFocusAssistColor NOTIFY settingsChanged)
    Q_PROPERTY(bool isFlopped READ isFlopped WRITE setIsFlopped NOTIFY settingsChanged)
    Q_PROPERTY(bool isFlipped READ isFlipped WRITE setIsFlipped NOTIFY settingsChanged)
    Q_PROPERTY(bool titleSafeEnabled READ titleSafeEnabled WRITE setTitleSafeEnabled NOTIFY settingsChanged)
    Q_PROPERTY(QColor titleSafeColor READ titleSafeColor WRITE setTitleSafeColor NOTIFY settingsChanged)
    Q_PROPERTY(bool ruleOfThirdsEnabled READ ruleOfThirdsEnabled WRITE setRuleOfThirdsEnabled NOTIFY settingsChanged)
    Q_PROPERTY(QColor ruleOfThirdsColor READ ruleOfThirdsColor WRITE setRuleOfThirdsColor NOTIFY settingsChanged)
    Q_PROPERTY(bool centerEnabled READ centerEnabled WRITE setCenterEnabled NOTIFY settingsChanged)
    Q_PROPERTY(QColor centerColor READ centerColor WRITE setCenterColor NOTIFY settingsChanged)
    Q_PROPERTY(bool onionSkinEnabled READ onionSkinEnabled WRITE setOnionSkinEnabled NOTIFY settingsChanged)
    Q_PROPERTY(float onionSkinOpacity READ onionSkinOpacity WRITE setOnionSkinOpacity NOTIFY settingsChanged)
    // The key the sidebar's source row writes and follows.
    Q_PROPERTY(SelectedVideoSource onionSkinSource READ selectedOnionSkinSource WRITE setSelectedOnionSkinSource
                   NOTIFY settingsChanged)
    Q_PROPERTY(bool lumaZebrasEnabled READ lumaZebrasEnabled WRITE setLumaZebrasEnabled NOTIFY settingsChanged)
    Q_PROPERTY(int lumaZebrasCutoff READ lumaZebrasCutoff WRITE setLumaZebrasCutoff NOTIFY settingsChanged)
    Q_PROPERTY(QColor lumaZebrasColor READ lumaZebrasColor WRITE setLumaZebrasColor NOTIFY settingsChanged)
    Q_PROPERTY(bool chromaZebrasEnabled READ chromaZebrasEnabled WRITE setChromaZebrasEnabled NOTIFY settingsChanged)
    Q_PROPERTY(int chromaZebrasCutoff READ chromaZebrasCutoff WRITE setChromaZebrasCutoff NOTIFY settingsChanged)
    Q_PROPERTY(QColor chromaZebrasColor READ chromaZebrasColor WRITE setChromaZebrasColor NOTIFY settingsChanged)
    // Animated.
    Q_PROPERTY(float titleSafeOpacity READ titleSafeOpacity WRITE setTitleSafeOpacity NOTIFY settingsChanged)
    Q_PROPERTY(float ruleOfThirdsOpacity READ ruleOfThirdsOpacity WRITE setRuleOfThirdsOpacity NOTIFY settingsChanged)
    Q_PROPERTY(float centerOpacity READ centerOpacity WRITE setCenterOpacity NOTIFY settingsChanged)
    Q_PROPERTY(float lumaZebraOpacity READ lumaZebraOpacity WRITE setLumaZebraOpacity NOTIFY settingsChanged)
    Q_PROPERTY(float chromaZebraOpacity READ chromaZebraOpacity WRITE setChromaZebraOpacity NOTIFY settingsChanged)
    Q_PROPERTY(float maskAspect READ maskAspect WRITE setMaskAspect NOTIFY settingsChanged)

public:
    PreviewPaletteContent();
    ~PreviewPaletteContent() override;

    // The four shaders, in the base context (null without one).
    static std::shared_ptr<OpenGLShader> CreateMonitorCalibrationShader();
    static std::shared_ptr<OpenGLShader> CreateLumaZebraShader();
    static std::shared_ptr<OpenGLShader> CreateChromaZebraShader();
    static std::shared_ptr<OpenGLShader> CreateFocusAssistShader();

    // The reference picture: a source of the list (kept weakly) or a still image.
    struct OnionSkinSource {
        QPointer<VideoSource> source;
        std::shared_ptr<StillImageVideoSource> still;
        bool isSet() const { return source || still; }
    };
    OnionSkinSource onionSkinSource() const;
    void setOnionSkinSource(const OnionSkinSource& reference);
    // The reference as the sidebar's source row sees it: the source (found in the controller's
    // list, null once closed) or the still source.
    SelectedVideoSource selectedOnionSkinSource() const;
    void setSelectedOnionSkinSource(const SelectedVideoSource& selected);

    // --- VideoSourcePalette
    bool answersSourceHasNewFrame() const override { return true; }
    void sourceHasNewFrame(VideoSource* source, const std::shared_ptr<KTMFVideoDescription>& metaData) override;

    // --- drawing
    bool respondsToDrawContents() const override { return true; }
    void drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin) override;
    void updateOverlayContents(KTOpenGLDrawableProtocol& target, const QRectF& picture);
    // The picture rectangle in view coordinates for a parent origin.
    QRectF pictureRect(const QPointF& origin) const;
    void setBaseView(VideoView* view) override;

    // Reads what the drawing needs of the bound source (main thread; also run by a timer).
    void refreshSourceState();
    bool hasSpinner() const;

    // --- events: Option- (or Meta-) drag pans a zoomed picture.
    std::shared_ptr<OrvanePaletteInterface> trapMouseDown(const QPointF& point, const QMouseEvent& event) override;
    using OrvanePalette::trapMouseDown;
    void mouseDrag(const QPointF& delta) override;
    QPointF dragDeltaPoint() const;

    // --- settings
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;

    int aspectType() const { return aspectType_.load(); }
    void setAspectType(int type);
    float zoom() const { return zoom_.load(); }
    void setZoom(float zoom);
    int maskType() const { return maskType_.load(); }
    void setMaskType(int type);
    int saturation() const { return saturation_.load(); }
    void setSaturation(int percent);
    int brightness() const { return brightness_.load(); }
    void setBrightness(int percent);
    int contrast() const { return contrast_.load(); }
    void setContrast(int percent);
    bool bluegunenabled() const { return bluegun_.load(); }
    void setBluegunenabled(bool on);
    bool deinterlaceEnabled() const { return deinterlace_.load(); }
    void setDeinterlaceEnabled(bool on);
    bool focusAssistEnabled() const { return focusAssist_.load(); }
    void setFocusAssistEnabled(bool on);
    bool canDoFocusAssist() const { return true; }
    QColor focusAssistColor() const;
    void setFocusAssistColor(const QColor& color);
    bool isFlipped() const { return isFlipped_.load(); }
    void setIsFlipped(bool flipped);
    bool isFlopped() const { return isFlopped_.load(); }
    void setIsFlopped(bool flopped);
    bool titleSafeEnabled() const { return titleSafe_.load(); }
    void setTitleSafeEnabled(bool on);
    QColor titleSafeColor() const;
    void setTitleSafeColor(const QColor& color);
    bool ruleOfThirdsEnabled() const { return thirds_.load(); }
    void setRuleOfThirdsEnabled(bool on);
    QColor ruleOfThirdsColor() const;
    void setRuleOfThirdsColor(const QColor& color);
    bool centerEnabled() const { return center_.load(); }
    void setCenterEnabled(bool on);
    QColor centerColor() const;
    void setCenterColor(const QColor& color);
    bool onionSkinEnabled() const { return onionSkin_.load(); }
    void setOnionSkinEnabled(bool on) { onionSkin_.store(on); emit settingsChanged(); }
    float onionSkinOpacity() const { return onionSkinOpacity_.load(); }
    void setOnionSkinOpacity(float opacity) { onionSkinOpacity_.store(opacity); emit settingsChanged(); }
    bool lumaZebrasEnabled() const { return lumaZebras_.load(); }
    void setLumaZebrasEnabled(bool on);
    int lumaZebrasCutoff() const { return lumaCutOff_.load(); }
    void setLumaZebrasCutoff(int ire);
    QColor lumaZebrasColor() const;
    void setLumaZebrasColor(const QColor& color);
    bool chromaZebrasEnabled() const { return chromaZebras_.load(); }
    void setChromaZebrasEnabled(bool on);
    int chromaZebrasCutoff() const { return chromaCutOff_.load(); }
    void setChromaZebrasCutoff(int percent);
    QColor chromaZebrasColor() const;
    void setChromaZebrasColor(const QColor& color);
    bool monitorCalibrationEnabled() const { return monitorCalibration_.load(); }
    void setMonitorCalibrationEnabled(bool on) { monitorCalibration_.store(on); }

    float titleSafeOpacity() const { return titleSafeOpacity_.load(); }
    void setTitleSafeOpacity(float v) { titleSafeOpacity_.store(v); }
    float ruleOfThirdsOpacity() const { return thirdsOpacity_.load(); }
    void setRuleOfThirdsOpacity(float v) { thirdsOpacity_.store(v); }
    float centerOpacity() const { return centerOpacity_.load(); }
    void setCenterOpacity(float v) { centerOpacity_.store(v); }
    float lumaZebraOpacity() const { return lumaZebraOpacity_.load(); }
    void setLumaZebraOpacity(float v) { lumaZebraOpacity_.store(v); }
    float chromaZebraOpacity() const { return chromaZebraOpacity_.load(); }
    void setChromaZebraOpacity(float v) { chromaZebraOpacity_.store(v); }
    float maskAspect() const { return maskAspect_.load(); }
    void setMaskAspect(float v) { maskAspect_.store(v); }

    QString errorOverlayString() const;
    void setErrorOverlayString(const QString& text);

    // The picture layers (null before the first frame).
    std::shared_ptr<OpenGLTexture> previewTexture() const;
    std::shared_ptr<OpenGLTexture> lumaZebraTexture() const;
    std::shared_ptr<OpenGLTexture> chromaZebraTexture() const;
    std::shared_ptr<OpenGLTexture> focusAssistTexture() const;
    float animateState() const { return animateState_; }

signals:
    void settingsChanged();

private:
    struct Layers {
        std::shared_ptr<OpenGLTexture> preview, lumaZebra, chromaZebra, focusAssist;
    };
    Layers layers() const;
    void animateKey(const char* key, float target, double seconds);
    void applyCalibrationUniforms(OpenGLShader* shader) const;
    void registerControls();
    void releaseSpinner();
    std::shared_ptr<OpenGLTexture> onionSkinTexture();

    mutable std::mutex layersLock_; // leaf: layers_, cachedSource_, cachedFormat_
    Layers layers_;
    QPointer<VideoSource> cachedSource_;
    std::shared_ptr<KTMFVideoDescription> cachedFormat_;

    mutable std::mutex spinnerLock_; // leaf
    std::shared_ptr<OpenGLSpinner> startupSpinner_;
    std::shared_ptr<BlockBasedPalette> errorOverlay_;

    // What the drawing knows of the bound source.
    std::atomic<bool> sourceBound_{false};
    std::atomic<bool> sourceHasDevice_{false};
    std::atomic<bool> sourceFinishedInit_{false};
    std::atomic<bool> sourceStateKnown_{false}; // the three above were read from a source once
    std::atomic<bool> sourceEnableVideo_{false};
    mutable std::mutex textLock_; // leaf: the two texts
    QString sourceError_;
    QString errorOverlayString_;
    QTimer sourceStateTimer_;

    std::atomic<int> aspectType_{0};
    std::atomic<bool> isFlipped_{false};
    std::atomic<bool> isFlopped_{false};
    float animateState_ = 0; // display link only
    std::atomic<bool> focusAssist_{false};
    std::atomic<bool> lumaZebras_{false};
    std::atomic<float> lumaZebraOpacity_{0};
    std::atomic<int> lumaCutOff_{100};
    std::atomic<bool> chromaZebras_{false};
    std::atomic<float> chromaZebraOpacity_{0};
    std::atomic<int> chromaCutOff_{75};
    std::atomic<bool> monitorCalibration_{false};
    std::atomic<bool> bluegun_{false};
    std::atomic<int> brightness_{100};
    std::atomic<int> contrast_{100};
    std::atomic<int> saturation_{100};
    std::atomic<bool> deinterlace_{false};
    std::atomic<float> zoom_{0};
    mutable std::mutex panLock_; // leaf
    QPointF dragDeltaPoint_;
    std::atomic<bool> titleSafe_{false};
    std::atomic<bool> thirds_{false};
    std::atomic<bool> center_{false};
    std::atomic<int> maskType_{0};
    std::atomic<bool> onionSkin_{false};
    std::atomic<float> onionSkinOpacity_{0};
    std::atomic<float> titleSafeOpacity_{0};
    std::atomic<float> thirdsOpacity_{0};
    std::atomic<float> centerOpacity_{0};
    std::atomic<float> maskAspect_{0};
    mutable std::mutex colorLock_; // leaf: the colours and the reference
    QColor lumaZebraColor_{Qt::red};
    QColor chromaZebraColor_{Qt::yellow};
    QColor focusAssistColor_ = QColor::fromRgbF(1, 1, 1, 1);
    QColor titleSafeColor_ = QColor::fromRgbF(0, 1, 0, 1);
    QColor ruleOfThirdsColor_ = QColor::fromRgbF(1, 0, 0, 1);
    QColor centerColor_ = QColor::fromRgbF(0, 0, 1, 1);
    OnionSkinSource onionSkinSource_;
    // The reference's clone, kept while the reference's texture stays the same (display link only).
    std::shared_ptr<OpenGLTexture> onionSkinClonedFrom_;
    std::shared_ptr<OpenGLTexture> onionSkinClone_;
};
