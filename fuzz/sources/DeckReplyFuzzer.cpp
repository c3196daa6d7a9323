// Feeds arbitrary bytes to the deck reply reader as they would arrive from the port, in chunks
// whose sizes the first byte picks, then decodes whatever block it accepts as time and status data.
#include "sources/OVSerialDeckControl.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t chunk = size_t(data[0] % 7) + 1;
    std::vector<uint8_t> received;
    std::optional<std::vector<uint8_t>> reply;
    for (size_t at = 1; at < size && received.size() < 255; at += chunk) {
        for (size_t i = at; i < size && i < at + chunk && received.size() < 255; ++i)
            received.push_back(data[i]);
        const auto state = OVSerialDeckControl::blockState(received.data(), received.size());
        if (state == OVSerialDeckControl::BlockState::BadChecksum)
            break;
        if (state == OVSerialDeckControl::BlockState::Complete) {
            reply.emplace(received.begin(), received.begin() + (received[0] & 15) + 3);
            break;
        }
    }
    (void)OVSerialDeckControl::timecodeFromReply(reply, 5);
    (void)OVSerialDeckControl::statusFromReply(reply);
    return 0;
}
