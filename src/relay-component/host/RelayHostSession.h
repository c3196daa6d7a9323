#pragma once
// Drives the relay component as a host editor plays to it: open the video output, read its
// display modes, Begin, open the decompressor, Initialize and Preflight; then for each frame one
// band (BeginBand, DrawBand); at the end End and close both.

#include "relay-component/host/ComponentHost.h"

#include <cstdint>

namespace orvane::relay {

class RelayHostSession {
public:
    explicit RelayHostSession(ComponentHost& host) : m_host(host) {}
    ~RelayHostSession() { stop(); }

    PLResult start(int width, int height);
    // One frame of `height` rows of `rowBytes` '2vuy' bytes.
    PLResult sendFrame(const uint8_t* data, int32_t rowBytes);
    void stop();

    PLInstance videoOutput() const { return m_output; }
    PLInstance decompressor() const { return m_decompressor; }

private:
    ComponentHost& m_host;
    PLInstance m_output = nullptr;
    PLInstance m_decompressor = nullptr;
    bool m_began = false;
    int m_width = 0;
    int m_height = 0;
    uint8_t m_bandPrivate[16] = {};
};

} // namespace orvane::relay
