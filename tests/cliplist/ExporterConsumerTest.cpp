// The exports read back by real parsers: Python's csv module, xmllint (well-formedness and the
// DTDs of tests/cliplist/dtd) and html5lib, which parses the log sheet as a browser does. Hostile
// names must come back exactly, apart from the characters each format cannot carry.

#include "ExporterFixture.h"

#include "cliplist/ClipListItemExporterAvid.h"
#include "cliplist/XmlElementTree.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace cliplisttest;

namespace {

// Each test exports clip items into a temporary folder, hands the file to a parser in another
// process and compares what comes back. exportTo writes the file and returns its path; readBack
// passes the path to a Python script that answers in JSON, and expectValid passes it to xmllint.
// The helpers record a failure and carry on, so a test continues with empty values and may fail
// again further down.
const QString kPython = QStringLiteral("/usr/bin/python3");

// The exit code stays at -1 unless the program came to a normal end, so a check for 0 also catches
// one that never started, hung or crashed.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    // False when the program could not start or still runs after 60 seconds; destroying the
    // QProcess on return then kills it.
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// The script's error text goes into the failure message. Output that is not a JSON object gives an
// empty object, whose lookups yield 0 or empty lists.
QJsonObject readBack(const QString& format, const QString& path)
{
    const Run result =
        run(kPython, {orvane::test::sourceDir() + QStringLiteral("/tests/cliplist/read_exports.py"), format, path});
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    return QJsonDocument::fromJson(result.out).object();
}

void expectValid(const QString& path, const QString& dtd)
{
    // The first pass uses no DTD, so it tells a syntax error from a document that parses but
    // breaks the DTD given in the second.
    const Run wellFormed = run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    EXPECT_EQ(wellFormed.exitCode, 0) << wellFormed.err.constData();
    const Run valid = run(QStringLiteral("xmllint"),
                          {QStringLiteral("--noout"), QStringLiteral("--dtdvalid"),
                           orvane::test::sourceDir() + QStringLiteral("/tests/cliplist/dtd/") + dtd, path});
    EXPECT_EQ(valid.exitCode, 0) << valid.err.constData();
}

QString exportTo(const QTemporaryDir& dir, int32_t format, const ClipListItemExporter::Items& items)
{
    // The base name is fixed, so a second export of one format into the same folder lands on the
    // same path.
    const QString path = dir.path() + QStringLiteral("/log.") + ClipListItemExporter::extensionForFormat(format);
    auto exporter = ClipListItemExporter::exporterForFormat(format, items, path);
    EXPECT_TRUE(exporter->exportFile()) << qPrintable(exporter->errorMessage());
    return path;
}

QStringList strings(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& element : value.toArray())
        list.append(element.toString());
    return list;
}

} // namespace

