#pragma once
// The program association and program map tables of one selected program: sections gathered from
// their packets (a section may span several), CRC-32 checked, then the PMT PID and the first video
// and audio elementary streams of the program reported. A section with a bad CRC, a bad length or
// a broken packet sequence is dropped whole; the last good tables stay in force.

#include <array>
#include <cstddef>
#include <cstdint>

namespace mpegts {

class TsProgramTables {
public:
    static constexpr uint32_t kUnknownPid = 14; // what the demuxer holds until the tables report

    explicit TsProgramTables(uint16_t program = 1) : program_(program) {}

    // Takes one 188-byte packet of PID 0 or the PMT PID.
    void extractTableDataFromPacket(const uint8_t* packet);
    // Forgets both tables and any half-gathered section.
    void reset();

    uint16_t program() const { return program_; }
    bool hasPmtPid() const { return pmtPid_ != kUnknownPid; }
    uint32_t pmtPid() const { return pmtPid_; }
    uint32_t videoPid() const { return videoPid_; }
    uint32_t audioPid() const { return audioPid_; }
    uint32_t videoStreamType() const { return videoStreamType_; }
    uint32_t audioStreamType() const { return audioStreamType_; }

    // CRC-32/MPEG-2 (polynomial 0x04C11DB7, initial all ones, no reflection, no final xor); a whole
    // section including its CRC gives 0.
    static uint32_t crc32(const uint8_t* bytes, size_t length);

private:
    struct SectionAssembler {
        std::array<uint8_t, 1024 + 3> bytes{};
        size_t have = 0;
        size_t need = 0; // 0: waiting for a section start
        int continuity = -1;
    };

    void takePayload(SectionAssembler& assembler, const uint8_t* packet, bool isPat);
    size_t appendSectionBytes(SectionAssembler& assembler, const uint8_t* bytes, size_t length, bool isPat);
    void parsePat(const uint8_t* section, size_t length);
    void parsePmt(const uint8_t* section, size_t length);

    uint16_t program_;
    uint32_t pmtPid_ = kUnknownPid;
    uint32_t videoPid_ = kUnknownPid;
    uint32_t audioPid_ = kUnknownPid;
    uint32_t videoStreamType_ = 0;
    uint32_t audioStreamType_ = 0;
    SectionAssembler pat_;
    SectionAssembler pmt_;
};

} // namespace mpegts
