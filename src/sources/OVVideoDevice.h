#pragma once
// The contract between a device (test patterns, capture cards, movie files, FireWire, relay) and
// the VideoSource it reports to.
//
// A device is a QObject so that the sidebar can bind controls to its properties by key and
// recorders can observe enableVideo / enableAudio. It delivers frames on a thread of its own; the
// source's whole frame road runs on that thread.

#include "foundation/AudioTypes.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

class KTMFAudioDescription;
class KTMFVideoDescription;
class KTMFVideoSampleData;
class OrvanePaletteInterface;
class VideoSource;

// What a deck's transport is doing; 17 whenever nothing better is known.
enum TapeTransportStatus : int32_t {
    TapeNoMedium = 0,
    TapeRecording = 1,
    TapeRecordPause = 2,
    TapePlaying = 3,
    TapeNextFrame = 4,
    TapePreviousFrame = 5,
    TapeUnused = 6,
    TapeSlowForward = 7,
    TapeReversePlay = 8,
    TapeFastReverse = 9,
    TapeSlowReverse = 10,
    TapeForwardPause = 11,
    TapeRewind = 12,
    TapeFastForward = 13,
    TapeStopped = 14,
    TapeOtherWind = 15,
    TapeNotImplemented = 16,
    TapeUnknown = 17,
};

// Deck frame-rate codes 1 to 8 (60, 59.94, 50, 30, 29.97, 25, 24, 23.98).
double deckFrameRateForCode(int32_t code);

// Keys of a device attribute dictionary (an entry of a device class's DeviceList).
inline const char* const kDeviceNameKey = "Name";
inline const char* const kDeviceEnabledKey = "Enabled";
inline const char* const kDeviceClassKey = "videoSourceClass"; // the registered class name
inline const char* const kDeviceErrorDetailsKey = "ErrorDetails";

// What a device calls on its source. Implemented by VideoSource.
class OVVideoDeviceDelegate {
public:
    virtual ~OVVideoDeviceDelegate() = default;

    virtual QString errorDescription() const = 0;
    virtual void setErrorDescription(const QString& text) = 0;
    virtual void warnOfDroppedFrame(const std::shared_ptr<KTMFVideoDescription>& lostFrame) = 0;
    virtual void resetDroppedFrame() = 0;
    virtual QString sourceDescription() const = 0;
    virtual void setSourceDescription(const QString& text) = 0;
    virtual void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                                const std::shared_ptr<KTMFVideoDescription>& metaData) = 0;
    virtual void setAudioFormatASBD(const AudioStreamBasicDescription& format,
                                    const std::shared_ptr<KTMFAudioDescription>& metaData) = 0;
    virtual void setNewAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                 const std::shared_ptr<KTMFAudioDescription>& metaData) = 0;
    virtual void saveaudioToFile(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                 uint64_t syncTime) = 0;
    virtual void saveVideoToFile(const std::shared_ptr<KTMFVideoSampleData>& sample,
                                 const std::shared_ptr<KTMFVideoDescription>& frameInfo, uint64_t syncTime) = 0;
    virtual void saveDecompedVideoToFile(const std::shared_ptr<KTMFVideoSampleData>& sample,
                                         const std::shared_ptr<KTMFVideoDescription>& frameInfo, uint64_t syncTime) = 0;
    // A sidebar parameter of the device: an item kind and its attributes (label, bound object and
    // key, enabled bindings, group).
    virtual void registerParameterOfType(const QString& type, const QVariantMap& attributes) = 0;
    virtual bool isBeingRecorded() const = 0;
    // Stops the source's recordings (main thread): a device whose input changed format under a
    // recording ends it. A delegate that records nothing has nothing to stop.
    virtual void stopRecord() {}
};

// A device. Every operation is required of a device class; the informal ones (state, volume, deck
// rate) have the answers of a device that has no such thing.
class OVVideoDevice : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enableAudio READ enableAudio WRITE setEnableAudio NOTIFY enableAudioChanged)
    Q_PROPERTY(bool enableVideo READ enableVideo WRITE setEnableVideo NOTIFY enableVideoChanged)
    Q_PROPERTY(bool enableTimecode READ enableTimecode WRITE setEnableTimecode NOTIFY enableTimecodeChanged)
    Q_PROPERTY(bool canAlterDeviceSettings READ canAlterDeviceSettings WRITE setCanAlterDeviceSettings NOTIFY
                   canAlterDeviceSettingsChanged)
    Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY deviceNameChanged)

