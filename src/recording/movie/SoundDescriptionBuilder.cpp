/*
 * Turns a linear PCM format and a layout tag into a filled-in SoundDescription, or nothing if the
 * format's fields do not agree. SoundDescriptionCreate checks the format first, then asks
 * versionOneFormat for a data format code; a code of 0, more than two channels or a rate that
 * 16.16 cannot hold exactly leads to version 2. The extension atoms are built as raw bytes and
 * appended, and the total size is worked out last because it depends on both the version and the
 * extensions.
 */
#include "recording/movie/SoundDescriptionBuilder.h"

#include "foundation/FourCC.h"
#include "foundation/KTBitStream.h"

#include <cmath>

namespace {

// The 38 bytes are the outer header (8), 'frma' with the format code (12), 'enda' with the byte
// order (10) and a closing atom (8). Each size is written by hand, so a change to one part means
// changing the outer size, the stream length and the returned length too.
QByteArray waveAtom(uint32_t format, bool littleEndian)
{
    KTBitStream stream(38);
    stream.writeUInt32(38);
    stream.writeUInt32(FourCC("wave"));
    stream.writeUInt32(12);
    stream.writeUInt32(FourCC("frma"));
    stream.writeUInt32(format);
    stream.writeUInt32(10);
    stream.writeUInt32(FourCC("enda"));
    stream.writeUInt16(littleEndian ? 1 : 0);
    // An atom of size 8 and type 0 ends the list inside 'wave'.
    stream.writeUInt32(8);
    stream.writeUInt32(0);
    return QByteArray(reinterpret_cast<const char*>(stream.constByteStream()), 38);
}

// A layout of one tag: version and flags, tag, bitmap and a description count of 0, followed by
// the zeroed room of one description, as a 32-byte layout is laid out.
QByteArray chanAtom(uint32_t layoutTag)
{
    // Only the first 24 bytes are written below; the other 20 are the room for one description and
    // come from the stream's buffer as it was created, so they count on that buffer starting out
    // zeroed.
    KTBitStream stream(44);
    stream.writeUInt32(44);
    stream.writeUInt32(FourCC("chan"));
    stream.writeUInt32(0);
    stream.writeUInt32(layoutTag);
    stream.writeUInt32(0);
    stream.writeUInt32(0);
    return QByteArray(reinterpret_cast<const char*>(stream.constByteStream()), 44);
}

// The version-1 data format of integer or float PCM, or 0 when version 1 cannot carry it.
uint32_t versionOneFormat(const AudioStreamBasicDescription& format, bool& needsWave)
{
    const bool isFloat = format.mFormatFlags & kAudioFormatFlagIsFloat;
    const bool bigEndian = format.mFormatFlags & kAudioFormatFlagIsBigEndian;
    const bool isSigned = format.mFormatFlags & kAudioFormatFlagIsSignedInteger;
    needsWave = false;
    // Either byte order will do for float, since 'enda' states it. Other widths, such as 16-bit
    // float, give 0 and end up in version 2.
    if (isFloat) {
        needsWave = true;
        return format.mBitsPerChannel == 32 ? FourCC("fl32") : format.mBitsPerChannel == 64 ? FourCC("fl64") : 0;
    }
    switch (format.mBitsPerChannel) {
    case 8:
        // One-byte samples have no byte order, so only the sign decides the code.
        return isSigned ? FourCC("twos") : FourCC("raw ");
    case 16:
        // Here the code itself tells the byte order, so no 'wave' atom is needed. Unsigned samples
        // have no code at this width.
        return isSigned ? (bigEndian ? FourCC("twos") : FourCC("sowt")) : 0;
    case 24:
        // Set even if the result is 0 for unsigned samples; the caller looks at it only after it
        // has accepted the code.
        needsWave = true;
        return isSigned ? FourCC("in24") : 0;
    case 32:
        needsWave = true;
        return isSigned ? FourCC("in32") : 0;
    default:
        return 0;
    }
}

} // namespace

AudioStreamBasicDescription packedIntegerPCMFormat(double sampleRate, uint32_t channels, uint32_t bitsPerChannel)
{
    AudioStreamBasicDescription format;
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    // Whole bytes per sample times channels: 16-bit stereo gives 16 / 8 * 2 = 4. The division
    // comes first, so a width that is not a multiple of 8 is rounded down, and
    // SoundDescriptionCreate turns such a width away.
    format.mBytesPerPacket = format.mBytesPerFrame = bitsPerChannel / 8 * channels;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = bitsPerChannel;
    return format;
}

