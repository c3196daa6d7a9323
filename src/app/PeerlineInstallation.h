#pragma once
// The relay component that host editing applications load, as the application checks, versions and
// installs it for the user. Two pieces, each a folder with an "Info.plist" holding its
// "CFBundleShortVersionString" beside its library:
//   <install root>/Peerline.component            the relay library host applications load
//   <install root>/PeerlineTransmitter.bundle    its sender, for hosts that load plug-ins
// The install root is ~/.local/lib/orvane/peerline; the package the application ships is the same
// two folders under share/orvane/peerline. The package's version is the older of its two pieces.
// Installing copies both pieces into place for this user only: no root, no shell, no installer.

#include <QString>

#include <functional>

namespace Peerline {

inline constexpr const char* kComponentName = "Peerline.component";
inline constexpr const char* kTransmitterName = "PeerlineTransmitter.bundle";
inline constexpr const char* kVersionKey = "CFBundleShortVersionString";

// Dotted versions compared run by run: digits as numbers, other text as text, a missing run below
// any present one ("1.2" < "1.2.1"); an empty (missing) version is below every present one.
// Negative, zero or positive as a is older, equal or newer.
int compareVersions(const QString& a, const QString& b);

struct Locations {
    QString installRoot;  // where the pieces are installed for this user
    QString packageRoot;  // the shipped copy; empty when the application ships none
    QString componentPath() const;
    QString transmitterPath() const;
};

// ~/.local/lib/orvane/peerline and the shipped share/orvane/peerline (when it exists).
Locations defaultLocations();

// The "CFBundleShortVersionString" of a piece's Info.plist, read fresh from disk; empty when the
// piece, its Info.plist or the key is missing or not a string.
QString pieceVersion(const QString& piecePath);

// The older of two piece versions; on a tie, or when the component's is not newer, the component's.
QString olderOfPieces(const QString& componentVersion, const QString& transmitterVersion);

class Installation {
public:
    explicit Installation(Locations locations) : m_locations(std::move(locations)) {}

    const Locations& locations() const { return m_locations; }

    // Either piece is installed.
    bool isPeerlineInstalled() const;
    // The version of the older installed piece (empty when none is installed).
    QString peerlineCurrentVersion() const;
    // The shipped package's version; empty when no package ships with this build.
    QString packageVersion() const;
    // An installed version older than the shipped package. Nothing ships: never.
    bool peerlineUpdateRequired() const;
    // What start-up asks about: an update of a component the user installed. A machine that never
    // installed it is asked only when a relay source is made.
    bool installedComponentOutdated() const { return isPeerlineInstalled() && peerlineUpdateRequired(); }

    // Copies both pieces from the package into the install root, each into a fresh folder renamed
    // over the old one, so a host never loads a half-copied piece. False, with a reason, when the
    // package is missing or a copy fails (what was installed before stays).
    bool installNow(QString* error) const;

    // installNow on a background thread; `done` runs on the main thread afterwards.
    void installPeerline(std::function<void(bool ok, const QString& error)> done) const;

private:
    Locations m_locations;
};

} // namespace Peerline
