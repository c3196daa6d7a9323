/*
 * Implements an in-process registry that opens, calls and closes components through their dispatch
 * functions. A call looks up its instance under the mutex, copies the dispatch function and
 * storage, and runs the component only after letting the lock go. Components reach back through a
 * table of C function pointers whose context is the host itself, so services may be used from
 * inside a dispatch. An instance gets its storage by calling setInstanceStorage, normally during
 * Open, and later calls receive whatever was set there.
 */
#include "relay-component/host/ComponentHost.h"

#include "relay-component/ComponentParameters.h"

#include <cstring>

namespace orvane::relay {
namespace {

ComponentHost* hostOf(void* context)
{
    return static_cast<ComponentHost*>(context);
}

} // namespace

ComponentHost::ComponentHost()
{
    installServices();
    // The built-in components take numbers 1 to 3, so a library registered next gets 4 and 5.
    registerComponent(PL_FOURCC('v', 'o', 'u', 't'), PL_FOURCC('b', 'a', 's', 'e'), PL_FOURCC('a', 'p', 'p', 'l'), baseDispatch);
    registerComponent(PL_FOURCC('i', 'm', 'd', 'c'), PL_FOURCC('b', 'a', 's', 'e'), PL_FOURCC('a', 'p', 'p', 'l'), baseDispatch);
    registerComponent(PL_FOURCC('c', 'l', 'o', 'k'), PL_FOURCC('m', 'i', 'c', 'r'), PL_FOURCC('a', 'p', 'p', 'l'), clockDispatch);
}

ComponentHost::~ComponentHost()
{
    // Instances a test left open are closed, newest first, so every component sees its Close.
    for (;;) {
        PLInstance last = nullptr;
        {
            // The lock covers only the choice of instance, because close takes the same
            // non-recursive mutex. Looking at the map afresh on each pass also copes with a Close
            // that closes further instances itself.
            std::lock_guard lock(m_mutex);
            if (m_instances.empty())
                break;
            last = reinterpret_cast<PLInstance>(m_instances.rbegin()->first);
        }
        // close drops the entry whatever the component answers, so a failing Close cannot stall
        // this loop.
        close(last);
    }
}

PLComponent ComponentHost::registerComponent(PLFourCC type, PLFourCC subtype, PLFourCC manufacturer, PLDispatch dispatch)
{
    std::lock_guard lock(m_mutex);
    m_components.push_back(Registered{type, subtype, manufacturer, dispatch});
    // The size after the push is the new entry's number. The first component gets 1, which leaves
    // a null handle free to mean "none".
    return reinterpret_cast<PLComponent>(uintptr_t(m_components.size()));
}

bool ComponentHost::registerLibrary(const PLComponentRecord& record, PLDispatch videoOutput, PLDispatch decompressor)
{
    // Everything is checked before the first registration, so a refused record leaves the registry
    // unchanged.
    if (record.recordVersion != PL_COMPONENT_RECORD_VERSION || record.componentCount != 2 || !videoOutput || !decompressor)
        return false;
    for (uint32_t i = 0; i < record.componentCount; ++i) {
        const auto& entry = record.components[i];
        // The entry point's name picks the dispatch function, so the two entries may come in
        // either order. Any other name gets the decompressor's dispatch.
        const bool isOutput = std::strcmp(entry.entryPoint, "SoftVout_ComponentDispatch") == 0;
        registerComponent(entry.type, entry.subtype, entry.manufacturer, isOutput ? videoOutput : decompressor);
    }
    return true;
}

// Takes no lock itself: callers hold m_mutex while they call it and while they use the returned
// pointer. With three components, 1 to 3 are found, while 0 and 4 give nullptr.
ComponentHost::Registered* ComponentHost::registered(PLComponent component)
{
    const auto number = reinterpret_cast<uintptr_t>(component);
    return number >= 1 && number <= m_components.size() ? &m_components[number - 1] : nullptr;
}

const ComponentHost::Registered* ComponentHost::registered(PLComponent component) const
{
    return const_cast<ComponentHost*>(this)->registered(component);
}

PLResult ComponentHost::open(PLComponent component, PLInstance* out)
{
    PLDispatch dispatch;
    Instance* instance;
    {
        std::lock_guard lock(m_mutex);
        const Registered* entry = registered(component);
        if (!entry || !out)
            return plParamErr;
        dispatch = entry->dispatch;
        auto owned = std::make_unique<Instance>();
        owned->component = uint32_t(reinterpret_cast<uintptr_t>(component));
        instance = owned.get();
        // The instance must be in the map before Open is dispatched, or setInstanceStorage and
        // componentOf would not find it. The map owns it; the raw pointer serves as both key and
        // handle.
        m_instances.emplace(instance, std::move(owned));
    }
    PLComponentParameters params {};
    params.what = plSelectOpen;
    params.params[0] = reinterpret_cast<intptr_t>(instance);
    params.params[1] = reinterpret_cast<intptr_t>(&m_services);
    // Called directly with null storage, since the component has had no chance to set any. The
    // mutex is free here because Open calls back into services that lock it.
    const PLResult result = dispatch(&params, nullptr);
    // A failed Open removes the instance without sending Close, so the component has to release
    // what it acquired before it returns the error.
    if (result != plNoErr) {
        std::lock_guard lock(m_mutex);
        m_instances.erase(instance);
        *out = nullptr;
        return result;
    }
    *out = reinterpret_cast<PLInstance>(instance);
    return plNoErr;
}

PLResult ComponentHost::close(PLInstance handle)
{
    // The instance stays in the map while the component handles Close, so services still recognise
    // it. An unknown handle gives plParamErr here and the erase below does nothing.
    const PLResult result = call(handle, plSelectClose, {reinterpret_cast<intptr_t>(handle)});
    std::lock_guard lock(m_mutex);
    m_instances.erase(reinterpret_cast<Instance*>(handle));
    return result;
}

PLResult ComponentHost::call(PLInstance handle, int16_t what, std::initializer_list<intptr_t> args)
{
    PLComponentParameters params = makeParameters(what, args);
    // Goes through the service table so that calls from the host and calls between components
    // share one lookup and locking path.
    return m_services.callComponent(this, handle, &params);
}

PLComponent ComponentHost::find(PLFourCC type, PLFourCC subtype, PLFourCC manufacturer) const
{
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < m_components.size(); ++i) {
        const auto& entry = m_components[i];
        // Only the manufacturer has a wildcard, 0; type and subtype must match exactly. Among
        // several matches the earliest registration wins.
        if (entry.type == type && entry.subtype == subtype && (manufacturer == 0 || entry.manufacturer == manufacturer))
            return reinterpret_cast<PLComponent>(uintptr_t(i + 1));
    }
    return nullptr;
}

