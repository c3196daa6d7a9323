// The relay source's rules for a relayed frame (host, bounds, description, format check, timing)
// and the row copy into a pooled buffer that its frames go through.

#include "foundation/FourCC.h"
#include "foundation/KTMFVideoSampleSource.h"
#include "platform/ipc/PeerlineProtocol.h"
#include "sources/PeerlineFrameRules.h"

#include <gtest/gtest.h>

using namespace PeerlineFrameRules;
using orvane::ipc::IpcDict;
using orvane::ipc::IpcValue;
namespace peerline = orvane::ipc::peerline;

namespace {

// Describes a frame that passes the bounds check when the sizes agree; each test then spoils or
// adds one entry. There is deliberately no colour space key here, so a frame counts as untagged
// until a test sets peerline::kColorSpace.
IpcDict attributes(int64_t width, int64_t height, int64_t rowBytes, uint32_t codec = FourCC("2vuy"))
{
    return {{peerline::kWidth, IpcValue(width)}, {peerline::kHeight, IpcValue(height)}, {peerline::kRowBytes, IpcValue(rowBytes)},
        {peerline::kCodecType, IpcValue(codec)}, {peerline::kIsFlipped, IpcValue(false)},
        {peerline::kHostBundleID, IpcValue("com.adobe.AdobePremierePro")}};
}

const std::string kPremiere = "com.adobe.AdobePremierePro";
// In order: codec, frame size choice, colour space. The size choice is a four-character code
// stored as a signed number, hence the cast, and colour space 2 is the value an untagged 1920x1080
// frame is given below.
const Settings kStart {FourCC("2vuy"), int32_t(FourCC("1910")), 2};

} // namespace

TEST(PeerlineFrameRules, HostsAndWhichOfThemOfferFormatControls)
{
    // Asserted rather than expected, because the next lines index the list up to entry 4 and must
    // not run on a shorter one.
    ASSERT_EQ(hosts().size(), 6u);
    EXPECT_STREQ(hosts()[0].name, "Final Cut Pro X");
    EXPECT_STREQ(hosts()[4].bundleID, "com.adobe.QT32Server");
    EXPECT_TRUE(hostSupportsFormatSelection(kPremiere));
    EXPECT_FALSE(hostSupportsFormatSelection("com.adobe.QT32Server"));
    EXPECT_FALSE(hostSupportsFramesizeSelection("com.example.Unknown"));

    IpcDict frame = attributes(4, 4, 8);
    EXPECT_TRUE(isFromHost(frame, kPremiere));
    EXPECT_FALSE(isFromHost(frame, "com.apple.FinalCut"));
    // A frame that names no host matches none, so a missing key has to give false and not an
    // error.
    frame.erase(peerline::kHostBundleID);
    EXPECT_FALSE(isFromHost(frame, kPremiere));
}

// readFrame gets only the attributes and the size of the surface in bytes, not the pixels, so a
// frame is accepted or refused before a row is touched.
TEST(PeerlineFrameRules, FramesWhoseRowsWouldLeaveTheSurfaceAreDropped)
{
    struct Case {
        const char* what;
        IpcDict attributes;
        size_t allocation;
        bool taken;
    };
    IpcDict noWidth = attributes(4, 4, 8);
    noWidth.erase(peerline::kWidth);
    // An entry of the wrong type counts as unusable: the text "4" is not converted to the number
    // 4, although the rest of the frame would fit.
    IpcDict textWidth = attributes(4, 4, 8);
    textWidth[peerline::kWidth] = IpcValue("4");
    // '2vuy' takes 2 bytes a pixel, so 1920 pixels need 3840 bytes and 3838 is one pixel short.
    // 'v210' packs 6 pixels into 16 bytes: 1920 / 6 = 320 groups, or 5120 bytes, so 5119 fails.
    // Both of those cases get far more room than rows times height, which leaves the row length as
    // the only reason to refuse them.
    const Case cases[] = {
        {"fits exactly", attributes(1920, 1080, 3840), 3840 * 1080, true},
        {"padded rows", attributes(1920, 1080, 4096), 4096 * 1080, true},
        {"one row short of room", attributes(1920, 1080, 3840), 3840 * 1080 - 1, false},
        {"rows shorter than the width", attributes(1920, 1080, 3838), 1 << 23, false},
        {"v210 rows shorter than its groups", attributes(1920, 2, 5119, FourCC("v210")), 1 << 20, false},
        {"negative width", attributes(-4, 4, 8), 1024, false},
        {"zero height", attributes(4, 0, 8), 1024, false},
        {"zero row bytes", attributes(4, 4, 0), 1024, false},
        {"no width", noWidth, 1024, false},
        {"width as text", textWidth, 1024, false},
        {"a codec the relay does not take", attributes(4, 4, 8, FourCC("avc1")), 1024, false},
        {"one row, described as two, reads one", attributes(4, 1, 8), 8, true},
    };
    for (const Case& c : cases) {
        QString why;
        EXPECT_EQ(readFrame(c.attributes, c.allocation, &why).has_value(), c.taken) << c.what;
        // The reason must be filled in exactly when the frame is refused; an accepted frame leaves
        // the string empty.
        EXPECT_EQ(why.isEmpty(), c.taken) << c.what;
    }
}

