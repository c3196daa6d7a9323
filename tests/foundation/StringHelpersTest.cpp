/*
 * Pins the text forms of codes, Pascal strings and byte arrays, and the lookup that asks FFmpeg
 * whether a codec is available. The helpers are independent of each other, and each is checked
 * against fixed inputs, including malformed ones.
 */
#include "foundation/FourCC.h"
#include "foundation/KTStringHelpers.h"

#include <gtest/gtest.h>

TEST(StringHelpers, StringFromFourCC)
{
    struct Case {
        uint32_t code;
        const char* text;
    };
    // Bytes are read from the highest down, and one that is not printable ASCII becomes $ and two
    // lowercase hex digits: 32 is 00 00 00 20, hence three escapes and a space. Code 0 is a case
    // of its own and gives an empty string.
    const Case cases[] = {
        {FourCC("avc1"), "avc1"},   {FourCC("dvc "), "dvc "},        {32, "$00$00$00 "},
        {0, ""},                    {0x0A636F64, "$0acod"},          {0xFF000000, "$ff$00$00$00"},
        {0x7E7F2020, "~$7f  "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringFromFourCC(c.code), QString::fromLatin1(c.text)) << std::hex << c.code;
}

TEST(StringHelpers, StringFromPascalString)
{
    const uint8_t empty[] = {0};
    const uint8_t name[] = {5, 'D', 'V', ' ', 'P', 'A', 'L'}; // the byte past the length is not read
    const uint8_t utf8[] = {2, 0xC3, 0xA9};
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue it, so the result has no
    // value. A sequence cut off by the length byte is treated the same way, while a zero length
    // gives a placeholder name.
    const uint8_t invalid[] = {2, 0xC3, 0x28};
    const uint8_t cutOff[] = {1, 0xC3};
    EXPECT_EQ(StringFromPascalString(empty), QString("**NO NAME**"));
    EXPECT_EQ(StringFromPascalString(name), QString("DV PA"));
    EXPECT_EQ(StringFromPascalString(utf8), QString::fromUtf8("\xc3\xa9"));
    EXPECT_FALSE(StringFromPascalString(invalid).has_value());
    EXPECT_FALSE(StringFromPascalString(cutOff).has_value());
    EXPECT_FALSE(StringFromPascalString(nullptr).has_value());
}

TEST(StringHelpers, StringWithHexBytes)
{
    EXPECT_EQ(stringWithHexBytes(QByteArray("\x0a\xff", 2)), "0AFF");
    EXPECT_EQ(stringWithHexBytes(QByteArray()), "");
    EXPECT_EQ(stringWithHexBytes(QByteArray("\x00\x01\xab", 3)), "0001AB");
}

// Debian's FFmpeg decodes DV, HDV (MPEG-2) and DVCPRO HD; no FFmpeg has an encoder for 'icod'.
TEST(StringHelpers, ComponentIsInstalledAsksFFmpeg)
{
    const uint32_t decompressor = FourCC("imdc"), compressor = FourCC("imco"), apple = FourCC("appl");
    // FourCC takes an array of five chars, so the pointer is cast back to one; each entry must
    // have exactly four characters and its terminator.
    for (const char* codec : {"dvh3", "dvh6", "dvhp", "dvh2", "dvh5", "dvhq", "hdv1", "hdv2", "hdv3", "dvc "})
        EXPECT_TRUE(ComponentIsInstalled(decompressor, FourCC(reinterpret_cast<const char(&)[5]>(*codec)), apple)) << codec;
    EXPECT_TRUE(ComponentIsInstalled(decompressor, FourCC("icod"), apple));
    EXPECT_FALSE(ComponentIsInstalled(compressor, FourCC("icod"), apple));
    EXPECT_FALSE(ComponentIsInstalled(decompressor, FourCC("zzzz"), apple));
    // The component type decides first: 'dvc ' is found as a decompressor above but not under this
    // type.
    EXPECT_FALSE(ComponentIsInstalled(FourCC("vdig"), FourCC("dvc "), apple));
}
