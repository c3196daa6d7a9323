/*
 * Forwards the card's capture events to a device through the shared gate. Both event methods lock
 * the gate's mutex, test the pointer and answer kOk even when nothing was forwarded, while
 * QueryInterface, AddRef and Release manage the object's lifetime by counting references.
 */
#include "sources/BlackMagicInputCallback.h"

#include "foundation/KTLogging.h"
#include "sources/BlackMagicVideoDevice.h"

decklink::Result BlackMagicInputCallback::QueryInterface(const decklink::InterfaceId& id, void** object)
{
    if (!object)
        return decklink::kNoInterface;
    *object = nullptr;
    if (id == decklink::kUnknownInterfaceId || id == decklink::kInputCallbackInterfaceId) {
        *object = this;
        // The pointer handed out carries its own reference, to be paired with one Release.
        AddRef();
        return decklink::kOk;
    }
    return decklink::kNoInterface;
}

uint32_t BlackMagicInputCallback::AddRef()
{
    return uint32_t(m_refCount.fetch_add(1) + 1);
}

uint32_t BlackMagicInputCallback::Release()
{
    // fetch_sub returns the value before the change, so 1 gives 0 and deletes; the local copy
    // stays readable after that.
    const int32_t count = m_refCount.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return uint32_t(count);
}

decklink::Result BlackMagicInputCallback::VideoInputFormatChanged(uint32_t, decklink::DisplayMode* newMode,
                                                                  uint32_t detectedSignalFlags)
{
    KTLOG(KTLogging::Routine, "VideoInputFormatChanged");
    std::lock_guard lock(m_gate->mutex);
    if (m_gate->device && newMode)
        m_gate->device->videoInputFormatChanged(newMode->GetDisplayMode(), detectedSignalFlags);
    return decklink::kOk;
}

decklink::Result BlackMagicInputCallback::VideoInputFrameArrived(decklink::VideoInputFrame* frame,
                                                                 decklink::AudioInputPacket* packet)
{
    std::lock_guard lock(m_gate->mutex);
    if (m_gate->device)
        m_gate->device->videoInputFrameArrived(frame, packet);
    return decklink::kOk;
}