TEST(PeerlineFrameRules, DescriptionOfARelayedFrame)
{
    struct Case {
        IpcDict attributes;
        int32_t width, height, colorSpace, aspect;
        uint32_t codec;
    };
    IpcDict rec709 = attributes(720, 486, 1440);
    rec709[peerline::kColorSpace] = IpcValue("rec709");
    IpcDict other = attributes(1920, 1080, 3840);
    other[peerline::kColorSpace] = IpcValue("smpte240m");
    IpcDict noCodec = attributes(64, 64, 256);
    noCodec.erase(peerline::kCodecType);
    // An untagged frame gets its colour space from its size: 720x600 still gives 1, while 720x601
    // gives 2. A tag overrides the size, so "rec709" gives 2 even at 720x486, and the unlisted
    // "smpte240m" gives 1 even at 1920x1080. A 1x1 frame is described as 2x2, and a frame without
    // a codec is taken as BGRA, whose 64 pixels fill the 256 bytes a row.
    const Case cases[] = {
        {attributes(1920, 1080, 3840), 1920, 1080, 2, 2, FourCC("2vuy")},
        {attributes(720, 486, 1440), 720, 486, 1, 1, FourCC("2vuy")},
        {attributes(720, 600, 1440), 720, 600, 1, 1, FourCC("2vuy")},
        {attributes(720, 601, 1440), 720, 601, 2, 1, FourCC("2vuy")},
        {rec709, 720, 486, 2, 1, FourCC("2vuy")},
        {other, 1920, 1080, 1, 2, FourCC("2vuy")},
        {attributes(2048, 1080, 4096), 2048, 1080, 2, 0, FourCC("2vuy")},
        {attributes(1, 1, 4), 2, 2, 1, 1, FourCC("2vuy")},
        {noCodec, 64, 64, 1, 1, FourCC("BGRA")},
    };
    for (const Case& c : cases) {
        // 1 << 24 bytes exceeds the largest case, 4096 * 1080 = 4423680, so the room on the
        // surface does not affect these results. The reason string is optional and is left out
        // here.
        const auto frame = readFrame(c.attributes, 1 << 24, nullptr);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->describedWidth, c.width);
        EXPECT_EQ(frame->describedHeight, c.height);
        EXPECT_EQ(frame->colorSpace, c.colorSpace) << c.width << "x" << c.height;
        EXPECT_EQ(frame->aspect, c.aspect) << c.width << "x" << c.height;
        EXPECT_EQ(frame->codec, c.codec);
    }
    EXPECT_EQ(readFrame(attributes(1, 1, 4), 4, nullptr)->width, 1) << "the bounds keep the stated width";
    // Each time is n * 1000000 / 30 rounded down from the frame number itself. Adding up a rounded
    // 33333 step would give 99999 for frame 3 instead of 100000, and the error would grow with
    // every frame.
    const uint64_t expected[] = {0, 33333, 66666, 100000};
    for (uint64_t n = 0; n < 4; ++n)
        EXPECT_EQ(syncTimeForFrame(n), expected[n]);
}

