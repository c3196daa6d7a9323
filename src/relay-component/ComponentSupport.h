#pragma once
// What both components share: calls into other instances through the host, the dispatch rule
// (own routine, bad selector, or the base component), and the video output's shared record.

#include "relay-component/ComponentParameters.h"
#include "relay-component/peerline_component.h"

#include <optional>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane::relay {

class PeerlineConnection;

constexpr PLFourCC kVideoOutputType = PL_FOURCC('v', 'o', 'u', 't');
constexpr PLFourCC kDecompressorType = PL_FOURCC('i', 'm', 'd', 'c');
constexpr PLFourCC kBaseSubtype = PL_FOURCC('b', 'a', 's', 'e');
constexpr PLFourCC kPeerPixelType = PL_FOURCC('P', 'E', 'E', 'R');
constexpr PLFourCC k2vuy = PL_FOURCC('2', 'v', 'u', 'y');
constexpr PLFourCC kManufacturer = PL_FOURCC('O', 'R', 'V', 'N');
constexpr int16_t kOutputWidth = 1920;
constexpr int16_t kOutputHeight = 1080;

bool hostServicesUsable(const PLHostServices* host);

// Runs `what` with `args` on another instance (a base component or this instance's target).
PLResult callInstance(const PLHostServices* host, PLInstance instance, int16_t what, std::initializer_list<intptr_t> args);

enum class SelectorRoute { Own, Bad, Base };

// For CanDo: YES for a routine here, else whatever the base says (NO without a base).
PLResult canDo(const PLHostServices* host, PLInstance base, SelectorRoute route, int16_t asked);

// What every instance record of both components starts with.
struct InstanceRecord {
    PLInstance instance = nullptr;
    PLInstance target = nullptr; // where calls through this instance go; itself until Target
    PLInstance base = nullptr;   // the default base component this instance delegates to
    const PLHostServices* host = nullptr;
};

// The part of dispatch both components share: bad selectors, calls for the base, and calls
// without an instance record. nullopt: the component's own routine must answer.
std::optional<PLResult> routeCommon(PLComponentParameters* params, InstanceRecord* record, SelectorRoute route);

// Target: passed to the base; remembered when the base takes it.
PLResult retarget(InstanceRecord& record, PLInstance newTarget);

// One per video-output component, reachable by the decompressors through the component's
// reference constant. Counted: every open output and decompressor instance holds a reference, so
// closing one output cannot free what another instance still uses.
struct SharedOutputRecord {
    int references = 0; // guarded by the registry lock in ComponentSupport.cpp

    // The area GetGWorldParameters hands out: the component's own, never a screen's (nothing is
    // drawn into it, and a small screen would put a computed address outside its memory).
    std::vector<uint8_t> outputArea;
    void* baseAddress = nullptr;
    int32_t rowBytes = 0;
    int16_t width = 0;
    int16_t height = 0;

    std::mutex setupMutex; // one connection set-up at a time; later bands wait for its outcome
    std::mutex connectionMutex;
    std::shared_ptr<PeerlineConnection> connection; // written once by a band that connected

    std::shared_ptr<PeerlineConnection> currentConnection();
};

// The video output's shared record, made when `create` and none exists; nullptr otherwise.
SharedOutputRecord* retainSharedRecord(const PLHostServices* host, PLComponent videoOutput, bool create);
void releaseSharedRecord(const PLHostServices* host, PLComponent videoOutput, SharedOutputRecord* record);

} // namespace orvane::relay