void* ComponentHost::refcon(PLComponent component) const
{
    std::lock_guard lock(m_mutex);
    const Registered* entry = registered(component);
    // The value belongs to the component, not to an instance, so all its instances share it. Null
    // means either an unknown component or a value not set.
    return entry ? entry->refcon : nullptr;
}

int ComponentHost::baseCallCount(int16_t what) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_baseCalls.find(what);
    // Open is not counted, because baseDispatch returns before its counter; asking for
    // plSelectOpen gives 0.
    return it == m_baseCalls.end() ? 0 : it->second;
}

size_t ComponentHost::openInstanceCount() const
{
    std::lock_guard lock(m_mutex);
    return m_instances.size();
}

size_t ComponentHost::liveHandleCount() const
{
    std::lock_guard lock(m_mutex);
    // Counts blocks from newHandle that have not been disposed. Offscreen buffers are not
    // included.
    return m_handles.size();
}

// The base components answer every call a real base would handle for a simple output: Begin,
// End, the display mode, targets. They count what reached them.
PLResult ComponentHost::baseDispatch(PLComponentParameters* params, void* storage)
{
    if (params->what == plSelectOpen) {
        auto* services = reinterpret_cast<const PLHostServices*>(params->params[1]);
        // Open arrives without storage, so the host is taken from the services' context and stored
        // as this instance's storage. Later calls cast it back, which is why both base components
        // share one set of counts and one CanDo setting.
        services->setInstanceStorage(services->context, reinterpret_cast<PLInstance>(params->params[0]), services->context);
        return plNoErr;
    }
    auto* host = static_cast<ComponentHost*>(storage);
    {
        std::lock_guard lock(host->m_mutex);
        ++host->m_baseCalls[params->what];
    }
    switch (params->what) {
    case plSelectCanDo:
        // The answer travels in the result, so 1 means yes and is not an error. Selector 0 is
        // answered 0 even when the setting is on.
        return host->m_baseCanDo && params->params[0] != 0 ? 1 : 0;
    case plVoutGetDisplayMode:
        // The mode is written as a full intptr_t, so the caller's variable must be that wide.
        if (auto* mode = reinterpret_cast<intptr_t*>(params->params[0]))
            *mode = 1;
        return plNoErr;
    // Selectors without a case succeed too, after being counted above.
    default:
        return plNoErr;
    }
}

