/*
 * Routes selectors, forwards calls to base instances and counts the users of the video output's
 * shared record. That record hangs off the video-output component's reference constant, so
 * separate instances find the same one; one process-wide mutex guards both the look-up and the
 * count. Each successful retainSharedRecord() needs one matching releaseSharedRecord() with the
 * same component.
 */
#include "relay-component/ComponentSupport.h"

#include "relay-component/PeerlineConnection.h"

namespace orvane::relay {
namespace {

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

bool hostServicesUsable(const PLHostServices* host)
{
    return host && host->version == PL_HOST_SERVICES_VERSION && host->componentOf && host->findComponent
        && host->getComponentRefcon && host->setComponentRefcon && host->getComponentInfo && host->setInstanceStorage
        && host->openDefaultComponent && host->openComponent && host->closeComponent && host->callComponent
        && host->newHandle && host->disposeHandle && host->handleData && host->handleSize && host->registerPixelFormat
        && host->newOffscreen && host->disposeOffscreen && host->makeMPWorkFunction;
}

PLResult callInstance(const PLHostServices* host, PLInstance instance, int16_t what, std::initializer_list<intptr_t> args)
{
    PLComponentParameters params = makeParameters(what, args);
    return host->callComponent(host->context, instance, &params);
}

std::optional<PLResult> routeCommon(PLComponentParameters* params, InstanceRecord* record, SelectorRoute route)
{
    // Bad selectors are answered before the record is looked at, so they get the same result with
    // or without an instance. Once nullopt is returned, the caller may rely on a non-null record.
    if (route == SelectorRoute::Bad)
        return plBadComponentSelector;
    if (!record)
        return plParamErr;
    if (route == SelectorRoute::Base)
        return record->host->callComponent(record->host->context, record->base, params);
    return std::nullopt;
}

PLResult retarget(InstanceRecord& record, PLInstance newTarget)
{
    const PLResult result = callInstance(record.host, record.base, plSelectTarget, {reinterpret_cast<intptr_t>(newTarget)});
    // Stored only after the base accepts, so a refused target leaves this record unchanged.
    if (result == plNoErr)
        record.target = newTarget;
    return result;
}

PLResult canDo(const PLHostServices* host, PLInstance base, SelectorRoute route, int16_t asked)
{
    if (route == SelectorRoute::Own)
        return 1;
    if (!base)
        return 0;
    return callInstance(host, base, plSelectCanDo, {asked});
}

std::shared_ptr<PeerlineConnection> SharedOutputRecord::currentConnection()
{
    std::lock_guard lock(connectionMutex);
    return connection;
}

SharedOutputRecord* retainSharedRecord(const PLHostServices* host, PLComponent videoOutput, bool create)
{
    if (!videoOutput)
        return nullptr;
    std::lock_guard lock(registryMutex());
    auto* record = static_cast<SharedOutputRecord*>(host->getComponentRefcon(host->context, videoOutput));
    if (!record) {
        if (!create)
            return nullptr;
        record = new (std::nothrow) SharedOutputRecord;
        if (!record)
            return nullptr;
        host->setComponentRefcon(host->context, videoOutput, record);
    }
    // Counted under the same lock as the look-up; otherwise a last release in between could delete
    // the record just found.
    ++record->references;
    return record;
}

void releaseSharedRecord(const PLHostServices* host, PLComponent videoOutput, SharedOutputRecord* record)
{
    if (!record)
        return;
    {
        std::lock_guard lock(registryMutex());
        if (--record->references > 0)
            return;
        // Detached while still locked, so a later retain cannot pick up a record about to be
        // deleted. The deletion itself runs outside the lock and does not hold up other instances.
        if (host->getComponentRefcon(host->context, videoOutput) == record)
            host->setComponentRefcon(host->context, videoOutput, nullptr);
    }
    delete record; // its connection goes with it, unpairing the relay
}

} // namespace orvane::relay
