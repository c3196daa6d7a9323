// The decompressor from the host's '2vuy' frames to 'PEER': it draws nothing, and hands each
// band's source pixels to the relay connection the video output's shared record keeps.

#include "platform/ipc/PeerlineProtocol.h"
#include "relay-component/ComponentSupport.h"
#include "relay-component/PeerlineConnection.h"

#include <cstring>
#include <mutex>
#include <new>

namespace orvane::relay {
namespace {

// The decompressor's private part of each band record.
struct BandInfo {
    // Written by beginBand() and read back by drawBand() for the same band, so the geometry
    // travels with the band and not with the instance.
    uint32_t width;
    uint32_t height;
    uint32_t rowBytes;
};
static_assert(sizeof(BandInfo) == 12);
static_assert(sizeof(PLCodecInfo) == 72);

struct DecompressorRecord : InstanceRecord {
    SharedOutputRecord* shared = nullptr;
    // Kept in the record because preflight() hands out a pointer to it; a local array would be
    // gone once that call returned.
    PLFourCC wantedPixelTypes[5] = {};
    PLDrawBandFunction workFunction = nullptr;

    // Remembered for the release, which needs the component to clear its reference constant.
    PLComponent videoOutput = nullptr;
};

// Guards the cached codec information, which belongs to the component and is therefore shared by
// its instances; a lock in each record would not be enough.
std::mutex& codecInfoMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Decides who answers a selector, both for dispatch and for CanDo. One listed as Own also needs a
// case in the dispatch switch: without it CanDo would say 1 while the call itself returned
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
    case plSelectGetMPWorkFunction:
    case plCodecGetCodecInfo:
    case plCodecNewImageGWorld:
    case plCodecDisposeImageGWorld:
    case plCodecPreflight:
    case plCodecInitialize:
    case plCodecBeginBand:
    case plCodecDrawBand:
    case plCodecEndBand:
    case plCodecQueueStarting:
    case plCodecQueueStopping:
        return SelectorRoute::Own;
    case -7:
    case 0x0207:
    case 0x0208:
    case 0x0209:
        return SelectorRoute::Bad;
    default:
        return SelectorRoute::Base;
    }
}

// Undoes open() from any stage it reached: the base is closed only if there is one, and a null
// shared record is ignored by the release. The instance storage is cleared before the delete so
// that the host keeps no pointer to freed memory.
void disposeRecord(DecompressorRecord* record)
{
    const PLHostServices* host = record->host;
    if (record->base)
        host->closeComponent(host->context, record->base);
    releaseSharedRecord(host, record->videoOutput, record->shared);
    host->setInstanceStorage(host->context, record->instance, nullptr);
    delete record;
}

// Builds the instance in steps and stops at the first error, with each later step running only
// while result is still plNoErr. From the moment the record exists, a failure goes through
// disposeRecord(), so an unsuccessful open leaves neither a base instance nor a reference behind.
PLResult open(PLInstance self, const PLHostServices* host)
{
    if (!self || !hostServicesUsable(host))
        return plParamErr;
    auto* record = new (std::nothrow) DecompressorRecord;
    if (!record)
        return plMemFullErr;
    record->instance = record->target = self;
    record->host = host;
    host->setInstanceStorage(host->context, self, record);

    PLResult result = host->openDefaultComponent(host->context, kDecompressorType, kBaseSubtype, &record->base);
    // Makes the base direct its calls to this instance, so that the routines here can answer for
    // it.
    if (result == plNoErr)
        result = callInstance(host, record->base, plSelectTarget, {reinterpret_cast<intptr_t>(self)});
    if (result == plNoErr) {
        record->videoOutput = host->findComponent(host->context, kVideoOutputType, kPeerPixelType, kManufacturer);
        // Passing false means a decompressor joins an existing shared record but never creates
        // one. Past this point in a successful open, record->shared is non-null, and the band
        // routines dereference it without a check.
        record->shared = retainSharedRecord(host, record->videoOutput, false);
        if (!record->shared)
            result = plCantFindHandlerErr; // no relay video output is open
    }
    if (result == plNoErr) {
        PLComponentDescription description {};
        result = host->getComponentInfo(host->context, host->componentOf(host->context, self), &description);
    }
    if (result != plNoErr) {
        disposeRecord(record);
        return result;
    }
    return plNoErr;
}

