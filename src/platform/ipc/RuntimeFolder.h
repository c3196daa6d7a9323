#pragma once
// The per-user folder that holds the relay's sockets: $XDG_RUNTIME_DIR/orvane/, else
// /tmp/orvane-<uid>/. Either is used only when lstat shows a real directory (no symlink) owned by
// this user with no group or other access, so no other user can plant or reach a socket there.

#include <optional>
#include <string>

namespace orvane::ipc {

// The folder, created 0700 when missing; nullopt (and a reason in `error`) when it is unsafe.
std::optional<std::string> runtimeFolder(std::string* error = nullptr);

// Where the named service listens; all three ends of the relay find the server through this.
std::optional<std::string> serviceSocketPath(const std::string& serviceName, std::string* error = nullptr);

// Endpoint names are "ep-<pid>-<16 hex digits>", nothing else: no "/", no "..", no other folder.
bool isValidEndpointName(const std::string& name);
std::string makeEndpointName();

} // namespace orvane::ipc
