#pragma once
// Helpers shared by the session tests: descriptions for encoded fixture packets, a delegate that
// records what a decompression session delivers, and '2vuy' pictures wrapped as pixel-buffer frames.

#include "CodecFixtures.h"

#include "foundation/KTMFDecompressionSession.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace sessiontest {

struct Delivered {
    KTMFVideoSampleDataRef sample;
    KTMFVideoDescription::Ptr frameInfo;
    std::thread::id thread;
};

class RecordingDelegate : public KTMFDecompressionSessionDelegate {
public:
    void frameWasDecompressed(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back({sample, frameInfo, std::this_thread::get_id()});
        changed.notify_all();
    }
    void asyncDecompressionFinished(KTMFDecompressionSession*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
    }
    std::vector<Delivered> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Delivered> frames;
    int finished = 0;
};

// The description a device gives a coded frame of an encoded fixture: times in `timeScale` units of
// `frameDuration` per frame, sync times rising in decode order from 1 s by one frame each.
KTMFVideoDescription::Ptr describePacket(const fixtures::Packet& packet, size_t decodeIndex, uint32_t codec, int width,
                                         int height, int timeScale, int frameDuration, bool interFrame);

// The image description of a stream.
KTMFImageDescription::Ptr imageDescriptionFor(uint32_t codec, int width, int height);

// Packs a planar picture into a fresh buffer of `fourcc` pixels and wraps it as a pointer carrier.
KTMFVideoSampleDataRef packedSample(const AVFrame& picture, uint32_t fourcc, int* rowBytes);

} // namespace sessiontest
