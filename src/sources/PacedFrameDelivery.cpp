/*
 * Holds frames in a ring of fixed size and releases them against a clock the caller supplies. The
 * oldest frame sits at head_, and a new one goes count_ places after it, modulo the ring size. One
 * mutex guards the ring and the pacing state, so pushing and polling may happen on different
 * threads.
 */
#include "sources/PacedFrameDelivery.h"

#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"

PacedFrameDelivery::PacedFrameDelivery(Settings settings) : settings_(settings), ring_(settings.limit) {}

bool PacedFrameDelivery::push(Frame frame)
{
    std::lock_guard lock(mutex_);
    if (count_ >= settings_.limit) {
        for (size_t i = 0; i < settings_.trim && count_ > 0; ++i) {
            ring_[head_] = {};
            head_ = (head_ + 1) % ring_.size();
            --count_;
        }
        return false;
    }
    ring_[(head_ + count_) % ring_.size()] = std::move(frame);
    ++count_;
    return true;
}

std::optional<PacedFrameDelivery::Frame> PacedFrameDelivery::frameDue(int64_t now)
{
    std::lock_guard lock(mutex_);
    const size_t waiting = count_;
    if (!started_ && waiting >= settings_.preload) {
        started_ = true;
        nextDueTime_ = now;
    }
    // The call that starts delivery sets the due time to now, so it returns nothing; the first
    // frame leaves at a later time.
    if (!started_ || now <= nextDueTime_ || count_ == 0)
        return std::nullopt;
    Frame frame = std::move(ring_[head_]);
    ring_[head_] = {};
    head_ = (head_ + 1) % ring_.size();
    --count_;
    const int64_t scale = frame.info ? frame.info->timeScale() : 0;
    const int64_t duration = scale > 0 ? frame.info->frameDuration() * 1000000 / scale : 0;
    // Counts from the previous due time, not from now, so a late poll adds no drift. Time scale
    // 2997 with duration 100 gives 33366 microseconds before the correction.
    nextDueTime_ += duration + settings_.correction(waiting);
    return frame;
}

void PacedFrameDelivery::clear()
{
    std::lock_guard lock(mutex_);
    for (auto& f : ring_)
        f = {};
    head_ = count_ = 0;
    started_ = false;
}

void PacedFrameDelivery::restartPreload()
{
    std::lock_guard lock(mutex_);
    started_ = false;
}

size_t PacedFrameDelivery::waiting() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

bool PacedFrameDelivery::started() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

int64_t PacedFrameDelivery::nextDueTime() const
{
    std::lock_guard lock(mutex_);
    return nextDueTime_;
}