// The low 16 bits of a tag hold the channel count, so six channels give (147 << 16) | 6. The mask
// keeps a larger count from spilling into the layout number.
uint32_t channelLayoutTagForChannelCount(uint32_t channels)
{
    if (channels == 1)
        return kAudioChannelLayoutTag_Mono;
    if (channels == 2)
        return kAudioChannelLayoutTag_Stereo;
    return kAudioChannelLayoutTag_DiscreteInOrder | (channels & 0xFFFF);
}

std::optional<SoundDescription> SoundDescriptionCreate(const AudioStreamBasicDescription& format, uint32_t layoutTag)
{
    if (format.mFormatID != kAudioFormatLinearPCM || format.mChannelsPerFrame == 0 || format.mSampleRate <= 0 ||
        format.mBitsPerChannel == 0 || format.mBitsPerChannel % 8 != 0 || format.mFramesPerPacket != 1)
        return std::nullopt;
    if (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved)
        return std::nullopt;
    const uint32_t bytesPerSample = format.mBitsPerChannel / 8;
    // Turns away padded samples: 24-bit stereo must have 2 * 3 = 6 bytes per frame, so one stored
    // in 4-byte slots, with 8, gets no description.
    if (format.mBytesPerFrame != bytesPerSample * format.mChannelsPerFrame ||
        format.mBytesPerPacket != format.mBytesPerFrame)
        return std::nullopt;

    SoundDescription description;
    bool needsWave = false;
    const uint32_t v1Format = versionOneFormat(format, needsWave);
    // The version-1 rate is 16.16, so its whole part must stay below 65536. A fractional rate such
    // as 44100.5 goes to version 2, which holds the rate as a double.
    if (v1Format != 0 && format.mChannelsPerFrame <= 2 && format.mSampleRate < 65536.0 &&
        format.mSampleRate == std::floor(format.mSampleRate)) {
        description.version = 1;
        description.dataFormat = v1Format;
        description.numChannels = int16_t(format.mChannelsPerFrame);
        description.sampleSize = int16_t(format.mBitsPerChannel);
        description.compressionID = 0;
        description.packetSize = 0;
        // A rate of 48000 becomes 0xBB800000; the limit checked above keeps the shift from losing
        // high bits.
        description.sampleRate = uint32_t(format.mSampleRate) << 16;
        description.samplesPerPacket = 1;
        // The packet size counts one channel while the frame size counts all of them: 16-bit
        // stereo has 2 bytes per packet, 4 per frame and 2 per sample.
        description.bytesPerPacket = bytesPerSample;
        description.bytesPerFrame = format.mBytesPerFrame;
        description.bytesPerSample = bytesPerSample;
        if (needsWave)
            description.extensions += waveAtom(v1Format, !(format.mFormatFlags & kAudioFormatFlagIsBigEndian));
    } else {
        description.version = 2;
        description.dataFormat = FourCC("lpcm");
        // In version 2 the older fields hold these fixed values whatever the format is; the real
        // rate, channels and bits go into the fields further down.
        description.numChannels = 3;
        description.sampleSize = 16;
        description.compressionID = -2;
        description.packetSize = 0;
        description.sampleRate = 0x00010000;
        description.sizeOfStructOnly = 72;
        description.audioSampleRate = format.mSampleRate;
        description.numAudioChannels = format.mChannelsPerFrame;
        description.constBitsPerChannel = format.mBitsPerChannel;
        // The flags carry byte order, sign and float, so this version needs no 'wave' atom.
        description.formatSpecificFlags = format.mFormatFlags;
        description.constBytesPerAudioPacket = format.mBytesPerFrame;
        description.constLPCMFramesPerAudioPacket = 1;
    }
    description.extensions += chanAtom(layoutTag);
    // Version 1 comes to 52 + 44 = 96 bytes, or 134 with the 38-byte 'wave'; version 2 comes to 72
    // + 44 = 116.
    description.descSize = description.fixedSize() + int32_t(description.extensions.size());
    return description;
}
