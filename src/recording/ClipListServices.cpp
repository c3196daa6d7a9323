/*
 * Keeps one process-wide services pointer in an atomic, so threads can ask for it while another
 * installs or removes it.
 */
#include "recording/ClipListServices.h"

#include <atomic>

namespace {
std::atomic<std::shared_ptr<ClipListServices>>& installedServices()
{
    static std::atomic<std::shared_ptr<ClipListServices>> services;
    return services;
}
} // namespace

void setClipListServices(std::shared_ptr<ClipListServices> services)
{
    installedServices().store(std::move(services));
}

std::shared_ptr<ClipListServices> clipListServices()
{
    // The returned copy keeps the services alive for the caller even if they are replaced
    // meanwhile.
    return installedServices().load();
}
