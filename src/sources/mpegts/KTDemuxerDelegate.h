#pragma once
// What the transport-stream demuxer hands on. Every call comes on the thread that feeds the demuxer;
// the bytes passed are the demuxer's own buffers, valid only for the duration of the call.

#include "foundation/AudioTypes.h"
#include "foundation/KTMFVideoDescription.h"

#include <cstddef>
#include <cstdint>

class KTDemuxerDelegate {
public:
    virtual ~KTDemuxerDelegate() = default;

    // A whole coded video frame (the PES payload after its header) with its description. The
    // answer is not used.
    virtual bool videoFrameWasDemuxed(const uint8_t* bytes, size_t length, const KTMFVideoDescription::Ptr& frameInfo) = 0;
    // A whole audio PES payload (MPEG audio frames) in a one-buffer list of 2 channels, with the
    // format (bytes per packet = the buffer's size) and the packet's DTS in 90 kHz ticks.
    virtual void audioSamplesWereDemuxed(const AudioBufferList& buffers, const AudioStreamBasicDescription& asbd,
                                         uint64_t syncTime) = 0;
    // Table and metadata packets as they pass (188 bytes), and with configuration bit 0 every TS
    // packet of each PES, concatenated; tagged with the latest description (may be null).
    virtual void packets(const uint8_t* bytes, size_t length, const KTMFVideoDescription::Ptr& frameInfo)
    {
        (void)bytes;
        (void)length;
        (void)frameInfo;
    }
    virtual void videoStreamReset() {}
    virtual void audioStreamReset() {}
    // Both a video and an audio reset happened: video waits for the next qualifying I-frame.
    virtual void streamWasReset() {}
};
