#pragma once
// Helpers shared by the video, sound and timecode sample-description entries.

#include "foundation/KTBitStream.h"

#include <QByteArray>

#include <cstdint>

namespace SampleDescriptionEntry {

// The 16 bytes every entry starts with: its length, its data format, 6 reserved zero bytes and data
// reference index 1.
constexpr uint32_t CommonStartSize = 16;
void writeCommonStart(KTBitStream& stream, uint32_t entryLength, uint32_t dataFormat);

// The bytes of a stream the entry writer filled exactly; empty when the writer's size and the
// bytes it wrote disagree (a bug the tests catch, never a half-written entry in a file).
QByteArray finishedEntry(const KTBitStream& stream);

} // namespace SampleDescriptionEntry
