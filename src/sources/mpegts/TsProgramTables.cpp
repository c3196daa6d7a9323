/*
 * Finds the PMT, video and audio PIDs of one program in the PAT and PMT sections of a transport
 * stream. Packets on a table PID go through takePayload, which cuts payloads into sections, and
 * appendSectionBytes, which gathers each one and parses it once its CRC holds. The PAT must arrive
 * first, since it names the PID on which the PMT is looked for. Each table has its own assembler,
 * so their packets may interleave.
 */
#include "sources/mpegts/TsProgramTables.h"

#include "sources/mpegts/TsPacket.h"

#include <algorithm>

namespace mpegts {

namespace {

constexpr std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Entry i is the CRC remainder of byte i placed in the top eight bits, most significant
        // bit first, which lets crc32 advance a whole byte per lookup.
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kCrcTable = makeCrcTable();

constexpr size_t kSectionHeader = 3; // table id and the 12-bit section length
constexpr size_t kCrcSize = 4;

bool isVideoStreamType(uint8_t type) { return type == 0x01 || type == 0x02; }
bool isAudioStreamType(uint8_t type) { return type == 0x03 || type == 0x04; }

} // namespace

uint32_t TsProgramTables::crc32(const uint8_t* bytes, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ bytes[i]) & 0xFF];
    return crc;
}

void TsProgramTables::reset()
{
    pmtPid_ = videoPid_ = audioPid_ = kUnknownPid;
    videoStreamType_ = audioStreamType_ = 0;
    pat_ = SectionAssembler{};
    pmt_ = SectionAssembler{};
}

void TsProgramTables::extractTableDataFromPacket(const uint8_t* packet)
{
    const auto header = TsPacketHeader::read(packet);
    if (header.pid == kPatPid)
        takePayload(pat_, packet, true);
    else if (hasPmtPid() && header.pid == pmtPid_)
        takePayload(pmt_, packet, false);
}

void TsProgramTables::takePayload(SectionAssembler& assembler, const uint8_t* packet, bool isPat)
{
    const auto header = TsPacketHeader::read(packet);
    const size_t at = payloadOffset(packet);
    // A section continued over a gap would be garbage: drop what was gathered.
    const bool continues = assembler.continuity >= 0 && header.continuity == ((assembler.continuity + 1) & 15);
    // Stored even for a packet that is then dropped, so the next one is judged against its
    // immediate predecessor on this PID.
    assembler.continuity = header.continuity;
    if (header.transportError || at == 0) {
        assembler.need = assembler.have = 0;
        return;
    }
    if (!continues)
        assembler.need = assembler.have = 0;
    const uint8_t* payload = packet + at;
    size_t length = kPacketSize - at;
    if (!header.payloadUnitStart) {
        // With no section open, bytes without a unit start cannot be placed and are ignored until
        // a start gives a pointer.
        if (assembler.need)
            appendSectionBytes(assembler, payload, length, isPat);
        return;
    }
    // The pointer counts the bytes that still belong to the previous section: with 5, those five
    // finish the old section and a new one starts right after them.
    const size_t pointer = payload[0];
    ++payload;
    --length;
    if (pointer > length) {
        assembler.need = assembler.have = 0;
        return;
    }
    if (assembler.need)
        appendSectionBytes(assembler, payload, pointer, isPat);
    // An old section that the pointer bytes did not complete is given up here, before its remains
    // could mix with the new one.
    assembler.need = assembler.have = 0;
    payload += pointer;
    length -= pointer;
    // Sections follow one another until the packet ends or stuffing (0xFF) begins.
    while (length > 0 && payload[0] != 0xFF) {
        // First asks only for the three header bytes; appendSectionBytes raises `need` once they
        // give the length, even if they are split between packets.
        assembler.need = kSectionHeader;
        assembler.have = 0;
        const size_t consumed = appendSectionBytes(assembler, payload, length, isPat);
        if (assembler.need || consumed == 0) // goes on in the next packet, or was refused
            return;
        payload += consumed;
        length -= consumed;
    }
}

