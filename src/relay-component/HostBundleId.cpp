/*
 * Takes the id of the current process from the environment or, when the variable is unset or
 * empty, from the last path component of /proc/self/exe. Both sources pass through the same
 * remapping before the id is returned.
 */
#include "relay-component/HostBundleId.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace orvane::relay {

std::string remapHostBundleId(const std::string& hostId)
{
    if (hostId == "com.adobe.Adobe QT32 Server.application")
        return "com.adobe.QT32Server";
    return hostId;
}

std::string currentHostBundleId()
{
    if (const char* fromEnvironment = std::getenv("PEERLINE_HOST_BUNDLE_ID"); fromEnvironment && *fromEnvironment)
        return remapHostBundleId(fromEnvironment);
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    // readlink writes no terminating null, so the length it returned is what bounds the text.
    std::string_view executable(path, size_t(length));
    if (auto slash = executable.rfind('/'); slash != std::string_view::npos)
        executable.remove_prefix(slash + 1);
    return remapHostBundleId(std::string(executable));
}

} // namespace orvane::relay
