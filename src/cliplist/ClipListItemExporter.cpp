/*
 * Shared ground of the clip list exporters: it picks the class for a format code, turns times and
 * paths into text, and puts finished bytes on disk. A caller gets an exporter from the factory,
 * calls exportFile, and reads errorMessage after a false. The formats build their whole output in
 * memory and pass it to writeDocument or straight to writeAtomically, so the destination is
 * touched only once the bytes are complete. A missing timecode does not stop an export, because
 * the time helpers answer a fixed substitute.
 */
#include "cliplist/ClipListItemExporter.h"

#include "cliplist/ClipListItemExporterAvid.h"
#include "cliplist/ClipListItemExporterCSV.h"
#include "cliplist/ClipListItemExporterFCPXML.h"
#include "cliplist/ClipListItemExporterFCPXXML.h"
#include "cliplist/ClipListItemExporterHTML.h"
#include "foundation/KTLogging.h"
#include "platform/StandardFolders.h"

#include <QDir>
#include <QSaveFile>
#include <QUrl>

ClipListItemExporter::ClipListItemExporter(Items items, QString destinationPath)
    : m_items(std::move(items)), m_destinationPath(std::move(destinationPath))
{
}

// The list and path are taken by value and moved on by the one case that runs. An unknown code
// answers null, which the caller must test before calling exportFile. A new format needs a case
// here and in extensionForFormat.
std::unique_ptr<ClipListItemExporter> ClipListItemExporter::exporterForFormat(int32_t format, Items items,
                                                                              QString path)
{
    switch (format) {
    case ClipListItem::FormatCSV:
        return std::make_unique<ClipListItemExporterCSV>(std::move(items), std::move(path));
    case ClipListItem::FormatFCPXXML:
        return std::make_unique<ClipListItemExporterFCPXXML>(std::move(items), std::move(path));
    case ClipListItem::FormatFCPXML:
        return std::make_unique<ClipListItemExporterFCPXML>(std::move(items), std::move(path));
    case ClipListItem::FormatHTML:
        return std::make_unique<ClipListItemExporterHTML>(std::move(items), std::move(path));
    case ClipListItem::FormatAvid:
        return std::make_unique<ClipListItemExporterAvid>(std::move(items), std::move(path));
    default:
        return nullptr;
    }
}

QString ClipListItemExporter::extensionForFormat(int32_t format)
{
    switch (format) {
    case ClipListItem::FormatCSV:
        return QStringLiteral("csv");
    // The extensions run against the class names: the FCPXXML format is saved as "fcpxml", the
    // FCPXML format as "xml".
    case ClipListItem::FormatFCPXXML:
        return QStringLiteral("fcpxml");
    case ClipListItem::FormatFCPXML:
        return QStringLiteral("xml");
    case ClipListItem::FormatHTML:
        return QStringLiteral("html");
    case ClipListItem::FormatAvid:
        return QStringLiteral("txt");
    default:
        return {};
    }
}

QString ClipListItemExporter::standardizedPath(const QString& path)
{
    // The tilde goes first, as cleanPath works on the text alone and would keep it as an ordinary
    // name. Then "." and ".." and doubled slashes are folded: "/a/./b//../c" becomes "/a/c".
    return QDir::cleanPath(orvane::StandardFolders::expandTilde(path));
}

QString ClipListItemExporter::fileURLText(const QString& filePath)
{
    return QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded);
}

QString ClipListItemExporter::timecodeText(const ClipListItem::TimeCode& time)
{
    return time ? time->timecodeString() : QStringLiteral("--:--:--:--");
}

int32_t ClipListItemExporter::wholeSeconds(const ClipListItem::TimeCode& time)
{
    // Frames are dropped: 01:02:03:12 gives 3600 + 120 + 3 = 3723.
    return time ? time->hours() * 3600 + time->minutes() * 60 + time->seconds() : 0;
}

int32_t ClipListItemExporter::frameCountOf(const ClipListItem::TimeCode& time)
{
    return time ? time->frameCount() : 0;
}

bool ClipListItemExporter::writeAtomically(const QByteArray& bytes) const
{
    const QString path = standardizedPath(m_destinationPath);
    // The bytes go to a temporary file that takes the destination's name at commit(), so until
    // then an existing file there stays as it was. An early return leaves without committing, and
    // the destructor discards the temporary.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        KTLOG(KTLogging::Warning, "cannot write %s: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return false;
    }
    // QSaveFile buffers: a write error (a full disk, a size limit) may only show when the buffer
    // is flushed, which commit() does without looking at the result, so flush here first.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        KTLOG(KTLogging::Warning, "cannot write %s: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool ClipListItemExporter::writeDocument(const QByteArray& bytes, const QString& cannotCreate,
                                         const QString& cannotWrite)
{
    // Tested before the write, so a document that could not be built does not replace an existing
    // file. The plain-text formats call writeAtomically themselves, since for them empty text is a
    // valid result of an empty list.
    if (bytes.isEmpty()) {
        setErrorMessage(cannotCreate);
        return false;
    }
    if (!writeAtomically(bytes)) {
        setErrorMessage(cannotWrite);
        return false;
    }
    return true;
}

QString relativePathTo(const QString& receiver, const QString& target)
{
    // Empty parts are skipped, so a leading, doubled or trailing "/" plays no part in the
    // comparison.
    const QStringList from = receiver.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList to = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (from == to) {
        // The assertion stops debug builds only; a release build logs the error and goes on with
        // "./" and the last part.
        Q_ASSERT_X(false, "relativePathTo", "illegal link to self");
        KTLOG(KTLogging::Error, "illegal link to self: %s", qUtf8Printable(target));
        return to.isEmpty() ? QString() : QStringLiteral("./") + to.last();
    }
    if (from.isEmpty() || to.isEmpty())
        return to.join(QLatin1Char('/'));
    qsizetype common = 0;
    const qsizetype shorter = std::min(from.size(), to.size());
    while (common < shorter && from.at(common) == to.at(common))
        ++common;
    if (common == 0)
        return target;
    QStringList parts;
    // The rest counts the receiver's own name, which is no folder to climb, hence one ".." fewer.
    // From "/a/b/list.xml" to "/a/c/x.mov" one part is shared and two remain, giving "../c/x.mov";
    // to "/a/b/x.mov" only one remains, giving "./x.mov".
    const qsizetype receiverRest = from.size() - common;
    if (receiverRest == 1)
        parts.append(QStringLiteral("."));
    else
        for (qsizetype i = 0; i + 1 < receiverRest; ++i)
            parts.append(QStringLiteral(".."));
    parts.append(to.mid(common));
    return parts.join(QLatin1Char('/'));
}
