// The five export formats: golden files of the fixture, the worked numbers of each format, values
// an unfinished clip lacks, failures, and relative paths.

#include "ExporterFixture.h"

#include "cliplist/ClipListItemExporterAvid.h"
#include "cliplist/ClipListItemExporterCSV.h"
#include "cliplist/ClipListItemExporterFCPXML.h"
#include "cliplist/ClipListItemExporterFCPXXML.h"
#include "cliplist/ClipListItemExporterHTML.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

using namespace cliplisttest;

namespace {

// Items are built in memory and handed to the exporters, whose text, bytes or XML nodes are
// compared with golden files or worked numbers; the test of whole files at the end goes through
// exportFile instead. Several tests share the four items of exporterFixture and pick them by
// place: 1 is the clip without alerts, 2 the still, 3 the lone alert. An exporter asked for its
// text alone gets an empty destination, except the HTML one, whose links are relative to the page.
const QString kHtmlDestination = kCaptureFolder + QStringLiteral("/log.html");

QString text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

// A clip of `duration` at the default 29.97 row (framerate 29) starting at 01:00:00:00.
std::shared_ptr<ClipItem> clipLasting(const KTMFTimeCodeDescription::Ptr& duration)
{
    auto clip = ClipItem::clip();
    clip->setName(QStringLiteral("c"));
    clip->setFilePath(QStringLiteral("/m/c.mov"));
    // The start has rate code 5 whatever code the duration has, so a clip at another rate also
    // needs setStartTime and setFramerate, as the 23.976 one below does.
    clip->setStartTime(tc(1, 0, 0, 0, 5));
    clip->setDuration(duration);
    clip->setFramerate(29);
    return clip;
}

} // namespace

TEST(ExporterGolden, FixtureInEveryFormat)
{
    const auto items = exporterFixture();
    // A missing golden file reads as empty and fails here. With ORVANE_UPDATE_GOLDEN set,
    // matchesGolden returns true without comparing, so such a run proves nothing about the output.
    EXPECT_TRUE(matchesGolden(QStringLiteral("fixture.txt"),
                              ClipListItemExporterAvid(items, QString()).markerText().toUtf8()));
    EXPECT_TRUE(matchesGolden(QStringLiteral("fixture.csv"), ClipListItemExporterCSV(items, QString()).csvText().toUtf8()));
    // The fixed destination keeps the page's relative links independent of where the test runs.
    EXPECT_TRUE(matchesGolden(QStringLiteral("fixture.html"), ClipListItemExporterHTML(items, kHtmlDestination).pageBytes()));
    EXPECT_TRUE(matchesGolden(QStringLiteral("fixture.xml"), ClipListItemExporterFCPXML(items, QString()).documentBytes()));
    EXPECT_TRUE(
        matchesGolden(QStringLiteral("fixture.fcpxml"), ClipListItemExporterFCPXXML(items, QString()).documentBytes()));
}

