#pragma once
// What a program that loads the relay component provides in place of a component manager: a
// registry of components (the library's two, plus built-in base video-output and decompressor
// components and a microsecond clock), instances with their storage and targets, handles and
// offscreen buffers. The test host program and the tests drive the component through it.

#include "relay-component/peerline_component.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::relay {

class ComponentHost {
public:
    ComponentHost();
    ~ComponentHost();
    ComponentHost(const ComponentHost&) = delete;
    ComponentHost& operator=(const ComponentHost&) = delete;

    // Registers a component; the handle is its 1-based number, so it fits the 32-bit component
    // references that atom containers carry.
    PLComponent registerComponent(PLFourCC type, PLFourCC subtype, PLFourCC manufacturer, PLDispatch dispatch);
    // Registers both components of a loaded library from its record and entry points.
    bool registerLibrary(const PLComponentRecord& record, PLDispatch videoOutput, PLDispatch decompressor);

    PLResult open(PLComponent component, PLInstance* out);
    PLResult close(PLInstance instance);
    PLResult call(PLInstance instance, int16_t what, std::initializer_list<intptr_t> args = {});

    PLComponent find(PLFourCC type, PLFourCC subtype, PLFourCC manufacturer) const;
    void* refcon(PLComponent component) const;
    const PLHostServices* services() const { return &m_services; }

    // What the built-in base components were asked: selector -> count, across their instances.
    int baseCallCount(int16_t what) const;
    // The base components' CanDo answer for selectors they implement (the rest: 0).
    void setBaseAnswersCanDo(bool answer) { m_baseCanDo = answer; }
    size_t openInstanceCount() const;
    size_t liveHandleCount() const;

private:
    struct Registered {
        PLFourCC type, subtype, manufacturer;
        PLDispatch dispatch;
        void* refcon = nullptr;
    };
    struct Instance {
        uint32_t component; // 1-based
        void* storage = nullptr;
    };
    struct Handle {
        std::vector<uint8_t> bytes;
    };

    static PLResult baseDispatch(PLComponentParameters* params, void* storage);
    static PLResult clockDispatch(PLComponentParameters* params, void* storage);
    Registered* registered(PLComponent component);
    const Registered* registered(PLComponent component) const;
    void installServices();

    mutable std::mutex m_mutex;
    std::deque<Registered> m_components;
    std::map<Instance*, std::unique_ptr<Instance>> m_instances;
    std::map<Handle*, std::unique_ptr<Handle>> m_handles;
    std::map<int16_t, int> m_baseCalls;
    std::atomic<bool> m_baseCanDo{true};
    PLHostServices m_services {};
};

} // namespace orvane::relay
