/*
 * Builds the fcpxml tree in memory and writes it through writeDocument. Each clip or still yields
 * two elements, an asset describing the file and a clip whose video refers to that asset by id.
 * They are gathered in two lists during one pass and placed in the project afterwards, assets
 * under "resources" and clips behind it. Times are written as fractions of a second, worked out
 * from frame counts and the rate row shared with the other XML exporter. Alerts appear only as
 * markers inside their clip; lone ones are left out.
 */
#include "cliplist/ClipListItemExporterFCPXXML.h"

#include <algorithm>
#include <climits>

#include "cliplist/ClipListItemExporterFCPXML.h"

namespace {

const QString kNoCreate = QStringLiteral("Could not create Final Cut Pro XML");
const QString kNoWrite = QStringLiteral("Could not write Final Cut Pro XML to the selected file");

// Archived times are outside input: a count of ticks saturates at the 32-bit range (NaN gives 0)
// instead of converting out of range.
int32_t saturatedTicks(double value)
{
    // NaN is the one value unequal to itself, and clamp would let it through to the cast.
    if (!(value == value))
        return 0;
    // The limits are compared as doubles, which hold both exactly; as a float the upper one would
    // round up to 2^31 and no longer fit the result.
    return int32_t(std::clamp<double>(value, double(INT32_MIN), double(INT32_MAX)));
}

// trunc(s x scale + f / q x scale): the whole-second product is exact (in 64 bits: an archived
// duration of many years overflows 32), the rest single precision.
int32_t rationalDuration(const ClipListItem::TimeCode& duration, float rate, int32_t scale)
{
    const int32_t seconds = ClipListItemExporter::wholeSeconds(duration);
    const int32_t frames = duration ? duration->frames() : 0;
    // A duration of 2 seconds and 12 frames at 24 frames per second gives 60000 + 0.5 x 30000 =
    // 75000 at scale 30000, and 400 + 100 = 500 at scale 200, both 2.5 seconds.
    const float sum = float(int64_t(seconds) * scale) + float(frames) / rate * float(scale);
    return saturatedTicks(sum);
}

} // namespace

float ClipListItemExporterFCPXXML::rateForVideoDescription(uint32_t rateCode)
{
    return rateRowForCode(rateCode).rate;
}

XmlElement ClipListItemExporterFCPXXML::markerXMLNodeForAlertItem(const AlertItem& alert,
                                                                  const ClipListItem::TimeCode& relativeStart,
                                                                  const ClipListItem& clip)
{
    // The rate is the clip's, since the frames are counted from the clip's start. At 24, an alert
    // from 48 to 60 frames after it starts at 60000 ticks, ends at 75000 and lasts 15000.
    const float rate = rateForVideoDescription(rateCodeForFramerate(clip.framerate()));
    const int32_t reference = frameCountOf(relativeStart);
    const float start = float(frameCountOf(alert.startTime()) - reference) / rate * 30000.0f;
    const float end = float(frameCountOf(alert.endTime()) - reference) / rate * 30000.0f;
    const auto ticks = saturatedTicks;
    // An alert that ends where it starts gets one tick, so its duration is not zero. Otherwise the
    // ticks are subtracted in 64 bits, because two saturated values of opposite sign differ by
    // more than 32 bits hold.
    const int32_t length = end == start ? 1
                                        : int32_t(std::clamp<int64_t>(int64_t(ticks(end)) - ticks(start), INT32_MIN, INT32_MAX));
    XmlElement marker(QStringLiteral("marker"));
    marker.attribute(QStringLiteral("value"), alert.name());
    marker.attribute(QStringLiteral("start"), QString::asprintf("%d/30000s", ticks(start)));
    marker.attribute(QStringLiteral("duration"), QString::asprintf("%d/30000s", length));
    return marker;
}

QByteArray ClipListItemExporterFCPXXML::documentBytes() const
{
    XmlElement root(QStringLiteral("fcpxml"));
    root.attribute(QStringLiteral("version"), QStringLiteral("1.0"));
    XmlElement& project = root.add(XmlElement(QStringLiteral("project")));
    // Must stay the project's first child: the assets are added below through children.front().
    project.add(XmlElement(QStringLiteral("resources")));
    std::vector<XmlElement> clips;
    std::vector<XmlElement> assets;

    int position = 0;
    for (const auto& item : clipListItems()) {
        // Every item uses up a number, even one that writes nothing, so a clip, a lone alert and a
        // clip give r1 and r3. Ids stay unique whatever the names are.
        const QString identifier = QStringLiteral("r%1").arg(++position);
        const QString name = item->name();
        if (item->kind() == ClipListItem::Kind::Clip) {
            const float rate = rateForVideoDescription(rateCodeForFramerate(item->framerate()));
            const auto duration = item->duration();
            // The same duration is written at two scales, 30000 for the clip and its video, 200
            // for the asset, each cut to whole ticks separately.
            const QString clipDuration = QStringLiteral("%1/30000s").arg(rationalDuration(duration, rate, 30000));
            XmlElement asset(QStringLiteral("asset"));
            asset.attribute(QStringLiteral("id"), identifier)
                .attribute(QStringLiteral("name"), name)
                .attribute(QStringLiteral("duration"),
                           QStringLiteral("%1/200s").arg(rationalDuration(duration, rate, 200)))
                .attribute(QStringLiteral("src"), fileURLText(item->filePath()));
            assets.push_back(std::move(asset));
            XmlElement clip(QStringLiteral("clip"));
            clip.attribute(QStringLiteral("name"), name + QStringLiteral("file"))
                .attribute(QStringLiteral("duration"), clipDuration);
            // The ref must equal the asset's id above, as it is the only link between the two
            // elements.
            clip.add(XmlElement(QStringLiteral("video")))
                .attribute(QStringLiteral("ref"), identifier)
                .attribute(QStringLiteral("duration"), clipDuration);
            const auto start = item->startTime();
            for (const auto& alert : item->alerts())
                clip.add(markerXMLNodeForAlertItem(*alert, start, *item));
            clips.push_back(std::move(clip));
        } else if (item->kind() == ClipListItem::Kind::Still) {
            // A still has no timecodes to work from, so its durations are fixed texts; the asset's
            // 780200/200 comes to 3901 seconds.
            XmlElement asset(QStringLiteral("asset"));
            asset.attribute(QStringLiteral("id"), identifier)
                .attribute(QStringLiteral("name"), name)
                .attribute(QStringLiteral("duration"), QStringLiteral("780200/200s"))
                .attribute(QStringLiteral("src"), fileURLText(item->filePath()));
            assets.push_back(std::move(asset));
            XmlElement clip(QStringLiteral("clip"));
            clip.attribute(QStringLiteral("name"), name + QStringLiteral("file"))
                .attribute(QStringLiteral("duration"), QStringLiteral("10s"));
            clip.add(XmlElement(QStringLiteral("video")))
                .attribute(QStringLiteral("ref"), identifier)
                .attribute(QStringLiteral("duration"), QStringLiteral("86400s"));
            clips.push_back(std::move(clip));
        }
    }
    // Both lists keep the order of the items, so the n-th asset belongs to the n-th clip.
    for (auto& asset : assets)
        project.children.front().add(std::move(asset));
    for (auto& clip : clips)
        project.add(std::move(clip));
    return serializeXml(root, XmlSerializeOptions{});
}

bool ClipListItemExporterFCPXXML::exportFile()
{
    return writeDocument(documentBytes(), kNoCreate, kNoWrite);
}