TEST(ExporterText, AvidAndCsvLines)
{
    const auto items = exporterFixture();
    const QStringList avid = ClipListItemExporterAvid(items, QString()).markerText().split(QLatin1Char('\n'));
    ASSERT_EQ(avid.size(), 4); // three clip alerts and the lone one; no line for the other clip or the still
    // 375 frames at 30 a second are 12 seconds and 15 frames. Alerts come in the order they were
    // added, so this one precedes the one at frame 60.
    EXPECT_EQ(avid[0], QStringLiteral("Orvane\t01:00:12:15\tV1\tLuma Excursion"));
    EXPECT_EQ(avid[3], QStringLiteral("Orvane\t01:00:01:15\tV1\tGamut Excursion"));

    const QStringList csv = ClipListItemExporterCSV(items, QString()).csvText().split(QLatin1Char('\n'));
    // Three rows for the first clip's alerts and one for each other item. A line feed after the
    // last row would add an empty seventh part.
    ASSERT_EQ(csv.size(), 6);
    // The duration is cut to whole seconds: 20 seconds and 15 frames give 20.
    const QString take1 = QStringLiteral("Take 1,file:///media/cards/Orvane%20Captures/Take%201.mov,20,");
    EXPECT_EQ(csv[0], take1 + QStringLiteral("Luma Excursion,01:00:12:15,01:00:12:20"));
    EXPECT_EQ(csv[1], take1 + QStringLiteral("Dropped Frame,01:00:02:00,01:00:02:00"));
    EXPECT_TRUE(csv[2].startsWith(take1));
    EXPECT_EQ(csv[3],
              QStringLiteral("Take 2,file:///media/cards/Orvane%20Captures/Take%202.mov,5,02:00:00:00,02:00:05:12"));
    EXPECT_EQ(csv[4], QStringLiteral("CapturedStill,3901,CapturedStill"));
    EXPECT_EQ(csv[5], QStringLiteral("Gamut Excursion,0,Gamut Excursion,01:00:01:15,01:00:01:18"));

    // Empty lists give empty files, no trailing line feed anywhere.
    EXPECT_TRUE(ClipListItemExporterAvid({}, QString()).markerText().isEmpty());
    EXPECT_TRUE(ClipListItemExporterCSV({}, QString()).csvText().isEmpty());
}

TEST(ExporterText, MissingTimecodesAndUnfinishedClips)
{
    auto recording = ClipItem::clip(); // started, nothing known yet
    recording->setName(QStringLiteral("rec"));
    recording->setFilePath(QStringLiteral("/m/rec.mov"));
    KTMFVideoDescription frame;
    auto orphan = AlertItem::alertWithName(QStringLiteral("Luma Excursion"), frame); // no file start
    const ClipListItemExporter::Items items{recording, orphan};

    // An unknown timecode prints as dashes and an unknown duration as 0, so the rows keep their
    // number of fields.
    EXPECT_EQ(ClipListItemExporterCSV(items, QString()).csvText(),
              QStringLiteral("rec,file:///m/rec.mov,0,--:--:--:--,--:--:--:--\n"
                             "Luma Excursion,0,Luma Excursion,--:--:--:--,--:--:--:--"));
    EXPECT_EQ(ClipListItemExporterAvid(items, QString()).markerText(),
              QStringLiteral("Orvane\t--:--:--:--\tV1\tLuma Excursion"));
    const QString fcp = text(ClipListItemExporterFCPXML(items, QString()).documentBytes());
    EXPECT_TRUE(fcp.contains(QStringLiteral("<string>--:--:--:--</string>")));
    EXPECT_TRUE(fcp.contains(QStringLiteral("<frame>0</frame>")));
    EXPECT_FALSE(ClipListItemExporterFCPXXML(items, QString()).documentBytes().isEmpty());
    EXPECT_FALSE(ClipListItemExporterHTML(items, kHtmlDestination).pageBytes().isEmpty());
}

