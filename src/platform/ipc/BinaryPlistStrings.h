#pragma once
// libplist stops with an assertion when it hands out a string or a dictionary key that holds a NUL
// byte, and a binary property list from a file or a peer can hold one. Readers check the bytes
// before they parse them. Header only, so every reader (Qt or not) can use it.

#include <cstddef>
#include <cstdint>

namespace orvane::ipc {

// True when some string object of a binary property list holds a NUL (a zero byte in an ASCII
// string, a zero code unit in a UTF-16 one), or when its trailer, offset table or a string lies
// outside the bytes: either way the input is to be refused.
inline bool binaryPlistHasNulString(const uint8_t* data, size_t size)
{
    constexpr size_t kHeader = 8, kTrailer = 32;
    if (!data || size < kHeader + kTrailer)
        return true;
    auto bigEndian = [](const uint8_t* p, unsigned n) {
        uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = v << 8 | p[i];
        return v;
    };
    const uint8_t* trailer = data + size - kTrailer;
    const unsigned offsetSize = trailer[6];
    const uint64_t count = bigEndian(trailer + 8, 8);
    const uint64_t table = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || table >= size || count > (size - table) / offsetSize)
        return true;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t offset = bigEndian(data + table + i * offsetSize, offsetSize);
        if (offset < kHeader || offset >= size)
            return true;
        const unsigned kind = data[offset] >> 4;
        if (kind != 5 && kind != 6) // only ASCII (5) and UTF-16 (6) strings; keys are strings too
            continue;
        uint64_t length = data[offset] & 0x0f;
        uint64_t start = offset + 1;
        if (length == 0x0f) { // the length follows as an integer object
            if (start >= size || (data[start] >> 4) != 1)
                return true;
            const unsigned bytes = 1u << (data[start] & 0x0f);
            if (bytes > 8 || start + 1 + bytes > size)
                return true;
            length = bigEndian(data + start + 1, bytes);
            start += 1 + bytes;
        }
        const uint64_t unit = kind == 5 ? 1 : 2;
        if (length > (size - start) / unit)
            return true;
        for (uint64_t j = 0; j < length; ++j) {
            const uint8_t* at = data + start + j * unit;
            if (at[0] == 0 && (unit == 1 || at[1] == 0))
                return true;
        }
    }
    return false;
}

} // namespace orvane::ipc
