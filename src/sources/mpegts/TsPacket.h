#pragma once
// One 188-byte MPEG-2 transport-stream packet (ISO/IEC 13818-1): its header fields and where its
// payload lies. Every accessor stays inside the 188 bytes, whatever the adaptation field claims.

#include <cstddef>
#include <cstdint>

namespace mpegts {

constexpr size_t kPacketSize = 188;
constexpr uint8_t kSyncByte = 0x47;
constexpr uint16_t kPatPid = 0;
constexpr uint16_t kNullPid = 0x1FFF;

enum class AdaptationField { Illegal = 0, PayloadOnly = 1, FieldOnly = 2, FieldAndPayload = 3 };

struct TsPacketHeader {
    bool transportError = false;
    bool payloadUnitStart = false;
    uint16_t pid = 0;
    AdaptationField adaptation = AdaptationField::Illegal;
    uint8_t continuity = 0;

    static TsPacketHeader read(const uint8_t* packet)
    {
        TsPacketHeader h;
        h.transportError = packet[1] & 0x80;
        h.payloadUnitStart = packet[1] & 0x40;
        h.pid = uint16_t(((packet[1] & 0x1F) << 8) | packet[2]);
        h.adaptation = AdaptationField((packet[3] >> 4) & 3);
        h.continuity = packet[3] & 0x0F;
        return h;
    }
};

// The payload's offset inside the packet (4 + adaptation field), or 0 when the packet has no
// payload or its adaptation field length leaves none.
inline size_t payloadOffset(const uint8_t* packet)
{
    const auto h = TsPacketHeader::read(packet);
    if (h.adaptation == AdaptationField::PayloadOnly)
        return 4;
    if (h.adaptation == AdaptationField::FieldAndPayload) {
        const size_t field = size_t(packet[4]) + 1;
        return field < kPacketSize - 4 ? 4 + field : 0;
    }
    return 0;
}

// The PES payload of a packet that starts a PES packet: after the 9-byte PES header and its
// optional fields. False when the packet starts no PES or the header does not fit.
inline bool pesPayloadOfPacket(const uint8_t* packet, const uint8_t** payload, size_t* length)
{
    const size_t at = payloadOffset(packet);
    if (at == 0 || !(packet[1] & 0x40))
        return false;
    const uint8_t* pes = packet + at;
    const size_t available = kPacketSize - at;
    if (available < 9 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1)
        return false;
    const size_t headerEnd = 9 + size_t(pes[8]);
    if (headerEnd > available)
        return false;
    *payload = pes + headerEnd;
    *length = available - headerEnd;
    return true;
}

} // namespace mpegts
