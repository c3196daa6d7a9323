#pragma once
// Builds the QuickTime sound description of an audio format and channel layout: the fixed fields
// of a version-1 or version-2 description, then its extension atoms ('wave' with 'frma' and
// 'enda', 'chan'), as one record the sound sample-description entry is re-serialised from.
//
// Linear PCM only (compressed audio reaches a movie converted to PCM). The lowest version that can
// carry the format is chosen: version 1 for integer or float PCM of one or two channels below
// 65536 Hz ('twos'/'sowt' for 8 and 16 bits, 'in24', 'in32', 'fl32', 'fl64' with a 'wave' atom that
// states the byte order), version 2 ('lpcm') for everything else.

#include "foundation/AudioTypes.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

// Channel layout tags.
constexpr uint32_t kAudioChannelLayoutTag_Mono = (100u << 16) | 1;
constexpr uint32_t kAudioChannelLayoutTag_Stereo = (101u << 16) | 2;
constexpr uint32_t kAudioChannelLayoutTag_DiscreteInOrder = 147u << 16; // | channel count

// Interleaved, packed, signed little-endian integer PCM (the converter's and the tools' format).
AudioStreamBasicDescription packedIntegerPCMFormat(double sampleRate, uint32_t channels, uint32_t bitsPerChannel);

// The layout tag for a channel count: mono, stereo, otherwise discrete channels in order.
uint32_t channelLayoutTagForChannelCount(uint32_t channels);

struct SoundDescription {
    int32_t descSize = 0; // fixed part plus extensions
    uint32_t dataFormat = 0;
    int16_t version = 0;
    int16_t revlevel = 0;
    uint32_t vendor = 0;
    // Version 0 and 1 fields.
    int16_t numChannels = 0;
    int16_t sampleSize = 0;
    int16_t compressionID = 0;
    int16_t packetSize = 0;
    uint32_t sampleRate = 0; // 16.16
    // Version 1.
    uint32_t samplesPerPacket = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t bytesPerSample = 0;
    // Version 2.
    int32_t sizeOfStructOnly = 0;
    double audioSampleRate = 0;
    uint32_t numAudioChannels = 0;
    uint32_t constBitsPerChannel = 0;
    uint32_t formatSpecificFlags = 0;
    uint32_t constBytesPerAudioPacket = 0;
    uint32_t constLPCMFramesPerAudioPacket = 0;
    // The extension atoms that follow the fixed part.
    QByteArray extensions;

    // Bytes of the fixed part: 52 for version 1, 72 for version 2.
    int32_t fixedSize() const { return version == 2 ? 72 : 52; }
};

// Nothing when the format cannot be described (not linear PCM, or fields that contradict each
// other: zero channels, rate or bytes per frame, or a frame size that does not match the bits).
std::optional<SoundDescription> SoundDescriptionCreate(const AudioStreamBasicDescription& format, uint32_t layoutTag);
