// Archives (keyed, and the colour/image/data ones) from users' files: any input must be refused
// cleanly or read into a valid object.
#include "platform/KeyedArchive.h"
#include "platform/NonKeyedArchive.h"
#include "platform/PropertyList.h"

#include "FuzzQuiet.h"

#include <cstdint>

using namespace orvane;

namespace {

void check(const QByteArray& bytes)
{
    if (const auto object = KeyedArchive::unarchive(bytes, {"KTMFTimeCodeDescription", "ClipItem"})) {
        (void)object->decodeInt(QStringLiteral("hours"));
        (void)object->decodeObject(QStringLiteral("start"));
        (void)KeyedArchive::archive(*object);
    }
    (void)NonKeyedArchive::unarchiveColor(bytes);
    (void)NonKeyedArchive::unarchiveImage(bytes);
    (void)NonKeyedArchive::unarchiveData(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    silenceQtMessagesOnce();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    check(bytes);
    // Reach past the envelope: the input as the payload of a well-formed archive of each class.
    for (const char* className : {"Color", "Image", "Data", "ClipItem"}) {
        ArchivedObject object(QString::fromLatin1(className));
        object.encode(QStringLiteral("png"), bytes);
        object.encode(QStringLiteral("bytes"), bytes);
        object.encode(QStringLiteral("space"), QStringLiteral("rgb"));
        const QVariant parsed = PropertyList::read(bytes);
        object.encode(QStringLiteral("components"), parsed.isValid() ? parsed : QVariant(bytes));
        object.encode(QStringLiteral("start"), parsed.isValid() ? parsed : QVariant(bytes));
        check(KeyedArchive::archive(object));
    }
    return 0;
}
