#pragma once
// Alert monitors: each watches one video source for one kind of signal fault. Every frame (or
// audio buffer) shows the fault or not; a run of faulty frames becomes one AlertItem, handed to
// the source (setNewAlert) every time it opens or grows and once more when it closes. There is
// no hysteresis: one clean frame closes an alert, one faulty frame opens one.
//
// Kinds are registered by name (registerAlertMonitorKinds at start-up); the recorder makes them
// through the clip list's services, registers their controls and restores their state.
//
// Threads: settings, labels, registerControls, removeItem and resetAlert come from the main
// thread; the engine's output calls and frameHasAlert run on the source's device thread under the
// engine's kernel-list lock, the audio calls on the source's audio thread. The open alert is
// guarded by its own mutex; nothing on the alert road waits for the main thread.
//
// Lifetime: the clip list keeps each monitor (see AlertMonitorRegistry) until its "-" button
// (removeItem), which leaves the source and the engine first. The monitor holds its source weakly
// and the alert engine it registered with, so it never asks the engine registry about a source
// that has been released.

#include "recording/ClipListServices.h"
#include "engine/KTProcessingEngineOutput.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class AlertItem;
class KTMFMediaDescriptionProtcol;
class KTProcessingEngine;
class SideBarHost;

class KTAlertMonitor : public QObject,
                       public RecordingAlertMonitor,
                       public KTProcessingEngineOutputDelegate,
                       public std::enable_shared_from_this<KTAlertMonitor> {
    Q_OBJECT
    Q_PROPERTY(QString customLabel READ customLabel WRITE setCustomLabel NOTIFY customLabelChanged)

public:
    using Ptr = std::shared_ptr<KTAlertMonitor>;
    using Factory = std::function<Ptr(VideoSource*)>;

    // Registry. A second registration of a name replaces the first; names list in the order they
    // were first registered.
    static void addNewAlertMonitorClass(const QString& kind, Factory factory);
    // A new monitor of that kind watching `source` (no kernel yet); null for an unknown kind.
    static Ptr alertMonitorOfType(const QString& kind, VideoSource* source);
    static QStringList alertMonitorList();

    KTAlertMonitor(const QString& kind, VideoSource* source);
    ~KTAlertMonitor() override;

    const QString& kind() const { return m_kind; }
    VideoSource* source() const;

    // RecordingAlertMonitor: keeps the recorder, applies the kind's defaults, labels the monitor
    // with its kind name, registers the sidebar controls, then starts the kernel (video) or joins
    // the source's audio listeners (audio).
    void registerControls(SideBarHost* recorder) override;
    void resetAlert() override;
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;
    // VideoSourceAlertMonitor: leaves the old source's engine (or audio) and starts on the new one.
    void setSource(VideoSource* source) override;

    QString customLabel() const;
    void setCustomLabel(const QString& label);

    // One step of the alert state, for a frame or an audio buffer (device or audio thread).
    void frameHasAlert(bool hasAlert, const KTMFMediaDescriptionProtcol& metaData);
    // The open alert, null between alerts.
    std::shared_ptr<AlertItem> currentAlert() const;

    // The engine output of a video kind, null before its kernel exists.
    std::shared_ptr<KTProcessingEngineOutput> alertOutput() const;

    // Called with the monitor when its "-" button removed it: the clip list drops its reference.
    // `owner` names who installed it; clearRemovalHandler(owner) removes it only if still its own.
    static void setRemovalHandler(const void* owner, std::function<void(KTAlertMonitor*)> handler);
    static void clearRemovalHandler(const void* owner);

public slots:
    // The "-" button: leaves the source's monitor list and audio listeners, the alert engine, and
    // the recorder's sidebar, in that order; the monitor stays alive until this returns.
    void removeItem(QObject* sender);

signals:
    void customLabelChanged(const QString& label);

protected:
    // The kind's settings, defaults and state keys.
    virtual void applyDefaultSettings() {}
    virtual void registerKindControls(SideBarHost&) {}
    virtual void writeKindState(QVariantMap&) const {}
    virtual void readKindState(const QVariantMap&) {}
    // Makes and registers the engine output (video kinds).
    virtual void createKernel() {}
    // Joins or leaves the source's audio listeners (the audio kind).
    virtual void joinSource(VideoSource*) {}
    virtual void leaveSource(VideoSource*) {}

    // For video kinds: makes the output, registers it with `source`'s alert engine.
    void startKernel(const QString& kernelName, uint32_t width, uint32_t height, uint32_t counters,
                     const std::map<KernelPropertyId, KernelPropertyValue>& properties);
    void dropKernel();
    // Sets a property on the output (when there is one) and has the engine recompile.
    void updateKernelProperty(KernelPropertyId id, KernelPropertyValue value);
    bool isOwnOutput(const KTProcessingEngineOutput& output) const;

    SideBarHost* cachedController() const { return m_cachedController; }
    QVariantMap controlAttributes(const QString& name) const;

private:
    const QString m_kind;
    QPointer<VideoSource> m_source;
    SideBarHost* m_cachedController = nullptr;
    mutable std::mutex m_labelLock;
    QString m_customLabel;
    mutable std::mutex m_alertLock;
    std::shared_ptr<AlertItem> m_currentAlert;
    mutable std::mutex m_kernelLock; // the output and engine below
    std::shared_ptr<KTProcessingEngineOutput> m_output;
    std::shared_ptr<KTProcessingEngine> m_engine;
};

// Registers the five kinds: "Luma Excursion", "Chroma Excursion", "Video Slug", "Gamut
// Excursion" and "Audio Peak". Called once at start-up.
void registerAlertMonitorKinds();
