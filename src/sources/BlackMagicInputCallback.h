#pragma once
// The input callback the DeckLink device hands to its card. The card calls it on its capture
// thread; it forwards frames and format changes to the device through a gate the device shares
// with every callback it made. The device closes the gate before it goes, so a callback the card
// still holds (or is running) never reaches a destroyed device; while it forwards, the gate's
// mutex is held, so closing the gate also waits for a callback in flight.

#include "sources/DeckLinkApi.h"

#include <atomic>
#include <memory>
#include <mutex>

class BlackMagicVideoDevice;

struct BlackMagicDeliveryGate {
    std::mutex mutex;
    BlackMagicVideoDevice* device = nullptr; // guarded by mutex; null once closed
};

class BlackMagicInputCallback final : public decklink::InputCallback {
public:
    // One reference, owned by the caller.
    explicit BlackMagicInputCallback(std::shared_ptr<BlackMagicDeliveryGate> gate) : m_gate(std::move(gate)) {}

    decklink::Result QueryInterface(const decklink::InterfaceId& id, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    decklink::Result VideoInputFormatChanged(uint32_t events, decklink::DisplayMode* newMode,
                                             uint32_t detectedSignalFlags) override;
    decklink::Result VideoInputFrameArrived(decklink::VideoInputFrame* frame, decklink::AudioInputPacket* packet) override;

    int32_t referenceCount() const { return m_refCount.load(); }

private:
    ~BlackMagicInputCallback() override = default;

    std::atomic<int32_t> m_refCount{1};
    const std::shared_ptr<BlackMagicDeliveryGate> m_gate;
};
