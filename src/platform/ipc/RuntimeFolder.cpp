/*
 * Works out where sockets live and what they may be called. Both folder choices go through one
 * routine that creates the directory and then checks it, and a service path is built only on a
 * folder that passed. Endpoint names are made and checked here too, so the two functions must
 * agree on one format.
 */
#include "platform/ipc/RuntimeFolder.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvane::ipc {
namespace {

bool isPrivateDirectory(const std::string& path, std::string* error)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    // A symlink fails S_ISDIR here even when its target would pass. Mask 077 covers the group and
    // other bits: 0700 passes, 0750 does not.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        if (error)
            *error = path + " is not a private directory of this user";
        return false;
    }
    return true;
}

std::optional<std::string> ensurePrivateDirectory(const std::string& path, std::string* error)
{
    // An existing entry is no error yet, because the check below judges old and new directories
    // alike.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!isPrivateDirectory(path, error))
        return std::nullopt;
    return path;
}

} // namespace

std::optional<std::string> runtimeFolder(std::string* error)
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // A relative value would depend on the working directory, so it is treated as unset.
    if (xdg && xdg[0] == '/')
        return ensurePrivateDirectory(std::string(xdg) + "/orvane", error);
    return ensurePrivateDirectory("/tmp/orvane-" + std::to_string(geteuid()), error);
}

std::optional<std::string> serviceSocketPath(const std::string& serviceName, std::string* error)
{
    if (serviceName.empty() || serviceName.find('/') != std::string::npos || serviceName[0] == '.') {
        if (error)
            *error = "invalid service name";
        return std::nullopt;
    }
    auto folder = runtimeFolder(error);
    if (!folder)
        return std::nullopt;
    return *folder + "/" + serviceName;
}

bool isValidEndpointName(const std::string& name)
{
    // ep-<decimal pid>-<16 lower-case hex digits>
    if (name.size() < 3 + 1 + 1 + 16 || name.size() > 3 + 10 + 1 + 16 || name.compare(0, 3, "ep-") != 0)
        return false;
    const size_t dash = name.find('-', 3);
    // For ep-1234- plus 16 digits, dash is 7 and the size 24: 7 - 3 gives 4 pid digits and 24 - 7
    // - 1 gives 16.
    if (dash == std::string::npos || dash == 3 || dash - 3 > 10 || name.size() - dash - 1 != 16)
        return false;
    for (size_t i = 3; i < dash; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    for (size_t i = dash + 1; i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return false;
    return true;
}

std::string makeEndpointName()
{
    uint64_t random = 0;
    while (getrandom(&random, sizeof random, 0) != sizeof random) {
    }
    char text[64];
    // Zero padding keeps the last part at 16 digits, which isValidEndpointName requires: 1 becomes
    // 0000000000000001.
    std::snprintf(text, sizeof text, "ep-%d-%016llx", int(getpid()), static_cast<unsigned long long>(random));
    return text;
}

} // namespace orvane::ipc
