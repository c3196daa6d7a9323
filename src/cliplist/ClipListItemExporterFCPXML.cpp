/*
 * Builds the xmeml tree in memory and writes it through writeDocument. documentBytes walks the
 * items once, adding an element to the root for each clip or still and gathering lone alerts in a
 * separate element that joins the root last. A clip's whole frame rate becomes a rate code, and
 * the code picks a row of rate texts; the other XML exporter uses the same two functions for its
 * arithmetic. Ids come from one DocumentIds object per document, so their suffixes depend on the
 * order of the items.
 */
#include "cliplist/ClipListItemExporterFCPXML.h"

#include <QSet>

#include <optional>

namespace {

// The ids of one document: an id must be unique in it, while names need not be (two clips may
// share a name, and a clip named "xfile" would take the id of clip "x"'s file). The first to ask
// for an id gets it as it is; later ones get " 2", " 3", ... added. Names are written unchanged.
class DocumentIds {
public:
    QString take(const QString& wanted)
    {
        QString id = wanted;
        // Suffixed ids are tested as well, since an item may really bear such a name: with "Take"
        // and "Take 2" both taken, another "Take" becomes "Take 3".
        for (int n = 2; mTaken.contains(id); ++n)
            id = wanted + QLatin1Char(' ') + QString::number(n);
        mTaken.insert(id);
        return id;
    }

private:
    QSet<QString> mTaken;
};

constexpr uint32_t code(const char (&text)[5])
{
    // The first character lands in the top byte, so "f24p" is 0x66323470. Going through uint8_t
    // keeps a char with its high bit set from sign-extending over the other bytes.
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

const QString kNoCreate = QStringLiteral("Could not create Final Cut Pro XML");
const QString kNoWrite = QStringLiteral("Could not write Final Cut Pro XML to the selected file");

} // namespace

uint32_t rateCodeForFramerate(int32_t framerate)
{
    // The input is a rate cut to its whole part, so 23 and 59 stand for 23.976 and 59.94. 29 needs
    // no case: its 0 ends at the 29.97 row of rateRowForCode.
    switch (framerate) {
    case 23:
        return code("f239");
    case 24:
        return code("f24p");
    case 25:
        return code("f25p");
    case 30:
        return code("f30p");
    case 50:
        return code("f50p");
    case 59:
        return code("f599");
    case 60:
        return code("f60p");
    default:
        return 0;
    }
}

ClipRateRow rateRowForCode(uint32_t rateCode)
{
    if (rateCode == code("f239"))
        return {QStringLiteral("FALSE"), QStringLiteral("23.976"), 23.976f};
    if (rateCode == code("f24p"))
        return {QStringLiteral("FALSE"), QStringLiteral("24.0"), 24.0f};
    if (rateCode == code("f25p") || rateCode == code("f50i"))
        return {QStringLiteral("FALSE"), QStringLiteral("25.0"), 25.0f};
    if (rateCode == code("f30p"))
        return {QStringLiteral("FALSE"), QStringLiteral("30.0"), 30.0f};
    if (rateCode == code("f50p"))
        return {QStringLiteral("FALSE"), QStringLiteral("50.0"), 50.0f};
    if (rateCode == code("f599"))
        return {QStringLiteral("FALSE"), QStringLiteral("59.94"), 59.94f};
    if (rateCode == code("f60p"))
        return {QStringLiteral("FALSE"), QStringLiteral("60.0"), 60.0f};
    // Any unknown code ends here, 0 included, so a caller always gets a usable row. No row may
    // have a rate of zero, because the other XML exporter divides by it.
    return {QStringLiteral("TRUE"), QStringLiteral("29.97"), 29.97f};
}

XmlElement ClipListItemExporterFCPXML::rateXMLNodeForVideoDescription(uint32_t rateCode)
{
    const ClipRateRow row = rateRowForCode(rateCode);
    XmlElement rate(QStringLiteral("rate"));
    rate.addText(QStringLiteral("ntsc"), row.ntsc);
    rate.addText(QStringLiteral("timebase"), row.timebase);
    return rate;
}

XmlElement ClipListItemExporterFCPXML::timecodeXMLNodeForClipListItem(const ClipListItem& item)
{
    const auto start = item.startTime();
    XmlElement timecode(QStringLiteral("timecode"));
    timecode.add(rateXMLNodeForVideoDescription(rateCodeForFramerate(item.framerate())));
    timecode.addText(QStringLiteral("source"), QStringLiteral("source"));
    timecode.addText(QStringLiteral("string"), timecodeText(start));
    // add() answers the new child, so this name lands inside "reel" and not beside it.
    timecode.add(XmlElement(QStringLiteral("reel"))).addText(QStringLiteral("name"), item.reelName());
    timecode.addText(QStringLiteral("frame"), QString::number(frameCountOf(start)));
    // Without a start timecode the clip counts as "NDF", in line with the frame 0 and the dashes
    // written above.
    timecode.addText(QStringLiteral("displayformat"),
                     start && start->skipsLabels() ? QStringLiteral("DF") : QStringLiteral("NDF"));
    return timecode;
}

XmlElement ClipListItemExporterFCPXML::markerXMLNodeForAlertItem(const AlertItem& alert,
                                                                 const ClipListItem::TimeCode& relativeStart)
{
    // Markers count frames from the clip's start: with a clip starting at frame 1000, an alert
    // from 1048 to 1096 gets in 48 and out 96. Without a reference the frames stay absolute.
    const int32_t reference = frameCountOf(relativeStart);
    XmlElement marker(QStringLiteral("marker"));
    marker.addText(QStringLiteral("name"), alert.name());
    marker.addText(QStringLiteral("in"), QString::number(frameCountOf(alert.startTime()) - reference));
    marker.addText(QStringLiteral("out"), QString::number(frameCountOf(alert.endTime()) - reference));
    return marker;
}

QByteArray ClipListItemExporterFCPXML::documentBytes() const
{
    XmlElement root(QStringLiteral("xmeml"));
    root.attribute(QStringLiteral("version"), QStringLiteral("4"));
    // Stays empty until the first lone alert, so a list without one gets no shared clip. It is
    // kept apart from the root because later clips and stills must come before it.
    std::optional<XmlElement> alertClip;
    // The reference for lone alerts, which have no clip start to count from.
    const auto zero = std::make_shared<KTMFTimeCodeDescription>();
    DocumentIds ids;

    for (const auto& item : clipListItems()) {
        const QString name = item->name();
        switch (item->kind()) {
        case ClipListItem::Kind::Clip: {
            const QString seconds = QString::number(wholeSeconds(item->duration()));
            const uint32_t rateCode = rateCodeForFramerate(item->framerate());
            XmlElement& clip = root.add(XmlElement(QStringLiteral("clip")));
            // Only the id is made unique; the name below keeps the user's text. Two clips named
            // "A" get the ids "A" and "A 2", their files "Afile" and "Afile 2".
            clip.attribute(QStringLiteral("id"), ids.take(name));
            clip.addText(QStringLiteral("name"), name);
            clip.addText(QStringLiteral("duration"), seconds);
            clip.add(rateXMLNodeForVideoDescription(rateCode));
            // A reference into the clip's children, so the file is filled completely before the
            // markers are added to the same clip.
            XmlElement& file = clip.add(XmlElement(QStringLiteral("file")));
            file.attribute(QStringLiteral("id"), ids.take(name + QStringLiteral("file")));
            file.addText(QStringLiteral("name"), name + QStringLiteral("file"));
            file.addText(QStringLiteral("pathurl"), fileURLText(item->filePath()));
            file.addText(QStringLiteral("duration"), seconds);
            file.add(rateXMLNodeForVideoDescription(rateCode));
            file.add(timecodeXMLNodeForClipListItem(*item));
            const auto start = item->startTime();
            for (const auto& alert : item->alerts())
                clip.add(markerXMLNodeForAlertItem(*alert, start));
            break;
        }
        case ClipListItem::Kind::Still: {
            // Written by hand because no row of rateRowForCode pairs "TRUE" with "30". The element
            // is added twice below, to the clip and to its file, so it must not be moved away the
            // first time.
            XmlElement stillRate(QStringLiteral("rate"));
            stillRate.addText(QStringLiteral("ntsc"), QStringLiteral("TRUE"));
            stillRate.addText(QStringLiteral("timebase"), QStringLiteral("30"));
            XmlElement& clip = root.add(XmlElement(QStringLiteral("clip")));
            clip.attribute(QStringLiteral("id"), ids.take(name));
            clip.addText(QStringLiteral("name"), name);
            clip.addText(QStringLiteral("duration"), QStringLiteral("3901"));
            clip.add(stillRate);
            XmlElement& file = clip.add(XmlElement(QStringLiteral("file")));
            file.attribute(QStringLiteral("id"), ids.take(name + QStringLiteral("file")));
            file.addText(QStringLiteral("name"), name + QStringLiteral("file"));
            file.addText(QStringLiteral("pathurl"), fileURLText(item->filePath()));
            file.addText(QStringLiteral("duration"), QStringLiteral("3901"));
            file.add(stillRate);
            break;
        }
        case ClipListItem::Kind::Alert: {
            // The first lone alert sets the duration of the shared clip; later ones only add their
            // markers. Its id goes through the same set, so a clip already named "Orvane Alert"
            // keeps the plain id and this one gets " 2".
            if (!alertClip) {
                alertClip.emplace(QStringLiteral("clip"));
                alertClip->attribute(QStringLiteral("id"), ids.take(QStringLiteral("Orvane Alert")));
                alertClip->addText(QStringLiteral("name"), QStringLiteral("Orvane Alert"));
                alertClip->addText(QStringLiteral("duration"), QString::number(wholeSeconds(item->duration())));
                alertClip->add(rateXMLNodeForVideoDescription(0));
            }
            // The cast is unchecked and relies on an item of kind Alert being an AlertItem.
            alertClip->add(markerXMLNodeForAlertItem(static_cast<const AlertItem&>(*item), zero));
            break;
        }
        default:
            break;
        }
    }
    // Appended after the loop, which puts it behind every clip and still wherever the alerts stood
    // in the list.
    if (alertClip)
        root.add(std::move(*alertClip));
    return serializeXml(root, XmlSerializeOptions{});
}

bool ClipListItemExporterFCPXML::exportFile()
{
    return writeDocument(documentBytes(), kNoCreate, kNoWrite);
}
