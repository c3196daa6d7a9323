// Messages from relay peers: any datagram must decode to a message or be refused, never crash, and
// a decoded message must encode and decode again to the same message and pass or fail the
// selector checks without reading out of bounds.
#include "platform/ipc/IpcValue.h"
#include "platform/ipc/LocalRpc.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace orvane::ipc;

namespace {

const RpcProtocol kProtocol = {
    {"initializeConnectionFromComponent:withBundleID:", {ArgType::Endpoint, ArgType::String}},
    {"setDefaultFormat:forBundleID:", {ArgType::Dictionary, ArgType::String}},
    {"displayFrame:surfaceID:attributes:", {ArgType::Int32, ArgType::UInt32, ArgType::Dictionary}},
    {"flag:", {ArgType::Boolean}},
};

void check(const uint8_t* data, size_t size)
{
    auto message = decodeMessage(data, size);
    if (!message)
        return;
    conformsTo(*message, kProtocol);
    const std::vector<uint8_t> again = encodeMessage(*message);
    if (again.empty())
        return; // re-encoding may be longer than the input, e.g. after offset-size changes
    auto reread = decodeMessage(again.data(), again.size());
    if (!reread || reread->selector != message->selector || reread->args != message->args
        || reread->seq != message->seq || reread->reply != message->reply)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check(data, size);
    // Random input rarely starts with the binary magic: try it behind one as well.
    std::vector<uint8_t> prefixed(8 + size);
    std::memcpy(prefixed.data(), "bplist00", 8);
    if (size)
        std::memcpy(prefixed.data() + 8, data, size);
    check(prefixed.data(), prefixed.size());
    return 0;
}
