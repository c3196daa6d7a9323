/*
 * Wraps the inherited queue for raw frames: a producer's bytes are copied on entry, and a consumer
 * takes the oldest frame apart through optional out pointers.
 */
#include "foundation/KTMFFifoFrameBuffer.h"

void KTMFFifoFrameBuffer::enqueNewSmaples(const void* bytes, int32_t length, int32_t timeValue, void* refPtr)
{
    KTMFFifoFrame frame;
    if (bytes && length > 0)
        frame.sample = QByteArray(static_cast<const char*>(bytes), length);
    // Kept as given even when nothing was copied, so a null pointer still queues a frame.
    frame.samplelength = length;
    frame.timeValue = timeValue;
    frame.refPtr = refPtr;
    enqueue(std::move(frame));
}

int32_t KTMFFifoFrameBuffer::dequeueSample(QByteArray* sample, int32_t* length, int32_t* timeValue, void** refPtr)
{
    KTMFFifoFrame frame = dequeue();
    if (sample)
        *sample = frame.sample;
    if (length)
        *length = frame.samplelength;
    if (timeValue)
        *timeValue = int32_t(frame.timeValue);
    if (refPtr)
        *refPtr = frame.refPtr;
    return 0;
}