TEST(ExporterHtml, MarkersAndRelativePaths)
{
    const auto start = tc(1, 0, 0, 0);
    auto luma = alertAt(QStringLiteral("Luma Excursion"), 375, 5, start);
    // The 3 passed in becomes the first argument of loadTime. Attributes are looked up by place,
    // so their order in the node matters to this test.
    const XmlElement marker = ClipListItemExporterHTML::markerHTMLNodeForAlertItem(*luma, start, 3);
    ASSERT_EQ(marker.children.size(), 1u);
    EXPECT_EQ(marker.children[0].attributes[1].second, QStringLiteral("loadTime(3, 12.500000); return false"));
    EXPECT_EQ(marker.children[0].text, QStringLiteral("01:00:12:15 - 01:00:12:20 : Luma Excursion"));

    auto dropped = alertAt(QStringLiteral("Dropped Frame"), 60, 0, start);
    // An alert of no length shows one timecode instead of a range.
    EXPECT_EQ(ClipListItemExporterHTML::markerHTMLNodeForAlertItem(*dropped, start, 0).children[0].text,
              QStringLiteral("01:00:02:00 : Dropped Frame"));

    // The seconds are a single-precision difference: 3612.333 - 3600 is 12.333252 in float.
    auto late = alertAt(QStringLiteral("x"), 0, 0, tc(1, 0, 12, 10));
    // Between 2048 and 4096 a float moves in steps of 1/4096, so 3612.3333 is held as 3612 +
    // 1365/4096, and taking away 3600 leaves 12.333252.
    EXPECT_EQ(ClipListItemExporterHTML::markerHTMLNodeForAlertItem(*late, start, 0).children[0].attributes[1].second,
              QStringLiteral("loadTime(0, 12.333252); return false"));

    const QByteArray emptyPage = ClipListItemExporterHTML({}, kHtmlDestination).pageBytes();
    // The page starts with the UTF-8 byte order mark. Its last escape ends at the "<"; a
    // hexadecimal digit straight after it would be read as part of the escape.
    EXPECT_EQ(emptyPage, QByteArray("\xEF\xBB\xBF<body>\n"
                                        "    <script src=\"orvanecliplistexport.js\" type=\"text/javascript\"></script>\n"
                                        "    <link rel=\"stylesheet\" href=\"orvanecliplistexport.css\" type=\"text/css\"/>\n"
                                        "</body>\n"));
}

TEST(ExporterHtml, RelativePathTable)
{
    struct Case {
        const char* receiver;
        const char* target;
        const char* relative;
    };
    // From /x/Logs the path climbs one folder and goes down into Clips; from /x/a/b it climbs two.
    // The fourth receiver has no "file:" part, so the first parts already differ and the target
    // comes back unchanged. With an empty receiver the target is rejoined without its empty parts,
    // which drops the leading slash and the double one.
    const Case cases[] = {
        {"file:///x/Clips/log.html", "file:///x/Clips/take%201.mov", "./take%201.mov"},
        {"file:///x/Logs/log.html", "file:///x/Clips/take.mov", "../Clips/take.mov"},
        {"file:///x/a/b/log.html", "file:///x/c.mov", "../../c.mov"},
        {"/x/log.html", "file:///x/c.mov", "file:///x/c.mov"}, // nothing in common
        {"", "/x//c.mov", "x/c.mov"},                         // an empty side: the target rejoined
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativePathTo(QString::fromUtf8(c.receiver), QString::fromUtf8(c.target)),
                  QString::fromUtf8(c.relative))
            << c.receiver << " -> " << c.target;
}

