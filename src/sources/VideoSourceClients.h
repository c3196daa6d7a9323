#pragma once
// What a video source calls on the objects of higher subsystems it feeds: the palettes bound to it,
// its recorders, the alert monitors attached to it and the clip list that receives stills. Those
// subsystems implement these interfaces; the source knows nothing else of them.

#include "foundation/AudioTypes.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AlertItem;
class KTMFAudioDescription;
class KTMFTimeCodeDescription;
class KTMFVideoDescription;
class KTMFVideoSampleData;
class VideoSource;

// A palette as its source sees it. Each "answers..." query tells whether the palette takes that
// message at all; the source sends it only then. A palette unbinds itself from its source (through
// the source controller) before it is destroyed, so the source's raw pointers never dangle.
class VideoSourcePalette {
public:
    virtual ~VideoSourcePalette() = default;

    // Data palettes (scopes) attach or resize their kernels for a new format.
    virtual bool isDataPalette() const { return false; }
    virtual void newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&) {}

    virtual bool answersSourceHasNewFrame() const { return false; }
    virtual void sourceHasNewFrame(VideoSource*, const std::shared_ptr<KTMFVideoDescription>&) {}
    virtual bool answersSourceHasNewTC() const { return false; }
    virtual void sourceHasNewTC(const std::shared_ptr<KTMFTimeCodeDescription>&) {}

    virtual bool answersNewAudioFormat() const { return false; }
    virtual void newAudioFormatASBD(const AudioStreamBasicDescription&, const std::shared_ptr<KTMFAudioDescription>&) {}
    virtual bool answersSourceHasAudioData() const { return false; }
    virtual void sourceHasAudioData(const AudioBufferList&, const AudioStreamBasicDescription&,
                                    const std::shared_ptr<KTMFAudioDescription>&) {}

    // Whether its bounds intersect the frame of the view it is drawn in (false without a view).
    virtual bool isOnScreen() const { return false; }

    // The palette tree, for binding: children are bound with their parent.
    virtual std::vector<VideoSourcePalette*> subPalettes() const { return {}; }
    virtual VideoSourcePalette* parentPalette() const { return nullptr; }
    // Source-bar tiles stay with their own source when sources are replaced or reordered.
    virtual bool isSourceBarTile() const { return false; }

    // What a drawing thread may know of the palette's source, which it never looks up itself (the
    // source list is the main thread's): whether the source has a device, and the colour of its
    // slot (none when the palette is bound to no source in the list). The source controller
    // hands a new copy to every palette concerned at each change of a binding or of the list.
    struct SourceCopy {
        bool hasDevice = false;
        std::optional<QColor> colour;
    };
    virtual void setSourceCopy(const SourceCopy& copy) { (void)copy; }
};

// A recorder of a source (with its file writer).
class VideoSourceRecorder {
public:
    virtual ~VideoSourceRecorder() = default;

    virtual void setSource(VideoSource* source) = 0;
    virtual void setFileExtension(const QString& extension) = 0;

    // Whether the writer buffers frames (a movie writer or the alert-only writer).
    virtual bool writerTakesFrames() const = 0;
    // YES: this recorder keeps the decoded frame rather than the native one.
    virtual bool preferUncompressedFormat(const std::shared_ptr<KTMFVideoDescription>& displayFormat,
                                          const std::shared_ptr<KTMFVideoDescription>& nativeFormat) const = 0;
    virtual void bufferFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                             const std::shared_ptr<KTMFVideoDescription>& frameInfo, uint64_t syncTime) = 0;
    virtual bool writerTakesAudio() const = 0;
    virtual void bufferAudio(const AudioBufferList& buffers, const AudioStreamBasicDescription& format, uint64_t syncTime) = 0;

    virtual void incrementDroppedFrameCount(const std::shared_ptr<KTMFVideoDescription>& lostFrame) = 0;
    virtual void addAlert(const std::shared_ptr<AlertItem>& alert) = 0;

    virtual void startRecording() = 0;
    virtual void stopRecording() = 0;
    virtual bool isRecording() const = 0;
    virtual bool lockToCameraRecord() const = 0;

    virtual QVariantMap getStateAsDict() const = 0;
    virtual void setStateFromDict(const QVariantMap& state) = 0;
};

// Makes a recorder with a new movie writer. The recording subsystem installs it at start-up; until
// then sources make no recorders.
using VideoSourceRecorderFactory = std::function<std::shared_ptr<VideoSourceRecorder>()>;

// An alert monitor attached to a source; it moves its kernel to the new source's alert engine.
class VideoSourceAlertMonitor {
public:
    virtual ~VideoSourceAlertMonitor() = default;
    virtual void setSource(VideoSource* source) = 0;
};

// The clip list, as far as still capture needs it. Installed by the clip list at start-up.
class StillCaptureCatalog {
public:
    virtual ~StillCaptureCatalog() = default;
    // A still item named `name` from source `sourceName` whose file is `filePath`.
    virtual void addStill(const QString& name, const QString& sourceName, const QString& filePath) = 0;
};
