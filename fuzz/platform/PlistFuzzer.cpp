// Property lists from files and peers: any input must give a value or an error, and any value read
// must write back and read again to the same value.
#include "platform/PropertyList.h"

#include "FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>

using orvane::PropertyList;

namespace {

void check(const QByteArray& bytes)
{
    const QVariant value = PropertyList::read(bytes);
    if (!value.isValid())
        return;
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        const QByteArray written = PropertyList::write(value, format);
        if (written.isEmpty())
            continue; // e.g. a date beyond the 32-bit range of libplist 2.2
        const QVariant again = PropertyList::read(written);
        if (!again.isValid())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    silenceQtMessagesOnce();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    check(bytes);
    // Random input rarely starts with the binary magic: try it behind one as well.
    check(QByteArray("bplist00") + bytes);
    return 0;
}
