#pragma once
// The relay server as the application's login item: found beside the application (or in the
// build tree), checked to answer its own name, entered as an XDG autostart entry so it runs at
// login, and started on demand when nothing answers on its socket. It is always started detached,
// by argument vector, never through a shell.

#include "platform/ipc/LocalRpc.h"

#include <QString>

#include <memory>

namespace PeerlineLoginItem {

inline constexpr const char* kServerName = "com.kestova.peerlineserver";

// Why the login item could not be used. Every error carries code 22 (EINVAL).
struct Error {
    int code = 0;
    QString failureReason;
    QString description;
};

// The server program: $ORVANE_PEERLINE_SERVER, else <application>/../libexec/orvane/, else the
// build tree's. Empty when none exists.
QString serverProgramPath();

// The program must exist and run ("failed to load bundle"), answer --print-id ("bundle has no
// identifier") with its own file name ("bundle identifier does not match file name").
bool checkServerProgram(const QString& path, Error* error);

// Writes "com.kestova.peerlineserver.desktop" into the user's autostart folder.
bool enableLoginItem(const QString& path, Error* error);

// A connection to the running server; when none answers, checks and starts the program and tries
// again for up to two seconds. nullptr (and why) when there is still no server.
std::unique_ptr<orvane::ipc::RpcConnection> connectToServer(orvane::ipc::RpcProtocol accepted,
    orvane::ipc::RpcConnection::Handler handler, orvane::ipc::RpcConnection::ClosedHandler closed, Error* error);

} // namespace PeerlineLoginItem
