/*
 * Checks the fixed parts of the peerline protocol: character codes, the built-in format, frame
 * message arguments and size limits. A frame message must conform to the client protocol and not
 * to the server one.
 */
#include "platform/ipc/PeerlineProtocol.h"

#include <gtest/gtest.h>

using namespace orvane::ipc;
using namespace orvane::ipc::peerline;

TEST(PeerlineProtocol, FourCharacterCodesPutTheFirstCharacterHighest)
{
    EXPECT_EQ(fourCC("2vuy"), 0x32767579u);
    EXPECT_EQ(fourCC("1910"), 0x31393130u);
    EXPECT_EQ(*builtInFormat().at(kVideoFrameRate).integer(), int64_t(fourCC("f30i")));
    EXPECT_EQ(*builtInFormat().at(kVideoColorSpace).integer(), 2);
}

TEST(PeerlineProtocol, AFrameMessageCarriesAnyIdInBothIntegers)
{
    // The ids straddle the signed 32-bit edge. For 0x80000000 the first argument may be
    // -2147483648, which casts back to the same id, while the second must be exactly 2147483648.
    for (uint32_t id : {1u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
        IpcMessage message;
        message.selector = kDisplayFrame;
        message.args = displayFrameArgs(id, {{kHostBundleID, IpcValue("h")}});
        EXPECT_TRUE(conformsTo(message, clientProtocol())) << id;
        EXPECT_EQ(uint32_t(*message.args[0].integer()), id);
        EXPECT_EQ(*message.args[1].integer(), int64_t(id));
        EXPECT_FALSE(conformsTo(message, serverProtocol()));
    }
}

TEST(PeerlineProtocol, LimitsOnHostIdsAndFormats)
{
    EXPECT_TRUE(isAcceptableHostId(std::string(kMaxHostIdBytes, 'h')));
    EXPECT_FALSE(isAcceptableHostId(std::string(kMaxHostIdBytes + 1, 'h')));
    EXPECT_TRUE(isAcceptableFormat(builtInFormat()));
    EXPECT_FALSE(isAcceptableFormat({{"k", IpcValue(std::string(kMaxFormatBytes, 'x'))}}));
}