// Copies the codec information from a handle cached in the component's reference constant. The
// first call fills that handle from PeerlineComponentRecord and later calls reuse it; the lock
// spans check and creation, so two instances cannot both allocate one.
PLResult getCodecInfo(DecompressorRecord& record, PLCodecInfo* out)
{
    if (!out)
        return plParamErr;
    const PLHostServices* host = record.host;
    PLComponent self = host->componentOf(host->context, record.instance);
    std::lock_guard lock(codecInfoMutex());
    auto kept = static_cast<PLHandle>(host->getComponentRefcon(host->context, self));
    if (kept) {
        const void* data = host->handleData(host->context, kept);
        if (data && host->handleSize(host->context, kept) >= sizeof(PLCodecInfo)) {
            std::memcpy(out, data, sizeof(PLCodecInfo));
            return plNoErr;
        }
        // Its contents are gone: forget it and read the record again.
        host->disposeHandle(host->context, kept);
        host->setComponentRefcon(host->context, self, nullptr);
    }
    PLHandle copy = host->newHandle(host->context, sizeof(PLCodecInfo));
    void* data = copy ? host->handleData(host->context, copy) : nullptr;
    if (!data) {
        if (copy)
            host->disposeHandle(host->context, copy);
        return plMemFullErr;
    }
    std::memcpy(data, &PeerlineComponentRecord.codecInfo, sizeof(PLCodecInfo));
    // Cached only once it is filled, so a failed allocation leaves the reference constant null and
    // the next call tries again.
    host->setComponentRefcon(host->context, self, copy);
    std::memcpy(out, data, sizeof(PLCodecInfo));
    return plNoErr;
}

PLResult preflight(DecompressorRecord& record, PLCodecDecompressParams* params)
{
    if (!params)
        return plParamErr;
    const PLFourCC wanted[5] = {kPeerPixelType, k2vuy, 32, PL_FOURCC('B', 'G', 'R', 'A'), 0};
    std::memcpy(record.wantedPixelTypes, wanted, sizeof wanted);
    params->wantedDestinationPixelTypes = record.wantedPixelTypes;
    if (params->capabilities) {
        params->capabilities->flags |= 3;
        params->capabilities->wantedPixelSize = 0;
        params->capabilities->extendWidth = 0;
        params->capabilities->extendHeight = 0;
    }
    return plNoErr;
}

// Stores the band's geometry for drawBand() and makes sure a connection attempt has been made. A
// failed set-up is not reported as an error, so the host's decompression carries on without the
// relay.
PLResult beginBand(DecompressorRecord& record, PLCodecDecompressParams* params, PLDecompressRecord* band)
{
    if (!params || !band || !band->userDecompressRecord)
        return plParamErr;
    const int width = params->srcRect.right - params->srcRect.left;
    const int height = params->srcRect.bottom - params->srcRect.top;
    // Row bytes come from dividing the buffer by the height: an empty or inverted rectangle has none.
    if (width <= 0 || height <= 0 || params->bufferSize < 0)
        return plParamErr;
    auto* info = static_cast<BandInfo*>(band->userDecompressRecord);
    info->width = uint32_t(width);
    info->height = uint32_t(height);
    // For a 1920 by 1080 frame of 4147200 bytes this gives 3840. Division rounds down, so height
    // times rowBytes never exceeds the buffer: 1000 bytes over 3 rows gives 333, and 999 are sent.
    info->rowBytes = uint32_t(params->bufferSize) / uint32_t(height);

    SharedOutputRecord& shared = *record.shared;
    if (shared.currentConnection())
        return plNoErr;
    // Bands of other decompressors wait for this set-up rather than each opening their own.
    std::lock_guard setup(shared.setupMutex);
    // Checked again because another band may have connected while this one waited for setupMutex.
    if (shared.currentConnection())
        return plNoErr;
    auto connection = PeerlineConnection::create();
    if (connection->setupConnection()) {
        // Only the hand-over takes connectionMutex. The slow set-up runs outside it, so a
        // drawBand() asking for the current connection is not blocked meanwhile.
        std::lock_guard lock(shared.connectionMutex);
        shared.connection = std::move(connection);
    }
    return plNoErr; // a band that could not reach the relay is dropped; the next one tries again
}

PLResult drawBand(DecompressorRecord& record, PLDecompressRecord* band)
{
    if (!band || !band->userDecompressRecord)
        return plParamErr;
    // The shared_ptr copy keeps the connection alive throughout the send, without holding the
    // lock. With no connection or no source data the band is skipped and still counts as a
    // success.
    auto connection = record.shared->currentConnection();
    if (!connection || !band->srcData)
        return plNoErr;
    const auto& info = *static_cast<const BandInfo*>(band->userDecompressRecord);
    namespace peerline = ipc::peerline;
    const ipc::IpcDict attributes = {
        {peerline::kWidth, ipc::IpcValue(int64_t(info.width))},
        {peerline::kHeight, ipc::IpcValue(int64_t(info.height))},
        {peerline::kRowBytes, ipc::IpcValue(int64_t(info.rowBytes))},
        {peerline::kIsFlipped, ipc::IpcValue(false)},
        {peerline::kCodecType, ipc::IpcValue(peerline::fourCC("2vuy"))},
    };
    // Sends from the start of the band's data, with a length made from the stored geometry; it
    // relies on beginBand() having run for this band first.
    connection->sendImageDataToClient(band->srcData, size_t(info.height) * info.rowBytes, attributes);
    return plNoErr;
}

