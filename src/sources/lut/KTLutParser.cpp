#include "sources/lut/KTLutParser.h"

#include "foundation/KTLogging.h"

#include <QFile>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Registry {
    std::mutex mutex;
    std::map<QString, KTLutParser::Factory> factories;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// The largest file an accepted table can come from: 256^3 lines of three long numbers.
constexpr qint64 kMaxLutFileBytes = qint64(1) << 30;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// `token` equals `lowerCaseWord` without regard to ASCII case.
bool equalsIgnoringCase(std::string_view token, std::string_view lowerCaseWord)
{
    if (token.size() != lowerCaseWord.size())
        return false;
    for (size_t i = 0; i < token.size(); ++i) {
        char c = token[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lowerCaseWord[i])
            return false;
    }
    return true;
}

// Calls visit(tokens, line) for each line of the text (split at line feeds) that is neither empty
// nor starts with '#', its tokens being the line split at runs of spaces and tabs, until visit
// answers false. A template, not a std::function: it runs once per line of files of millions.
template <typename Visit>
void forEachTokenLine(std::string_view text, Visit&& visit)
{
    std::vector<std::string_view> tokens;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        tokens.clear();
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && isBlank(line[i]))
                ++i;
            const size_t tokenStart = i;
            while (i < line.size() && !isBlank(line[i]))
                ++i;
            if (i > tokenStart)
                tokens.push_back(line.substr(tokenStart, i - tokenStart));
        }
        if (!visit(tokens, line))
            return;
        if (end == text.size())
            break;
    }
}

} // namespace

void KTLutParser::registerLutParserClass(Factory factory, const QString& extension)
{
    std::lock_guard lock(registry().mutex);
    registry().factories[extension] = std::move(factory);
}

std::unique_ptr<KTLutParser> KTLutParser::lutParserOfType(const QString& extension)
{
    Factory factory;
    {
        std::lock_guard lock(registry().mutex);
        auto it = registry().factories.find(extension);
        if (it == registry().factories.end())
            return nullptr;
        factory = it->second;
    }
    return factory();
}

QStringList KTLutParser::supportedFormats()
{
    std::lock_guard lock(registry().mutex);
    QStringList formats;
    for (const auto& [extension, factory] : registry().factories)
        formats << extension;
    return formats;
}

std::shared_ptr<KTLutObject> KTLutParser::parseLutAtURL(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        KTLOG(KTLogging::Error, "cannot read LUT file %s: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return nullptr;
    }
    if (file.size() > kMaxLutFileBytes) {
        KTLOG(KTLogging::Error, "LUT file %s is too large (%lld bytes)", qUtf8Printable(path), file.size());
        return nullptr;
    }
    // Checked in place: decoding a copy would double the memory of a large table's text.
    const QByteArray bytes = file.readAll();
    if (!bytes.isValidUtf8()) {
        KTLOG(KTLogging::Error, "LUT file %s is not UTF-8 text", qUtf8Printable(path));
        return nullptr;
    }
    return parseLutInString(std::string_view(bytes.constData(), size_t(bytes.size())));
}

std::shared_ptr<KTLutObject> KTLutParser::parseLutInString(std::string_view)
{
    return nullptr;
}

int32_t KTLutParser::inferBitDepthFromMaxValue(int32_t value)
{
    if (value < 0)
        return -1;
    for (int32_t bits : {8, 10, 12, 14}) {
        if (int64_t(value) < 2 * (int64_t(1) << bits))
            return bits;
    }
    return 16;
}

int32_t KTLutParser::intValue(std::string_view token)
{
    if (!token.empty() && token.front() == '+')
        token.remove_prefix(1);
    int64_t value = 0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return token.front() == '-' ? INT32_MIN : INT32_MAX;
    if (result.ec != std::errc())
        return 0;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

float KTLutParser::floatValue(std::string_view token)
{
    if (!token.empty() && token.front() == '+')
        token.remove_prefix(1);
    float value = 0.f;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec == std::errc())
        return value;
    if (result.ec != std::errc::result_out_of_range)
        return 0.f;
    // Out of a float's range: strtod in the C locale tells an overflow (an infinity, which the table
    // later clamps into its range) from an underflow (zero).
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string number(token.data(), size_t(result.ptr - token.data()));
    const double wide = strtod_l(number.c_str(), nullptr, cLocale);
    if (std::fabs(wide) > double(std::numeric_limits<float>::max()))
        return std::signbit(wide) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return std::signbit(wide) ? -0.f : 0.f;
}

