#pragma once
// The table of user defaults registered before anything reads one. Registration writes nothing:
// a value the user has stored always wins.
//
// Folder defaults are the documents folder, abbreviated with "~" when it lies in the home folder,
// joined with "Orvane Captures" (so readers expand the tilde); with no documents folder all four
// are "". Colour defaults are NonKeyedArchive data.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <utility>
#include <vector>

namespace orvane {
class UserDefaults;
}

namespace AppDefaults {

// Every registered key with its value, in the order they are entered. `documentsFolder` is the
// user's documents folder ("" when there is none).
std::vector<std::pair<QString, QVariant>> registeredDefaultsTable(const QString& documentsFolder);

// The same as a dictionary, for registration.
QVariantMap registeredDefaults(const QString& documentsFolder);

// Registers the table with `defaults`, using the user's documents folder.
void registerDefaults(orvane::UserDefaults& defaults);

// Keys that are read but deliberately not registered (a missing value reads as empty or false).
inline const char* const kUnregisteredKeys[] = {"LogLevel", "customAppBundle", "openCompletedFileInAppNamed"};

} // namespace AppDefaults