// Succeeds for every selector, Open included, without reading its arguments or setting storage.
PLResult ComponentHost::clockDispatch(PLComponentParameters*, void*)
{
    return plNoErr;
}

void ComponentHost::installServices()
{
    m_services.version = PL_HOST_SERVICES_VERSION;
    m_services.context = this;
    m_services.componentOf = [](void* context, PLInstance instance) -> PLComponent {
        std::lock_guard lock(hostOf(context)->m_mutex);
        auto& instances = hostOf(context)->m_instances;
        auto it = instances.find(reinterpret_cast<Instance*>(instance));
        return it == instances.end() ? nullptr : reinterpret_cast<PLComponent>(uintptr_t(it->second->component));
    };
    // find, refcon, open and close lock for themselves, so the lambdas that forward to them must
    // not hold the mutex.
    m_services.findComponent = [](void* context, PLFourCC type, PLFourCC subtype, PLFourCC manufacturer) {
        return hostOf(context)->find(type, subtype, manufacturer);
    };
    m_services.getComponentRefcon = [](void* context, PLComponent component) { return hostOf(context)->refcon(component); };
    m_services.setComponentRefcon = [](void* context, PLComponent component, void* refcon) {
        std::lock_guard lock(hostOf(context)->m_mutex);
        if (auto* entry = hostOf(context)->registered(component))
            entry->refcon = refcon;
    };
    m_services.getComponentInfo = [](void* context, PLComponent component, PLComponentDescription* out) -> PLResult {
        std::lock_guard lock(hostOf(context)->m_mutex);
        const Registered* entry = hostOf(context)->registered(component);
        if (!entry || !out)
            return plParamErr;
        *out = PLComponentDescription{entry->type, entry->subtype, entry->manufacturer, 0, 0};
        return plNoErr;
    };
    m_services.setInstanceStorage = [](void* context, PLInstance instance, void* storage) {
        std::lock_guard lock(hostOf(context)->m_mutex);
        auto& instances = hostOf(context)->m_instances;
        // An unknown instance is ignored. The host keeps only the pointer; freeing the storage is
        // left to the component.
        if (auto it = instances.find(reinterpret_cast<Instance*>(instance)); it != instances.end())
            it->second->storage = storage;
    };
    m_services.openDefaultComponent = [](void* context, PLFourCC type, PLFourCC subtype, PLInstance* out) {
        PLComponent component = hostOf(context)->find(type, subtype, 0);
        return component ? hostOf(context)->open(component, out) : plCantFindHandlerErr;
    };
    m_services.openComponent = [](void* context, PLComponent component, PLInstance* out) {
        return hostOf(context)->open(component, out);
    };
    m_services.closeComponent = [](void* context, PLInstance instance) { return hostOf(context)->close(instance); };
    m_services.callComponent = [](void* context, PLInstance instance, PLComponentParameters* params) -> PLResult {
        PLDispatch dispatch = nullptr;
        void* storage = nullptr;
        {
            std::lock_guard lock(hostOf(context)->m_mutex);
            auto& instances = hostOf(context)->m_instances;
            auto it = instances.find(reinterpret_cast<Instance*>(instance));
            if (it == instances.end())
                return plParamErr;
            // The lookup cannot fail: open checked the number and components are never removed.
            dispatch = hostOf(context)->registered(reinterpret_cast<PLComponent>(uintptr_t(it->second->component)))->dispatch;
            storage = it->second->storage;
        }
        // Runs unlocked, so the component may call services or other instances. Storage replaced
        // during this call is seen only from the next one.
        return dispatch(params, storage);
    };
    m_services.newHandle = [](void* context, size_t size) -> PLHandle {
        auto handle = std::make_unique<Handle>();
        // The block starts zero-filled, and is built before the lock is taken.
        handle->bytes.resize(size);
        Handle* raw = handle.get();
        std::lock_guard lock(hostOf(context)->m_mutex);
        hostOf(context)->m_handles.emplace(raw, std::move(handle));
        return raw;
    };
    m_services.disposeHandle = [](void* context, PLHandle handle) {
        std::lock_guard lock(hostOf(context)->m_mutex);
        // Erasing by key frees the block; a null or unknown handle matches nothing and is ignored.
        hostOf(context)->m_handles.erase(static_cast<Handle*>(handle));
    };
    m_services.handleData = [](void* context, PLHandle handle) -> void* {
        std::lock_guard lock(hostOf(context)->m_mutex);
        auto& handles = hostOf(context)->m_handles;
        auto it = handles.find(static_cast<Handle*>(handle));
        // The address stays valid until the handle is disposed, as the block is not resized after
        // creation.
        return it == handles.end() ? nullptr : it->second->bytes.data();
    };
    m_services.handleSize = [](void* context, PLHandle handle) -> size_t {
        std::lock_guard lock(hostOf(context)->m_mutex);
        auto& handles = hostOf(context)->m_handles;
        auto it = handles.find(static_cast<Handle*>(handle));
        // 0 stands for an unknown handle as well as an empty block.
        return it == handles.end() ? 0 : it->second->bytes.size();
    };
    m_services.registerPixelFormat = [](void*, PLFourCC, int) -> PLResult { return plNoErr; };
    // Allocates two bytes per pixel whatever the format: 1920 x 1080 takes 4,147,200 bytes. The
    // result is the vector object, not a pixel address, and must go back through disposeOffscreen,
    // since the host keeps no list of these buffers.
    m_services.newOffscreen = [](void*, PLFourCC, int16_t width, int16_t height, void** out) -> PLResult {
        if (!out || width <= 0 || height <= 0)
            return plParamErr;
        *out = new std::vector<uint8_t>(size_t(width) * size_t(height) * 2);
        return plNoErr;
    };
    m_services.disposeOffscreen = [](void*, void* offscreen) { delete static_cast<std::vector<uint8_t>*>(offscreen); };
    // Hands back drawBand and its refcon unchanged, with no threads behind them. The caller must
    // cast the pointer back to PLDrawBandFunction before calling it.
    m_services.makeMPWorkFunction = [](void*, PLInstance, PLDrawBandFunction drawBand, void* refcon, void** workFunction,
                                        void** workRefcon) -> PLResult {
        *workFunction = reinterpret_cast<void*>(drawBand);
        *workRefcon = refcon;
        return plNoErr;
    };
}

} // namespace orvane::relay
