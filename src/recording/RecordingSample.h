#pragma once
// The record that travels through a writer's queues: a video frame, a copied audio buffer list,
// or the stop marker. An audio record carries its own format and buffer count, so a format change
// while records wait cannot mislabel the ones queued before it.
//
// Frame records are made in memory the writer recycles (RecordingSample::make with the writer's
// blocks), so a warm recording allocates no record per frame. A record is made new each time and
// destroyed when its last holder lets it go: the frame it carries is released then, not kept
// until the memory is reused.

#include "foundation/AudioTypes.h"
#include "foundation/KTMFSyncronizedSampleBuffer.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTRecycledBlocks.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

struct RecordingSample final : KTMFSyncronizedSampleBufferItem {
    // Start and Stop also travel through the movie writer's transcode queue, so that the transcode
    // thread sees them in order with the frames.
    enum class Type { Video, Audio, Start, Stop, Shutdown };

    struct AudioCopy {
        uint32_t channels = 0;
        std::vector<uint8_t> bytes;
    };

    Type type = Type::Video;
    uint64_t syncTime = 0;
    // Stop marker: the recording it ends (a marker left behind by a failed recording ends no other).
    uint64_t recordingNumber = 0;
    // Video: the frame (a nil sample for a lost frame; none in the alert-only writer) and its description.
    KTMFVideoSampleDataRef sample;
    KTMFVideoDescription::Ptr frameInfo;
    // Audio: one copy per buffer of the list, and the list's format.
    std::vector<AudioCopy> audio;
    AudioStreamBasicDescription audioFormat{};

    uint64_t sampleByteSize() const override
    {
        uint64_t bytes = sample ? sample->getSampleLength() : 0;
        for (const AudioCopy& copy : audio)
            bytes += copy.bytes.size();
        return bytes;
    }

    // The memory of a writer's records: enough free blocks for the frames that wait in its queues.
    static std::shared_ptr<KTRecycledBlocks> makeBlocks() { return std::make_shared<KTRecycledBlocks>(64); }
    static std::shared_ptr<RecordingSample> make(const std::shared_ptr<KTRecycledBlocks>& blocks, Type type)
    {
        auto record = std::allocate_shared<RecordingSample>(KTRecyclingAllocator<RecordingSample>(blocks));
        record->type = type;
        return record;
    }

    static std::shared_ptr<RecordingSample> marker(Type type)
    {
        auto record = std::make_shared<RecordingSample>();
        record->type = type;
        return record;
    }
};

// A writer's buffer trims nothing during a recording (only its memory guard sheds, and that counts
// as lost frames); between recordings it keeps the pre-roll window of `seconds`.
inline void setRecordingTrim(KTMFSyncronizedSampleBuffer& buffer, bool recording, int64_t seconds)
{
    if (recording)
        buffer.setTrimTechnique(KTMFSyncronizedSampleBuffer::TrimMemoryGuard, 0);
    else
        buffer.setTrimTechnique(KTMFSyncronizedSampleBuffer::TrimTimeWindow,
                                uint64_t(std::max<int64_t>(seconds, 0)) * 1000000u);
}

// The sample-buffer track names both writers use.
namespace RecordingTracks {
inline const QString Video = QStringLiteral("video");
inline const QString Audio = QStringLiteral("audio");
inline const QString PoisonPill = QStringLiteral("poisonpill");
inline const QString StopMarker = QStringLiteral("stopmarker");
} // namespace RecordingTracks
