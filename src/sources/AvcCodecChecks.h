#pragma once
// Whether the decoders a FireWire device's signal needs are present, with the reasons appended as
// caution lines for the device list's "ErrorDetails" (rich text). The decoders are FFmpeg's: DV
// and DVCPRO HD by the DV decoder, HDV by the MPEG-2 video decoder, HDV sound by the MP2 decoder.

#include <QString>

#include <cstdint>
#include <functional>

namespace AvcCodecChecks {

// DV mode byte (AV/C signal mode): supported, unsupported or unknown, and the DVCPRO HD modes 0x70
// and 0xF0 need their decoders.
bool supportsDVCProCodec(uint8_t dvMode, QString* errors);
// MPEG mode byte: the four HDV modes need their decoders.
bool supportsHDVCodec(uint8_t mpegMode, QString* errors);
// The MP2 audio decoder; without it HDV sound can be neither heard nor recorded.
bool supportsMpegAudio(QString* errors);
// Audio channels of a DV mode (0 for modes without audio or unknown ones).
int audioChannelsForDVMode(uint8_t dvMode);

// Tests: answer whether a decoder (by its four-character codec, '.mp2' for MP2) is installed.
void setDecoderLookup(std::function<bool(uint32_t codec)> lookup);

} // namespace AvcCodecChecks
