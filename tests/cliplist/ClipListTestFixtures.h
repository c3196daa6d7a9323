#pragma once
// Items the clip list tests share: a clip with alerts at known sync times, a still and an alert.

#include "cliplist/ClipListItem.h"
#include "foundation/KTMFVideoDescription.h"

#include <memory>

namespace cliplisttest {

inline KTMFTimeCodeDescription::Ptr tc(int h, int m, int s, int f, int rateCode = 4)
{
    return KTMFTimeCodeDescription::timecodeWithHours(h, m, s, f, rateCode);
}

// An alert `startFrame` frames into a 30 fps recording that began at `fileStart` (sync 1 s),
// lasting `extraFrames` frames after the first.
inline std::shared_ptr<AlertItem> alertAt(const QString& name, int startFrame, int extraFrames,
                                          const KTMFTimeCodeDescription::Ptr& fileStart)
{
    const uint64_t fileSync = 1000000;
    KTMFVideoDescription frame;
    frame.setSyncTime(fileSync + uint64_t(startFrame) * 1000000 / 30 + 10);
    auto alert = AlertItem::alertWithName(name, frame);
    alert->setEndSync(fileSync + uint64_t(startFrame + extraFrames) * 1000000 / 30 + 10);
    alert->setAlertDurationFrameCount(extraFrames);
    alert->setFileStartSync(fileSync);
    alert->setFileStartTime(fileStart);
    alert->setFinishedRecording(true);
    return alert;
}

inline std::shared_ptr<ClipItem> recordedClip(const QString& name, const QString& path,
                                              const KTMFTimeCodeDescription::Ptr& start,
                                              const KTMFTimeCodeDescription::Ptr& end)
{
    auto clip = ClipItem::clip();
    clip->setName(name);
    clip->setFilePath(path);
    clip->setWroteFile(true);
    clip->setReelName(QStringLiteral("A001"));
    clip->setSourceName(QStringLiteral("Test Pattern"));
    clip->setStartTime(start);
    clip->setEndTime(end);
    clip->setDuration(end->timecodeMinus(*start));
    clip->setFramerate(30);
    clip->setFinishedRecording(true);
    return clip;
}

} // namespace cliplisttest