TEST(PeerlineFrameRules, FormatCheckAgainstTheSidebarChoice)
{
    // The optional is dereferenced unchecked, which relies on the frame being accepted: 3840 *
    // 1080 = 4147200 bytes fit into 1 << 23 = 8388608.
    const auto hd = *readFrame(attributes(1920, 1080, 3840), 1 << 23, nullptr);
    IpcDict sdAttributes = attributes(720, 486, 1440);
    sdAttributes[peerline::kColorSpace] = IpcValue("rec709");
    const auto sd = *readFrame(sdAttributes, 1 << 23, nullptr);
    const auto sdUntagged = *readFrame(attributes(720, 486, 1440), 1 << 23, nullptr);
    struct Case {
        const char* what;
        RelayedFrame frame;
        Settings settings;
        std::string host;
        bool passes;
    };
    // The codec, the size and the colour space must all agree with the settings, and each refused
    // case breaks just one of them. The last case breaks all three and still passes, because its
    // host is exempt from the check.
    const Case cases[] = {
        {"start settings, 1080 2vuy untagged", hd, kStart, kPremiere, true},
        {"720x486 chosen, host still sends 1080", hd, {FourCC("2vuy"), int32_t(FourCC("7486")), 2}, kPremiere, false},
        {"720x486 chosen and sent", sd, {FourCC("2vuy"), int32_t(FourCC("7486")), 2}, kPremiere, true},
        {"720x486 sent untagged is Rec. 601", sdUntagged, {FourCC("2vuy"), int32_t(FourCC("7486")), 2}, kPremiere, false},
        {"RGB 8bit chosen, 2vuy sent", hd, {32, int32_t(FourCC("1910")), 2}, kPremiere, false},
        {"CCIR601 chosen, 1080 untagged is 709", hd, {FourCC("2vuy"), int32_t(FourCC("1910")), 1}, kPremiere, false},
        {"the legacy host is never checked", hd, {32, int32_t(FourCC("7486")), 1}, "com.adobe.QT32Server", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(passesFormatCheck(c.frame, c.settings, c.host), c.passes) << c.what;
}

TEST(RelayedRows, PaddedRowsLandAtThePoolPitchFlippedWhenAsked)
{
    // Three rows of a 4-pixel '2vuy' frame (8 bytes a row) sent with 12-byte rows.
    std::vector<uint8_t> surface(36);
    // Every pixel byte tells where it came from: the rows hold 10 to 17, 20 to 27 and 30 to 37.
    // The padding is 0xEE, which is none of these values, so a copy that took padding along would
    // show.
    for (size_t row = 0; row < 3; ++row)
        for (size_t i = 0; i < 12; ++i)
            surface[row * 12 + i] = uint8_t(i < 8 ? 10 * (row + 1) + i : 0xEE);
    for (bool flipped : {false, true}) {
        KTMFVideoSampleSource source;
        KTMFVideoDescription info;
        info.setCodec(FourCC("2vuy"));
        info.setWidth(4);
        info.setHeight(3);
        auto sample = source.videoSampleDataForRows(surface.data(), 12, 3, info, flipped);
        ASSERT_TRUE(sample && sample->getPixeBufferRef());
        const auto buffer = sample->getPixeBufferRef();
        // The description and the buffer must agree on the pitch, whatever the pool chose. The
        // loop below steps by that pitch and not by the 12 bytes of the sent rows.
        ASSERT_EQ(info.rowBytes(), int32_t(buffer->bytesPerRow()));
        for (size_t row = 0; row < 3; ++row) {
            // When flipped, output row 0 comes from sent row 2 and must start with 30; row 1 stays
            // in the middle.
            const size_t from = flipped ? 2 - row : row;
            const uint8_t* line = buffer->baseAddress() + row * buffer->bytesPerRow();
            for (size_t i = 0; i < 8; ++i)
                ASSERT_EQ(line[i], uint8_t(10 * (from + 1) + i)) << "row " << row << (flipped ? " flipped" : "");
        }
    }
    // A frame described taller than the rows sent repeats its last row and reads no further.
    KTMFVideoSampleSource source;
    KTMFVideoDescription info;
    info.setCodec(FourCC("2vuy"));
    info.setWidth(4);
    info.setHeight(2);
    // The vector holds just the 8 bytes of one row, while the description asks for two rows.
    // Reading a second row from the source would go past its end.
    std::vector<uint8_t> oneRow(surface.begin(), surface.begin() + 8);
    auto sample = source.videoSampleDataForRows(oneRow.data(), 8, 1, info, false);
    ASSERT_TRUE(sample && sample->getPixeBufferRef());
    const auto buffer = sample->getPixeBufferRef();
    // Row 1 of the buffer starts one pool pitch in, and must hold the same 8 bytes as the only row
    // sent.
    EXPECT_EQ(std::memcmp(buffer->baseAddress() + buffer->bytesPerRow(), oneRow.data(), 8), 0);
}
