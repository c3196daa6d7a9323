/*
 * Registers a factory for each built-in alert monitor type under that type's kKind, so that a
 * monitor can be made for a source from its kind string alone.
 */
#include "cliplist/KTAlertMonitor.h"
#include "cliplist/KTAudioPeakAlertMonitor.h"
#include "cliplist/KTVideoAlertMonitors.h"

namespace {

template <typename Monitor>
void registerKind()
{
    // The cast to the base pointer gives each factory the same return type, whichever Monitor it
    // makes.
    KTAlertMonitor::addNewAlertMonitorClass(QString::fromLatin1(Monitor::kKind), [](VideoSource* source) {
        return std::static_pointer_cast<KTAlertMonitor>(std::make_shared<Monitor>(source));
    });
}

} // namespace

void registerAlertMonitorKinds()
{
    registerKind<KTLumaAlertMonitor>();
    registerKind<KTChromaAlertMonitor>();
    registerKind<KTSlugAlertMonitor>();
    registerKind<KTGamutAlertMonitor>();
    registerKind<KTAudioPeakAlertMonitor>();
}
