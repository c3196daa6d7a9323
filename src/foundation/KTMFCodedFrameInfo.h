#pragma once
// What the recording side needs to know about an encoded frame, read from FFmpeg's packets and
// bitstreams: the sample flags in the movie file's numbering, the DNxHD compression id and field
// order from a frame header, and the H.264 parameter sets from an encoder's extradata.

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace KTMFSampleFlags {

// The movie file's media sample flags, as the writer's sync-sample and partial-sync tables and the
// recorder's drop rule read them.
constexpr uint32_t NotSync = 0x1;           // depends on earlier frames (P and B frames)
constexpr uint32_t PartialSync = 0x10000;   // an open-GOP key frame: leading frames need the GOP before
constexpr uint32_t Droppable = 0x8000000;   // no other frame depends on it (B frames)

enum class PictureKind { Key, Predicted, Bidirectional };

// Key 0, P 0x1, B 0x8000001, open-GOP key 0x10000.
uint32_t flagsFor(PictureKind kind, bool openGOP);

} // namespace KTMFSampleFlags

namespace KTMFDNxHeader {

// Reads the compression id (big-endian 32 bits at byte 0x28) and the field flag (byte 5, bit 0x02)
// of a DNxHD/DNxHR frame. False when the bytes do not start with a DNx frame header.
bool read(const uint8_t* data, size_t size, int32_t* compressionId, bool* interlaced);

} // namespace KTMFDNxHeader

namespace KTMFH264ParameterSets {

// Splits H.264 extradata into its sequence and picture parameter sets (each without start code or
// length prefix). Takes both the avcC record (first byte 1) and Annex B start-code form. False, with
// the lists left empty, when the data is neither or is cut short.
bool parse(const uint8_t* data, size_t size, QList<QByteArray>* sps, QList<QByteArray>* pps);

// The avcC configuration record (4-byte NAL lengths) of parameter sets; empty without an SPS and
// a PPS, or with a set too long for the record's 16-bit lengths.
QByteArray avcCRecord(const QList<QByteArray>& sps, const QList<QByteArray>& pps);

} // namespace KTMFH264ParameterSets
