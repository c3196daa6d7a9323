// Clip list items come back from the user's defaults ("recentClips"), so their archives are
// outside input. The first byte picks the path: the input as an archive on its own, or a valid
// archive of a clip with alerts overwritten from an offset by the input (so the harness reaches
// the fields, not only the property-list reader). Whatever is decoded must answer its derived
// times, archive again and export without trouble.
#include "cliplist/ClipListItem.h"
#include "cliplist/ClipListItemExporterCSV.h"
#include "cliplist/ClipListItemExporterFCPXML.h"
#include "cliplist/ClipListItemExporterFCPXXML.h"
#include "cliplist/ClipListItemExporterHTML.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFVideoDescription.h"

#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray seedArchive()
{
    auto start = KTMFTimeCodeDescription::timecodeWithHours(1, 0, 0, 0, 5);
    auto clip = ClipItem::clip();
    clip->setName(QStringLiteral("take"));
    clip->setFilePath(QStringLiteral("/m/take.mov"));
    clip->setStartTime(start);
    clip->setEndTime(start->timecodeOffset(300));
    clip->setDuration(KTMFTimeCodeDescription::timecodeWithFrames(300, 5));
    clip->setFramerate(29);
    KTMFVideoDescription frame;
    frame.setSyncTime(2000000);
    auto alert = AlertItem::alertWithName(QStringLiteral("Luma Excursion"), frame);
    alert->setFileStartSync(1000000);
    alert->setFileStartTime(start);
    alert->setEndSync(2500000);
    clip->addAlert(alert);
    return clip->archivedData();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const bool quiet = (KTLogging::suppressLogs(true),
                               QLoggingCategory::setFilterRules(QStringLiteral("orvane.*=false")), true);
    (void)quiet;
    static const QByteArray seed = seedArchive();
    QByteArray bytes;
    if (data[0] & 0x80) {
        bytes = seed;
        const qsizetype offset = qsizetype(data[0] & 0x7F) * bytes.size() / 128;
        for (size_t i = 1; i < size && offset + qsizetype(i) - 1 < bytes.size(); ++i)
            bytes[offset + qsizetype(i) - 1] = char(data[i]);
    } else {
        bytes = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    }
    const ClipListItem::Ptr item = ClipListItem::unarchive(bytes);
    if (!item)
        return 0;
    (void)item->startTime();
    (void)item->endTime();
    (void)item->duration();
    for (const auto& alert : item->alerts()) {
        (void)alert->startTime();
        (void)alert->duration();
    }
    (void)ClipListItem::unarchive(item->archivedData());
    const ClipListItemExporter::Items items{item};
    (void)ClipListItemExporterCSV(items, QString()).csvText();
    (void)ClipListItemExporterFCPXML(items, QString()).documentBytes();
    (void)ClipListItemExporterFCPXXML(items, QString()).documentBytes();
    (void)ClipListItemExporterHTML(items, QStringLiteral("/m/log.html")).pageBytes();
    return 0;
}
