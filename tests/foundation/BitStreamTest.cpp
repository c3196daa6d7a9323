/*
 * Drives the bit stream through writes, reads and position changes over small buffers whose
 * expected bytes are worked out by hand. A typical case writes at the current position, moves the
 * position back and reads the same bits again, so the cursor is the state shared by all the calls
 * in a test. Out-of-range and read-only access is checked as well: such a call gives zero, an
 * empty value or no write, and raises an error flag that later good calls do not lower. The last
 * part reads a stream from a temporary file and compares the Mac Roman conversion with iconv.
 */
#include "foundation/KTBitStream.h"
#include "foundation/KTMacRoman.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <iconv.h>
#include <vector>

namespace {

// Copies the whole buffer, by bytelength() and not up to the position, so bytes after the last
// write are compared too.
std::vector<uint8_t> bytesOf(const KTBitStream& s)
{
    return std::vector<uint8_t>(s.constByteStream(), s.constByteStream() + s.bytelength());
}

TEST(BitStream, WritesMostSignificantBitFirstAcrossBytes)
{
    KTBitStream s(2);
    // 5 in three bits is 101, and nine one bits follow: 10111111 1111 fills 0xBF and the top half
    // of 0xF0. Twelve bits in all leave the position at byte 1, bit 4.
    s.writebits(5, 3);
    s.writebits(0x1FF, 9);
    EXPECT_EQ(bytesOf(s), (std::vector<uint8_t>{0xBF, 0xF0}));
    EXPECT_EQ(s.positionbyte(), 1u);
    EXPECT_EQ(s.positionbit(), 4);
    EXPECT_FALSE(s.hasError());
}

TEST(BitStream, UInt32AtByteAndNibbleBoundaries)
{
    KTBitStream aligned(4);
    aligned.writeUInt32(0x11223344);
    EXPECT_EQ(bytesOf(aligned), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));

    KTBitStream shifted(5);
    // Starting four bits in, each byte of the value is split over two buffer bytes: 0x11 gives the
    // low half of 0x01 and the high half of 0x12. The value therefore needs a fifth byte, whose
    // low half stays zero.
    shifted.setPositionbit(4);
    shifted.writeUInt32(0x11223344);
    EXPECT_EQ(bytesOf(shifted), (std::vector<uint8_t>{0x01, 0x12, 0x23, 0x34, 0x40}));
    // Sets byte and bit together. The write left the position at byte 4, bit 4, and the read has
    // to start where the write did.
    shifted.setPositionByte(0, 4);
    EXPECT_EQ(shifted.readUInt32(), 0x11223344u);
}

TEST(BitStream, WritingKeepsTheOtherBitsOfTheByte)
{
    uint8_t bytes[2] = {0xFF, 0xFF};
    KTBitStream s(bytes, 2);
    // Six zero bits from bit 3 clear the last five bits of the first byte (111 00000 = 0xE0) and
    // the top bit of the second (0 1111111 = 0x7F). The results are read from the caller's array,
    // so the stream must work on that memory and not on a copy.
    s.setPositionbit(3);
    s.writebits(0, 6);
    EXPECT_EQ(bytes[0], 0xE0);
    EXPECT_EQ(bytes[1], 0x7F);
}

TEST(BitStream, SignedAndUnsignedReads)
{
    // Each value has its top bit set, so a lost or an added sign shows: 0xFFFE is -2 as signed and
    // 65534 as unsigned. The position is put back to 0 between reads because each read moves it
    // on.
    const uint8_t bytes[] = {0xFF, 0xFE, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x01};
    KTBitStream s(bytes, sizeof bytes);
    EXPECT_EQ(s.readSInt16(), -2);
    s.setPositionbyte(0);
    EXPECT_EQ(s.readUInt16(), 65534);
    EXPECT_EQ(s.readUInt16(), 65534);
    EXPECT_EQ(s.readSInt32(), int32_t(0x80000001u));
    s.setPositionbyte(0);
    EXPECT_EQ(s.readUInt64(), 0xFFFEFFFE80000001ull);
    EXPECT_FALSE(s.hasError());
}

