#pragma once
// Decoded frames waiting to reach the source at the frame rate. A decoder hands frames in as they
// come out (in bursts); a delivery thread asks each turn whether a frame is due on the microsecond
// clock. Delivery starts once `preload` frames wait; each delivered frame moves the next due time on
// by its duration plus a correction by the number waiting, which pulls the queue towards a steady
// depth. A queue at its limit loses its `trim` oldest frames and the one being added.
//
// Thread-safe (one lock, held only to move a frame in or out); allocates nothing once made.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class KTMFVideoSampleData;
class KTMFVideoDescription;

class PacedFrameDelivery {
public:
    struct Frame {
        std::shared_ptr<KTMFVideoSampleData> sample;
        std::shared_ptr<KTMFVideoDescription> info;
    };
    struct Settings {
        size_t preload;
        size_t limit;
        size_t trim;
        int64_t (*correction)(size_t waiting); // microseconds added to a frame's duration
    };

    explicit PacedFrameDelivery(Settings settings);

    // False when the queue was full: the oldest `trim` frames and this one are gone.
    bool push(Frame frame);
    // The frame due at `nowMicroseconds`, if any (at most one per call).
    std::optional<Frame> frameDue(int64_t nowMicroseconds);
    // Empties the queue; delivery waits for the preload again.
    void clear();
    // Delivery waits for the preload again; the frames waiting stay.
    void restartPreload();
    size_t waiting() const;
    bool started() const;
    int64_t nextDueTime() const;

private:
    const Settings settings_;
    mutable std::mutex mutex_;
    std::vector<Frame> ring_;
    size_t head_ = 0, count_ = 0;
    bool started_ = false;
    int64_t nextDueTime_ = 0;
};
