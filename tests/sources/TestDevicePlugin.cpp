// A device plug-in as a third party would ship it: a shared library exporting one entry point.
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoDeviceClasses.h"

extern "C" __attribute__((visibility("default"))) const OVVideoDevicePlugin* OrvaneVideoDevicePlugin()
{
    static OVVideoDevicePlugin plugin = [] {
        OVVideoDevicePlugin p = TestPatternVideoDevice::plugin();
        p.className = QStringLiteral("PluginTestDevice");
        p.pluginVersion = [] { return 3; };
        return p;
    }();
    return &plugin;
}
