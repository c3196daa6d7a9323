// The "Peerline" video output: one 1920 x 1080 display mode of pixel type 'PEER', whose
// decompressor is this library's own. Whatever a host asks that needs no answer of ours goes to
// the base video-output component.

#include "relay-component/AtomContainer.h"
#include "relay-component/ComponentSupport.h"

#include <cstring>
#include <new>
#include <optional>

namespace orvane::relay {
namespace {

// State of one opened instance, made in open and freed in disposeRecord. The record owns the base
// and clock instances and closes them itself; the shared record is only retained here and released
// on disposal.
struct VideoOutputRecord : InstanceRecord {
    PLComponent soundOutput = nullptr;
    PLInstance clock = nullptr;
    SharedOutputRecord* shared = nullptr;
    // Serialised once, at the first request, then copied out for each caller until the instance
    // closes.
    std::optional<std::vector<uint8_t>> displayModes;
    PLFourCC pixelType = kPeerPixelType;
    int16_t width = kOutputWidth;
    int16_t height = kOutputHeight;
    // Set once the base has begun and a display mode could be read; getClock and end refuse to
    // work without it.
    bool began = false;

    PLComponent component = nullptr;
};

// The dispatcher and canDo both use this table, so what is claimed and what is answered stay in
// step. A selector marked Own also needs a case in the dispatch switch, or it falls through to
// plBadComponentSelector.
SelectorRoute route(int16_t what)
{
    switch (what) {
    case plSelectOpen:
    case plSelectClose:
    case plSelectCanDo:
    case plSelectVersion:
    case plSelectRegister:
    case plSelectTarget:
    case plVoutGetDisplayModeList:
    case plVoutBegin:
    case plVoutEnd:
    case plVoutGetGWorldParameters:
    case plVoutGetIndSoundOutput:
    case plVoutGetClock:
    case plVoutCopyIndAudioOutputDeviceUID:
        return SelectorRoute::Own;
    case 0:
    case 16:
        return SelectorRoute::Bad;
    default:
        return SelectorRoute::Base;
    }
}

// No audio device of the built-in kind exists on Linux, so the search always comes up empty.
PLResult findBuiltInAudioDevice()
{
    return plCantFindHandlerErr;
}

// Also undoes a half-finished open, which is why clock and base may still be null here. The host
// pointer is copied out first, and the instance storage is cleared before the delete so the host
// is not left with a pointer to freed memory.
void disposeRecord(VideoOutputRecord* record)
{
    const PLHostServices* host = record->host;
    if (record->clock)
        host->closeComponent(host->context, record->clock);
    if (record->base)
        host->closeComponent(host->context, record->base);
    releaseSharedRecord(host, record->component, record->shared);
    host->setInstanceStorage(host->context, record->instance, nullptr);
    delete record;
}

PLResult open(PLInstance self, const PLHostServices* host)
{
    if (!self || !hostServicesUsable(host))
        return plParamErr;
    auto* record = new (std::nothrow) VideoOutputRecord;
    if (!record)
        return plMemFullErr;
    record->instance = record->target = self;
    record->host = host;
    record->component = host->componentOf(host->context, self);
    // Stored before the first step that can fail: from here on each failure goes through
    // disposeRecord, which takes back the storage and whatever else was obtained.
    host->setInstanceStorage(host->context, self, record);

    PLResult result = host->openDefaultComponent(host->context, kVideoOutputType, kBaseSubtype, &record->base);
    // The base learns which instance it works for before it gets any other call from here; if it
    // refuses, the whole open fails.
    if (result == plNoErr)
        result = callInstance(host, record->base, plSelectTarget, {reinterpret_cast<intptr_t>(self)});
    if (result != plNoErr) {
        disposeRecord(record);
        return result;
    }
    host->registerPixelFormat(host->context, kPeerPixelType, 32); // a refusal changes nothing here

    record->shared = retainSharedRecord(host, record->component, true);
    if (!record->shared) {
        disposeRecord(record);
        return plMemFullErr;
    }
    return plNoErr;
}

// Packs each value as four bytes, in the order given, so the width and height pair becomes eight
// bytes of atom data.
std::vector<uint8_t> bigEndian(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> out;
    for (uint32_t value : values)
        AtomContainer::appendUInt32(out, value);
    return out;
}

// Builds a single mode atom whose children give size, resolution, refresh rate, pixel type and
// name, with a nested atom for the decompressor, and keeps the serialised bytes in the record.
PLResult buildDisplayModes(VideoOutputRecord& record)
{
    constexpr uint32_t kFixedOne = 0x10000; // 16.16 fixed point
    AtomContainer container;
    auto& mode = container.insert(container.root(), PL_FOURCC('q', 'd', 'm', 'i'), 0);
    container.insert(mode, PL_FOURCC('d', 'i', 'm', 'n'), 1, bigEndian({uint32_t(kOutputWidth), uint32_t(kOutputHeight)}));
    // 72 in 16.16 is 72 * 65536 = 0x480000, once for each axis; the refresh rate below is 60 *
    // 65536 = 0x3C0000.
    container.insert(mode, PL_FOURCC('r', 'e', 's', 'l'), 1, bigEndian({72 * kFixedOne, 72 * kFixedOne}));
    container.insert(mode, PL_FOURCC('r', 'e', 'f', 'r'), 1, bigEndian({60 * kFixedOne}));
    container.insert(mode, PL_FOURCC('p', 'i', 'x', 'l'), 1, bigEndian({kPeerPixelType}));
    const char name[] = "Peerline";
    // The terminating null is left out, so the atom holds the eight letters alone.
    container.insert(mode, PL_FOURCC('n', 'a', 'm', 'e'), 1, std::vector<uint8_t>(name, name + sizeof name - 1));

    auto* found = AtomContainer::find(container.root(), PL_FOURCC('q', 'd', 'm', 'i'));
    if (!found)
        return plCantFindHandlerErr;
    auto& decompressor = container.insert(*found, PL_FOURCC('d', 'e', 'c', 'o'), 0);
    container.insert(decompressor, PL_FOURCC('d', 'e', 't', 'y'), 1, bigEndian({k2vuy}));
    container.insert(decompressor, PL_FOURCC('c', 'o', 'n', 't'), 1, {1});
    const PLHostServices* host = record.host;
    // Without a matching decompressor the list is still valid and just lacks this atom. The result
    // is cached, so a decompressor that is registered later does not appear for this instance.
    if (PLComponent codec = host->findComponent(host->context, kDecompressorType, k2vuy, kManufacturer)) {
        // Component references are 32-bit values in the atom, as hosts number their components.
        container.insert(decompressor, PL_FOURCC('c', 'm', 'p', 't'), 1,
            bigEndian({uint32_t(reinterpret_cast<uintptr_t>(codec))}));
    }
    record.displayModes = container.serialize();
    return plNoErr;
}

// Each call hands out a new host handle with its own copy of the cached bytes, and the record
// keeps no reference to it. The caller's pointer is written only on success.
PLResult getDisplayModeList(VideoOutputRecord& record, PLHandle* out)
{
    if (!out)
        return plParamErr;
    if (!record.displayModes) {
        if (PLResult result = buildDisplayModes(record); result != plNoErr)
            return result;
    }
    const PLHostServices* host = record.host;
    PLHandle copy = host->newHandle(host->context, record.displayModes->size());
    void* data = copy ? host->handleData(host->context, copy) : nullptr;
    // Covers both a refused handle and a handle without data; only the second has something to
    // dispose of.
    if (!data) {
        if (copy)
            host->disposeHandle(host->context, copy);
        return plMemFullErr;
    }
    std::memcpy(data, record.displayModes->data(), record.displayModes->size());
    *out = copy;
    return plNoErr;
}

// Begins the base first, then checks that a display mode can be read; both must succeed before the
// instance counts as begun.
PLResult begin(VideoOutputRecord& record)
{
    const PLHostServices* host = record.host;
    PLResult result = callInstance(host, record.base, plVoutBegin, {});
    if (result == plNoErr) {
        intptr_t mode = 0;
        // Asked of the target, not the base, so an instance that has put itself in front gets to
        // answer. The mode itself is discarded; only the result code matters.
        result = callInstance(host, record.target, plVoutGetDisplayMode, {reinterpret_cast<intptr_t>(&mode)});
    }
    if (result == plNoErr) {
        record.began = true;
        return plNoErr;
    }
    if (record.began)
        callInstance(host, record.base, plVoutEnd, {});
    return result;
}

// Returns the base's result, but closes the clock and clears the begun state even when the base
// reports an error. A second end without a new begin therefore gets plParamErr.
PLResult end(VideoOutputRecord& record)
{
    if (!record.began)
        return plParamErr;
    const PLHostServices* host = record.host;
    const PLResult result = callInstance(host, record.base, plVoutEnd, {});
    if (record.clock) {
        host->closeComponent(host->context, record.clock);
        // Cleared so that disposeRecord does not close it again and getClock opens a fresh one
        // after the next begin.
        record.clock = nullptr;
    }
    record.began = false;
    return result;
}

// Hands out the address of a pixel buffer that lives in the shared record, not in this instance. A
// row is 1920 * 4 = 7680 bytes, and 1080 rows make 8,294,400 bytes. The colour table pointer is
// optional, the other two are required.
PLResult getGWorldParameters(VideoOutputRecord& record, void** baseAddress, int32_t* rowBytes, PLHandle* colorTable)
{
    if (!baseAddress || !rowBytes)
        return plParamErr;
    SharedOutputRecord& shared = *record.shared;
    constexpr int32_t kRowBytes = kOutputWidth * 4; // 'PEER' is 32 bits a pixel
    {
        // Held across the check and the allocation: two instances asking at once could otherwise
        // both allocate, and the second would invalidate an address already handed out.
        std::lock_guard lock(shared.connectionMutex);
        if (shared.outputArea.empty()) {
            try {
                shared.outputArea.assign(size_t(kRowBytes) * kOutputHeight, 0);
            } catch (const std::bad_alloc&) {
                // Turned into a result code here, so the exception does not leave through the C
                // entry point.
                return plMemFullErr;
            }
        }
        shared.baseAddress = shared.outputArea.data();
        shared.rowBytes = kRowBytes;
        shared.width = kOutputWidth;
        shared.height = kOutputHeight;
    }
    *baseAddress = shared.baseAddress;
    *rowBytes = kRowBytes;
    if (colorTable)
        *colorTable = nullptr; // deeper than 15 bits: no colour table
    return plNoErr;
}

// Indexes start at 1 and only 1 is accepted. The output is nulled before any check on the index,
// so a caller sees null after each failure.
PLResult getIndSoundOutput(VideoOutputRecord& record, intptr_t index, PLComponent* out)
{
    if (out)
        *out = nullptr;
    if (index != 1 || !out)
        return plParamErr;
    if (record.soundOutput) {
        *out = record.soundOutput;
        return plNoErr;
    }
    return findBuiltInAudioDevice();
}

// Opens the clock at the first request after begin and returns the same instance from then on. It
// stays the record's property: end or disposeRecord closes it.
PLResult getClock(VideoOutputRecord& record, PLInstance* out)
{
    if (!out)
        return plParamErr;
    if (!record.began)
        return plNotBegunErr;
    if (!record.clock) {
        const PLHostServices* host = record.host;
        PLComponent clock = host->findComponent(host->context, PL_FOURCC('c', 'l', 'o', 'k'), PL_FOURCC('m', 'i', 'c', 'r'),
            PL_FOURCC('a', 'p', 'p', 'l'));
        if (!clock)
            return plCantFindHandlerErr;
        if (PLResult result = host->openComponent(host->context, clock, &record.clock); result != plNoErr) {
            // Reset whatever the failed call left there, so the next request tries again and
            // disposal does not close an instance that was never opened.
            record.clock = nullptr;
            return result;
        }
    }
    *out = record.clock;
    return plNoErr;
}

PLResult copyIndAudioOutputDeviceUID(intptr_t index, char** out)
{
    if (index != 1 || !out)
        return plParamErr;
    return findBuiltInAudioDevice();
}

} // namespace
} // namespace orvane::relay

