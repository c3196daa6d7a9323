/*
 * Takes objects, colours, images and raw bytes through an archive in memory and back, then feeds
 * the readers input they must refuse. A keyed archive is a binary property list whose envelope
 * names the archiver, a version and a top object. Reading it needs a whitelist of class names, and
 * a refusal gives an empty optional, an error text and a log line. The non-keyed readers accept
 * one kind of content each, and the tests build malformed content for them out of keyed objects.
 */
#include "platform/KeyedArchive.h"
#include "platform/NonKeyedArchive.h"
#include "platform/PropertyList.h"

#include "PlistTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace orvane;

namespace {

// Leaves out "frames" and "dropframe" on purpose: the round trip test asks for them to see what a
// missing key decodes to.
ArchivedObject timecodeLike()
{
    ArchivedObject object("KTMFTimeCodeDescription");
    object.encode("hours", 1);
    object.encode("minutes", 2);
    object.encode("framerate", 5);
    object.encode("sourceName", "Tape 1");
    return object;
}

} // namespace

TEST(KeyedArchive, RoundTripWithNestedObjects)
{
    ArchivedObject clip("ClipItem");
    clip.encode("name", "Clip-2");
    clip.encodeObject("start", timecodeLike());
    const QByteArray bytes = KeyedArchive::archive(clip);
    ASSERT_TRUE(PropertyList::isBinary(bytes));

    // The whitelist has to name the nested class as well as the outer one, or the whole archive is
    // refused.
    const auto back = KeyedArchive::unarchive(bytes, {"ClipItem", "KTMFTimeCodeDescription"});
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->className(), "ClipItem");
    EXPECT_EQ(back->decodeString("name"), "Clip-2");
    const auto start = back->decodeObject("start");
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->className(), "KTMFTimeCodeDescription");
    EXPECT_EQ(start->decodeInt("minutes"), 2);
    EXPECT_EQ(start->decodeString("sourceName"), "Tape 1");
    // Missing keys decode as zero values, as a keyed decoder answers.
    EXPECT_EQ(start->decodeInt("frames"), 0);
    EXPECT_FALSE(start->decodeBool("dropframe"));
    // The key exists but holds a string, so asking for an object gives nothing rather than an
    // object without a class.
    EXPECT_FALSE(start->decodeObject("sourceName").has_value());
}

TEST(KeyedArchive, ClassesOutsideTheWhitelistAreRefused)
{
    ArchivedObject clip("ClipItem");
    // The nested object goes in as a plain map inside a list, not through encodeObject, so the
    // class check has to walk into containers to find it.
    clip.encode("alerts", QVariantList{timecodeLike().toMap()});
    const QByteArray bytes = KeyedArchive::archive(clip);
    test::PlatformLogCapture log;
    QString error;
    // Here the outer class is the one not allowed; in the next call the outer class passes and the
    // nested one is refused.
    EXPECT_FALSE(KeyedArchive::unarchive(bytes, {"KTMFTimeCodeDescription"}, &error).has_value());
    EXPECT_FALSE(KeyedArchive::unarchive(bytes, {"ClipItem"}, &error).has_value()) << "nested class in a list";
    EXPECT_TRUE(error.contains("KTMFTimeCodeDescription"));
    // Two refused reads, one log line each.
    EXPECT_EQ(log.lines().size(), 2);
}

TEST(KeyedArchive, ReservedKeysAreNotEncoded)
{
    ArchivedObject object("X");
    // "$class" is where an object's map form keeps its class name. If encode took it as an
    // ordinary key, a value could replace the class that the whitelist is checked against.
    object.encode("$class", "Evil");
    EXPECT_FALSE(object.containsValue("$class"));
    EXPECT_EQ(KeyedArchive::unarchive(KeyedArchive::archive(object), {"X"})->className(), "X");
}

