#pragma once
// A thread-safe queue of raw frames: each queued frame is a private copy of the bytes with its time
// value and an opaque pointer of the producer's.

#include "foundation/KTMFThreadSafeQueue.h"

#include <QByteArray>

#include <cstdint>

struct KTMFFifoFrame {
    QByteArray sample;        // a copy of the frame's bytes
    int32_t samplelength = 0; // the byte count as given
    int64_t timeValue = 0;    // the 32-bit time value, sign-extended
    void* refPtr = nullptr;   // the producer's, passed through untouched
};

class KTMFFifoFrameBuffer : public KTMFThreadSafeQueue<KTMFFifoFrame> {
public:
    // Stored and returned only; not owned.
    void* delegate() const { return delegate_; }
    void setDelegate(void* delegate) { delegate_ = delegate; }

    // Copies `length` bytes (none when the length is negative) and queues them.
    void enqueNewSmaples(const void* bytes, int32_t length, int32_t timeValue, void* refPtr);

    // Waits for the oldest frame and hands out its parts; the bytes stay valid as long as the caller
    // keeps `sample`. Always 0.
    int32_t dequeueSample(QByteArray* sample, int32_t* length, int32_t* timeValue, void** refPtr);

private:
    void* delegate_ = nullptr;
};
