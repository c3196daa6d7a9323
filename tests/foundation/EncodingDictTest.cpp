/*
 * Stores one value of each kind in a dictionary under a key and reads it back, first from memory
 * and then after a trip through an XML property list file. One helper builds the dictionary and
 * another checks it, so both routes meet the same expectations. The remaining tests fix the stored
 * form of a code and a rectangle, the results for missing keys or values of another kind, and the
 * conversion between number types.
 */
#include "foundation/EncodingDict.h"
#include "foundation/FourCC.h"
#include "foundation/KTMFTimeCodeDescription.h"

#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using orvane::PropertyList;

namespace {

// The values are picked to show a loss: 4000000000 would turn into -294967296 as a signed 32-bit
// number, 0.1f has no exact binary form, and 10.5 needs its fraction kept.
QVariantMap writtenState()
{
    // One flat colour, so a single pixel read later stands for the whole image.
    QImage thumb(4, 3, QImage::Format_RGB32);
    thumb.fill(Qt::darkCyan);
    QVariantMap dict;
    EncodingDict::setNSNumberWithUnsignedInt(dict, 4000000000u, "unsigned");
    EncodingDict::setNSNumberWithInt(dict, -7, "int");
    EncodingDict::setNSNumberWithOSType(dict, FourCC("dvc "), "codec");
    EncodingDict::setNSNumberWithBool(dict, true, "enabled");
    EncodingDict::setNSNumberWithFloat(dict, 0.1f, "gain");
    EncodingDict::setNSRect(dict, QRectF(10.5, 20, 640, 480), "windowFrame");
    EncodingDict::setNSColor(dict, QColor::fromRgbF(1.0f, 0.5f, 0.5f, 0.5f), "color");
    EncodingDict::setNSImage(dict, thumb, "thumb");
    EncodingDict::setNSData(dict, QByteArray("\x01\x02", 2), "blob");
    auto timecode = KTMFTimeCodeDescription::timecodeWithHours(10, 59, 58, 27, 5);
    timecode->setSourceName(QStringLiteral("TAPE 07"));
    EncodingDict::setKTMFTimeCodeDescription(dict, *timecode, "timecode");
    return dict;
}

// A failed ASSERT leaves only this function, and the calling test goes on. The optional and
// pointer results are asserted before use because the next lines dereference them.
void expectReadsBack(const QVariantMap& dict)
{
    EXPECT_EQ(EncodingDict::unsignedIntValueForKey(dict, "unsigned"), 4000000000u);
    EXPECT_EQ(EncodingDict::intValueForKey(dict, "int"), -7);
    EXPECT_EQ(EncodingDict::ostypeValueForKey(dict, "codec"), FourCC("dvc "));
    EXPECT_TRUE(EncodingDict::boolValueForKey(dict, "enabled"));
    // Compared exactly on purpose: the number written as text must have enough digits to give the
    // same float again.
    EXPECT_EQ(EncodingDict::floatValueForKey(dict, "gain"), 0.1f);
    EXPECT_EQ(EncodingDict::rectValueForKey(dict, "windowFrame"), QRectF(10.5, 20, 640, 480));
    const auto color = EncodingDict::colorValueForKey(dict, "color");
    ASSERT_TRUE(color.has_value());
    EXPECT_NEAR(color->greenF(), 0.5, 1.0 / 65535); // QColor keeps 16 bits a channel
    const auto image = EncodingDict::imageValueForKey(dict, "thumb");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(4, 3));
    EXPECT_EQ(image->pixelColor(1, 1), QColor(Qt::darkCyan));
    EXPECT_EQ(EncodingDict::dataValueForKey(dict, "blob"), QByteArray("\x01\x02", 2));
    const auto timecode = EncodingDict::KTMFTimeCodeDescriptionForKey(dict, "timecode");
    ASSERT_TRUE(timecode);
    EXPECT_EQ(timecode->timecodeString(), "10:59:58;27");
    EXPECT_EQ(timecode->framerate(), 5);
    EXPECT_EQ(timecode->sourceName(), QStringLiteral("TAPE 07"));
}

} // namespace

