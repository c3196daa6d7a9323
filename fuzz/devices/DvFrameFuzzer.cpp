// Feeds arbitrary bytes to the DV frame parser and the audio extractor: the first byte picks the
// codec the audio is read as, the rest is the frame (often shorter than its format claims). Frames
// the parser accepts are also searched for duplicate marks, as the device does.
#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "sources/dv/DvDuplicateFrames.h"
#include "sources/dv/DvFrameParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KTLogging::suppressLogs(true);
    if (size == 0)
        return 0;
    static const uint32_t codecs[] = {FourCC("dvc "), FourCC("dv5n"), FourCC("dvcp"), FourCC("dv5p"),
                                      FourCC("dvh6"), FourCC("dvh5"), FourCC("dvhp"), FourCC("dvhq")};
    const uint32_t codec = codecs[data[0] % 8];
    const auto info = dv::parseDvFrame(data + 1, size - 1);
    static dv::DvAudio audio;
    dv::extractDvAudio(data + 1, size - 1, info.format ? info.codec : codec, data[0] & 0x80 ? 5000 : 5994, audio);
    if (info.result == dv::DvParseResult::Ok) {
        const int n = info.format->sequences;
        dv::findVauxPack(data + 1, n, 0x64);
        dv::decideHalf(dv::findBinaryGroupPack(data + 1, 0, n / 2), false);
        dv::decideHalf(dv::findBinaryGroupPack(data + 1, n / 2, n), true);
    }
    return 0;
}
