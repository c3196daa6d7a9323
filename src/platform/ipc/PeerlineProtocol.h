#pragma once
// The relay's contract between its three processes (the component inside a host editor, the relay
// server and the application's relay source): the service name, the three protocols with their
// exact argument types, the format and frame attribute dictionaries, and the limits the server
// keeps. Pixels never travel in a message: the component names one of two shared surfaces.

#include "platform/ipc/IpcValue.h"
#include "platform/ipc/LocalRpc.h"

#include <cstdint>
#include <string>

namespace orvane::ipc::peerline {

inline constexpr const char* kServiceName = "com.kestova.peerlineserver";

// Four-character codes travel as integers, the first character in the most significant byte.
constexpr uint32_t fourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8
        | uint32_t(uint8_t(code[3]));
}

// KTPeerlineServer: what the server takes from both peers. An empty host id stands for none.
inline constexpr const char* kInitializeFromComponent = "initializeConnectionFromComponent:withBundleID:";
inline constexpr const char* kInitializeFromClient = "initializeConnectionFromClient:toBundleID:";
inline constexpr const char* kSetDefaultFormat = "setDefaultFormat:forBundleID:";
inline constexpr const char* kGetDefaultFormat = "getDefaultFormatForBundleID:reply:"; // a call: the reply is [format]
// KTPeerlineConnection: what both peers take from the server.
inline constexpr const char* kPeerEstablished = "connectionToPeerEstablishedWithEndpoint:";
inline constexpr const char* kPeerInterrupted = "connectionToPeerInterrupted";
// KTPeerlineClient: what the application's relay source takes from a component.
inline constexpr const char* kDisplayFrame = "displayFrame:surfaceID:attributes:";

const RpcProtocol& serverProtocol();
const RpcProtocol& peerConnectionProtocol();
const RpcProtocol& clientProtocol();

// Format dictionary keys and the built-in format {'2vuy', '1910', 'f30i', 2}.
inline constexpr const char* kVideoFormat = "videoFormat";
inline constexpr const char* kVideoFrameSize = "videoFrameSize";
inline constexpr const char* kVideoFrameRate = "videoFrameRate";
inline constexpr const char* kVideoColorSpace = "videoColorSpace";
IpcDict builtInFormat();

// Frame attribute dictionary keys.
inline constexpr const char* kWidth = "width";
inline constexpr const char* kHeight = "height";
inline constexpr const char* kRowBytes = "rowbytes";
inline constexpr const char* kIsFlipped = "isFlipped";
inline constexpr const char* kCodecType = "codecType";
inline constexpr const char* kHostBundleID = "hostBundleID";
inline constexpr const char* kColorSpace = "colorSpace";
// The surface's write count after the write that holds this frame. With two surfaces alternating, a
// receiver more than a frame behind finds the surface already refilled: it drops the frame (a later
// message names the newer one) instead of showing a newer frame now and an older one next.
inline constexpr const char* kSurfaceWriteCount = "surfaceWriteCount";

// The arguments of displayFrame: the surface id in both integers (the first one as the signed
// 32-bit pattern of the same id); receivers use the second.
IpcArray displayFrameArgs(uint32_t surfaceID, IpcDict attributes);

// What the server keeps: a host id of at most 255 bytes, a format of at most 4 KiB as a binary
// property list, at most 1024 hosts in each table and in the stored formats.
inline constexpr size_t kMaxHostIdBytes = 255;
inline constexpr size_t kMaxFormatBytes = 4096;
inline constexpr size_t kMaxHosts = 1024;
bool isAcceptableHostId(const std::string& hostId);
bool isAcceptableFormat(const IpcDict& format);

} // namespace orvane::ipc::peerline