TEST(BitStream, ExpGolombLiteralCodes)
{
    // 1 010 011 00100 00101: ue 0, 1, 2, 3, 4; the same bits as se 0, +1, -1, +2, -2.
    const uint8_t bytes[] = {0b10100110, 0b01000010, 0b10000000};
    // In the signed form an odd code k stands for (k + 1) / 2 and an even one for -k / 2, so codes
    // 3 and 4 read as +2 and -2.
    for (bool asSigned : {false, true}) {
        KTBitStream s(bytes, sizeof bytes);
        if (asSigned) {
            for (int32_t expected : {0, 1, -1, 2, -2})
                EXPECT_EQ(s.readExpGolombSE(), expected);
        } else {
            for (uint32_t expected : {0u, 1u, 2u, 3u, 4u})
                EXPECT_EQ(s.readExpGolombUE(), expected);
        }
        EXPECT_FALSE(s.hasError());
    }
    KTBitStream w(1);
    // 3 is stored as 3 + 1 = 100 in binary with two zeros in front, 00100. The remaining three
    // bits of the byte stay zero.
    w.writeExpGolombUE(3);
    EXPECT_EQ(bytesOf(w), std::vector<uint8_t>{0b00100000});
}

TEST(BitStream, ExpGolombRoundTrips)
{
    // Codes up to 10000 take at most 27 bits, so the two loops need less than 68,000 bytes and the
    // buffer leaves ample room.
    KTBitStream s(200000);
    for (uint32_t v = 0; v <= 10000; ++v)
        s.writeExpGolombUE(v);
    for (int32_t v = -5000; v <= 5000; ++v)
        s.writeExpGolombSE(v);
    // UINT32_MAX + 1 needs 33 bits, which makes a code of 65 bits with its 32 leading zeros;
    // arithmetic kept in 32 bits would fail here. INT32_MIN is left out since its code would be
    // 2^32, one more than an unsigned 32-bit code number can hold.
    s.writeExpGolombUE(UINT32_MAX);
    s.writeExpGolombSE(INT32_MAX);
    s.writeExpGolombSE(INT32_MIN + 1);
    ASSERT_FALSE(s.hasError());
    s.setPositionByte(0, 0);
    for (uint32_t v = 0; v <= 10000; ++v)
        ASSERT_EQ(s.readExpGolombUE(), v);
    for (int32_t v = -5000; v <= 5000; ++v)
        ASSERT_EQ(s.readExpGolombSE(), v);
    EXPECT_EQ(s.readExpGolombUE(), UINT32_MAX);
    EXPECT_EQ(s.readExpGolombSE(), INT32_MAX);
    EXPECT_EQ(s.readExpGolombSE(), INT32_MIN + 1);
    EXPECT_FALSE(s.hasError());
}

TEST(BitStream, PositionWrapsByWholeBytes)
{
    KTBitStream s(8);
    s.setPositionbyte(3);
    // Byte 3 and bit 10 make 34 bits, which is byte 4, bit 2. From there bit -1 means 31 bits, so
    // the wrap must borrow a byte and give byte 3, bit 7; plain division and remainder in C++
    // would leave the bit negative.
    s.setPositionbit(10);
    s.wrapPositionsAsNecessary();
    EXPECT_EQ(s.positionbyte(), 4u);
    EXPECT_EQ(s.positionbit(), 2);
    s.setPositionbit(-1);
    s.wrapPositionsAsNecessary();
    EXPECT_EQ(s.positionbyte(), 3u);
    EXPECT_EQ(s.positionbit(), 7);
}

TEST(BitStream, ReadAheadLeavesThePosition)
{
    const uint8_t bytes[] = {0xAB, 0xCD, 0xEF};
    KTBitStream s(bytes, sizeof bytes);
    s.setPositionbit(4);
    // Skipping the first four bits of AB CD EF leaves BCD as the next twelve. The real read
    // afterwards must return the same value from the same place.
    EXPECT_EQ(s.readaheadbitsofLength(12), 0xBCDu);
    EXPECT_EQ(s.positionbyte(), 0u);
    EXPECT_EQ(s.positionbit(), 4);
    EXPECT_EQ(s.readbitsofLength(12), 0xBCDu);
}

TEST(BitStream, ByteCopiesAndWhichOfThemMove)
{
    KTBitStream s(8);
    // writeData() leaves the position alone, so writeBytes() starts at 0 again and overwrites 01
    // 02. The fourth byte read back is the zero the new buffer began with.
    s.writeData(QByteArray("\x01\x02", 2));
    EXPECT_EQ(s.positionbyte(), 0u);
    s.writeBytes("\x0A\x0B\x0C", 3);
    EXPECT_EQ(s.positionbyte(), 3u);
    s.setPositionbyte(0);
    EXPECT_EQ(s.readDataOfLength(4), QByteArray("\x0A\x0B\x0C\x00", 4));
    EXPECT_EQ(s.positionbyte(), 4u);
}

