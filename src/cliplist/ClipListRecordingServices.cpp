/*
 * Connects the recorder and still capture to the shared clip list. The recorder gets its clips
 * from makeClip() as RecordedClip handles and passes them back to addClip() and exportAlerts(),
 * which cast them to reach the ClipItem inside. Alert monitors are kept in m_monitors, under
 * m_lock, until KTAlertMonitor's removal handler reports them gone. installClipList() has to run
 * before any of this is used.
 */
#include "cliplist/ClipListRecordingServices.h"

#include "cliplist/ClipListController.h"
#include "cliplist/ClipListItemExporter.h"
#include "cliplist/KTAlertMonitor.h"
#include "foundation/KTMFVideoDescription.h"
#include "sources/VideoSource.h"

#include <QDir>

#include <algorithm>

void ClipListRecordedClip::setFilePath(const QString& filePath, bool ownsFile)
{
    m_item->setFilePath(filePath);
    // Needs both the caller's claim and a movable path, and is set anew on each call, so a later
    // path can withdraw it.
    m_item->setWroteFile(ownsFile && ClipListItem::isMovableFilePath(filePath));
}

void ClipListRecordedClip::endAlertsAtSync(uint64_t lastFrameSync)
{
    if (lastFrameSync == 0)
        return; // no frame was written: nothing to end them at
    // Only shortens: with a last frame at 500, an alert ending at 620 now ends at 500 and one
    // ending at 480 is left alone.
    for (const auto& alert : m_item->alerts())
        if (alert && alert->endSync() > lastFrameSync)
            alert->setEndSync(lastFrameSync);
}

ClipListRecordingServices::ClipListRecordingServices()
{
    KTAlertMonitor::setRemovalHandler(this, [this](KTAlertMonitor* monitor) { forgetMonitor(monitor); });
}

ClipListRecordingServices::~ClipListRecordingServices()
{
    // The handler captures this object, so it must not outlive it.
    KTAlertMonitor::clearRemovalHandler(this);
}

std::shared_ptr<RecordedClip> ClipListRecordingServices::makeClip()
{
    // The clip is not in the shared list yet; addClip() puts it there.
    return std::make_shared<ClipListRecordedClip>(ClipItem::clip());
}

void ClipListRecordingServices::addClip(const std::shared_ptr<RecordedClip>& clip, bool update)
{
    // A null clip or another RecordedClip implementation fails the cast and is ignored.
    if (const auto* recorded = dynamic_cast<const ClipListRecordedClip*>(clip.get()))
        ClipListController::sharedClipList().addClip(recorded->item(), update);
}

void ClipListRecordingServices::reloadClipList()
{
    ClipListController::sharedClipList().reloadClipList();
}

std::shared_ptr<AlertItem> ClipListRecordingServices::makeAlert(const QString& name,
                                                                const std::shared_ptr<KTMFVideoDescription>& frameInfo)
{
    if (!frameInfo)
        return nullptr;
    return AlertItem::alertWithName(name, *frameInfo);
}

void ClipListRecordingServices::setAlertFileStart(const std::shared_ptr<AlertItem>& alert, uint64_t firstFrameSync,
                                                  const std::shared_ptr<KTMFTimeCodeDescription>& firstFrameTC)
{
    if (!alert)
        return;
    alert->setFileStartSync(firstFrameSync);
    alert->setFileStartTime(firstFrameTC);
}

bool ClipListRecordingServices::isAlertFinished(const std::shared_ptr<AlertItem>& alert) const
{
    return alert && alert->finishedRecording();
}

bool ClipListRecordingServices::exportAlerts(int32_t format, const std::shared_ptr<RecordedClip>& clip,
                                             const QString& destinationPath)
{
    const auto* recorded = dynamic_cast<const ClipListRecordedClip*>(clip.get());
    if (!recorded)
        return false;
    // The export covers this one clip. No exporter for the format counts as failure.
    auto exporter = ClipListItemExporter::exporterForFormat(format, {recorded->item()}, destinationPath);
    return exporter && exporter->exportFile();
}

QStringList ClipListRecordingServices::alertMonitorKinds() const
{
    return KTAlertMonitor::alertMonitorList();
}

RecordingAlertMonitor* ClipListRecordingServices::makeAlertMonitor(const QString& kind, VideoSource* source)
{
    auto monitor = KTAlertMonitor::alertMonitorOfType(kind, source);
    if (!monitor)
        return nullptr;
    std::lock_guard lock(m_lock);
    m_monitors.push_back(monitor);
    // The caller gets a plain pointer that m_monitors keeps alive; it must not be used after the
    // monitor's removal.
    return monitor.get();
}

int ClipListRecordingServices::monitorCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_monitors.size());
}

void ClipListRecordingServices::forgetMonitor(KTAlertMonitor* monitor)
{
    // Declared outside the block so that it is destroyed after the lock guard: m_lock is not
    // recursive, and a monitor whose destruction called back into this class would deadlock.
    std::shared_ptr<KTAlertMonitor> released;
    {
        std::lock_guard lock(m_lock);
        const auto found = std::find_if(m_monitors.begin(), m_monitors.end(),
                                        [monitor](const auto& kept) { return kept.get() == monitor; });
        // A monitor that was not made here is ignored.
        if (found == m_monitors.end())
            return;
        released = std::move(*found);
        m_monitors.erase(found);
    }
    // `released` (and removeItem's own reference) end the monitor outside the lock.
}

void ClipListStillCatalog::addStill(const QString& name, const QString& sourceName, const QString& filePath)
{
    auto still = StillItem::still();
    still->setName(name);
    still->setSourceName(sourceName);
    still->setFilePath(filePath);
    still->setWroteFile(ClipListItem::isMovableFilePath(filePath));
    // Without this the list would show placeholders for end and duration. The still is filled in
    // completely before it joins the shared list.
    still->setFinishedRecording(true);
    ClipListController::sharedClipList().addClip(still, true);
}

void installClipList()
{
    // The kinds are registered before the services that list and create them are handed out.
    registerAlertMonitorKinds();
    setClipListServices(std::make_shared<ClipListRecordingServices>());
    VideoSource::setStillCaptureCatalog(std::make_shared<ClipListStillCatalog>());
}
