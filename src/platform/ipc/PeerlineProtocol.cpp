/*
 * Builds the three message tables once each, on first use, and hands out references to them, so
 * callers share one constant copy. The remaining functions make or check the values that go with
 * those messages: a format, a frame's arguments and the two size limits.
 */
#include "platform/ipc/PeerlineProtocol.h"

namespace orvane::ipc::peerline {

const RpcProtocol& serverProtocol()
{
    static const RpcProtocol protocol = {
        {kInitializeFromComponent, {ArgType::Endpoint, ArgType::String}},
        {kInitializeFromClient, {ArgType::Endpoint, ArgType::String}},
        {kSetDefaultFormat, {ArgType::Dictionary, ArgType::String}},
        {kGetDefaultFormat, {ArgType::String}},
    };
    return protocol;
}

const RpcProtocol& peerConnectionProtocol()
{
    static const RpcProtocol protocol = {
        {kPeerEstablished, {ArgType::Endpoint}},
        {kPeerInterrupted, {}},
    };
    return protocol;
}

const RpcProtocol& clientProtocol()
{
    static const RpcProtocol protocol = {
        {kDisplayFrame, {ArgType::Int32, ArgType::UInt32, ArgType::Dictionary}},
    };
    return protocol;
}

IpcDict builtInFormat()
{
    return {
        {kVideoFormat, IpcValue(fourCC("2vuy"))},
        {kVideoFrameSize, IpcValue(fourCC("1910"))},
        {kVideoFrameRate, IpcValue(fourCC("f30i"))},
        {kVideoColorSpace, IpcValue(2)},
    };
}

IpcArray displayFrameArgs(uint32_t surfaceID, IpcDict attributes)
{
    // Id 4294967295 goes out as -1 and then as 4294967295; ids up to 2147483647 look the same in
    // both places.
    return {IpcValue(int64_t(int32_t(surfaceID))), IpcValue(surfaceID), IpcValue(std::move(attributes))};
}

bool isAcceptableHostId(const std::string& hostId)
{
    return hostId.size() <= kMaxHostIdBytes;
}

bool isAcceptableFormat(const IpcDict& format)
{
    // The limit applies to the encoded size, and an empty encoding counts as a refusal.
    return !encodeValue(IpcValue(format), kMaxFormatBytes).empty();
}

} // namespace orvane::ipc::peerline
