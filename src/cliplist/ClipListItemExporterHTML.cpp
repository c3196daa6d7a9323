/*
 * Turns the clip list into one HTML page and puts the script and style sheet it links to beside
 * it. exportFile() has pageBytes() build and serialize an element tree, calls copyPageResources()
 * only if that gave bytes, and returns the result of writeDocument(). An item's position in
 * clipListItems() ties the page together: it numbers the video element and is the first argument
 * of loadTime() in the alert links, by which the script finds that video.
 */
#include "cliplist/ClipListItemExporterHTML.h"

#include "cliplist/ClipListPageResources.h"
#include "platform/StandardFolders.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Elements that HTML never gives an end tag. "script" and "video" must stay out: an HTML parser
// ignores a self-closing slash and would take the markup after them as their content.
const QList<QString> kVoidElements{QStringLiteral("link"), QStringLiteral("img")};

} // namespace

XmlElement ClipListItemExporterHTML::markerHTMLNodeForAlertItem(const AlertItem& alert,
                                                                const ClipListItem::TimeCode& start, int clipIndex)
{
    const auto alertStart = alert.startTime();
    // Offset of the alert into the clip, as the video's currentTime expects: an alert at 3605.5 s
    // in a clip starting at 3600 s gives 5.500000. A missing time counts as 0, so without a clip
    // start the link seeks to the alert's absolute time.
    const float seconds = (alertStart ? alertStart->totalSeconds() : 0.0f) - (start ? start->totalSeconds() : 0.0f);
    const QString name = alert.name();
    const QString label = name == QLatin1String("Dropped Frame")
                              ? QStringLiteral("%1 : %2").arg(timecodeText(alertStart), name)
                              : QStringLiteral("%1 - %2 : %3").arg(timecodeText(alertStart),
                                                                   timecodeText(alert.endTime()), name);
    XmlElement item(QStringLiteral("li"));
    // Returning false from the handler keeps the browser from following "#", which would scroll
    // the page to its top.
    item.add(XmlElement(QStringLiteral("a"), label))
        .attribute(QStringLiteral("href"), QStringLiteral("#"))
        .attribute(QStringLiteral("onClick"),
                   QString::asprintf("loadTime(%d, %f); return false", clipIndex, double(seconds)));
    return item;
}

