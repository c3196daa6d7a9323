#pragma once
// Timecode helpers both writers share.

#include "foundation/KTMFTimeCodeDescription.h"
#include "foundation/KTMFVideoDescription.h"

#include <QString>

namespace RecordingTimecode {

// The timecode rate code of a video rate: 1 = 60, 2 = 59.94, 3 = 50, 4 = 30, 5 = 29.97, 6 = 25,
// 7 = 24, 8 = 23.976; rates between fall to the nearest; no rate (a description without timing)
// gives 5.
int32_t rateCodeForVideo(const KTMFVideoDescription& frameInfo);

// The first frame's timecode: the frame's own timecode, or 0 frames at the video's rate code,
// named with the reel name (a copy: the frame's timecode is shared and stays as it is).
KTMFTimeCodeDescription::Ptr firstFrameTimecode(const KTMFVideoDescription& frameInfo, const QString& reelName);

// The timecode just after `frameCount` frames from `first`.
KTMFTimeCodeDescription::Ptr timecodeAfterFrames(const KTMFTimeCodeDescription& first, uint32_t frameCount);

} // namespace RecordingTimecode
