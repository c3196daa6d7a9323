/*
 * Builds preview decoders and lets one thread feed a session while another drops it. hold() marks
 * the session as in flight, the end of the Hold clears that mark through release(), and destroy()
 * waits for this before it destroys the session.
 */
#include "sources/DecompressionSessionSlot.h"

#include "foundation/FourCC.h"

std::shared_ptr<KTMFDecompressionSession> makePreviewDecoder(const KTMFVideoDescription& frame,
                                                             KTMFDecompressionSessionDelegate* delegate, uint32_t quality)
{
    auto session = KTMFDecompressionSession::create();
    session->setAsyncDecompression(true);
    session->setDelegate(delegate);
    session->setPreviewQuality(quality);
    session->setupWithDescriptionHandle(frame.imageDescriptionH(), frame.width(), frame.height(), frame.timeScale(),
                                        FourCC("2vuy"));
    return session;
}

// A moved-from Hold has a null slot_, so only the Hold that took over ends the hand-over.
DecompressionSessionSlot::Hold::~Hold()
{
    if (slot_)
        slot_->release(session_.get());
}

void DecompressionSessionSlot::release(const KTMFDecompressionSession* session)
{
    {
        std::lock_guard lock(mutex_);
        if (inFlight_ == session)
            inFlight_ = nullptr;
    }
    handOverEnded_.notify_all();
}

// False for an empty slot: the next hold() makes a session to fit anyway.
bool DecompressionSessionSlot::madeForOtherFormat(const KTMFVideoDescription& format) const
{
    std::lock_guard lock(mutex_);
    return session_ && madeFor_ && !format.isEqualVideoFormat(*madeFor_);
}

bool DecompressionSessionSlot::hasSession() const
{
    std::lock_guard lock(mutex_);
    return session_ != nullptr;
}

void DecompressionSessionSlot::destroy()
{
    std::shared_ptr<KTMFDecompressionSession> session;
    {
        std::unique_lock lock(mutex_);
        // The move empties the slot for the next hold(), and the local pointer keeps the session's
        // address from being reused while it is compared with inFlight_.
        session = std::move(session_);
        madeFor_.reset();
        if (!session)
            return;
        // Only the hand-over on this session matters: one on a session made since is no reason to wait.
        handOverEnded_.wait(lock, [&] { return inFlight_ != session.get(); });
    }
    // Runs unlocked, so hold() can install a new session meanwhile.
    session->destroy();
}
