// Layout files come from the user's folder: any bytes must read as a layout or as an error, and
// every window entry read must sanitise without a crash. No window is made.
#include "app/LayoutFile.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QByteArray& bytes)
{
    const auto layout = LayoutFile::read(bytes);
    if (!layout)
        return;
    if (layout->sourceCount > LayoutFile::kMaxSourceCount)
        std::abort();
    const QList<QRect> screens{QRect(0, 0, 1920, 1080)};
    for (const auto* windows : {&layout->mainWindows, &layout->clipListWindows, &layout->sourceChooserWindows,
                                &layout->singlePaletteWindows})
        for (const QVariantMap& window : *windows)
            LayoutFile::sanitizeWindowState(window, screens);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    check(bytes);
    // Random bytes are seldom a property list: also try them as the body of a main window entry.
    check("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>sourceCount</key><integer>3</integer>"
          "<key>mainwindows</key><array><dict>"
          + bytes + "</dict></array></dict></plist>");
    return 0;
}