std::shared_ptr<KTLutObject> KTLutParser3dl::parseLutInString(std::string_view text)
{
    auto lut = std::make_shared<KTLutObject>();
    bool headerSeen = false;
    bool refused = false;
    uint64_t entryCount = 0;
    uint64_t entryTotal = 0;

    forEachTokenLine(text, [&](const std::vector<std::string_view>& tokens, std::string_view) {
        if (!headerSeen) {
            if (tokens.size() == 3 && equalsIgnoringCase(tokens[0], "mesh")) {
                lut->setNativeBitDepth(intValue(tokens[2]));
            } else if (tokens.size() >= 4) {
                if (!lut->allocate(KTLutObject::ThreeDimensional, uint32_t(std::min<size_t>(tokens.size(), UINT32_MAX)))) {
                    KTLOG(KTLogging::Error, "3dl LUT header of %zu values is outside 2 to 256", tokens.size());
                    refused = true;
                    return false;
                }
                entryTotal = uint64_t(lut->LUTDepth()) * lut->LUTDepth() * lut->LUTDepth();
                const int32_t inferred = inferBitDepthFromMaxValue(intValue(tokens.back()));
                if (inferred > lut->nativeBitDepth())
                    lut->setNativeBitDepth(inferred);
                headerSeen = true;
            }
            return true;
        }
        if (tokens.size() != 3)
            return true;
        // File order is blue fastest, then green, then red: the memory order itself.
        lut->entryAt(uint32_t(entryCount)) = {floatValue(tokens[0]), floatValue(tokens[1]), floatValue(tokens[2])};
        return ++entryCount < entryTotal;
    });
    if (refused || !headerSeen)
        return nullptr;
    lut->clampNonFiniteEntries();
    return lut;
}

std::shared_ptr<KTLutObject> KTLutParserCube::parseLutInString(std::string_view text)
{
    auto lut = std::make_shared<KTLutObject>();
    lut->setNativeBitDepth(-1);
    KTLutObject::Type type = KTLutObject::NoTable;
    bool refused = false;
    uint64_t entryCount = 0;

    forEachTokenLine(text, [&](const std::vector<std::string_view>& tokens, std::string_view line) {
        if (tokens.empty())
            return true;
        const bool hasTable = lut->LUTType() != KTLutObject::NoTable;
        // A line whose first token starts with a letter is a keyword or a title, never data.
        if (isLetter(tokens[0].front())) {
            const bool is1d = equalsIgnoringCase(tokens[0], "lut_1d_size");
            if (is1d || equalsIgnoringCase(tokens[0], "lut_3d_size")) {
                // A size after the table exists would re-index the table being filled: ignore it.
                if (tokens.size() < 2 || hasTable)
                    return true;
                type = is1d ? KTLutObject::OneDimensional : KTLutObject::ThreeDimensional;
                const int32_t size = intValue(tokens[1]);
                if (size <= 0 || !lut->allocate(type, uint32_t(size))) {
                    KTLOG(KTLogging::Error, "cube LUT size %d is outside the accepted range", size);
                    refused = true;
                    return false;
                }
                return true;
            }
            const bool isMin = equalsIgnoringCase(tokens[0], "domain_min");
            if ((isMin || equalsIgnoringCase(tokens[0], "domain_max")) && tokens.size() >= 4) {
                const std::array<float, 3> value{floatValue(tokens[1]), floatValue(tokens[2]), floatValue(tokens[3])};
                // A bound that is not a finite number is a malformed line: the tables divide by
                // the domain's width and clamp entries into it.
                if (std::isfinite(value[0]) && std::isfinite(value[1]) && std::isfinite(value[2]))
                    isMin ? lut->setMinFloat(value) : lut->setMaxFloat(value);
            }
            return true;
        }
        if (!hasTable || tokens.size() != 3)
            return true;
        for (char c : line) {
            if (isLetter(c))
                return true;
        }
        const KTLutEntry entry{floatValue(tokens[0]), floatValue(tokens[1]), floatValue(tokens[2])};
        const uint64_t depth = lut->LUTDepth();
        if (lut->LUTType() == KTLutObject::OneDimensional) {
            if (entryCount < depth)
                lut->entryAt(uint32_t(entryCount++)) = entry;
            return true;
        }
        // Red varies fastest in the file, blue slowest; memory has blue fastest.
        const uint32_t r = uint32_t(entryCount % depth);
        const uint32_t g = uint32_t((entryCount / depth) % depth);
        const uint32_t b = uint32_t(entryCount / (depth * depth));
        lut->entryAt(lut->positionIn3dArray(r, g, b)) = entry;
        return ++entryCount < depth * depth * depth;
    });
    if (refused || lut->LUTType() == KTLutObject::NoTable)
        return nullptr;
    lut->clampNonFiniteEntries();
    return lut;
}

void registerLutParsers()
{
    KTLutParser::registerLutParserClass([] { return std::make_unique<KTLutParser3dl>(); }, QStringLiteral("3dl"));
    for (const char* extension : {"cube", "dat", "data"})
        KTLutParser::registerLutParserClass([] { return std::make_unique<KTLutParserCube>(); }, QString::fromLatin1(extension));
}
