#pragma once
// Reads LUT files into KTLutObject. Parsers are registered by exact (case-sensitive) file extension
// at start-up with registerLutParsers().

#include "sources/lut/KTLutObject.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string_view>

class KTLutParser {
public:
    virtual ~KTLutParser() = default;

    using Factory = std::function<std::unique_ptr<KTLutParser>()>;

    // The last registration for an extension wins.
    static void registerLutParserClass(Factory factory, const QString& extension);
    // A new parser for the extension, or null.
    static std::unique_ptr<KTLutParser> lutParserOfType(const QString& extension);
    static QStringList supportedFormats();

    // Reads the whole file as UTF-8 and parses it; null when the file cannot be read, is not UTF-8,
    // is larger than any accepted table could be, or holds no table.
    std::shared_ptr<KTLutObject> parseLutAtURL(const QString& path);

    // The table in the text, or null when it holds none (or an unacceptable size).
    virtual std::shared_ptr<KTLutObject> parseLutInString(std::string_view text);

    // -1 for a negative value; else the first of 8, 10, 12, 14, 16 bits with value < 2 * 2^bits.
    static int32_t inferBitDepthFromMaxValue(int32_t value);

protected:
    // The number a token starts with: an optional sign, then digits (for a float also a fraction
    // and an exponent); 0 when it starts with none. An integer beyond 32 bits is limited to the
    // int range; a number too large for a float reads as an infinity of its sign, one too small
    // as zero.
    static int32_t intValue(std::string_view token);
    static float floatValue(std::string_view token);
};

// ".3dl": header line of input codes, entries blue fastest, integer codes.
class KTLutParser3dl : public KTLutParser {
public:
    std::shared_ptr<KTLutObject> parseLutInString(std::string_view text) override;
};

// ".cube" (also ".dat", ".data"): size and domain keywords, float entries, red fastest.
class KTLutParserCube : public KTLutParser {
public:
    std::shared_ptr<KTLutObject> parseLutInString(std::string_view text) override;
};

// Registers the built-in parsers: "3dl", "cube", "dat", "data".
void registerLutParsers();