TEST(ExporterXml, FcpDurationsRatesAndMarkers)
{
    // 1 min 30 s 15 frames at the default rate.
    auto clip = clipLasting(tc(0, 1, 30, 15, 5));
    const QString fcp = text(ClipListItemExporterFCPXML({clip}, QString()).documentBytes());
    EXPECT_TRUE(fcp.contains(QStringLiteral("<duration>90</duration>")));
    EXPECT_TRUE(fcp.contains(QStringLiteral("<ntsc>TRUE</ntsc>")));
    EXPECT_TRUE(fcp.contains(QStringLiteral("<timebase>29.97</timebase>")));
    EXPECT_TRUE(fcp.contains(QStringLiteral("<displayformat>DF</displayformat>")));
    const QString fcpx = text(ClipListItemExporterFCPXXML({clip}, QString()).documentBytes());
    // 15 of 30 frames are half a second, and 90.5 * 200 = 18100; the whole seconds above leave
    // them out.
    EXPECT_TRUE(fcpx.contains(QStringLiteral("duration=\"18100/200s\"")));
    // 90 seconds of 30000 ticks and 15 frames of about 1001 ticks: 2700000 + 15015.
    EXPECT_EQ(fcpx.count(QStringLiteral("duration=\"2715015/30000s\"")), 2); // the clip and its video

    // Rate code 8 (23.976) counts without drop frame: ":" labels and NDF.
    auto film = clipLasting(tc(0, 0, 10, 0, 8));
    film->setStartTime(tc(1, 0, 0, 0, 8));
    film->setFramerate(23);
    const QString filmXml = text(ClipListItemExporterFCPXML({film}, QString()).documentBytes());
    EXPECT_TRUE(filmXml.contains(QStringLiteral("<string>01:00:00:00</string>")));
    EXPECT_TRUE(filmXml.contains(QStringLiteral("<displayformat>NDF</displayformat>")));
    EXPECT_TRUE(filmXml.contains(QStringLiteral("<timebase>23.976</timebase>")));
    // One hour counted at 24 frames a second: 3600 * 24.
    EXPECT_TRUE(filmXml.contains(QStringLiteral("<frame>86400</frame>")));

    // A long clip: 108000000 + 15015.015 summed in single precision is 108015016.
    auto hour = clipLasting(tc(1, 0, 0, 15, 5));
    // Between 2^26 and 2^27 a float moves in steps of 8, and the multiple of 8 nearest to
    // 108015015 is 108015016.
    EXPECT_TRUE(text(ClipListItemExporterFCPXXML({hour}, QString()).documentBytes())
                    .contains(QStringLiteral("duration=\"108015016/30000s\"")));
    // Twenty hours are more ticks of 1/30000 s than 32 bits hold: the count saturates.
    auto day = clipLasting(tc(20, 0, 0, 0, 5));
    // 20 * 3600 * 30000 is 2160000000, above the largest signed 32-bit value, 2147483647.
    EXPECT_TRUE(text(ClipListItemExporterFCPXXML({day}, QString()).documentBytes())
                    .contains(QStringLiteral("duration=\"2147483647/30000s\"")));

    // Markers: 10 frames in, 5 long; a single frame lasts 1/30000 s.
    const auto start = clip->startTime();
    auto alert = std::make_shared<AlertItem>();
    alert->setName(QStringLiteral("a"));
    alert->setFileStartTime(start->timecodeOffset(10));
    // Five thirtieths of a second in microseconds. The integer division gives 166666, just short
    // of five frames, and the added 1 lifts it just above.
    alert->setEndSync(uint64_t(5) * 1000000 / 30 + 1);
    const XmlElement fcpMarker = ClipListItemExporterFCPXML::markerXMLNodeForAlertItem(*alert, start);
    // Children 1 and 2 are the in and out points, in frames from the given start: 10 and 10 + 5.
    EXPECT_EQ(fcpMarker.children[1].text, QStringLiteral("10"));
    EXPECT_EQ(fcpMarker.children[2].text, QStringLiteral("15"));
    const XmlElement fcpxMarker = ClipListItemExporterFCPXXML::markerXMLNodeForAlertItem(*alert, start, *clip);
    // At 1001 ticks a frame, 10 frames make 10010 and 5 make 5005.
    EXPECT_EQ(fcpxMarker.attributes[1].second, QStringLiteral("10010/30000s"));
    EXPECT_EQ(fcpxMarker.attributes[2].second, QStringLiteral("5005/30000s"));
    alert->setEndSync(0);
    EXPECT_EQ(ClipListItemExporterFCPXXML::markerXMLNodeForAlertItem(*alert, start, *clip).attributes[2].second,
              QStringLiteral("1/30000s"));
}

