#pragma once
// Builds transport-stream packets for the demuxer tests: PAT and PMT sections with their CRC, PES
// packets split over TS packets (adaptation-field stuffing so the last packet ends exactly), HDV1
// 'DVPK' pack data and HDV2 video frame packs, and small MPEG-2 video elementary-stream headers.

#include "sources/mpegts/TsProgramTables.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>
#include <vector>

namespace tstest {

using Packet = std::array<uint8_t, 188>;

inline Packet makePacket(uint16_t pid, uint8_t continuity, bool unitStart, const uint8_t* payload, size_t length,
                         uint8_t adaptationControl = 0)
{
    Packet p;
    p.fill(0xFF);
    p[0] = 0x47;
    p[1] = uint8_t((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    p[2] = uint8_t(pid & 0xFF);
    size_t at = 4;
    if (length < 184) { // stuff with an adaptation field so the payload ends the packet
        const size_t field = 184 - length - 1;
        p[3] = uint8_t(0x30 | (continuity & 15));
        p[4] = uint8_t(field);
        if (field > 0)
            p[5] = 0x00; // no flags; the rest stays 0xFF stuffing
        at = 5 + field;
    } else {
        p[3] = uint8_t(0x10 | (continuity & 15));
        length = 184;
    }
    if (adaptationControl)
        p[3] = uint8_t((p[3] & 0xCF) | (adaptationControl << 4));
    std::copy(payload, payload + length, p.begin() + long(at));
    return p;
}

// A PES header with a PTS (and a DTS when it differs), then the payload.
inline QByteArray makePes(uint8_t streamId, int64_t pts, int64_t dts, const QByteArray& payload, bool withStamps = true)
{
    auto stamp = [](uint8_t prefix, int64_t t) {
        QByteArray b(5, 0);
        b[0] = char(prefix << 4 | ((t >> 29) & 0x0E) | 1);
        b[1] = char((t >> 22) & 0xFF);
        b[2] = char(((t >> 14) & 0xFE) | 1);
        b[3] = char((t >> 7) & 0xFF);
        b[4] = char(((t << 1) & 0xFE) | 1);
        return b;
    };
    QByteArray optional;
    uint8_t flags = 0;
    if (withStamps && pts != dts) {
        flags = 0xC0;
        optional = stamp(3, pts) + stamp(1, dts);
    } else if (withStamps) {
        flags = 0x80;
        optional = stamp(2, pts);
    }
    QByteArray pes;
    pes.append(char(0)).append(char(0)).append(char(1)).append(char(streamId));
    const qsizetype after = 3 + optional.size() + payload.size();
    const int pesLength = after > 0xFFFF ? 0 : int(after);
    pes.append(char(pesLength >> 8)).append(char(pesLength & 0xFF));
    pes.append(char(0x80)).append(char(flags)).append(char(optional.size()));
    return pes + optional + payload;
}

// Splits bytes into packets of one PID; the first starts the unit. Advances the counter.
inline std::vector<Packet> packetize(uint16_t pid, uint8_t& continuity, const QByteArray& bytes)
{
    std::vector<Packet> out;
    for (qsizetype at = 0; at < bytes.size(); at += 184) {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData()) + at;
        out.push_back(makePacket(pid, continuity, at == 0, data, size_t(std::min<qsizetype>(184, bytes.size() - at))));
        continuity = uint8_t((continuity + 1) & 15);
    }
    return out;
}

inline QByteArray withCrc(QByteArray section)
{
    const uint32_t crc = mpegts::TsProgramTables::crc32(reinterpret_cast<const uint8_t*>(section.constData()),
                                                        size_t(section.size()));
    section.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return section;
}

inline QByteArray patSection(uint16_t program, uint16_t pmtPid)
{
    QByteArray s;
    const int length = 5 + 4 + 4;
    s.append(char(0x00)).append(char(0xB0)).append(char(length));
    s.append(char(0)).append(char(1)).append(char(0xC1)).append(char(0)).append(char(0));
    s.append(char(program >> 8)).append(char(program)).append(char(0xE0 | (pmtPid >> 8))).append(char(pmtPid));
    return withCrc(s);
}

struct EsEntry {
    uint8_t type;
    uint16_t pid;
};

inline QByteArray pmtSection(uint16_t program, const QList<EsEntry>& streams, uint16_t pcrPid = 0x100)
{
    QByteArray body;
    for (const auto& e : streams)
        body.append(char(e.type)).append(char(0xE0 | (e.pid >> 8))).append(char(e.pid)).append(char(0xF0)).append(char(0));
    QByteArray s;
    const int length = 9 + int(body.size()) + 4;
    s.append(char(0x02)).append(char(0xB0 | (length >> 8))).append(char(length & 0xFF));
    s.append(char(program >> 8)).append(char(program)).append(char(0xC1)).append(char(0)).append(char(0));
    s.append(char(0xE0 | (pcrPid >> 8))).append(char(pcrPid)).append(char(0xF0)).append(char(0));
    return withCrc(s + body);
}

// A section in one packet of its PID: pointer field 0, then the section.
inline Packet sectionPacket(uint16_t pid, uint8_t continuity, const QByteArray& section)
{
    QByteArray payload(1, 0);
    payload += section;
    payload.append(QByteArray(184 - payload.size(), char(0xFF)));
    return makePacket(pid, continuity, true, reinterpret_cast<const uint8_t*>(payload.constData()), 184);
}

// HDV1 pack data: 'DVPK', the flag byte, then 5-byte packs, as a PES on PID 0xF02.
inline Packet hdv1Packet(uint8_t continuity, uint8_t flags, const QList<QByteArray>& packs)
{
    QByteArray payload("DVPK");
    payload.append(char(flags));
    for (const auto& p : packs)
        payload += p;
    const QByteArray pes = makePes(0xBF, 0, 0, payload, false);
    return makePacket(0xF02, continuity, true, reinterpret_cast<const uint8_t*>(pes.constData()), size_t(pes.size()));
}

inline uint8_t bcdByte(int value) { return uint8_t((value / 10) << 4 | (value % 10)); }

// The timecode pack 0x13 (drop flag in PC1 bit 6).
inline QByteArray hdv1TimecodePack(int h, int m, int s, int f, bool drop)
{
    QByteArray p(5, 0);
    p[0] = char(0x13);
    p[1] = char(bcdByte(f) | (drop ? 0x40 : 0));
    p[2] = char(bcdByte(s));
    p[3] = char(bcdByte(m));
    p[4] = char(bcdByte(h));
    return p;
}

struct Hdv2Fields {
    uint8_t sourceFrameRate = 4;
    int h = 1, m = 2, s = 3, f = 4;
    bool drop = false;
    QByteArray trailing; // descriptors after byte 64
};

// An HDV2 video frame pack on PID 0x811: 6-byte PES header, fields from byte 6, descriptors.
inline Packet hdv2Packet(uint8_t continuity, const Hdv2Fields& fields)
{
    QByteArray payload(65, 0);
    payload[0] = 0, payload[1] = 0, payload[2] = 1, payload[3] = char(0xBF);
    payload[21] = char(fields.sourceFrameRate & 0x0F);
    payload[37] = char(bcdByte(fields.f) | (fields.drop ? 0x40 : 0));
    payload[38] = char(bcdByte(fields.s));
    payload[39] = char(bcdByte(fields.m));
    payload[40] = char(bcdByte(fields.h));
    payload += fields.trailing;
    payload.append(QByteArray(std::max<qsizetype>(0, 184 - payload.size()), char(0xFF)));
    return makePacket(0x811, continuity, true, reinterpret_cast<const uint8_t*>(payload.constData()), 184);
}

// MPEG-2 video headers of one frame: sequence header and extension, GOP, picture header and the
// picture coding extension, then one slice with a few bytes.
struct EsFrame {
    bool sequence = true;
    bool gop = true;
    int width = 1440, height = 1080, rateCode = 4;
    bool progressiveSequence = false;
    int pictureType = 1;
    bool repeatFirstField = false, progressiveFrame = false;
};

inline QByteArray esFrame(const EsFrame& e)
{
    QByteArray b;
    auto code = [&b](uint8_t c) { b.append(char(0)).append(char(0)).append(char(1)).append(char(c)); };
    if (e.sequence) {
        code(0xB3);
        b.append(char(e.width >> 4)).append(char(((e.width & 15) << 4) | (e.height >> 8))).append(char(e.height & 0xFF));
        b.append(char(0x30 | e.rateCode)).append(QByteArray(4, char(0xFF)));
        code(0xB5);
        b.append(char(0x14)).append(char(0x80 | (e.progressiveSequence ? 0x08 : 0) | 0x02)).append(QByteArray(4, 0));
    }
    if (e.gop) {
        code(0xB8);
        b.append(QByteArray(4, 0));
    }
    code(0x00);
    b.append(char(0)).append(char(e.pictureType << 3)).append(char(0xFF)).append(char(0xF8));
    code(0xB5);
    b.append(char(0x8F)).append(char(0xFF)).append(char(0xF3)).append(char(0x80 | (e.repeatFirstField ? 2 : 0)));
    b.append(char(e.progressiveFrame ? 0x80 : 0));
    code(0x01);
    b.append(QByteArray(32, char(0x55)));
    return b;
}

} // namespace tstest