TEST(BitStream, Strings)
{
    KTBitStream s(64);
    s.writeBytes("h\xC3\xA9llo", 6);
    s.writeBytes("\xC3\x28", 2); // not UTF-8
    s.setPositionbyte(0);
    EXPECT_EQ(s.readStringOfLength(6), QStringLiteral("h\u00e9llo"));
    // The two bytes lie inside the buffer, so bad text is reported by the null string alone and
    // the error flag stays down.
    EXPECT_TRUE(s.readStringOfLength(2).isNull());
    EXPECT_FALSE(s.hasError());

    // A reel name in a 32-byte Pascal field; the position always moves by the whole field.
    KTBitStream p(40);
    // One length byte and four characters, with the accented letter as a single Mac Roman byte,
    // move the position by 5. Reading takes the field width instead and moves by 32.
    p.writeStringToPString(QStringLiteral("R\u00e9el"));
    EXPECT_EQ(p.positionbyte(), 5u);
    p.setPositionbyte(0);
    EXPECT_EQ(p.readPStringOfLength(32), QStringLiteral("R\u00e9el"));
    EXPECT_EQ(p.positionbyte(), 32u);
}

TEST(BitStream, CorruptPascalLengthStaysInsideItsField)
{
    // The length byte claims 200 characters, but a field of 8 has room for 7 after it. The read
    // must stop before 'N' and leave the position there, so that the next field is read correctly.
    const uint8_t bytes[] = {200, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'N', 'E', 'X', 'T'};
    KTBitStream s(bytes, sizeof bytes);
    EXPECT_EQ(s.readPStringOfLength(8), QStringLiteral("abcdefg"));
    EXPECT_EQ(s.positionbyte(), 8u);
    EXPECT_FALSE(s.hasError());
}

TEST(BitStream, LongAndUnmappablePascalStrings)
{
    KTBitStream s(300);
    // A length byte can count no further than 255, so 300 characters are cut to 255 and the write
    // moves by 256 bytes.
    s.writeStringToPString(QString(300, QLatin1Char('x')));
    EXPECT_EQ(s.positionbyte(), 256u);
    s.setPositionbyte(0);
    EXPECT_EQ(s.readPStringOfLength(256), QString(255, QLatin1Char('x')));

    KTBitStream u(8);
    // The middle character has no Mac Roman byte and is written as '?', which keeps the count of
    // characters.
    u.writeStringToPString(QStringLiteral("a\u4e2db"));
    u.setPositionbyte(0);
    EXPECT_EQ(u.readPStringOfLength(8), QStringLiteral("a?b"));
}

TEST(BitStream, AccessPastTheEndIsRefusedAndSticky)
{
    const uint8_t bytes[] = {0x12, 0x34, 0x56};
    KTBitStream s(bytes, sizeof bytes);
    s.setPositionByte(2, 4);
    EXPECT_EQ(s.readUInt16(), 0u);  // needs 16 bits, only 4 are left
    EXPECT_TRUE(s.hasError());
    s.setPositionByte(0, 0);
    EXPECT_EQ(s.readUInt8(), 0x12); // good reads go on working,
    EXPECT_TRUE(s.hasError());      // and the flag stays until cleared
    s.clearError();

    struct Case {
        const char* what;
        std::function<void(KTBitStream&)> access;
    };
    // Each access asks for more than the three bytes hold, starts outside them or is too wide. The
    // far position lies close to the top of the 64-bit range, where sums and products made from it
    // can overflow.
    const Case cases[] = {
        {"readUInt32", [](KTBitStream& t) { EXPECT_EQ(t.readUInt32(), 0u); }},
        {"readDataOfLength", [](KTBitStream& t) { EXPECT_TRUE(t.readDataOfLength(4).isEmpty()); }},
        {"readStringOfLength", [](KTBitStream& t) { EXPECT_TRUE(t.readStringOfLength(9).isNull()); }},
        {"readPStringOfLength", [](KTBitStream& t) { EXPECT_TRUE(t.readPStringOfLength(4).isNull()); }},
        {"readExpGolombUE of zeros", [](KTBitStream& t) { t.setPositionbyte(3); EXPECT_EQ(t.readExpGolombUE(), 0u); }},
        {"far position", [](KTBitStream& t) { t.setPositionbyte(UINT64_MAX - 1); EXPECT_EQ(t.readUInt8(), 0u); }},
        {"bit before the start", [](KTBitStream& t) { t.setPositionbit(-1); EXPECT_EQ(t.readUInt8(), 0u); }},
        {"read wider than 32", [](KTBitStream& t) { EXPECT_EQ(t.readbitsofLength(33), 0u); }},
    };
    for (const Case& c : cases) {
        // A new stream for each case: the flag is sticky, so a shared one would let an early
        // failure hide a later access that was not refused.
        KTBitStream t(bytes, sizeof bytes);
        c.access(t);
        EXPECT_TRUE(t.hasError()) << c.what;
    }
}

