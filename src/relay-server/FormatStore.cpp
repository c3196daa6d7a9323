/*
 * Keeps one format dictionary per host id in memory and mirrors the whole set to a single file.
 * The constructor loads that file, and each accepted setFormat rewrites it completely. The mutex
 * guards the map and stays held during that rewrite, so saves from one store cannot overlap. File
 * errors are logged rather than fatal, and the store carries on from memory.
 */
#include "relay-server/FormatStore.h"

#include "platform/ipc/LocalRpc.h"
#include "platform/ipc/PeerlineProtocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace orvane::relay {
namespace {

// Every host at its largest format, with room for the keys.
constexpr size_t kMaxFileBytes = ipc::peerline::kMaxHosts * (ipc::peerline::kMaxFormatBytes + 512);

} // namespace

FormatStore::FormatStore(std::string path) : m_path(std::move(path))
{
    std::ifstream in(m_path, std::ios::binary);
    // A file that cannot be opened, as on a first run, leaves the store empty without a log entry.
    if (!in)
        return;
    std::vector<uint8_t> bytes;
    bytes.reserve(4096);
    char chunk[4096];
    // The last, short read fails but still delivers bytes, hence the gcount test. A file of 5000
    // bytes arrives as 4096 and then 904.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        if (bytes.size() > kMaxFileBytes)
            break;
    }
    auto value = ipc::decodeValue(bytes.data(), bytes.size(), kMaxFileBytes);
    if (!value || !value->dict()) {
        ipc::ipcLog("ignoring unreadable stored formats in " + m_path);
        return;
    }
    for (const auto& [host, format] : *value->dict()) {
        // Unsuitable entries are dropped one by one and the others kept. The next save then writes
        // the file without them.
        if (m_formats.size() < ipc::peerline::kMaxHosts && format.dict() && ipc::peerline::isAcceptableHostId(host))
            m_formats.emplace(host, format);
    }
}

std::string FormatStore::defaultPath()
{
    std::string base;
    // Only absolute paths count; an empty or relative variable falls through to the next choice.
    // With just HOME=/home/u the folder is /home/u/.config/orvane.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.config";
    else
        base = "/tmp";
    return base + "/orvane/" + ipc::peerline::kServiceName + ".plist";
}

std::optional<ipc::IpcDict> FormatStore::format(const std::string& hostId) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_formats.find(hostId);
    if (it == m_formats.end() || !it->second.dict())
        return std::nullopt;
    // Returns a copy, so the caller can use it after the lock is released.
    return *it->second.dict();
}

bool FormatStore::setFormat(const std::string& hostId, const ipc::IpcDict& format)
{
    if (!ipc::peerline::isAcceptableHostId(hostId) || !ipc::peerline::isAcceptableFormat(format))
        return false;
    std::lock_guard lock(m_mutex);
    // A full store refuses new hosts but still replaces the format of one it knows.
    if (!m_formats.count(hostId) && m_formats.size() >= ipc::peerline::kMaxHosts)
        return false;
    m_formats[hostId] = ipc::IpcValue(format);
    if (!save())
        ipc::ipcLog("could not write stored formats to " + m_path + ": " + std::strerror(errno));
    // True means the format was accepted and is in memory, even when the write failed.
    return true;
}

bool FormatStore::save() const
{
    const size_t slash = m_path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        // Create the parent folders one level at a time (the config base usually exists).
        const std::string parent = m_path.substr(0, slash);
        const size_t above = parent.rfind('/');
        if (above != std::string::npos && above > 0)
            mkdir(parent.substr(0, above).c_str(), 0700);
        // mkdir results are ignored because the folders usually exist; a folder that is really
        // missing makes the open below fail.
        mkdir(parent.c_str(), 0700);
    }
    const std::vector<uint8_t> bytes = ipc::encodeValue(ipc::IpcValue(m_formats), kMaxFileBytes);
    if (bytes.empty())
        return false;
    const std::string temporary = m_path + ".new";
    // Writing goes to a side file, so the stored one stays whole until the rename. O_TRUNC clears
    // leftovers of an interrupted save, and O_NOFOLLOW refuses a symbolic link at that name.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // A short write counts as failure. fsync comes before the rename so the final name does not
    // point at data still unwritten.
    bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && fsync(fd) == 0;
    // close stands first in the condition so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), m_path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace orvane::relay
