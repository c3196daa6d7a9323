#pragma once
// The device classes the application can make devices of: the built-in ones, registered
// explicitly at start-up, and those loaded from device plug-in libraries. Saved sources are
// recalled only into classes found here, never into whatever class a file names.

#include "sources/OVVideoDevice.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace VideoDeviceClasses {

// Adds (or replaces, by class name) a device class.
void registerDeviceClass(const OVVideoDevicePlugin& plugin);
// A built-in class that lists its devices as a plug-in does (the DeckLink cards): registered, and
// named among the plug-in classes the source menus offer after the loaded ones.
void registerPluginDeviceClass(const OVVideoDevicePlugin& plugin);
std::vector<QString> builtInPluginClassNames();
// The class of that name, or nullptr.
const OVVideoDevicePlugin* deviceClass(const QString& className);
// Every registered class, in registration order.
std::vector<OVVideoDevicePlugin> allDeviceClasses();
// A new device of the named class, or nullptr when no such class is registered or it made none.
std::unique_ptr<OVVideoDevice> makeDevice(const QString& className);

// The built-in device classes, registered once at start-up.
void registerBuiltInDeviceClasses();

// Device plug-ins are shared libraries ("*.so", at any depth) in the "Orvane/plugins" folder of each
// XDG data folder (the user's first) and in the application's own plug-in folder. Each exports
//     extern "C" const OVVideoDevicePlugin* OrvaneVideoDevicePlugin();
// A library that cannot be loaded or lacks that entry is skipped with a log line. Returns the
// classes it registered, in the order found.
std::vector<QString> loadVideoDevicePlugins(const QStringList& searchFolders);
QStringList defaultPluginFolders();

} // namespace VideoDeviceClasses

// The entry point a device plug-in library exports.
using OrvaneVideoDevicePluginEntry = const OVVideoDevicePlugin* (*)();
inline const char* const kOrvaneVideoDevicePluginSymbol = "OrvaneVideoDevicePlugin";