TEST(ExporterXml, RateRowsFromTheWholeFrameRate)
{
    // 0 and 120 have no row of their own and fall back to 29.97.
    const std::pair<int32_t, const char*> cases[] = {
        {23, "23.976"}, {24, "24.0"}, {25, "25.0"}, {30, "30.0"}, {50, "50.0"},
        {59, "59.94"},  {60, "60.0"}, {29, "29.97"}, {0, "29.97"}, {120, "29.97"},
    };
    for (const auto& [framerate, timebase] : cases) {
        const XmlElement rate =
            ClipListItemExporterFCPXML::rateXMLNodeForVideoDescription(rateCodeForFramerate(framerate));
        EXPECT_EQ(rate.children[1].text, QString::fromLatin1(timebase)) << framerate;
        // Of these rows only 29.97 is marked TRUE; 23.976 and 59.94 are not. The string_view makes
        // this a comparison of text, where two char pointers would compare addresses.
        EXPECT_EQ(rate.children[0].text, QString::fromLatin1(std::string_view(timebase) == "29.97" ? "TRUE" : "FALSE"));
    }
    // A rate code packs four characters, the first in the highest byte: 0x66 is "f", 0x32 "2",
    // 0x33 "3" and 0x39 "9".
    EXPECT_EQ(rateCodeForFramerate(23), 0x66323339u); // 'f239'
    EXPECT_EQ(rateCodeForFramerate(59), 0x66353939u); // 'f599'
    EXPECT_EQ(ClipListItemExporterFCPXXML::rateForVideoDescription(0x66353070u), 50.0f); // 'f50p'
}

TEST(ExporterXml, ResourceIdsCountEveryItemAndLoneAlertsShareOneClip)
{
    const auto items = exporterFixture();
    auto still = items[2];
    auto lone = items[3];
    auto secondLone = alertAt(QStringLiteral("Audio Peak"), 600, 0, tc(1, 0, 0, 0));
    auto clip = items[1];
    // The lone alert is second in the list and uses up number 2 without a resource, so the clip
    // after it gets r3.
    const QString fcpx = text(ClipListItemExporterFCPXXML({still, lone, clip}, QString()).documentBytes());
    EXPECT_TRUE(fcpx.contains(QStringLiteral("id=\"r1\"")));
    EXPECT_TRUE(fcpx.contains(QStringLiteral("id=\"r3\"")));
    // The search covers the whole document, so no name or path used here may contain "r2".
    EXPECT_FALSE(fcpx.contains(QStringLiteral("r2")));

    // Both lone alerts go into one clip, written after the others although one of them heads the
    // list.
    const QString fcp = text(ClipListItemExporterFCPXML({lone, still, secondLone, clip}, QString()).documentBytes());
    const auto shared = fcp.indexOf(QStringLiteral("<clip id=\"Orvane Alert\">"));
    ASSERT_GT(shared, 0);
    EXPECT_GT(shared, fcp.indexOf(QStringLiteral("<clip id=\"Take 2\">")));
    EXPECT_EQ(fcp.count(QStringLiteral("<marker>")), 2);
    EXPECT_TRUE(fcp.contains(QStringLiteral("<in>108045</in>"))); // absolute frames from 00:00:00:00

    EXPECT_EQ(text(ClipListItemExporterFCPXML({}, QString()).documentBytes()),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmeml version=\"4\"/>\n"));
    EXPECT_EQ(text(ClipListItemExporterFCPXXML({}, QString()).documentBytes()),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fcpxml version=\"1.0\">\n"
                             "    <project>\n        <resources/>\n    </project>\n</fcpxml>\n"));
}

