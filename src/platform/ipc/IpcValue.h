#pragma once
// The values that cross the relay's sockets: integers, booleans, strings, arrays and dictionaries
// with string keys. Plain C++ (no Qt), because the relay component loads into other programs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane::ipc {

struct IpcValue;
using IpcArray = std::vector<IpcValue>;
using IpcDict = std::map<std::string, IpcValue>;

struct IpcValue {
    std::variant<std::monostate, int64_t, bool, std::string, IpcArray, IpcDict> value;

    IpcValue() = default;
    IpcValue(int64_t v) : value(v) {}
    IpcValue(int v) : value(int64_t(v)) {}
    IpcValue(uint32_t v) : value(int64_t(v)) {}
    IpcValue(bool v) : value(v) {}
    IpcValue(std::string v) : value(std::move(v)) {}
    IpcValue(const char* v) : value(std::string(v)) {}
    IpcValue(IpcArray v) : value(std::move(v)) {}
    IpcValue(IpcDict v) : value(std::move(v)) {}

    const int64_t* integer() const { return std::get_if<int64_t>(&value); }
    const bool* boolean() const { return std::get_if<bool>(&value); }
    const std::string* string() const { return std::get_if<std::string>(&value); }
    const IpcArray* array() const { return std::get_if<IpcArray>(&value); }
    const IpcDict* dict() const { return std::get_if<IpcDict>(&value); }

    bool operator==(const IpcValue&) const = default;
};

// One datagram: a request {"sel", "args", "seq"?} or a reply {"reply": seq, "args"}.
struct IpcMessage {
    std::string selector;          // empty for a reply
    IpcArray args;
    std::optional<int64_t> seq;    // a request that wants an answer
    std::optional<int64_t> reply;  // the seq this message answers
};

// The largest datagram either end sends or accepts.
constexpr size_t kMaxMessageBytes = 64 * 1024;
// Deeper nesting than this is refused: no message of the relay nests more than three levels.
constexpr int kMaxValueDepth = 8;

// A value as a binary property list of its own (a stored file, a size check); empty when longer
// than `maxBytes`. Reading refuses input over `maxBytes` and anything a message could not carry.
std::vector<uint8_t> encodeValue(const IpcValue& value, size_t maxBytes);
std::optional<IpcValue> decodeValue(const uint8_t* data, size_t size, size_t maxBytes);

// Binary property list of the message; empty when it would exceed kMaxMessageBytes.
std::vector<uint8_t> encodeMessage(const IpcMessage& message);
// nullopt for anything that is not exactly one well-formed message within the limits.
std::optional<IpcMessage> decodeMessage(const uint8_t* data, size_t size);

} // namespace orvane::ipc