// Adapts drawBand() to the work function's signature; refcon is the record that
// getMPWorkFunction() passed along.
PLResult drawBandWork(void* refcon, PLDecompressRecord* band)
{
    return drawBand(*static_cast<DecompressorRecord*>(refcon), band);
}

PLResult getMPWorkFunction(DecompressorRecord& record, void** workFunction, void** workRefcon)
{
    if (!workFunction || !workRefcon)
        return plParamErr;
    if (!record.workFunction)
        record.workFunction = drawBandWork;
    const PLHostServices* host = record.host;
    // The record's own address goes out as the refcon, so the work function must not run after
    // Close has deleted the record.
    return host->makeMPWorkFunction(host->context, record.base, record.workFunction, &record, workFunction, workRefcon);
}

} // namespace
} // namespace orvane::relay

using namespace orvane::relay;

extern "C" PLResult SoftCodec_ComponentDispatch(PLComponentParameters* params, void* storage)
{
    if (!params)
        return plParamErr;
    // Open comes first because no record exists yet: its arguments carry the instance and the host
    // services, while other selectors find their record in storage.
    if (params->what == plSelectOpen)
        return open(reinterpret_cast<PLInstance>(params->params[0]), reinterpret_cast<const PLHostServices*>(params->params[1]));
    auto* record = static_cast<DecompressorRecord*>(storage);
    // Handles bad selectors, a missing record and calls meant for the base. What gets past it is a
    // routine of this component with a valid record, which makes the dereference below sound.
    if (auto answered = routeCommon(params, record, route(params->what)))
        return *answered;

    const intptr_t* args = params->params;
    const PLHostServices* host = record->host;
    switch (params->what) {
    case plSelectClose:
        disposeRecord(record);
        return plNoErr;
    case plSelectCanDo:
        // The selector asked about goes through the same route() as a real call, so the answer
        // follows the dispatch table.
        return canDo(host, record->base, route(int16_t(args[0])), int16_t(args[0]));
    case plSelectVersion:
        // The same number that PeerlineComponentRecord gives as the codec information's version.
        return 9;
    case plSelectRegister:
        return plNoErr;
    case plSelectTarget:
        return retarget(*record, reinterpret_cast<PLInstance>(args[0]));
    case plSelectGetMPWorkFunction:
        return getMPWorkFunction(*record, reinterpret_cast<void**>(args[0]), reinterpret_cast<void**>(args[1]));
    case plCodecGetCodecInfo:
        return getCodecInfo(*record, reinterpret_cast<PLCodecInfo*>(args[0]));
    case plCodecNewImageGWorld: {
        auto* decompress = reinterpret_cast<PLCodecDecompressParams*>(args[0]);
        auto** out = reinterpret_cast<void**>(args[1]);
        if (!decompress || !out)
            return plParamErr;
        return host->newOffscreen(host->context, k2vuy, decompress->imageWidth, decompress->imageHeight, out);
    }
    case plCodecDisposeImageGWorld:
        if (args[0])
            host->disposeOffscreen(host->context, reinterpret_cast<void*>(args[0]));
        return plNoErr;
    case plCodecPreflight:
        return preflight(*record, reinterpret_cast<PLCodecDecompressParams*>(args[0]));
    case plCodecInitialize: {
        auto* capabilities = reinterpret_cast<PLDecompressCapabilities*>(args[0]);
        if (!capabilities)
            return plParamErr;
        // beginBand() and drawBand() treat userDecompressRecord as a BandInfo, so the size
        // reported here has to follow that struct.
        capabilities->decompressRecordSize = sizeof(BandInfo);
        capabilities->canAsync = 1;
        return plNoErr;
    }
    case plCodecBeginBand:
        return beginBand(*record, reinterpret_cast<PLCodecDecompressParams*>(args[0]),
            reinterpret_cast<PLDecompressRecord*>(args[1]));
    case plCodecDrawBand:
        return drawBand(*record, reinterpret_cast<PLDecompressRecord*>(args[0]));
    // Nothing is left to finish here, since drawBand() has already passed the pixels on and no
    // queue state is kept.
    case plCodecEndBand:
    case plCodecQueueStarting:
    case plCodecQueueStopping:
        return plNoErr;
    }
    return plBadComponentSelector;
}
