#pragma once
// The user's folders, by the XDG base-directory rules.

#include <QString>

namespace orvane::StandardFolders {

// "Application Support/Orvane": $XDG_DATA_HOME/Orvane (normally ~/.local/share/Orvane).
QString applicationSupport();

// $XDG_CONFIG_HOME/Orvane (normally ~/.config/Orvane); the user defaults live here.
QString configuration();

// The user's documents folder (xdg-user-dirs), empty when there is none.
QString documents();

// "~" for the home folder at the start of a path, and back. Paths outside the home folder pass
// unchanged; only "~" and "~/..." are expanded (not "~user").
QString abbreviateWithTilde(const QString& path);
QString expandTilde(const QString& path);

} // namespace orvane::StandardFolders
