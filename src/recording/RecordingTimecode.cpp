/*
 * Works out the timecodes that mark where a recording begins and ends. The first frame's timecode
 * falls back to zero at a rate derived from the video's timing, and the end timecode is counted on
 * from the first one at that timecode's own rate.
 */
#include "recording/RecordingTimecode.h"

#include <cmath>

namespace RecordingTimecode {

int32_t rateCodeForVideo(const KTMFVideoDescription& frameInfo)
{
    if (frameInfo.timeScale() <= 0 || frameInfo.frameDuration() <= 0)
        return 5;
    const double fps = double(frameInfo.timeScale()) / double(frameInfo.frameDuration());
    struct Rate {
        double fps;
        int32_t code;
    };
    static constexpr Rate rates[] = {{60.0, 1}, {60000.0 / 1001, 2}, {50.0, 3}, {30.0, 4},
                                     {30000.0 / 1001, 5}, {25.0, 6}, {24.0, 7}, {24000.0 / 1001, 8}};
    const Rate* best = &rates[0];
    // The strict comparison lets the earlier entry win a tie: 40 fps lies 10 from both 50 and 30
    // and gives code 3.
    for (const Rate& rate : rates) {
        if (std::abs(rate.fps - fps) < std::abs(best->fps - fps))
            best = &rate;
    }
    return best->code;
}

KTMFTimeCodeDescription::Ptr firstFrameTimecode(const KTMFVideoDescription& frameInfo, const QString& reelName)
{
    KTMFTimeCodeDescription::Ptr timecode = frameInfo.timecode() ? frameInfo.timecode()->copy()
                                                                 : KTMFTimeCodeDescription::timecodeWithFrames(
                                                                       0, rateCodeForVideo(frameInfo));
    timecode->setSourceName(reelName);
    return timecode;
}

KTMFTimeCodeDescription::Ptr timecodeAfterFrames(const KTMFTimeCodeDescription& first, uint32_t frameCount)
{
    // Taking the rate from the first timecode keeps both sides of the sum counting the same kind
    // of frame.
    const auto elapsed = KTMFTimeCodeDescription::timecodeWithFrames(int32_t(frameCount), first.framerate());
    auto after = first.timecodePlus(*elapsed);
    after->setSourceName(first.sourceName());
    return after;
}

} // namespace RecordingTimecode