QByteArray ClipListItemExporterHTML::pageBytes() const
{
    const QString pageURL = fileURLText(standardizedPath(destinationPath()));
    // Media paths are made relative to the page's own URL; a path equal to that URL is left whole.
    auto relativePath = [&](const QString& filePath) {
        const QString target = fileURLText(filePath);
        return target == pageURL ? target : relativePathTo(pageURL, target);
    };

    XmlElement body(QStringLiteral("body"));
    body.add(XmlElement(QStringLiteral("script")))
        .attribute(QStringLiteral("src"), QString::fromLatin1(kScriptName))
        .attribute(QStringLiteral("type"), QStringLiteral("text/javascript"));
    body.add(XmlElement(QStringLiteral("link")))
        .attribute(QStringLiteral("rel"), QStringLiteral("stylesheet"))
        .attribute(QStringLiteral("href"), QString::fromLatin1(kStyleSheetName))
        .attribute(QStringLiteral("type"), QStringLiteral("text/css"));

    int index = 0;
    for (const auto& item : clipListItems()) {
        // Counted before the kind is tested, so skipped items use up a number: a clip, an item of
        // another kind and a clip give video0 and video2.
        const int clipIndex = index++;
        const auto kind = item->kind();
        if (kind != ClipListItem::Kind::Clip && kind != ClipListItem::Kind::Alert && kind != ClipListItem::Kind::Still)
            continue;
        XmlElement& enclosure = body.add(XmlElement(QStringLiteral("div")));
        enclosure.attribute(QStringLiteral("class"), QStringLiteral("clipEnclosure"));
        enclosure.addText(QStringLiteral("h2"), item->name());
        if (kind == ClipListItem::Kind::Clip) {
            const auto start = item->startTime();
            XmlElement& facts = enclosure.add(XmlElement(QStringLiteral("ul")));
            facts.addText(QStringLiteral("li"), QStringLiteral("Reel:") + item->reelName());
            facts.addText(QStringLiteral("li"), QStringLiteral("Start:") + timecodeText(start));
            facts.addText(QStringLiteral("li"), QStringLiteral("End:") + timecodeText(item->endTime()));
            facts.addText(QStringLiteral("li"), QStringLiteral("Duration:") + timecodeText(item->duration()));
            XmlElement& videoEnclosure = enclosure.add(XmlElement(QStringLiteral("div")));
            videoEnclosure.attribute(QStringLiteral("class"), QStringLiteral("videoEnclosure"));
            videoEnclosure.add(XmlElement(QStringLiteral("video")))
                .attribute(QStringLiteral("src"), relativePath(item->filePath()))
                .attribute(QStringLiteral("controls"), QStringLiteral("TRUE"))
                .attribute(QStringLiteral("width"), QStringLiteral("640"))
                .attribute(QStringLiteral("id"), QString::asprintf("video%d", clipIndex));
            XmlElement& alertList = enclosure.add(XmlElement(QStringLiteral("ul")));
            alertList.attribute(QStringLiteral("class"), QStringLiteral("alertList"));
            for (const auto& alert : item->alerts())
                alertList.add(markerHTMLNodeForAlertItem(*alert, start, clipIndex));
        } else if (kind == ClipListItem::Kind::Alert) {
            const auto& alert = static_cast<const AlertItem&>(*item);
            // The alert's own start stands in for the clip start, so the offset is 0. No video
            // element carries this index, and the built-in loadTime() does nothing when it finds
            // none.
            enclosure.add(XmlElement(QStringLiteral("p"))).add(markerHTMLNodeForAlertItem(alert, alert.startTime(), clipIndex));
        } else {
            const QString path = relativePath(item->filePath());
            XmlElement& link = enclosure.add(XmlElement(QStringLiteral("a")));
            link.attribute(QStringLiteral("href"), path);
            link.add(XmlElement(QStringLiteral("img")))
                .attribute(QStringLiteral("src"), path)
                .attribute(QStringLiteral("width"), QStringLiteral("714"));
        }
    }
    XmlSerializeOptions options;
    options.declaration = false;
    options.endTagsOnEmptyElements = true;
    options.voidElements = kVoidElements;
    // Emptiness is tested before the byte-order mark goes on: the mark's three bytes alone would
    // make exportFile() take a failed page for a good one.
    const QByteArray page = serializeXml(body, options);
    if (page.isEmpty())
        return {};
    // The page has no head to name its encoding in; without a byte-order mark a browser opening
    // it from disk guesses windows-1252 and garbles every name outside ASCII.
    return QByteArray("\xEF\xBB\xBF") + page;
}

void ClipListItemExporterHTML::copyPageResources() const
{
    const QString folder = QFileInfo(standardizedPath(destinationPath())).absolutePath();
    const QString override = orvane::StandardFolders::applicationSupport();
    for (const char* name : {kScriptName, kStyleSheetName}) {
        const QString fileName = QString::fromLatin1(name);
        const QString target = folder + QLatin1Char('/') + fileName;
        if (QFileInfo::exists(target))
            continue; // as a copy onto an existing file would fail: the page keeps what is there
        const QString own = override + QLatin1Char('/') + fileName;
        // A file in the application-support folder wins over the built-in text. If copying it
        // fails, the built-in text is not tried in its place.
        if (QFileInfo(own).isFile()) {
            QFile::copy(own, target);
            continue;
        }
        QFile file(target);
        // NewOnly makes open() fail if the file has appeared since the check above, so it is not
        // overwritten.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            file.write(ClipListPageResources::builtIn(fileName));
    }
}

bool ClipListItemExporterHTML::exportFile()
{
    const QByteArray page = pageBytes();
    if (!page.isEmpty())
        copyPageResources();
    return writeDocument(page, QStringLiteral("Could not create HTML"), QStringLiteral("Could not write HTML"));
}
