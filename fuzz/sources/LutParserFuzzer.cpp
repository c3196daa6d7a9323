// Feeds arbitrary text to both LUT readers. The first byte picks the reader.
#include "sources/lut/KTLutParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        KTLutParserCube parser;
        auto lut = parser.parseLutInString(text);
        if (lut)
            (void)lut->getLUTAt(255, 255, 255), (void)lut->getLUTatValue(1u << 20);
    } else {
        KTLutParser3dl parser;
        auto lut = parser.parseLutInString(text);
        if (lut)
            (void)lut->getLUTAt(255, 255, 255);
    }
    return 0;
}