public:
    explicit OVVideoDevice(QObject* parent = nullptr) : QObject(parent) {}
    ~OVVideoDevice() override = default;

    // The registered class name ("TestPatternVideoDevice", ...): the "sourceType" of saved sources.
    virtual QString deviceClassName() const = 0;

    // Opens the device named by an attribute dictionary and starts delivering when it can.
    virtual void setupAsyncWithAttributes(const QVariantMap& attributes) = 0;
    virtual bool setupAsyncStatus() const = 0;
    virtual void stop() = 0;

    // Not owned; the source outlives its device's use of it (it stops the device first).
    virtual OVVideoDeviceDelegate* sourceDelegate() const = 0;
    virtual void setSourceDelegate(OVVideoDeviceDelegate* delegate) = 0;

    // The latest frame on demand.
    virtual bool getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>* sample,
                                 std::shared_ptr<KTMFVideoDescription>* metaData) const = 0;
    virtual QSizeF videoFrameSize() const = 0;
    virtual bool isRecordable() const = 0;
    virtual bool enableAudio() const = 0;
    virtual void setEnableAudio(bool value) = 0;
    virtual bool enableVideo() const = 0;
    virtual void setEnableVideo(bool value) = 0;
    virtual bool enableTimecode() const = 0;
    virtual void setEnableTimecode(bool value) = 0;
    virtual bool canProvideLockToCameraRecordInfo() const = 0;
    // 1 recording, 0 not, -1 unknown.
    virtual int32_t shouldBeRecording() const = 0;
    virtual bool canAlterDeviceSettings() const = 0;
    virtual void setCanAlterDeviceSettings(bool value) = 0;
    virtual QString deviceName() const = 0;
    virtual void setDeviceName(const QString& name) = 0;
    virtual std::shared_ptr<KTMFVideoDescription> getNativeFormat() const = 0;
    virtual std::shared_ptr<KTMFVideoDescription> getDisplayFormat() const = 0;
    virtual bool hasDeckControl() const = 0;

    // Informal operations every device offers by name.
    virtual QVariantMap getStateAsDict() const { return {}; }
    virtual void setStateFromDict(const QVariantMap&) {}
    virtual float previewVolume() const { return 0.f; }
    virtual void setPreviewVolume(float) {}
    virtual int32_t deckControlFrameRate() const { return 0; }
    // The device's own control overlay for a source tile (a movie's transport), or null when the
    // tile should show the live one. Main thread.
    virtual std::shared_ptr<OrvanePaletteInterface> hudPalette(VideoSource* source)
    {
        (void)source;
        return nullptr;
    }

signals:
    void enableAudioChanged(bool value);
    void enableVideoChanged(bool value);
    void enableTimecodeChanged(bool value);
    void canAlterDeviceSettingsChanged(bool value);
    void deviceNameChanged(const QString& name);
};

// Decks and movie transport.
class OVControllableDevice {
public:
    virtual ~OVControllableDevice() = default;
    virtual void deviceControlPlay() = 0;
    virtual void deviceControlStop() = 0;
    virtual void deviceControlRewind() = 0;
    virtual void deviceControlFastForward() = 0;
    virtual void deviceControlPause() = 0;
    virtual void deviceControlStepForward() = 0;
    virtual void deviceControlStepBackward() = 0;
    virtual TapeTransportStatus deviceControlTapeTransportStatus() const = 0;
};

// The class side of a device: what the source menus and the saved sources need to list and make
// devices of a class. Built-in classes and plug-ins register one each at start-up.
struct OVVideoDevicePlugin {
    QString className;
    std::function<std::unique_ptr<OVVideoDevice>()> create;
    // Listed in the source menus only when above 1.
    std::function<int32_t()> pluginVersion;
    std::function<QString()> menuItemString;
    // One attribute dictionary per device the class can open now.
    std::function<QVariantList()> DeviceList;
};
