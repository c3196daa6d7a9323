#pragma once
// What every media description answers, so the recorder can take the timing of a queued sample
// without asking whether it is audio or video. Implemented by KTMFVideoDescription and
// KTMFAudioDescription.
//
// Sync times are unsigned 64-bit microseconds on the source's clock. Display offset and frame
// duration are in the stream's time-scale units (an audio description answers 0 and 1).

#include "foundation/KTMFTimeCodeDescription.h"

#include <cstdint>
#include <memory>

class KTMFMediaDescriptionProtcol {
public:
    virtual ~KTMFMediaDescriptionProtcol() = default;

    virtual uint64_t syncTime() const = 0;
    virtual void setSyncTime(uint64_t syncTime) = 0;

    // Timecodes are shared, never copied, between descriptions.
    virtual KTMFTimeCodeDescription::Ptr timecode() const = 0;
    virtual void setTimecode(KTMFTimeCodeDescription::Ptr timecode) = 0;

    virtual int64_t displayOffsetTime() const = 0;
    virtual void setDisplayOffsetTime(int64_t displayOffsetTime) = 0;

    virtual int64_t frameDuration() const = 0;
    virtual void setFrameDuration(int64_t frameDuration) = 0;

    // The description's own (lossy) copy; a holder that keeps a description beyond the call it
    // was given in keeps one of these, so later changes by the producer do not reach it.
    virtual std::shared_ptr<KTMFMediaDescriptionProtcol> copyDescription() const = 0;

protected:
    KTMFMediaDescriptionProtcol() = default;
    KTMFMediaDescriptionProtcol(const KTMFMediaDescriptionProtcol&) = default;
    KTMFMediaDescriptionProtcol& operator=(const KTMFMediaDescriptionProtcol&) = default;
};
