#pragma once
// The decompression session of a capture device, shared by the thread that feeds it frames and the
// threads that drop it (the main thread when the preview quality or the video switch changes, the
// feeding thread on a format change or a stream reset).
//
// The feeding thread holds the session only while it hands one frame over (newSample: an enqueue on
// the session's worker, never a decode). A drop takes the session out at once, so that the next
// frame makes a new one with the settings of then, and destroys it only after the hand-over in
// flight on it has ended: newSample and destroy() never run on one session at the same time, and
// no lock is held through either.
//
// One feeding thread per slot. destroy() must not be called by the feeding thread while it holds.

#include "foundation/KTMFDecompressionSession.h"

#include <condition_variable>
#include <memory>
#include <mutex>

// A device's preview decoder: asynchronous, to '2vuy' pictures of the frame's size, at `quality`.
std::shared_ptr<KTMFDecompressionSession> makePreviewDecoder(const KTMFVideoDescription& frame,
                                                             KTMFDecompressionSessionDelegate* delegate, uint32_t quality);

class DecompressionSessionSlot {
public:
    // The session in the feeding thread's hands; the hand-over ends when it goes.
    class Hold {
    public:
        Hold(Hold&& other) noexcept : slot_(other.slot_), session_(std::move(other.session_)) { other.slot_ = nullptr; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;
        ~Hold();
        KTMFDecompressionSession& session() const { return *session_; }

    private:
        friend class DecompressionSessionSlot;
        Hold(DecompressionSessionSlot* slot, std::shared_ptr<KTMFDecompressionSession> session)
            : slot_(slot), session_(std::move(session))
        {
        }
        DecompressionSessionSlot* slot_;
        std::shared_ptr<KTMFDecompressionSession> session_;
    };

    DecompressionSessionSlot() = default;
    ~DecompressionSessionSlot() { destroy(); }
    DecompressionSessionSlot(const DecompressionSessionSlot&) = delete;
    DecompressionSessionSlot& operator=(const DecompressionSessionSlot&) = delete;

    // Feeding thread: holds the current session for one hand-over. When there is none, `make()`
    // (called without the slot's lock) makes one for frames of `format`.
    template <class Make>
    Hold hold(const KTMFVideoDescription::Ptr& format, Make&& make)
    {
        std::unique_lock lock(mutex_);
        if (!session_) {
            lock.unlock();
            std::shared_ptr<KTMFDecompressionSession> made = make();
            lock.lock();
            session_ = std::move(made);
            madeFor_ = format;
        }
        inFlight_ = session_.get();
        return Hold(this, session_);
    }

    // Feeding thread: whether the session was made for frames of another format than `format`.
    bool madeForOtherFormat(const KTMFVideoDescription& format) const;
    bool hasSession() const;

    // Takes the session out (the next hold makes a new one) and destroys it once the hand-over in
    // flight on it, if any, has ended.
    void destroy();

private:
    void release(const KTMFDecompressionSession* session);

    mutable std::mutex mutex_;
    std::condition_variable handOverEnded_;
    std::shared_ptr<KTMFDecompressionSession> session_;
    KTMFVideoDescription::Ptr madeFor_;
    const KTMFDecompressionSession* inFlight_ = nullptr; // the session being handed a frame
};
