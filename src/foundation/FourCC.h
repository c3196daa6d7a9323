#pragma once
// Four-character codes (codecs, pixel formats, atom types, frame-format codes) are 32-bit values
// with the first character in the most significant byte, so 'dvc ' is 0x64766320.

#include <cstdint>

constexpr uint32_t FourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

static_assert(FourCC("dvc ") == 1685480224u);
