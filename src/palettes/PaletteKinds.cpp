/*
 * Keeps a map from names to factories behind one mutex, so palettes can be made from a stored name
 * and a palette's name found again from its Qt class.
 */
#include "palettes/PaletteKinds.h"

#include "foundation/KTLogging.h"

#include <QMetaObject>

#include <map>
#include <mutex>

namespace {

struct Registry {
    std::mutex lock;
    std::map<QString, PaletteKinds::Factory> factories;
};

Registry& registry()
{
    // A function-local static is built on first use, thread-safely, so callers do not depend on
    // initialisation order.
    static Registry instance;
    return instance;
}

} // namespace

namespace PaletteKinds {

void registerPaletteKind(const QString& name, Factory factory)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Registering a name again replaces its earlier factory.
    r.factories[name] = std::move(factory);
}

std::shared_ptr<OrvanePalette> makePalette(const QString& name)
{
    // The factory is copied out and called after the lock is released; the mutex is not recursive,
    // so a factory that used the registry would otherwise deadlock.
    Factory factory;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        auto it = r.factories.find(name);
        if (it != r.factories.end())
            factory = it->second;
    }
    if (!factory) {
        KTLOG(KTLogging::Routine, "no palette kind named \"%s\"", qUtf8Printable(name));
        return nullptr;
    }
    return factory();
}

bool isRegistered(const QString& name)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    return r.factories.count(name) != 0;
}

QStringList registeredPaletteKinds()
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    QStringList names;
    for (const auto& entry : r.factories)
        names << entry.first;
    return names;
}

QString kindNameOf(const OrvanePalette& palette)
{
    const QString className = QString::fromLatin1(palette.metaObject()->className());
    return isRegistered(className) ? className : QString();
}

} // namespace PaletteKinds
