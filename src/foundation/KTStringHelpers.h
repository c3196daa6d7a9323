#pragma once
// Small conversions of raw values to text, used across the system for log lines, names and
// messages.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The printable form of a four-character code, most significant byte first: a byte in 0x20..0x7E
// stands for itself, any other becomes "$" and two lower-case hex digits. 0 gives "".
// 'avc1' -> "avc1", 32 -> "$00$00$00 ", 0x0A636F64 -> "$0acod".
QString StringFromFourCC(uint32_t code);

// A length byte followed by that many bytes of UTF-8 (names from codec tables and capture
// devices). A length of 0 gives "**NO NAME**"; bytes that are not valid UTF-8 give std::nullopt.
// `pascal` must point at the length byte and the bytes it announces; nullptr gives std::nullopt.
std::optional<QString> StringFromPascalString(const uint8_t* pascal);

// Whether a codec component is present: for an image decompressor ('imdc') or compressor ('imco')
// whose subtype is a codec four-character code, whether FFmpeg has a decoder (or encoder) for
// that codec. Other component types have no equivalent here and answer false. The manufacturer is
// not consulted: any implementation of the codec counts.
bool ComponentIsInstalled(uint32_t componentType, uint32_t subtype, uint32_t manufacturer);

// The bytes as upper-case hexadecimal text, two digits per byte, no separators ("0AFF").
QString stringWithHexBytes(const QByteArray& data);