TEST(KeyedArchive, ForeignAndBrokenEnvelopes)
{
    const QByteArray good = KeyedArchive::archive(timecodeLike());
    const QSet<QString> allowed{"KTMFTimeCodeDescription"};
    // In order: no bytes, bytes that are no property list, a list as root, another archiver's
    // name, version 99, a top value that is no dictionary, and a class name that is a number.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not a plist"),
        PropertyList::write(QVariantList{1}, PropertyList::Format::Binary),
        PropertyList::write(QVariantMap{{"$archiver", "NSKeyedArchiver"}, {"$top", timecodeLike().toMap()}},
                            PropertyList::Format::Binary),
        PropertyList::write(QVariantMap{{"$archiver", "OrvaneArchive"}, {"$version", 99}, {"$top", timecodeLike().toMap()}},
                            PropertyList::Format::Binary),
        PropertyList::write(QVariantMap{{"$archiver", "OrvaneArchive"}, {"$version", 1}, {"$top", 5}},
                            PropertyList::Format::Binary),
        PropertyList::write(QVariantMap{{"$archiver", "OrvaneArchive"}, {"$version", 1}, {"$top", QVariantMap{{"$class", 7}}}},
                            PropertyList::Format::Binary),
    };
    for (const QByteArray& bytes : cases) {
        test::PlatformLogCapture log;
        QString error;
        EXPECT_FALSE(KeyedArchive::unarchive(bytes, allowed, &error).has_value()) << bytes.toHex().constData();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(log.lines().isEmpty());
    }
    // A binary property list ends in a trailer that locates its contents, so losing even the last
    // byte must make the read fail.
    for (qsizetype cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(KeyedArchive::unarchive(good.left(cut), allowed).has_value()) << "cut " << cut;
}

TEST(NonKeyedArchive, ColorImageAndData)
{
    const QColor grat = QColor::fromRgbF(0.8f, 0.8f, 0.6f, 0.4f);
    const auto color = NonKeyedArchive::unarchiveColor(NonKeyedArchive::archiveColor(grat));
    ASSERT_TRUE(color.has_value());
    // QColor keeps 16 bits per channel, and 0.8 x 65535 is exactly 52428, so this tight tolerance
    // can be met.
    EXPECT_NEAR(color->redF(), 0.8, 1e-6);
    EXPECT_NEAR(color->alphaF(), 0.4, 1e-6);

    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 40));
    image.setPixel(2, 1, qRgba(255, 0, 0, 255));
    const auto imageBack = NonKeyedArchive::unarchiveImage(NonKeyedArchive::archiveImage(image));
    ASSERT_TRUE(imageBack.has_value());
    // The decoded image may use another pixel format, and QImage comparison takes the format into
    // account, so it is converted first.
    EXPECT_EQ(imageBack->convertToFormat(QImage::Format_ARGB32), image);

    // The explicit length is needed because the first byte is zero, which would otherwise end the
    // string at once.
    const QByteArray bytes("\x00\x01\x02", 3);
    EXPECT_EQ(NonKeyedArchive::unarchiveData(NonKeyedArchive::archiveData(bytes)), bytes);
    // Empty data is a valid value: an empty optional would not compare equal to an empty
    // QByteArray here.
    EXPECT_EQ(NonKeyedArchive::unarchiveData(NonKeyedArchive::archiveData({})), QByteArray());
}

TEST(NonKeyedArchive, WrongKindAndBadContentAreRefused)
{
    const QByteArray colorBytes = NonKeyedArchive::archiveColor(Qt::green);
    EXPECT_FALSE(NonKeyedArchive::unarchiveData(colorBytes).has_value());
    EXPECT_FALSE(NonKeyedArchive::unarchiveImage(colorBytes).has_value());

    ArchivedObject shortColor("Color");
    shortColor.encode("space", "rgb");
    shortColor.encode("components", QVariantList{1.0, 0.5});
    EXPECT_FALSE(NonKeyedArchive::unarchiveColor(KeyedArchive::archive(shortColor)).has_value());

    ArchivedObject textColor("Color");
    textColor.encode("space", "rgb");
    textColor.encode("components", QVariantList{"a", 0.5, 0.5, 1.0});
    EXPECT_FALSE(NonKeyedArchive::unarchiveColor(KeyedArchive::archive(textColor)).has_value());

    ArchivedObject badImage("Image");
    // The bytes open with the genuine PNG signature, so a look at the header is not enough; the
    // image has to fail while decoding.
    badImage.encode("png", QByteArray("\x89PNG\r\n\x1a\n garbage"));
    EXPECT_FALSE(NonKeyedArchive::unarchiveImage(KeyedArchive::archive(badImage)).has_value());
}
