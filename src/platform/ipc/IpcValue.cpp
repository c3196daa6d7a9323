/*
 * Converts IpcValue trees and whole messages to and from binary property list bytes, with libplist
 * doing the format work. Outgoing, encodeMessage builds a dictionary and hands it to encodeValue,
 * which turns it into a libplist tree and serialises that. Incoming, decodeMessage calls
 * decodeValue, which checks the raw bytes before libplist parses them, then copies the tree into
 * values, and decodeMessage finally checks the keys. Failure shows as an empty vector when
 * encoding and as nullopt when decoding, and no partly decoded result is returned.
 */
#include "platform/ipc/IpcValue.h"

#include "platform/ipc/BinaryPlistStrings.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace orvane::ipc {
namespace {

// Freeing a root frees the nodes below it too, so just the root of a tree is held this way.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

plist_t toPlist(const IpcValue& value)
{
    // For example -1 is stored as 2^64 - 1, and the int64_t cast in fromPlist turns it back into
    // -1.
    if (auto* v = value.integer())
        return plist_new_uint(uint64_t(*v)); // libplist 2.2 keeps the 64-bit pattern, sign included
    if (auto* v = value.boolean())
        return plist_new_bool(*v ? 1 : 0);
    if (auto* v = value.string())
        return plist_new_string(v->c_str());
    if (auto* v = value.array()) {
        // Appending passes ownership of the child to the container, so children need no owner of
        // their own.
        plist_t node = plist_new_array();
        for (const IpcValue& item : *v)
            plist_array_append_item(node, toPlist(item));
        return node;
    }
    if (auto* v = value.dict()) {
        plist_t node = plist_new_dict();
        for (const auto& [key, item] : *v)
            plist_dict_set_item(node, key.c_str(), toPlist(item));
        return node;
    }
    return plist_new_dict(); // an absent value never goes out; an empty dictionary stands in
}

// Copies a borrowed node into an own value and frees no node. One refused descendant refuses the
// whole tree.
std::optional<IpcValue> fromPlist(plist_t node, int depth)
{
    // The root has depth 0, so a node at depth 8 still passes and one at depth 9 is refused. This
    // also bounds the recursion.
    if (depth > kMaxValueDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return IpcValue(int64_t(v));
    }
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return IpcValue(v != 0);
    }
    case PLIST_STRING: {
        // By pointer and length: libplist's copying getter aborts on a string holding a NUL. No
        // string of the relay holds one, so such a message is refused.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (!text || std::memchr(text, 0, size_t(length)))
            return std::nullopt;
        return IpcValue{std::string(text, size_t(length))};
    }
    case PLIST_ARRAY: {
        IpcArray items;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            auto item = fromPlist(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
        }
        return IpcValue(std::move(items));
    }
    case PLIST_DICT: {
        IpcDict entries;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        // Failure sets a flag instead of returning, so that the iterator is still freed after the
        // loop.
        bool ok = true;
        while (ok) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!key)
                break;
            // The key is the caller's to free, so it is copied and released before the recursion
            // can fail.
            std::string name(key);
            std::free(key);
            auto converted = item ? fromPlist(item, depth + 1) : std::nullopt;
            if (!converted)
                ok = false;
            else
                entries.emplace(std::move(name), std::move(*converted));
        }
        std::free(it);
        if (!ok)
            return std::nullopt;
        return IpcValue(std::move(entries));
    }
    default:
        return std::nullopt; // reals, dates, data and keyed-archive uids have no place in a message
    }
}

} // namespace

std::vector<uint8_t> encodeValue(const IpcValue& value, size_t maxBytes)
{
    PlistPtr root(toPlist(value));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    std::vector<uint8_t> out;
    // A result of exactly maxBytes still passes; a longer one leaves `out` empty.
    if (bytes && length <= maxBytes)
        out.assign(bytes, bytes + length);
    std::free(bytes);
    return out;
}

std::optional<IpcValue> decodeValue(const uint8_t* data, size_t size, size_t maxBytes)
{
    // The length test comes first because the comparison reads eight bytes. The UINT32_MAX test
    // keeps the cast for libplist below from cutting the size short.
    if (size < 8 || size > maxBytes || size > UINT32_MAX
        || std::string_view(reinterpret_cast<const char*>(data), 8) != "bplist00")
        return std::nullopt;
    if (binaryPlistHasNulString(data, size))
        return std::nullopt; // no string of the relay holds a NUL, and libplist would abort on one
    plist_t raw = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(data), uint32_t(size), &raw);
    if (!raw)
        return std::nullopt;
    // The tree is freed on return, after fromPlist has copied what it needs.
    PlistPtr root(raw);
    return fromPlist(raw, 0);
}

std::vector<uint8_t> encodeMessage(const IpcMessage& message)
{
    // When both are set, the reply number wins and the selector is not written.
    IpcDict top;
    if (message.reply)
        top.emplace("reply", IpcValue(*message.reply));
    else
        top.emplace("sel", IpcValue(message.selector));
    top.emplace("args", IpcValue(message.args));
    if (message.seq)
        top.emplace("seq", IpcValue(*message.seq));
    return encodeValue(IpcValue(std::move(top)), kMaxMessageBytes);
}

std::optional<IpcMessage> decodeMessage(const uint8_t* data, size_t size)
{
    auto value = decodeValue(data, size, kMaxMessageBytes);
    if (!value || !value->dict())
        return std::nullopt;
    const IpcDict& top = *value->dict();
    IpcMessage message;
    for (const auto& [key, item] : top) {
        // An empty selector fails here and ends in the refusal below, so later an empty `selector`
        // can only mean that no "sel" came.
        if (key == "sel" && item.string() && !item.string()->empty())
            message.selector = *item.string();
        else if (key == "args" && item.array())
            message.args = *item.array();
        else if (key == "seq" && item.integer())
            message.seq = *item.integer();
        else if (key == "reply" && item.integer())
            message.reply = *item.integer();
        else
            return std::nullopt; // unknown keys or wrong types: not one of ours
    }
    // With neither present this compares true with true, with both false with false, and both
    // cases are refused. A selector alone gives false against true and passes.
    if (!top.count("args") || message.selector.empty() == !message.reply.has_value())
        return std::nullopt; // exactly one of a selector or a reply number
    if (message.reply && message.seq)
        return std::nullopt;
    return message;
}

} // namespace orvane::ipc
