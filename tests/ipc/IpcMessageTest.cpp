/*
 * Checks that encodeMessage and decodeMessage agree on a message, and that input outside the
 * accepted form is turned away. The round trip compares selector, arguments, seq and reply, while
 * the refusal cases are plists built directly with libplist. binaryPlist turns such a tree into
 * bytes and frees it, so a case holds plain bytes by the time it is decoded. A failed encoding
 * shows as an empty vector, a failed decoding as a false result.
 */
#include "platform/ipc/IpcValue.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>

using namespace orvane::ipc;

namespace {

// Takes ownership of root: the whole tree is freed here, so a caller must not use root or anything
// inside it afterwards. The bytes are copied before libplist's buffer is released.
std::vector<uint8_t> binaryPlist(plist_t root)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::vector<uint8_t> out(bytes, bytes + length);
    std::free(bytes);
    plist_free(root);
    return out;
}

} // namespace

TEST(IpcMessage, RequestAndReplyRoundTripWithTypesKeptApart)
{
    IpcMessage request;
    request.selector = "displayFrame:surfaceID:attributes:";
    // 0xfffffff0 is 4294967280, above the signed 32-bit maximum; squeezed through an int32_t it
    // would come back as -16 and fail the comparison below.
    request.args = {IpcValue(int64_t(-5)), IpcValue(uint32_t(0xfffffff0u)),
        IpcValue(IpcDict {{"isFlipped", IpcValue(false)}, {"width", IpcValue(1920)}, {"a/b", IpcValue("x")}})};
    request.seq = 7;
    const auto bytes = encodeMessage(request);
    ASSERT_FALSE(bytes.empty());
    auto decoded = decodeMessage(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->selector, request.selector);
    EXPECT_EQ(decoded->args, request.args);
    EXPECT_EQ(decoded->seq, 7);
    EXPECT_FALSE(decoded->reply);
    // A boolean stays a boolean, an integer an integer.
    EXPECT_TRUE(decoded->args[2].dict()->at("isFlipped").boolean());
    EXPECT_FALSE(decoded->args[2].dict()->at("isFlipped").integer());

    IpcMessage reply;
    reply.reply = 7;
    reply.args = {IpcValue(IpcDict {})};
    const auto replyBytes = encodeMessage(reply);
    auto decodedReply = decodeMessage(replyBytes.data(), replyBytes.size());
    ASSERT_TRUE(decodedReply);
    EXPECT_EQ(decodedReply->reply, 7);
    EXPECT_TRUE(decodedReply->selector.empty());
}

TEST(IpcMessage, EncodingRefusesMessagesOverTheLimit)
{
    IpcMessage message;
    message.selector = "setDefaultFormat:forBundleID:";
    // The string alone fills kMaxMessageBytes, so the selector, the second argument and the plist
    // structure push the result past the limit.
    message.args = {IpcValue(std::string(kMaxMessageBytes, 'x')), IpcValue("h")};
    EXPECT_TRUE(encodeMessage(message).empty());
}

TEST(IpcMessage, MalformedInputIsRefused)
{
    auto dictWith = [](std::initializer_list<std::pair<const char*, plist_t>> items) {
        plist_t root = plist_new_dict();
        for (auto& [key, value] : items)
            plist_dict_set_item(root, key, value);
        return binaryPlist(root);
    };
    // deep starts as one empty array and is wrapped kMaxValueDepth + 2 times, giving
    // kMaxValueDepth + 3 nested arrays. Appending hands the inner array to the outer one, so the
    // single plist_free in binaryPlist releases the whole chain.
    plist_t deep = plist_new_array();
    for (int i = 0; i < kMaxValueDepth + 2; ++i) {
        plist_t outer = plist_new_array();
        plist_array_append_item(outer, deep);
        deep = outer;
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"not a plist", {'h', 'e', 'l', 'l', 'o', '!', '!', '!', '!'}},
        {"empty", {}},
        {"top level array", binaryPlist(plist_new_array())},
        {"no args", dictWith({{"sel", plist_new_string("x")}})},
        {"no selector and no reply", dictWith({{"args", plist_new_array()}})},
        {"selector and reply", dictWith({{"sel", plist_new_string("x")}, {"reply", plist_new_uint(1)}, {"args", plist_new_array()}})},
        {"empty selector", dictWith({{"sel", plist_new_string("")}, {"args", plist_new_array()}})},
        {"selector not a string", dictWith({{"sel", plist_new_uint(3)}, {"args", plist_new_array()}})},
        {"args not an array", dictWith({{"sel", plist_new_string("x")}, {"args", plist_new_dict()}})},
        {"unknown key", dictWith({{"sel", plist_new_string("x")}, {"args", plist_new_array()}, {"extra", plist_new_bool(1)}})},
        {"real argument", dictWith({{"sel", plist_new_string("x")}, {"args", [] { plist_t a = plist_new_array(); plist_array_append_item(a, plist_new_real(1.5)); return a; }()}})},
        {"data argument", dictWith({{"sel", plist_new_string("x")}, {"args", [] { plist_t a = plist_new_array(); plist_array_append_item(a, plist_new_data("ab", 2)); return a; }()}})},
        {"nesting too deep", dictWith({{"sel", plist_new_string("x")}, {"args", deep}})},
    };
    for (auto& c : cases) {
        EXPECT_FALSE(decodeMessage(c.bytes.data(), c.bytes.size())) << c.name;
        // Cut short, the same input must not be read either.
        if (c.bytes.size() > 9) {
            // The size check leaves out the nine-byte text and the empty input; for the latter,
            // size() - 3 would wrap around to a huge length.
            EXPECT_FALSE(decodeMessage(c.bytes.data(), c.bytes.size() - 3)) << c.name << " truncated";
        }
    }
}

TEST(IpcMessage, InputOverTheLimitIsRefusedBeforeParsing)
{
    IpcMessage message;
    message.selector = "x";
    auto bytes = encodeMessage(message);
    bytes.resize(kMaxMessageBytes + 1, 0);
    EXPECT_FALSE(decodeMessage(bytes.data(), bytes.size()));
}
