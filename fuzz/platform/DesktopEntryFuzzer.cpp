// Desktop entries come from any installed package: any input must be refused cleanly or read into
// an entry with a name.
#include "platform/DesktopEntry.h"

#include "FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* locale : {"de_DE.UTF-8", "C"}) {
        const auto entry = orvane::DesktopEntryReader::parse(bytes, QString::fromLatin1(locale));
        if (entry && entry->name.isEmpty())
            std::abort();
    }
    return 0;
}