TEST(ExporterConsumers, FixtureReadsBackInEveryParser)
{
    QTemporaryDir dir;
    const auto items = exporterFixture();

    const QJsonArray rows = readBack(QStringLiteral("csv"), exportTo(dir, ClipListItem::FormatCSV, items))
                                .value(QStringLiteral("rows"))
                                .toArray();
    QList<int> widths;
    for (const QJsonValue& row : rows)
        widths.append(int(row.toArray().size()));
    // The first clip gives one row of six fields for each of its three alerts, the clip without
    // alerts five fields, the still three and the lone alert five.
    EXPECT_EQ(widths, (QList<int>{6, 6, 6, 5, 3, 5}));

    const QString xml = exportTo(dir, ClipListItem::FormatFCPXML, items);
    expectValid(xml, QStringLiteral("xmeml.dtd"));
    const QString fcpxml = exportTo(dir, ClipListItem::FormatFCPXXML, items);
    expectValid(fcpxml, QStringLiteral("fcpxml.dtd"));
    const QString html = exportTo(dir, ClipListItem::FormatHTML, items);
    expectValid(html, QStringLiteral("logsheet.dtd"));

    // As a browser parses it: a <script/> without end tag would swallow everything after it.
    const QJsonObject page = readBack(QStringLiteral("html"), html);
    EXPECT_EQ(page.value(QStringLiteral("clipEnclosures")).toInt(), 4);
    EXPECT_EQ(strings(page.value(QStringLiteral("videoIds"))), (QStringList{"video0", "video1"}));
    const QStringList sources = strings(page.value(QStringLiteral("videoSources")));
    ASSERT_EQ(sources.size(), 2);
    // The number of "../" steps depends on where the temporary folder lies, so only the ends of
    // the path are compared.
    EXPECT_TRUE(sources[0].startsWith(QStringLiteral("../")));
    EXPECT_TRUE(sources[0].endsWith(QStringLiteral("/media/cards/Orvane%20Captures/Take%201.mov")));
    // The first argument is the item's place in the list, so the lone alert, fourth of four, has
    // 3. The seconds count from the clip's start: 375, 60 and 90 frames at 30 a second are 12.5, 2
    // and 3. The lone alert gets 0.
    EXPECT_EQ(strings(page.value(QStringLiteral("onClicks"))),
              (QStringList{"loadTime(0, 12.500000); return false", "loadTime(0, 2.000000); return false",
                           "loadTime(0, 3.000000); return false", "loadTime(3, 0.000000); return false"}));

    // Empty lists: still valid documents.
    const QTemporaryDir emptyDir;
    expectValid(exportTo(emptyDir, ClipListItem::FormatFCPXML, {}), QStringLiteral("xmeml.dtd"));
    expectValid(exportTo(emptyDir, ClipListItem::FormatFCPXXML, {}), QStringLiteral("fcpxml.dtd"));
    expectValid(exportTo(emptyDir, ClipListItem::FormatHTML, {}), QStringLiteral("logsheet.dtd"));
}

