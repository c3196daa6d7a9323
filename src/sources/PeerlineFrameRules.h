#pragma once
// What the relay source decides about a relayed frame before it touches the pixels: which host it
// comes from, whether its attributes describe rows that lie inside the surface, how it is
// described (size, codec, colour space, aspect, timing), and whether the host still sends the
// format the sidebar chose. Plain functions, so each rule is tested on its own.

#include "platform/ipc/IpcValue.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PeerlineFrameRules {

// The host programs a relay source can receive from, in menu order.
struct Host {
    const char* name;
    const char* bundleID;
    bool formatControls; // offers Format, Colorspace and Frame Size
};
const std::vector<Host>& hosts();
bool hostSupportsFormatSelection(const std::string& hostId);
bool hostSupportsFramesizeSelection(const std::string& hostId);

// What the sidebar asks the host to send.
struct Settings {
    uint32_t videoFormat;
    int32_t frameSize; // a frame-format code
    int32_t colorSpace;
};

struct RelayedFrame {
    int32_t width = 0;  // as the attributes state them
    int32_t height = 0;
    int32_t describedWidth = 0; // as the description gives them: a 1 becomes 2
    int32_t describedHeight = 0;
    int32_t rowBytes = 0;
    uint32_t codec = 0;
    bool flipped = false;
    int32_t colorSpace = 0;
    int32_t aspect = 0; // 0: unset
};

// Only frames from the host this source registered for are taken.
bool isFromHost(const orvane::ipc::IpcDict& attributes, const std::string& hostId);

// The frame the attributes describe, or nullopt (and why) when its rows would not lie inside a
// surface of `allocationSize` bytes: width, height and row bytes must be positive, a row must hold
// the codec's pixels, and every row must fit.
std::optional<RelayedFrame> readFrame(const orvane::ipc::IpcDict& attributes, size_t allocationSize, QString* why);

// Whether the host still sends what the sidebar chose (hosts without format controls always do).
bool passesFormatCheck(const RelayedFrame& frame, const Settings& settings, const std::string& hostId);

// Relayed frames are timed at 29.97 (time scale 2997, duration 100); sync times count 1/30 s.
inline constexpr int32_t kTimeScale = 2997;
inline constexpr int32_t kFrameDuration = 100;
inline constexpr uint64_t syncTimeForFrame(uint64_t frameNumber) { return frameNumber * 1000000 / 30; }

} // namespace PeerlineFrameRules