using namespace orvane::relay;

extern "C" PLResult SoftVout_ComponentDispatch(PLComponentParameters* params, void* storage)
{
    if (!params)
        return plParamErr;
    // Open comes before everything that uses the storage, because the record does not exist until
    // open has made it.
    if (params->what == plSelectOpen)
        return open(reinterpret_cast<PLInstance>(params->params[0]), reinterpret_cast<const PLHostServices*>(params->params[1]));
    auto* record = static_cast<VideoOutputRecord*>(storage);
    // An answer here ends the call; without one, the selector is handled by the switch below.
    if (auto answered = routeCommon(params, record, route(params->what)))
        return *answered;

    const intptr_t* args = params->params;
    switch (params->what) {
    case plSelectClose:
        // The record is freed by this call, so nothing may use it afterwards.
        disposeRecord(record);
        return plNoErr;
    case plSelectCanDo:
        // The argument is the selector being asked about, not the one being dispatched; it is
        // routed as if it had been called.
        return canDo(record->host, record->base, route(int16_t(args[0])), int16_t(args[0]));
    case plSelectVersion:
        return 0x00010001;
    case plSelectRegister:
        return plNoErr;
    case plSelectTarget:
        return retarget(*record, reinterpret_cast<PLInstance>(args[0]));
    case plVoutGetDisplayModeList:
        return getDisplayModeList(*record, reinterpret_cast<PLHandle*>(args[0]));
    case plVoutBegin:
        return begin(*record);
    case plVoutEnd:
        return end(*record);
    case plVoutGetGWorldParameters:
        return getGWorldParameters(*record, reinterpret_cast<void**>(args[0]), reinterpret_cast<int32_t*>(args[1]),
            reinterpret_cast<PLHandle*>(args[2]));
    case plVoutGetIndSoundOutput:
        return getIndSoundOutput(*record, args[0], reinterpret_cast<PLComponent*>(args[1]));
    case plVoutGetClock:
        return getClock(*record, reinterpret_cast<PLInstance*>(args[0]));
    case plVoutCopyIndAudioOutputDeviceUID:
        return copyIndAudioOutputDeviceUID(args[0], reinterpret_cast<char**>(args[1]));
    }
    return plBadComponentSelector;
}