TEST(ExporterConsumers, HostileNamesComeBackExactly)
{
    // Quotes, commas and line breaks matter to CSV, angle brackets and ampersands to XML, "#?%" to
    // URLs, tabs and line breaks to the Avid text. The emoji takes two UTF-16 units, and XML 1.0
    // does not allow U+0001 at all.
    const QString hostile[] = {
        QStringLiteral("\"q\""),
        QStringLiteral("a<b>&c"),
        QStringLiteral("take,1"),
        QStringLiteral("line\nbreak"),
        QStringLiteral("tab\there"),
        QStringLiteral("Ünï日本"),
        QStringLiteral("emoji \U0001F3AC"),
        QStringLiteral("../x"),
        QStringLiteral("a/b"),
        QStringLiteral("back\\slash"),
        QStringLiteral("#?%"),
        QStringLiteral("ctl\u0001x"),
    };
    for (const QString& name : hostile) {
        SCOPED_TRACE(name.toStdString());
        // A new folder for each name, so a failed export cannot leave the previous name's file to
        // be parsed.
        QTemporaryDir dir;
        const auto fileStart = tc(1, 0, 0, 0);
        auto clip = recordedClip(name, QStringLiteral("/m/") + name + QStringLiteral(".mov"), fileStart,
                                 tc(1, 0, 10, 0));
        // The item keeps what it is given; only a typed rename makes a name file-safe.
        clip->setReelName(name);
        clip->setSourceName(name);
        clip->addAlert(alertAt(name, 30, 2, fileStart));
        const ClipListItemExporter::Items items{clip};
        // The mends: a clip's name is a file name ("/" becomes "-", a leading "." "_"), and XML
        // cannot carry some control characters (U+FFFD instead).
        const QString clipName = ClipListItem::sanitizedName(name);
        // Reel and alert names pass through xmlSafeText alone: for "a/b" the marker stays "a/b"
        // while the clip becomes "a-b".
        const QString xmlName = xmlSafeText(name);
        const QString xmlClipName = xmlSafeText(clipName);

        const QJsonArray rows = readBack(QStringLiteral("csv"), exportTo(dir, ClipListItem::FormatCSV, items))
                                    .value(QStringLiteral("rows"))
                                    .toArray();
        // A line break inside a name must stay within its field, or one alert would read back as
        // several rows.
        ASSERT_EQ(rows.size(), 1);
        const QJsonArray row = rows[0].toArray();
        ASSERT_EQ(row.size(), 6);
        EXPECT_EQ(row[0].toString(), clipName);
        // The expected URL comes from the exporter's own fileURLText, so this checks the trip
        // through CSV, not the URL encoding.
        EXPECT_EQ(row[1].toString(), ClipListItemExporter::fileURLText(clip->filePath()));
        EXPECT_EQ(row[3].toString(), name);

        const QString xml = exportTo(dir, ClipListItem::FormatFCPXML, items);
        expectValid(xml, QStringLiteral("xmeml.dtd"));
        const QJsonObject fcp = readBack(QStringLiteral("xml"), xml);
        const QJsonObject fcpClip = fcp.value(QStringLiteral("clips")).toArray().at(0).toObject();
        EXPECT_EQ(fcpClip.value(QStringLiteral("id")).toString(), xmlClipName);
        EXPECT_EQ(fcpClip.value(QStringLiteral("name")).toString(), xmlClipName);
        EXPECT_EQ(fcpClip.value(QStringLiteral("reel")).toString(), xmlName);
        EXPECT_EQ(fcpClip.value(QStringLiteral("pathurl")).toString(), ClipListItemExporter::fileURLText(clip->filePath()));
        EXPECT_EQ(strings(fcpClip.value(QStringLiteral("markers"))), QStringList{xmlName});

        const QString fcpxml = exportTo(dir, ClipListItem::FormatFCPXXML, items);
        expectValid(fcpxml, QStringLiteral("fcpxml.dtd"));
        const QJsonObject fcpx = readBack(QStringLiteral("fcpxml"), fcpxml);
        EXPECT_EQ(fcpx.value(QStringLiteral("assets")).toArray().at(0).toObject().value(QStringLiteral("name")).toString(),
                  xmlClipName);
        const QJsonObject fcpxClip = fcpx.value(QStringLiteral("clips")).toArray().at(0).toObject();
        // The clip's name carries the suffix "file" here, so "a/b" gives "a-bfile"; the asset has
        // the name without it.
        EXPECT_EQ(fcpxClip.value(QStringLiteral("name")).toString(), xmlClipName + QStringLiteral("file"));
        EXPECT_EQ(strings(fcpxClip.value(QStringLiteral("markers"))), QStringList{xmlName});

        const QString html = exportTo(dir, ClipListItem::FormatHTML, items);
        expectValid(html, QStringLiteral("logsheet.dtd"));
        const QJsonObject page = readBack(QStringLiteral("html"), html);
        EXPECT_EQ(page.value(QStringLiteral("clipEnclosures")).toInt(), 1);
        EXPECT_EQ(strings(page.value(QStringLiteral("headings"))), QStringList{xmlClipName});
        // The alert starts 30 frames in, one second at 30 a second, and its 2 frames end it at
        // 01:00:01:02.
        EXPECT_EQ(strings(page.value(QStringLiteral("linkTexts"))),
                  QStringList{QStringLiteral("01:00:01:00 - 01:00:01:02 : ") + xmlName});

        QString avidName = name;
        // Tabs part the fields and line feeds the lines of the Avid text, so inside a name both
        // come back as spaces.
        avidName.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QStringList avid = ClipListItemExporterAvid(items, QString()).markerText().split(QLatin1Char('\n'));
        ASSERT_EQ(avid.size(), 1);
        EXPECT_EQ(avid[0].split(QLatin1Char('\t')), (QStringList{"Orvane", "01:00:01:00", "V1", avidName}));
    }
}
