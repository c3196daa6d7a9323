#pragma once
// Saved-source files (".ovs"): one XML property list per saved device in the application's data
// folder, named after the device. The root dictionary holds exactly "videoDevice", "videoSource",
// "sourceType" and "recorderArray".

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace SavedSourceFiles {

inline const char* const kExtension = "ovs";

// The folder the files live in ("Orvane" in the user's data folder).
QString folder();

// The file name for a device name. A device name is outside input: path separators, NUL and
// leading dots are replaced so the name cannot leave the folder; an empty name gives none.
std::optional<QString> fileNameForDeviceName(const QString& deviceName);

// Every ".ovs" file below the folder, at any depth, in walk order. Creates the folder when it is
// missing (and logs that); answers nothing when it cannot.
QStringList scan(const QString& folderPath);

// Writes the root dictionary atomically; false (and nothing replaced) on failure.
bool write(const QString& path, const QVariantMap& root);

// The root dictionary of a file, or none when it cannot be read or parsed or is not a dictionary.
std::optional<QVariantMap> read(const QString& path);

} // namespace SavedSourceFiles
