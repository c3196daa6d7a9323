#pragma once
// A composition rendered off screen and shown fitted in the palette. A composition is a ".frag"
// file (see CompositionPorts.h: a fragment shader whose uniforms declare the ports); its ports
// become sidebar controls: numbers, booleans and colours bound to a port value object each
// ("patch.<port>.value" resolves to it), images to the source chosen for them, whose display
// picture feeds the port.
//
// Threads: the renderer is made and run on the source's device thread under qtzRendererLock; the
// drawing thread draws its texture under the same lock; the sidebar is rebuilt on the main thread.
// A composition that fails to build is not retried until its path changes.

#include "palettes/CompositionPorts.h"
#include "palettes/OrvanePalette.h"

#include <QPointer>
#include <QSizeF>

#include <map>
#include <memory>
#include <mutex>

class GLContext;
class KTMFFBOContextQuartzRenderer;

// One port's value, bound to its sidebar control; setting it sets the composition's uniform.
class CompositionPortValue : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
public:
    CompositionPortValue(const CompositionPort& port, QObject* parent) : QObject(parent), port_(port) {}
    const CompositionPort& port() const { return port_; }
    QVariant value() const;
    void setValue(const QVariant& value);
signals:
    void valueChanged();

private:
    CompositionPort port_;
    mutable std::mutex lock_;
    QVariant value_;
};

class QuartzComposerPaletteContent : public OrvanePalette {
    Q_OBJECT
    Q_PROPERTY(QString qtzCompositionPath READ qtzCompositionPath WRITE setQtzCompositionPath NOTIFY pathChanged)
public:
    QuartzComposerPaletteContent();
    ~QuartzComposerPaletteContent() override;

    QString qtzCompositionPath() const;
    // A different path drops the renderer; the next frame builds one for it.
    void setQtzCompositionPath(const QString& path);
    // The set button's action: an open panel for a ".frag" file.
    Q_INVOKABLE void setCompostition();

    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;

    bool answersSourceHasNewFrame() const override { return true; }
    void sourceHasNewFrame(VideoSource* source, const std::shared_ptr<KTMFVideoDescription>& metaData) override;
    bool respondsToDrawContents() const override { return true; }
    void drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin) override;
    std::shared_ptr<OrvanePaletteInterface> trapMouseDown(const QPointF&) override { return nullptr; }
    using OrvanePalette::trapMouseDown;

    // The ports of the current composition (main thread).
    std::vector<CompositionPort> ports() const;
    // "patch.<port>.value" to the port's value object (null for an unknown port).
    CompositionPortValue* resolvePatchKeyPath(const QString& keyPath) const;
    // The source whose picture feeds an image port (not owned).
    void setImageInputSource(const QString& port, VideoSource* source);
    QSizeF rasterSize() const;
    bool hasRenderer() const;
    // The path whose build failed, until the path changes.
    QString failedPath() const;

signals:
    void pathChanged();

private:
    // Makes the renderer (device thread, qtzRendererLock held) and queues the sidebar rebuild.
    void setupRenderer(GLContext* share, const QSize& size);
    void rebuildSidebar(const std::vector<CompositionPort>& ports);
    void registerOwnControls();

    mutable std::mutex qtzRendererLock_;
    std::unique_ptr<KTMFFBOContextQuartzRenderer> qtzRenderer_;
    QString qtzCompositionPath_;
    QString failedPath_;
    QSizeF rasterSize_;
    std::map<QString, QPointer<VideoSource>> qcImageInputPatches_;
    std::vector<CompositionPort> ports_;
    std::map<QString, QPointer<CompositionPortValue>> portValues_; // main thread
};
