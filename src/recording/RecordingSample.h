#pragma once
// The record that travels through a writer's queues: a video frame, a copied audio buffer list,
// or the stop marker. An audio record carries its own format and buffer count, so a format change
// while records wait cannot mislabel the ones queued before it.
//
// Frame and audio records are made in memory the writer recycles (RecordingSample::make with the
// writer's blocks), so a warm recording allocates no record per frame or audio buffer. A record is
// made new each time and destroyed when its last holder lets it go: the frame it carries is
// released then, not kept until the memory is reused. An audio record copies the bytes of all its
// buffers once, into one recycled block of its own (see copyAudio).

#include "foundation/AudioTypes.h"
#include "foundation/KTMFSyncronizedSampleBuffer.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTRecycledBlocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

struct RecordingSample final : KTMFSyncronizedSampleBufferItem {
    // Start and Stop also travel through the movie writer's transcode queue, so that the transcode
    // thread sees them in order with the frames.
    enum class Type { Video, Audio, Start, Stop, Shutdown };

    Type type = Type::Video;
    uint64_t syncTime = 0;
    // Stop marker: the recording it ends (a marker left behind by a failed recording ends no other).
    uint64_t recordingNumber = 0;
    // Video: the frame (a nil sample for a lost frame; none in the alert-only writer) and its description.
    KTMFVideoSampleDataRef sample;
    KTMFVideoDescription::Ptr frameInfo;
    // Audio: the list, whose buffers point into the record's copy, and the list's format.
    AudioBufferList audio;
    AudioStreamBasicDescription audioFormat{};

    RecordingSample() = default;
    RecordingSample(const RecordingSample&) = delete;
    RecordingSample& operator=(const RecordingSample&) = delete;
    ~RecordingSample() override
    {
        if (m_audioBytes)
            m_audioBlocks->deallocate(m_audioBytes, m_audioBlockSize);
    }

    uint64_t sampleByteSize() const override
    {
        uint64_t bytes = sample ? sample->getSampleLength() : 0;
        for (uint32_t i = 0; i < audio.mNumberBuffers; ++i)
            bytes += audio.mBuffers[i].mDataByteSize;
        return bytes;
    }

    // Copies the first `count` buffers of `list` into one block of `audioBlocks` (made by
    // makeAudioBlocks; a copy larger than a block gets memory of its own). False when no memory.
    bool copyAudio(const AudioBufferList& list, uint32_t count, const std::shared_ptr<KTRecycledBlocks>& audioBlocks)
    {
        count = std::min(count, kAudioBufferListCapacity);
        size_t total = 0;
        for (uint32_t i = 0; i < count; ++i)
            total += list.mBuffers[i].mDataByteSize;
        const size_t size = std::max(total, kAudioBlockBytes);
        try {
            m_audioBytes = static_cast<uint8_t*>(audioBlocks->allocate(size));
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_audioBlocks = audioBlocks;
        m_audioBlockSize = size;
        audio.mNumberBuffers = count;
        size_t offset = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const AudioBuffer& from = list.mBuffers[i];
            std::memcpy(m_audioBytes + offset, from.mData, from.mDataByteSize);
            audio.mBuffers[i] = {from.mNumberChannels, from.mDataByteSize, m_audioBytes + offset};
            offset += from.mDataByteSize;
        }
        return true;
    }

    // The memory of a writer's records: enough free blocks for the records that wait in its queues
    // (frames and sound of a few seconds, when a header rewrite holds the writing thread up).
    static std::shared_ptr<KTRecycledBlocks> makeBlocks() { return std::make_shared<KTRecycledBlocks>(512); }
    // The memory of audio copies: blocks of kAudioBlockBytes (2,000 frames of 16 channels of 32 bits).
    static constexpr size_t kAudioBlockBytes = 128 * 1024;
    static std::shared_ptr<KTRecycledBlocks> makeAudioBlocks()
    {
        // Up to 16 MiB kept for the audio a long pre-roll or a slow disk holds back.
        auto blocks = std::make_shared<KTRecycledBlocks>(128);
        // The first block asked for sets the size the list recycles.
        blocks->deallocate(blocks->allocate(kAudioBlockBytes), kAudioBlockBytes);
        return blocks;
    }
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

private:
    std::shared_ptr<KTRecycledBlocks> m_audioBlocks;
    uint8_t* m_audioBytes = nullptr;
    size_t m_audioBlockSize = 0;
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
