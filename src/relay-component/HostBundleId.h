#pragma once
// The id under which a host program registers with the relay: PEERLINE_HOST_BUNDLE_ID when set,
// else the name of the running executable. One host is listed by the application under another
// id than it reports, so that id is remapped.

#include <string>

namespace orvane::relay {

std::string remapHostBundleId(const std::string& hostId);
std::string currentHostBundleId();

} // namespace orvane::relay