TEST(BitStream, WritesPastTheEndOrIntoReadOnlyBytesAreDropped)
{
    // The stream is told of three bytes only; the fourth stands behind its end and shows an
    // overrun.
    uint8_t bytes[4] = {};
    KTBitStream s(bytes, 3);
    s.setPositionbyte(2);
    // Two bytes are asked for with one left. The write is dropped as a whole, so not even byte 2
    // changes.
    s.writeUInt16(0xFFFF);
    EXPECT_TRUE(s.hasError());
    s.setPositionbyte(1);
    s.writeBytes("\x01\x02\x03", 3);
    s.writeStringToPString(QStringLiteral("long name"));
    EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);

    const uint8_t fixed[2] = {0x55, 0x55};
    KTBitStream r(fixed, 2);
    // A stream made from const bytes refuses the write, raises the flag and hands out no writable
    // pointer.
    r.writeUInt8(0);
    EXPECT_TRUE(r.hasError());
    EXPECT_EQ(fixed[0], 0x55);
    EXPECT_EQ(r.getByteStream(), nullptr);
}

TEST(BitStream, FileStreamReadsAtTheStreamPosition)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("atoms.bin"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x00\x00\x00\x10moovABCDEFGH", 16);
    // Closing flushes the buffered bytes, so the stream opened on the same path sees all 16.
    f.close();

    auto s = KTFileBitStream::initWithFile(path);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->bytelength(), 16u);
    EXPECT_EQ(s->readUInt32(), 16u);
    EXPECT_EQ(s->readDataOfLength(4), QByteArray("moov"));
    s->setPositionbyte(12);
    // This read ends exactly at the end of the file and is still good; the next single byte is
    // refused.
    EXPECT_EQ(s->readDataOfLength(4), QByteArray("EFGH"));
    EXPECT_FALSE(s->hasError());
    EXPECT_TRUE(s->readDataOfLength(1).isEmpty());
    EXPECT_TRUE(s->hasError());
    s->clearError();
    s->setPositionbyte(0);
    s->writeUInt8(1);
    EXPECT_TRUE(s->hasError());

    EXPECT_EQ(KTFileBitStream::initWithFile(dir.filePath(QStringLiteral("missing"))), nullptr);
}

// Our table against the C library's MACINTOSH converter, which keeps the older mappings of 0xC6
// (delta), 0xDB (currency sign) and 0xF0 (a private character): we read those bytes by the current
// Mac OS Roman table and accept the older characters when writing.
TEST(MacRoman, AgreesWithTheSystemConverter)
{
    // Naming the byte order keeps iconv from putting a byte order mark first, so out[0] is the
    // character itself on a little-endian machine.
    iconv_t cd = iconv_open("UTF-16LE", "MACINTOSH");
    if (cd == iconv_t(-1))
        GTEST_SKIP() << "no MACINTOSH converter";
    for (int b = 0x20; b < 0x100; ++b) {
        if (b == 0x7F || b == 0xF0)
            continue;
        char in = char(b);
        char16_t out[2] = {};
        char* inp = &in;
        char* outp = reinterpret_cast<char*>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), size_t(-1)) << b;
        const uint8_t byte = uint8_t(b);
        // For these two bytes only the reading direction is left out. The older character from
        // iconv must still be written as the same byte.
        if (b != 0xC6 && b != 0xDB) {
            EXPECT_EQ(KTMacRomanToString(&byte, 1), QString(QChar(out[0]))) << std::hex << b;
        }
        EXPECT_EQ(KTStringToMacRoman(QString(QChar(out[0]))), QByteArray(1, char(b))) << std::hex << b;
    }
    iconv_close(cd);
}

} // namespace