// Through the XML writer and reader, not just in memory: this is how layouts and saved sources
// travel, and where a sign or a number type would be lost.
TEST(EncodingDict, EveryKindReadsBackThroughAnXmlPropertyList)
{
    // Checks the dictionary in memory first, so a failure only in the second call points at the
    // file format and not at the encoding.
    expectReadsBack(writtenState());
    QTemporaryDir dir;
    const QString path = dir.filePath("state.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, writtenState(), PropertyList::Format::Xml));
    expectReadsBack(PropertyList::readFile(path).toMap());
}

TEST(EncodingDict, FourCCIsAPlainUnsignedNumber)
{
    const QByteArray xml = PropertyList::write(writtenState(), PropertyList::Format::Xml);
    // 'dvc ' is 0x64766320, which is 1685480224; the last byte is the space. The newline and tab
    // in the expected text tie the test to the writer's layout as well.
    EXPECT_TRUE(xml.contains("<key>codec</key>\n\t<integer>1685480224</integer>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<string>{{10.5, 20}, {640, 480}}</string>"));
}

TEST(EncodingDict, MissingKeysReadAsZeroValues)
{
    const QVariantMap dict;
    // hasKey() is the way to tell a missing number from a stored zero, since both read as 0. Kinds
    // with no natural zero answer with an empty optional or a null pointer instead.
    EXPECT_FALSE(EncodingDict::hasKey(dict, "x"));
    EXPECT_EQ(EncodingDict::unsignedIntValueForKey(dict, "x"), 0u);
    EXPECT_EQ(EncodingDict::intValueForKey(dict, "x"), 0);
    EXPECT_EQ(EncodingDict::floatValueForKey(dict, "x"), 0.0f);
    EXPECT_FALSE(EncodingDict::boolValueForKey(dict, "x"));
    EXPECT_TRUE(EncodingDict::stringValueForKey(dict, "x").isNull());
    EXPECT_EQ(EncodingDict::rectValueForKey(dict, "x"), QRectF());
    EXPECT_FALSE(EncodingDict::colorValueForKey(dict, "x").has_value());
    EXPECT_FALSE(EncodingDict::imageValueForKey(dict, "x").has_value());
    EXPECT_FALSE(EncodingDict::dataValueForKey(dict, "x").has_value());
    EXPECT_EQ(EncodingDict::KTMFTimeCodeDescriptionForKey(dict, "x"), nullptr);
    // Another kind under the key is not a timecode.
    QVariantMap other;
    // The key exists in both cases here, once with archived data and once with a number, so the
    // reader must check what it finds before treating it as a timecode.
    EncodingDict::setNSData(other, QByteArray("\x01", 1), "x");
    EncodingDict::setNSNumberWithInt(other, 5, "n");
    EXPECT_EQ(EncodingDict::KTMFTimeCodeDescriptionForKey(other, "x"), nullptr);
    EXPECT_EQ(EncodingDict::KTMFTimeCodeDescriptionForKey(other, "n"), nullptr);
}

// Files written by hand or by another version: numbers convert between kinds.
TEST(EncodingDict, NumbersConvertBetweenKinds)
{
    const QVariantMap dict{{"real", 3.9}, {"negReal", -3.9}, {"one", 1}, {"zero", 0}, {"text", "12"},
                           {"yes", "YES"}, {"half", 0.5}, {"rawData", QByteArray("abc")}};
    // Conversion cuts toward zero: 3.9 gives 3 and -3.9 gives -3, where rounding down would give
    // -4.
    EXPECT_EQ(EncodingDict::intValueForKey(dict, "real"), 3);
    EXPECT_EQ(EncodingDict::intValueForKey(dict, "negReal"), -3);
    EXPECT_TRUE(EncodingDict::boolValueForKey(dict, "one"));
    EXPECT_FALSE(EncodingDict::boolValueForKey(dict, "zero"));
    // Truth is judged on the real number; cut to an integer first, 0.5 would be 0 and read as
    // false.
    EXPECT_TRUE(EncodingDict::boolValueForKey(dict, "half"));
    EXPECT_TRUE(EncodingDict::boolValueForKey(dict, "yes"));
    EXPECT_EQ(EncodingDict::intValueForKey(dict, "text"), 12);
    EXPECT_EQ(EncodingDict::floatValueForKey(dict, "one"), 1.0f);
    // -3.9 is cut to -3 and then taken modulo 2^32, giving 4294967293. Going through a signed
    // integer matters, because C++ leaves the direct conversion of a negative real to an unsigned
    // type undefined.
    EXPECT_EQ(EncodingDict::unsignedIntValueForKey(dict, "negReal"), uint32_t(-3));
    // Data stored directly (not archived) is not what dataValueForKey reads.
    EXPECT_FALSE(EncodingDict::dataValueForKey(dict, "rawData").has_value());
}