// Appends up to `length` bytes and answers how many it took. At the section's end it checks the CRC,
// parses the section and clears `need`; a section length out of range clears `need` and takes the
// whole rest (nothing after a broken header can be trusted).
size_t TsProgramTables::appendSectionBytes(SectionAssembler& assembler, const uint8_t* bytes, size_t length, bool isPat)
{
    size_t consumed = 0;
    while (consumed < length && assembler.need) {
        // `need` is the total wanted so far and `have` the bytes stored, so one call can finish
        // the header and run on into the body. It never takes bytes past the section's end, which
        // is where the caller looks for the next one.
        const size_t take = std::min(length - consumed, assembler.need - assembler.have);
        std::copy(bytes + consumed, bytes + consumed + take, assembler.bytes.begin() + long(assembler.have));
        assembler.have += take;
        consumed += take;
        if (assembler.have < assembler.need)
            return consumed;
        if (assembler.need == kSectionHeader) {
            const size_t sectionLength = size_t(((assembler.bytes[1] & 0x0F) << 8) | assembler.bytes[2]);
            // Nine bytes is the least that holds the rest of the fixed header and the CRC, so the
            // parsers can read up to section[7]. The upper limit keeps a whole section within 1024
            // bytes.
            if (sectionLength < 5 + kCrcSize || sectionLength > 1021) {
                assembler.need = assembler.have = 0;
                return 0;
            }
            // The total includes the header already stored: a length of 13 makes 16 bytes, a PAT
            // with one program.
            assembler.need = kSectionHeader + sectionLength;
            continue;
        }
        const size_t total = assembler.need;
        assembler.need = assembler.have = 0;
        // Running the CRC over the section and its own trailing CRC leaves zero when nothing was
        // damaged.
        if (crc32(assembler.bytes.data(), total) == 0) {
            if (isPat)
                parsePat(assembler.bytes.data(), total);
            else
                parsePmt(assembler.bytes.data(), total);
        }
    }
    return consumed;
}

void TsProgramTables::parsePat(const uint8_t* section, size_t length)
{
    // Only a current table counts; one announced for later has this bit clear.
    if (section[0] != 0x00 || !(section[5] & 1))
        return;
    for (size_t at = 8; at + 4 <= length - kCrcSize; at += 4) {
        const uint16_t number = uint16_t((section[at] << 8) | section[at + 1]);
        const uint32_t pid = uint32_t(((section[at + 2] & 0x1F) << 8) | section[at + 3]);
        if (number == program_) {
            // A moved PMT makes the old stream PIDs and any half-gathered PMT section meaningless.
            // A repeated PAT with the same PID leaves them alone.
            if (pid != pmtPid_) {
                pmt_ = SectionAssembler{};
                videoPid_ = audioPid_ = kUnknownPid;
            }
            pmtPid_ = pid;
            return;
        }
    }
}

void TsProgramTables::parsePmt(const uint8_t* section, size_t length)
{
    if (section[0] != 0x02 || !(section[5] & 1) || length < 12 + kCrcSize)
        return;
    const uint16_t number = uint16_t((section[3] << 8) | section[4]);
    if (number != program_)
        return;
    const size_t end = length - kCrcSize;
    // Skips the program descriptors. A length that runs past the section just keeps the loop below
    // from starting.
    size_t at = 12 + size_t(((section[10] & 0x0F) << 8) | section[11]);
    uint32_t video = kUnknownPid, audio = kUnknownPid, videoType = 0, audioType = 0;
    while (at + 5 <= end) {
        const uint8_t type = section[at];
        const uint32_t pid = uint32_t(((section[at + 1] & 0x1F) << 8) | section[at + 2]);
        const size_t infoLength = size_t(((section[at + 3] & 0x0F) << 8) | section[at + 4]);
        // The first stream of each kind wins; further audio or video streams are passed over.
        if (isVideoStreamType(type) && video == kUnknownPid) {
            video = pid;
            videoType = type;
        } else if (isAudioStreamType(type) && audio == kUnknownPid) {
            audio = pid;
            audioType = type;
        }
        at += 5 + infoLength;
    }
    // Assigned together after the walk, so a stream that this PMT no longer lists goes back to
    // kUnknownPid.
    videoPid_ = video;
    audioPid_ = audio;
    videoStreamType_ = videoType;
    audioStreamType_ = audioType;
}

} // namespace mpegts
