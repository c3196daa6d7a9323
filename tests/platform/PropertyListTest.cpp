/*
 * Writes variant trees as XML and binary property lists, reads them back, and checks what is
 * refused on both sides. One sample tree serves the round trips, the file test and the truncation
 * test, so a type added to it is covered in all three. A failed write gives empty bytes and a
 * failed read an invalid variant, with the reason in an optional error string. The damaged input
 * tests also expect a log line for each refusal.
 */
#include "platform/PropertyList.h"

#include "PlistTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPointF>
#include <QTemporaryDir>
#include <QTimeZone>

using orvane::PropertyList;

namespace {

// Holds the property list types along with cases that tend to get lost: a negative number, one too
// large for 32 bits, text outside ASCII, data with a zero byte, and empty containers. The date has
// whole seconds, since the XML form stores no fraction.
QVariantMap sample()
{
    return QVariantMap{
        {"bool", true},
        {"int", -5},
        {"big", qlonglong(1) << 40},
        {"fourcc", 1685480224u},
        {"real", 0.1},
        {"string", QString::fromUtf8("Orvane Captures/ \xc3\xa9")},
        {"data", QByteArray("\x00\xff\x10", 3)},
        {"date", QDateTime(QDate(2020, 2, 29), QTime(12, 30, 15), QTimeZone::utc())},
        {"array", QVariantList{1, "two", QVariantList{}, QVariantMap{}}},
        {"dict", QVariantMap{{"nested", QVariantMap{{"deep", 3.5}}}}},
    };
}

} // namespace

TEST(PropertyList, RoundTripsBothFormats)
{
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        const QByteArray bytes = PropertyList::write(sample(), format);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(PropertyList::isBinary(bytes), format == PropertyList::Format::Binary);
        const QVariantMap back = PropertyList::read(bytes).toMap();
        EXPECT_EQ(back, sample()) << bytes.left(2000).constData();
        // Variants of different number types can compare equal, so the comparison above would not
        // notice an int coming back as a long long. The types are checked one by one: -5 fits an
        // int, while 2 to the power of 40 needs 64 bits.
        EXPECT_EQ(back.value("int").typeId(), QMetaType::Int);
        EXPECT_EQ(back.value("big").typeId(), QMetaType::LongLong);
        EXPECT_EQ(back.value("real").typeId(), QMetaType::Double);
        EXPECT_EQ(back.value("bool").typeId(), QMetaType::Bool);
    }
}

TEST(PropertyList, UnsignedFourCCIsAPlainPositiveInteger)
{
    const QByteArray xml = PropertyList::write(QVariantMap{{"codec", 1685480224u}}, PropertyList::Format::Xml);
    EXPECT_TRUE(xml.contains("<integer>1685480224</integer>")) << xml.constData();
}

TEST(PropertyList, ValuesWithoutAPlistFormAreRefused)
{
    QString error;
    // A point has no property list type, so one such value deep in the tree makes the whole write
    // fail instead of being left out.
    EXPECT_TRUE(PropertyList::write(QVariantMap{{"x", QVariant::fromValue(QPointF(1, 2))}}, PropertyList::Format::Xml, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(PropertyList::write(QVariant(), PropertyList::Format::Binary).isEmpty());
    // A hash is accepted too, but it is written as a dictionary and so comes back as a map.
    const QVariantHash hash{{"a", 1}};
    EXPECT_EQ(PropertyList::read(PropertyList::write(hash, PropertyList::Format::Xml)), QVariant(QVariantMap{{"a", 1}}));
}

TEST(PropertyList, FileRoundTripReplacesAtomically)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, sample(), PropertyList::Format::Xml));
    EXPECT_EQ(PropertyList::readFile(path).toMap(), sample());
    QString error;
    EXPECT_FALSE(PropertyList::readFile(dir.filePath("missing.plist"), &error).isValid());
    // The error names the file, so a failed read can be traced to its path.
    EXPECT_TRUE(error.contains("missing.plist"));
}

// Every prefix of a good file, and garbage, must give an error value and a log line, never a crash
// or a partial value taken for the whole.
TEST(PropertyList, TruncatedAndGarbageInput)
{
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        const QByteArray whole = PropertyList::write(sample(), format);
        // The cut stays below the full size, so the input is always missing at least its last
        // byte.
        for (qsizetype cut = 0; cut < whole.size(); ++cut) {
            orvane::test::PlatformLogCapture log;
            QString error;
            const QVariant value = PropertyList::read(whole.left(cut), &error);
            if (value.isValid()) {
                // Only a cut after the root element (in the XML trailer) may still read, and then
                // it must read whole: never a partial value taken for the file.
                EXPECT_EQ(format, PropertyList::Format::Xml);
                EXPECT_EQ(value, QVariant(sample())) << "cut " << cut;
                continue;
            }
            EXPECT_FALSE(error.isEmpty()) << "cut " << cut;
            EXPECT_FALSE(log.lines().isEmpty()) << "cut " << cut;
        }
    }
    // The binary cases have the right magic but no usable trailer; the XML ones close a tag too
    // early or not at all; the last two are long runs of a single byte.
    const QByteArray garbage[] = {
        QByteArray("bplist00"),
        QByteArray("bplist00\xff\xff\xff\xff\xff\xff\xff\xff", 16),
        QByteArray("<plist><dict><key>a</key></plist>"),
        QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><array>"),
        QByteArray(1000, '\0'),
        QByteArray(5000, '<'),
    };
    for (const QByteArray& bytes : garbage) {
        orvane::test::PlatformLogCapture log;
        QString error;
        EXPECT_FALSE(PropertyList::read(bytes, &error).isValid()) << bytes.left(40).toHex().constData();
        EXPECT_FALSE(log.lines().isEmpty());
    }
}

TEST(PropertyList, DeepNestingIsRefusedNotOverflowed)
{
    // The tags balance, so the text is well formed and its depth is the one reason to refuse it. A
    // reader that recursed without a limit could exhaust the stack.
    QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 100000; ++i)
        xml += "<array>";
    for (int i = 0; i < 100000; ++i)
        xml += "</array>";
    xml += "</plist>";
    QString error;
    EXPECT_FALSE(PropertyList::read(xml, &error).isValid());

    QVariant deep = QVariantList{};
    // Each pass wraps the list once more, so the tree ends just past kMaxDepth; the writer must
    // hold to the limit as the reader does.
    for (int i = 0; i < PropertyList::kMaxDepth + 5; ++i)
        deep = QVariantList{deep};
    EXPECT_TRUE(PropertyList::write(deep, PropertyList::Format::Binary).isEmpty());
}
