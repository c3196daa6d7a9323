#include "app/DefaultTestPatternSource.h"

#include "platform/UserDefaults.h"
#include "sources/KTVideoSourceController.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoSource.h"

#include <QFileInfo>

namespace DefaultTestPatternSource {

Outcome ensure(KTVideoSourceController& sources, orvane::UserDefaults& defaults, QString* title)
{
    const QString key = QStringLiteral("DefaultSource");
    if (defaults.hasStoredValue(key)) {
        if (title)
            *title = defaults.stringForKey(key);
        return Outcome::AlreadySet;
    }
    auto device = std::make_unique<TestPatternVideoDevice>();
    TestPatternVideoDevice* pattern = device.get();
    const std::shared_ptr<VideoSource> source = sources.addVideoDeviceAsSource(std::move(device));
    pattern->setupAsyncWithAttributes({}); // as adding it from the Source menu does
    const QStringList before = sources.savedSources();
    const bool saved = sources.saveSettingsForSource(source.get());
    const QString deviceName = pattern->deviceName();
    sources.deleteSource(source.get()); // the device goes with it
    if (!saved)
        return Outcome::Failed;
    // The file just written: the one not listed before, else the one named after the device.
    QString path;
    for (const QString& candidate : sources.savedSources())
        if (!before.contains(candidate))
            path = candidate;
    const QString name = path.isEmpty() ? deviceName : QFileInfo(path).completeBaseName();
    defaults.setString(name, key);
    defaults.synchronize();
    if (title)
        *title = name;
    return Outcome::Saved;
}

} // namespace DefaultTestPatternSource
