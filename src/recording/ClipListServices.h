#pragma once
// What a recording asks of the clip list: the clip item of each recording, the alerts logged into
// it, the alert monitors of the recorder's source and the alert export. The clip list implements
// these classes and installs its services at start-up (setClipListServices). Until then
// clipListServices() answers null and recordings are made but not listed, alerts not kept and
// nothing exported.
//
// Threads: makeClip, addClip, exportAlerts and the monitor calls run on the main thread. The clip
// setters marked "any thread" and the alert calls come from device and writer threads, so the
// implementations guard them.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>

#include "sources/VideoSourceClients.h"

class AlertItem;
class KTMFTimeCodeDescription;
class KTMFVideoDescription;
class SideBarHost;
class VideoSource;

// The clip of one recording, as the recorder and its writer fill it in.
class RecordedClip {
public:
    virtual ~RecordedClip() = default;

    // Main thread, at start and at finish.
    virtual void setName(const QString& name) = 0;
    virtual void setSourceName(const QString& sourceName) = 0;
    // The movie, "/" for alerts only, or the source movie of an alerts-only recording of a movie
    // file. `ownsFile` is false in that last case: the file is the user's, so the clip list never
    // moves, trashes or re-reels it.
    virtual void setFilePath(const QString& filePath, bool ownsFile) = 0;
    virtual void setReelName(const QString& reelName) = 0;
    virtual void setFinishedRecording(bool finished) = 0;
    // The clip keeps the very timecode it is given (shared, treated as fixed). Start: any thread
    // (the writer sets it with the first frame); end and duration: main thread.
    virtual void setStartTime(const std::shared_ptr<KTMFTimeCodeDescription>& start) = 0;
    virtual void setEndTime(const std::shared_ptr<KTMFTimeCodeDescription>& end) = 0;
    virtual void setDuration(const std::shared_ptr<KTMFTimeCodeDescription>& duration) = 0;
    virtual void setRecordAlerts(bool recordAlerts) = 0;
    // 0 CSV, 1 FCPX XML, 2 FCP XML, 3 HTML, 4 Avid marker text, 5 none.
    virtual void setAlertFormat(int32_t format) = 0;
    virtual void setAlertExportPath(const QString& path) = 0;

    // Any thread (the writer, at its first frame): whole frames per second, truncated, and the
    // recorded codec's four-character code.
    virtual void setFramerate(int32_t framesPerSecond) = 0;
    virtual void setCodec(uint32_t fourCC) = 0;

    // Any thread: adds the alert unless it is already in the clip; true when it was added.
    virtual bool addAlert(const std::shared_ptr<AlertItem>& alert) = 0;
    // Alerts that ran on past the clip's last written frame (sync time) end with it.
    virtual void endAlertsAtSync(uint64_t lastFrameSync) = 0;

    // Main thread, the recorder bar's menu: the clip's file as a new source, in the player, in the
    // file manager. A clip list that offers none of them leaves these doing nothing.
    virtual void openAsSource() {}
    virtual bool openInPlayer() { return false; }
    virtual bool revealInFileManager() { return false; }
};

// An alert monitor as its recorder drives it. The source keeps it in its alert-monitor list; the
// clip list owns it and removes it from the source before it goes.
class RecordingAlertMonitor : public VideoSourceAlertMonitor {
public:
    // Registers the monitor's controls with the recorder (group "Record Alerts"), then starts it.
    virtual void registerControls(SideBarHost* recorder) = 0;
    // Closes an open alert and hands it back through the source's setNewAlert.
    virtual void resetAlert() = 0;
    // The monitor's settings, with its kind under "alertType".
    virtual QVariantMap getStateAsDict() const = 0;
    virtual void setStateFromDict(const QVariantMap& state) = 0;
};

class ClipListServices {
public:
    virtual ~ClipListServices() = default;

    // A new, empty clip for a recording (not yet in the list).
    virtual std::shared_ptr<RecordedClip> makeClip() = 0;
    // Adds the clip to the shared list unless it is there; `update` rewrites the remembered clips.
    virtual void addClip(const std::shared_ptr<RecordedClip>& clip, bool update) = 0;
    // Tells the clip list views that the list or an item's alerts changed ("ClipListChanged").
    virtual void reloadClipList() = 0;

    // Any thread: a new alert for a frame (the recorder's "Dropped Frame" alerts).
    virtual std::shared_ptr<AlertItem> makeAlert(const QString& name,
                                                 const std::shared_ptr<KTMFVideoDescription>& frameInfo) = 0;
    // Any thread: the alert's times are taken relative to the recording's first frame.
    virtual void setAlertFileStart(const std::shared_ptr<AlertItem>& alert, uint64_t firstFrameSync,
                                   const std::shared_ptr<KTMFTimeCodeDescription>& firstFrameTC) = 0;
    // Any thread: whether the alert was closed.
    virtual bool isAlertFinished(const std::shared_ptr<AlertItem>& alert) const = 0;

    // Writes the clip's alerts to `destinationPath` in `format` (0 to 4); false when it failed.
    virtual bool exportAlerts(int32_t format, const std::shared_ptr<RecordedClip>& clip,
                              const QString& destinationPath) = 0;

    // The registered alert-monitor kinds, in menu order.
    virtual QStringList alertMonitorKinds() const = 0;
    // A new monitor of a registered kind for the source; null for a kind not registered.
    virtual RecordingAlertMonitor* makeAlertMonitor(const QString& kind, VideoSource* source) = 0;
};

// Installed once by the clip list at start-up (null removes it); any thread may ask.
void setClipListServices(std::shared_ptr<ClipListServices> services);
std::shared_ptr<ClipListServices> clipListServices();
