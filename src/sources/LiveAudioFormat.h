#pragma once
// The stream format live capture asks its sound input for, made from the format the input offers:
// linear PCM becomes interleaved, packed, one frame per packet, float at 32 or 64 bits, integers
// other than 8-bit signed, with only the float, big-endian, signed, packed and all-clear flags left.
// Other formats pass unchanged.

#include "foundation/AudioTypes.h"

inline AudioStreamBasicDescription normalizedCaptureFormat(AudioStreamBasicDescription format)
{
    if (format.mFormatID != kAudioFormatLinearPCM)
        return format;
    const uint32_t channels = format.mChannelsPerFrame;
    format.mFramesPerPacket = 1;
    if (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) {
        format.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
        format.mBytesPerPacket = channels * format.mBytesPerPacket;
        format.mBytesPerFrame = format.mBytesPerPacket;
    }
    if (format.mFormatFlags & kAudioFormatFlagIsFloat) {
        if (format.mBitsPerChannel <= 31)
            format.mBitsPerChannel = 32;
        else if (format.mBitsPerChannel >= 33)
            format.mBitsPerChannel = 64;
        format.mFormatFlags |= kAudioFormatFlagIsPacked;
        format.mFormatFlags &= ~kAudioFormatFlagIsSignedInteger;
        format.mBytesPerFrame = channels * (format.mBitsPerChannel / 8);
        format.mBytesPerPacket = format.mBytesPerFrame;
    } else if (format.mBitsPerChannel != 8) {
        format.mFormatFlags |= kAudioFormatFlagIsSignedInteger;
    }
    if (!(format.mFormatFlags & kAudioFormatFlagIsPacked)) {
        const uint32_t bytes = (format.mBitsPerChannel + 7) / 8;
        format.mBitsPerChannel = bytes * 8;
        format.mBytesPerFrame = channels * bytes;
        format.mBytesPerPacket = format.mBytesPerFrame;
        format.mFormatFlags |= kAudioFormatFlagIsPacked;
    }
    format.mFormatFlags &= 0x8000000Fu;
    return format;
}
