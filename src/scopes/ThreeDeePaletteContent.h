#pragma once
// The 3-D preview: two open sources as the left and right eye of a stereo pair, composited in one
// pass of the "3dcompositing" shader as a red/cyan, blue/gold or green/magenta anaglyph or in
// alternate lines for a line-interlaced monitor, fitted at 3:2 (snapped to the right eye's picture
// when within 2 points of it). No kernel is involved: it draws the sources' display textures.
//
// An eye without a source (or whose source has no picture yet) is never read as a texture: its
// unit stays unbound and the shader shows it as black. Threads: sourceHasNewFrame on the sources'
// device threads; drawContents on the display link; setters on the main thread. The eye sources
// are swapped under a small lock; drawing holds its own references.

#include "controls/VideoSourceList.h"
#include "palettes/OrvanePalette.h"

#include <QRectF>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

class OpenGLShader;
class OpenGLTexture;
class VideoSource;

class ThreeDeePaletteContent : public OrvanePalette {
    Q_OBJECT
    // The sidebar's source rows write open sources (never stills) into these.
    Q_PROPERTY(SelectedVideoSource leftEyeSource READ selectedLeftEye WRITE setSelectedLeftEye NOTIFY eyesChanged)
    Q_PROPERTY(SelectedVideoSource rightEyeSource READ selectedRightEye WRITE setSelectedRightEye NOTIFY eyesChanged)
    Q_PROPERTY(bool leftEyeEnabled READ leftEyeEnabled CONSTANT)
    Q_PROPERTY(bool rightEyeEnabled READ rightEyeEnabled CONSTANT)
    Q_PROPERTY(int formatType READ formatType WRITE setFormatType)
public:
    enum FormatType : int32_t { RedCyan = 0, BlueGold = 1, GreenMagenta = 2, Interlaced = 3 };

    ThreeDeePaletteContent();
    ~ThreeDeePaletteContent() override;

    std::shared_ptr<VideoSource> leftEyeSource() const;
    void setLeftEyeSource(std::shared_ptr<VideoSource> source);
    std::shared_ptr<VideoSource> rightEyeSource() const;
    void setRightEyeSource(std::shared_ptr<VideoSource> source);
    SelectedVideoSource selectedLeftEye() const { return {leftEyeSource(), nullptr}; }
    void setSelectedLeftEye(const SelectedVideoSource& selected) { setLeftEyeSource(selected.source); }
    SelectedVideoSource selectedRightEye() const { return {rightEyeSource(), nullptr}; }
    void setSelectedRightEye(const SelectedVideoSource& selected) { setRightEyeSource(selected.source); }
    bool leftEyeEnabled() const { return true; }
    bool rightEyeEnabled() const { return true; }
    int32_t formatType() const { return formatType_.load(); }
    // 0..3; other values are ignored. Reaches the shader at its next drawing.
    void setFormatType(int32_t type);

    // "leftEyeSource"/"rightEyeSource" as indexes in the source list (plain video sources only),
    // "formatType". An index no source holds gives no source for that eye.
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;

    // The composite rectangle in the palette's area (bounds moved by the origin): fitted at 3:2,
    // floored, and snapped to the right eye's texture size when within 2 points in both directions.
    static QRectF compositeRect(const QRectF& bounds, const QPointF& origin, const QSizeF& rightTextureSize);

    // Answering makes each source bound to the palette upload its picture while the palette shows.
    bool answersSourceHasNewFrame() const override { return true; }
    void sourceHasNewFrame(VideoSource* source, const std::shared_ptr<KTMFVideoDescription>& metaData) override;
    bool respondsToDrawContents() const override { return true; }
    void drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin) override;
    std::shared_ptr<OrvanePaletteInterface> trapMouseDown(const QPointF&) override { return nullptr; }
    using OrvanePalette::trapMouseDown;

    // The shader, made at the first drawing (null before, or without a base context).
    std::shared_ptr<OpenGLShader> compositingShader() const { return shader_; }

signals:
    void eyesChanged();

private:
    // Swaps an eye under the eyes lock; the eye replaced outlives any frame drawing it.
    void replaceEye(std::shared_ptr<VideoSource>& eye, std::shared_ptr<VideoSource> source);
    static std::shared_ptr<OpenGLShader> create3DCompositingShader(int32_t mode);

    mutable std::mutex eyesLock_; // leaf
    std::shared_ptr<VideoSource> left_, right_;
    std::atomic<int32_t> formatType_{RedCyan};
    std::shared_ptr<OpenGLShader> shader_; // drawing thread
    int32_t shaderMode_ = -1;              // drawing thread: the mode the shader was given
    std::mutex cloneLock_;
    std::shared_ptr<OpenGLTexture> previewTexture_; // kept for the cached source, not drawn
    const VideoSource* cachedSource_ = nullptr;
};
