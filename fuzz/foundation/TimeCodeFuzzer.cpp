// Feeds arbitrary bytes to the two ways a timecode comes in from outside: text typed or pasted
// into a timecode field, and a keyed archive read from a user's file. Whatever comes in, the
// arithmetic on the result must stay defined. The first byte picks the rate code and the path.
#include "foundation/KTLogging.h"
#include "foundation/KTMFTimeCodeDescription.h"

#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const bool quiet = (KTLogging::suppressLogs(true),
                               QLoggingCategory::setFilterRules(QStringLiteral("orvane.*=false")), true);
    (void)quiet;
    const int32_t code = int32_t(data[0] % 10);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const KTMFTimeCodeDescription::Ptr timecode = (data[0] & 0x80)
                                                      ? KTMFTimeCodeDescription::unarchive(bytes)
                                                      : KTMFTimeCodeDescription::timecodeWithString(QString::fromUtf8(bytes), code);
    if (!timecode)
        return 0;
    (void)timecode->timecodeString();
    (void)timecode->totalSeconds();
    (void)timecode->timecodePlus(*timecode)->frameCount();
    (void)timecode->timecodeMinus(*timecode->timecodeOffset(INT32_MAX))->frameCount();
    timecode->alterTimecodeToNewFPS(code == 1 ? 7 : 1);
    (void)KTMFTimeCodeDescription::unarchive(timecode->archivedData());
    return 0;
}
