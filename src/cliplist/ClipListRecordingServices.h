#pragma once
// The clip list as the recorder and still capture reach it: RecordedClip over a ClipItem, the
// ClipListServices the recorder calls, and the still catalog of the video sources.
// installClipList() puts them in place at start-up.

#include "cliplist/ClipListItem.h"
#include "recording/ClipListServices.h"

#include <mutex>
#include <vector>

class KTAlertMonitor;

// A recording's clip: forwards to the ClipItem that the shared list holds.
class ClipListRecordedClip : public RecordedClip {
public:
    explicit ClipListRecordedClip(std::shared_ptr<ClipItem> item) : m_item(std::move(item)) {}

    const std::shared_ptr<ClipItem>& item() const { return m_item; }

    void setName(const QString& name) override { m_item->setName(name); }
    void setSourceName(const QString& sourceName) override { m_item->setSourceName(sourceName); }
    // A file the recorder wrote is the program's own (it may be renamed, trashed, re-reeled);
    // "/" (alerts only) and a user's movie are not.
    void setFilePath(const QString& filePath, bool ownsFile) override;
    void setReelName(const QString& reelName) override { m_item->setReelName(reelName); }
    void setFinishedRecording(bool finished) override { m_item->setFinishedRecording(finished); }
    void setStartTime(const std::shared_ptr<KTMFTimeCodeDescription>& start) override { m_item->setStartTime(start); }
    void setEndTime(const std::shared_ptr<KTMFTimeCodeDescription>& end) override { m_item->setEndTime(end); }
    void setDuration(const std::shared_ptr<KTMFTimeCodeDescription>& duration) override
    {
        m_item->setDuration(duration);
    }
    void setRecordAlerts(bool recordAlerts) override { m_item->setRecordAlerts(recordAlerts); }
    void setAlertFormat(int32_t format) override { m_item->setAlertFormat(format); }
    void setAlertExportPath(const QString& path) override { m_item->setAlertExportPath(path); }
    void setFramerate(int32_t framesPerSecond) override { m_item->setFramerate(framesPerSecond); }
    void setCodec(uint32_t fourCC) override { m_item->setCodec(fourCC); }
    bool addAlert(const std::shared_ptr<AlertItem>& alert) override { return m_item->addAlert(alert); }
    void endAlertsAtSync(uint64_t lastFrameSync) override;
    void openAsSource() override { m_item->openAsSource(); }
    bool openInPlayer() override { return m_item->openInPlayer(); }
    bool revealInFileManager() override { return m_item->revealInFileManager(); }

private:
    const std::shared_ptr<ClipItem> m_item;
};

class ClipListRecordingServices : public ClipListServices {
public:
    ClipListRecordingServices();
    ~ClipListRecordingServices() override;

    std::shared_ptr<RecordedClip> makeClip() override;
    void addClip(const std::shared_ptr<RecordedClip>& clip, bool update) override;
    void reloadClipList() override;
    std::shared_ptr<AlertItem> makeAlert(const QString& name,
                                         const std::shared_ptr<KTMFVideoDescription>& frameInfo) override;
    void setAlertFileStart(const std::shared_ptr<AlertItem>& alert, uint64_t firstFrameSync,
                           const std::shared_ptr<KTMFTimeCodeDescription>& firstFrameTC) override;
    bool isAlertFinished(const std::shared_ptr<AlertItem>& alert) const override;
    bool exportAlerts(int32_t format, const std::shared_ptr<RecordedClip>& clip,
                      const QString& destinationPath) override;
    QStringList alertMonitorKinds() const override;
    // The clip list keeps the monitor until its "-" button removes it.
    RecordingAlertMonitor* makeAlertMonitor(const QString& kind, VideoSource* source) override;

    // The monitors kept (tests).
    int monitorCount() const;

private:
    void forgetMonitor(KTAlertMonitor* monitor);

    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<KTAlertMonitor>> m_monitors;
};

class ClipListStillCatalog : public StillCaptureCatalog {
public:
    // A still item of the file still capture wrote, added to the shared list (recent clips
    // rewritten).
    void addStill(const QString& name, const QString& sourceName, const QString& filePath) override;
};

// Start-up: registers the alert monitor kinds and installs the recorder's services and the video
// sources' still catalog.
void installClipList();
