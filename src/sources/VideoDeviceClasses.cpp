/*
 * Keeps the process's table of device classes and makes devices from it by class name. Built-in
 * classes enter through registerBuiltInDeviceClasses(), others through loadVideoDevicePlugins(),
 * which searches folders for shared libraries and asks each for its class. Both end in
 * registerDeviceClass(), so a name stands in the table once. The registry's mutex guards the table
 * and the list of plug-in style names; it is not recursive, so a function holding it must not call
 * another one here that takes it.
 */
#include "sources/VideoDeviceClasses.h"

#include "foundation/KTLogging.h"
#include "sources/LiveVideoDevice.h"
#include "sources/MovieVideoDevice.h"
#include "sources/PeerlineVideoDevice.h"
#include "sources/TestPatternVideoDevice.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QLibrary>
#include <QStandardPaths>

#include <algorithm>
#include <mutex>

namespace VideoDeviceClasses {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<OVVideoDevicePlugin> classes;
    std::vector<QString> pluginClassNames; // built-in classes that list like plug-ins
};

// Built on first use, so registration does not depend on the order in which static objects are
// initialised.
Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

// A class registered again under the same name keeps its place in the order and takes the new
// description.
void registerDeviceClass(const OVVideoDevicePlugin& plugin)
{
    std::lock_guard lock(registry().mutex);
    for (auto& existing : registry().classes) {
        if (existing.className == plugin.className) {
            existing = plugin;
            return;
        }
    }
    registry().classes.push_back(plugin);
}

const OVVideoDevicePlugin* deviceClass(const QString& className)
{
    std::lock_guard lock(registry().mutex);
    for (const auto& plugin : registry().classes) {
        if (plugin.className == className)
            return &plugin;
    }
    return nullptr;
}

// registerDeviceClass() takes the same mutex, so it has to return before the lock is taken here;
// the other way round would deadlock. Registering a class again does not list its name twice.
void registerPluginDeviceClass(const OVVideoDevicePlugin& plugin)
{
    registerDeviceClass(plugin);
    std::lock_guard lock(registry().mutex);
    if (std::find(registry().pluginClassNames.begin(), registry().pluginClassNames.end(), plugin.className)
        == registry().pluginClassNames.end())
        registry().pluginClassNames.push_back(plugin.className);
}

std::vector<QString> builtInPluginClassNames()
{
    std::lock_guard lock(registry().mutex);
    return registry().pluginClassNames;
}

std::vector<OVVideoDevicePlugin> allDeviceClasses()
{
    std::lock_guard lock(registry().mutex);
    return registry().classes;
}

// The factory is copied out under the lock and called after its release, so making a device can
// take its time, or use the registry itself, without blocking.
std::unique_ptr<OVVideoDevice> makeDevice(const QString& className)
{
    std::function<std::unique_ptr<OVVideoDevice>()> create;
    {
        std::lock_guard lock(registry().mutex);
        for (const auto& plugin : registry().classes) {
            if (plugin.className == className)
                create = plugin.create;
        }
    }
    return create ? create() : nullptr;
}

void registerBuiltInDeviceClasses()
{
    registerDeviceClass(TestPatternVideoDevice::plugin());
    registerDeviceClass(MovieVideoDevice::plugin());
    registerDeviceClass(PeerlineVideoDevice::plugin());
    registerDeviceClass(LiveVideoDevice::plugin());
}

// For a program in /usr/bin the last folder is /usr/bin/../lib/orvane/plugins. The
// QCoreApplication must exist before this is called, since applicationDirPath() depends on it.
QStringList defaultPluginFolders()
{
    QStringList folders;
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << data + QStringLiteral("/Orvane/plugins");
    folders << QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/orvane/plugins");
    return folders;
}

std::vector<QString> loadVideoDevicePlugins(const QStringList& searchFolders)
{
    std::vector<QString> loaded;
    for (const QString& folder : searchFolders) {
        QDirIterator files(folder, {QStringLiteral("*.so")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // Libraries stay loaded for the life of the process: their classes make devices.
            auto* library = new QLibrary(path);
            // resolve() loads the library if needed and gives null when either the loading or the
            // symbol lookup fails, so one check covers both.
            auto entry = reinterpret_cast<OrvaneVideoDevicePluginEntry>(library->resolve(kOrvaneVideoDevicePluginSymbol));
            const OVVideoDevicePlugin* plugin = entry ? entry() : nullptr;
            // A class is found by its name and made by its factory, so a library whose class lacks
            // one of them is dropped like one without the entry.
            if (!plugin || plugin->className.isEmpty() || !plugin->create) {
                KTLOG(KTLogging::Routine, "skipping device plug-in %s: %s", qUtf8Printable(path),
                      qUtf8Printable(entry ? QStringLiteral("no device class") : library->errorString()));
                library->unload();
                delete library;
                continue;
            }
            registerDeviceClass(*plugin);
            loaded.push_back(plugin->className);
            // Kept reachable for as long as the process runs (never unloaded, never destroyed),
            // so that a leak checker does not take the loaded libraries for lost memory.
            static auto* const keptLibraries = new std::vector<QLibrary*>;
            keptLibraries->push_back(library);
        }
    }
    return loaded;
}

} // namespace VideoDeviceClasses
