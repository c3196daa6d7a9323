#pragma once
// Deterministic test media: uncompressed 1920x1080 frames in '2vuy' or 'v210' that differ from
// frame to frame, and 24-bit stereo sound at 48 kHz, so a written movie can be compared byte for
// byte and frame for frame with what went in.

#include <QByteArray>

#include <cstdint>

namespace SyntheticMedia {

// Bytes of one row and one frame of the pixel format ('2vuy' or 'v210'); 0 for another.
uint32_t rowBytes(uint32_t codec, int width);
uint32_t frameBytes(uint32_t codec, int width, int height);
// Frame n: a fixed gradient with a bar that moves with n.
void fillFrame(uint32_t codec, int width, int height, uint64_t n, QByteArray& frame);

// Sound frames (one sample per channel) that belong to video frame n at the given rate.
uint32_t soundFramesForVideoFrame(uint64_t n, int32_t timeScale, int64_t frameDuration, uint32_t sampleRate);
// 24-bit little-endian stereo: a 1 kHz tone left, 500 Hz right, continuing from sound frame `first`.
void fillSound(uint64_t first, uint32_t frames, uint32_t sampleRate, QByteArray& sound);

} // namespace SyntheticMedia
