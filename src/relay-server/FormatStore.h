#pragma once
// The server's stored default formats: one binary property list file holding one dictionary keyed
// by host bundle id. A host id is only ever a key in that dictionary, never part of a file name or
// settings path, so "a/b" or ".." is just another key. Written atomically (temporary file, rename).

#include "platform/ipc/IpcValue.h"

#include <mutex>
#include <optional>
#include <string>

namespace orvane::relay {

class FormatStore {
public:
    // Reads `path` when it exists; an unreadable file is logged and the store starts empty.
    explicit FormatStore(std::string path);

    // $XDG_CONFIG_HOME (else ~/.config) /orvane/com.kestova.peerlineserver.plist
    static std::string defaultPath();

    std::optional<ipc::IpcDict> format(const std::string& hostId) const;
    // False (and nothing stored) for an oversized host id or format, or a new host past the cap.
    bool setFormat(const std::string& hostId, const ipc::IpcDict& format);

private:
    bool save() const;

    std::string m_path;
    mutable std::mutex m_mutex;
    ipc::IpcDict m_formats;
};

} // namespace orvane::relay
