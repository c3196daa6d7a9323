// Frame attributes from a relay peer: any dictionary must either be refused or describe rows that
// lie inside the surface, and the relay source's row copy of such a frame must stay inside both the
// surface and the pooled buffer (ASan checks every byte). The first bytes choose the surface size
// and the flip; the rest is decoded as a binary property list.
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleSource.h"
#include "platform/ipc/IpcValue.h"
#include "sources/PeerlineFrameRules.h"

#include <cstdlib>
#include <vector>

using namespace orvane::ipc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    // Small surfaces, so that a pooled copy of a frame that fits stays cheap.
    const size_t allocation = (size_t(data[0]) << 8 | data[1]) * 16;
    auto value = decodeValue(data + 3, size - 3, 64 * 1024);
    if (!value || !value->dict())
        return 0;
    const auto frame = PeerlineFrameRules::readFrame(*value->dict(), allocation, nullptr);
    if (!frame)
        return 0;
    if (size_t(frame->height) * size_t(frame->rowBytes) > allocation || frame->width <= 0 || frame->height <= 0)
        std::abort();
    PeerlineFrameRules::passesFormatCheck(*frame, {0x32767579, 0x31393130, 2}, "com.apple.FinalCut");

    std::vector<uint8_t> surface(allocation, 0x5a); // exactly the allocation: reading past it is caught
    KTMFVideoDescription info;
    info.setCodec(frame->codec);
    info.setWidth(frame->describedWidth);
    info.setHeight(frame->describedHeight);
    static KTMFVideoSampleSource pool;
    pool.videoSampleDataForRows(surface.data(), size_t(frame->rowBytes), size_t(frame->height), info, data[2] & 1);
    return 0;
}
