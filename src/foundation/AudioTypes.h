#pragma once
// The audio stream format and buffer list that devices, sources, meters, converters and recorders
// pass between them. Field names and flag values follow the conventions the whole audio path
// shares (linear PCM described by format flags: float or integer, signed, big-endian, packed,
// non-interleaved), so a format can be compared field by field and stored as numbers.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/FourCC.h"

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    uint32_t mFormatID = 0;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;

    // Every field, the reserved one included.
    bool operator==(const AudioStreamBasicDescription& other) const = default;

    // Every field but the reserved one: "can a graph built for this format take that one".
    bool sameFormatIgnoringReserved(const AudioStreamBasicDescription& other) const
    {
        return mSampleRate == other.mSampleRate && mFormatID == other.mFormatID &&
               mFormatFlags == other.mFormatFlags && mBytesPerPacket == other.mBytesPerPacket &&
               mFramesPerPacket == other.mFramesPerPacket && mBytesPerFrame == other.mBytesPerFrame &&
               mChannelsPerFrame == other.mChannelsPerFrame && mBitsPerChannel == other.mBitsPerChannel;
    }
};

// Format identifiers.
constexpr uint32_t kAudioFormatLinearPCM = FourCC("lpcm");
constexpr uint32_t kAudioFormatMPEGLayer2 = FourCC(".mp2");
constexpr uint32_t kAudioFormatMPEGLayer3 = FourCC(".mp3");
constexpr uint32_t kAudioFormatAC3 = FourCC("ac-3");

// Format flags.
constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
constexpr uint32_t kAudioFormatFlagIsBigEndian = 1u << 1;
constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;
constexpr uint32_t kAudioFormatFlagIsAlignedHigh = 1u << 4;
constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;
constexpr uint32_t kAudioFormatFlagsAreAllClear = 0x80000000u;

// 32-bit float, packed, one buffer per channel: what audio graphs and movie taps render.
inline AudioStreamBasicDescription floatNonInterleavedFormat(double sampleRate, uint32_t channels)
{
    AudioStreamBasicDescription f;
    f.mSampleRate = sampleRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

// One buffer of a list: interleaved channels, or one channel of a non-interleaved stream. The list
// does not own mData; whoever fills a list says how long the bytes live.
struct AudioBuffer {
    uint32_t mNumberChannels = 0;
    uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

// Fixed capacity, so a list can live on the stack of an audio callback without allocating.
constexpr uint32_t kAudioBufferListCapacity = 32;

struct AudioBufferList {
    uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[kAudioBufferListCapacity];
};

struct AudioStreamPacketDescription {
    int64_t mStartOffset = 0;
    uint32_t mVariableFramesInPacket = 0;
    uint32_t mDataByteSize = 0;
};