// Ids must be unique in a document while names are kept: two clips and a still named "Take",
// a clip named "Takefile" (the first clip's file id) and one named like the lone alerts' clip.
TEST(ExporterXml, FcpIdsAreUniqueWhenNamesRepeat)
{
    const auto items = exporterFixture();
    auto named = [](const std::shared_ptr<ClipListItem>& item, const QString& name) {
        item->setName(name);
        return item;
    };
    auto first = clipLasting(tc(0, 0, 3, 0));
    auto second = clipLasting(tc(0, 0, 3, 0));
    auto fileLike = clipLasting(tc(0, 0, 3, 0));
    auto alertLike = clipLasting(tc(0, 0, 3, 0));
    auto still = items[2];
    // The order matters: an earlier item takes its name as its id, and later ones have to avoid
    // it.
    const ClipListItemExporter::Items document{named(first, QStringLiteral("Take")), named(still, QStringLiteral("Take")),
                                                named(second, QStringLiteral("Take")),
                                                named(fileLike, QStringLiteral("Takefile")),
                                                named(alertLike, QStringLiteral("Orvane Alert")), items[3]};
    QXmlStreamReader reader(ClipListItemExporterFCPXML(document, QString()).documentBytes());
    QStringList ids, clipNames;
    // The element opened before the current one. A name counts as a clip's only when it opens
    // straight after the clip, which leaves out names inside other elements.
    QString element;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.attributes().hasAttribute(QStringLiteral("id")))
                ids << reader.attributes().value(QStringLiteral("id")).toString();
            if (reader.name() == QStringLiteral("name") && element == QStringLiteral("clip"))
                clipNames << reader.readElementText();
            // Set after the test above, which needs the previous element. readElementText stops at
            // the name's end tag, so name() still answers "name" here.
            element = reader.name().toString();
        }
    }
    // The loop also ends at a parse error, so this comes before the counts, which would otherwise
    // rest on part of a document.
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(ids.size(), 11); // four clips and a still with a file each, the lone alerts' clip
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size()) << ids.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ids.first(), QStringLiteral("Take")); // the first to ask keeps its name as its id
    // The names repeat as given; the last one is the lone alert's clip, written at the end.
    EXPECT_EQ(clipNames, (QStringList{QStringLiteral("Take"), QStringLiteral("Take"), QStringLiteral("Take"),
                                      QStringLiteral("Takefile"), QStringLiteral("Orvane Alert"),
                                      QStringLiteral("Orvane Alert")}));
}

TEST(ExporterFiles, WriteAtomicallyOrLeaveNothing)
{
    QTemporaryDir dir;
    const auto items = exporterFixture();
    for (int32_t format = 0; format <= 4; ++format) {
        SCOPED_TRACE(format);
        const QString path = dir.path() + QStringLiteral("/log.") + ClipListItemExporter::extensionForFormat(format);
        auto exporter = ClipListItemExporter::exporterForFormat(format, items, path);
        ASSERT_TRUE(exporter);
        EXPECT_TRUE(exporter->exportFile());
        EXPECT_GT(QFileInfo(path).size(), 0);
        EXPECT_TRUE(exporter->errorMessage().isEmpty());
    }
    // The page refers to these two without a folder, so they have to lie beside it.
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/orvanecliplistexport.js")));
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/orvanecliplistexport.css")));
    EXPECT_FALSE(ClipListItemExporter::exporterForFormat(5, items, QString()));

    // The texts are compared exactly: formats 1 and 2 share one, and only those of 0 and 4 end in
    // a full stop.
    const std::pair<int32_t, const char*> failures[] = {
        {0, "Could not write CSV data to the selected file."},
        {1, "Could not write Final Cut Pro XML to the selected file"},
        {2, "Could not write Final Cut Pro XML to the selected file"},
        {3, "Could not write HTML"},
        {4, "Could not write Avid Marker data to the selected file."},
    };
    // The parent folder does not exist, so the export of each format fails; the check after the
    // loop shows that none of them creates it.
    const QString missingFolder = dir.path() + QStringLiteral("/missing/log.out");
    for (const auto& [format, message] : failures) {
        auto exporter = ClipListItemExporter::exporterForFormat(format, items, missingFolder);
        EXPECT_FALSE(exporter->exportFile());
        EXPECT_EQ(exporter->errorMessage(), QString::fromLatin1(message));
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/missing")));

    // The base class writes no format of its own: its export fails without a message and leaves no
    // file.
    ClipListItemExporter base(items, dir.path() + QStringLiteral("/base"));
    EXPECT_FALSE(base.exportFile());
    EXPECT_TRUE(base.errorMessage().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/base")));
}
