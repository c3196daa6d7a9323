/*
 * Turns a shader's source comments and active uniforms into typed input ports, and written port
 * values into uniform values. parsePortLines collects the comment lines in a map keyed by uniform
 * name; portsFor walks the uniforms, types each port by its GL type and overlays the matching
 * line, so a line without a matching uniform has no effect. sidebarKindFor and uniformValue work
 * from the finished port.
 */
#include "palettes/CompositionPorts.h"

#include "platform/gl/GLHeaders.h"

#include <QColor>
#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace CompositionPorts {

namespace {

bool isIdentifier(const QString& text)
{
    if (text.isEmpty() || text.size() > 128 || text[0].isDigit())
        return false;
    // isLetterOrNumber also accepts letters beyond ASCII, so the code point limit is needed as
    // well.
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.unicode() > 127)
            return false;
    return true;
}

std::optional<double> finiteNumber(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Splits `key=value key="quoted value"` pairs; false on a malformed pair.
bool parseAttributes(QStringView text, QMap<QString, QString>* out)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        while (i < n && text[i].isSpace())
            ++i;
        if (i >= n)
            break;
        const int keyStart = i;
        while (i < n && text[i] != QLatin1Char('=') && !text[i].isSpace())
            ++i;
        // The equals sign must follow the key directly: `min = 2` is malformed and rejects the
        // whole list.
        if (i >= n || text[i] != QLatin1Char('='))
            return false;
        const QString key = text.mid(keyStart, i - keyStart).toString();
        ++i;
        QString value;
        if (i < n && text[i] == QLatin1Char('"')) {
            ++i;
            // Quoted values may hold spaces but no quote, as there is no escape; a missing closing
            // quote is malformed.
            while (i < n && text[i] != QLatin1Char('"'))
                value += text[i++];
            if (i >= n)
                return false;
            ++i;
        } else {
            while (i < n && !text[i].isSpace())
                value += text[i++];
        }
        // A repeated key keeps its last value.
        out->insert(key, value);
    }
    return true;
}

} // namespace

QMap<QString, CompositionPortLine> parsePortLines(const QByteArray& source)
{
    QMap<QString, CompositionPortLine> lines;
    for (const QByteArray& raw : source.split('\n')) {
        // Counts distinct uniforms, since a second line for the same uniform replaces the first.
        if (lines.size() >= kMaxPortLines)
            break;
        if (raw.size() > kMaxLineLength)
            continue;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.startsWith(QLatin1String("//")))
            continue;
        QStringView rest = QStringView(line).mid(2).trimmed();
        if (!rest.startsWith(QLatin1String("port ")))
            continue;
        rest = rest.mid(5).trimmed();
        // For `// port exposure min=-2 max=2`, rest is now `exposure min=-2 max=2`: the space at 8
        // ends the uniform and the remainder goes to parseAttributes. Only a space separates them;
        // a tab would stay in the name and fail isIdentifier.
        const qsizetype space = rest.indexOf(QLatin1Char(' '));
        const QString uniform = (space < 0 ? rest : rest.left(space)).toString();
        if (!isIdentifier(uniform))
            continue;
        QMap<QString, QString> attributes;
        if (space >= 0 && !parseAttributes(rest.mid(space + 1), &attributes))
            continue;
        CompositionPortLine port;
        port.name = attributes.value(QStringLiteral("name"), uniform).left(128);
        // A bound that is not a finite number stays empty, while the rest of the line still
        // counts.
        if (attributes.contains(QStringLiteral("min")))
            port.minimum = finiteNumber(attributes.value(QStringLiteral("min")));
        if (attributes.contains(QStringLiteral("max")))
            port.maximum = finiteNumber(attributes.value(QStringLiteral("max")));
        // Kept as text because the port's type is not known until portsFor sees the uniform.
        if (attributes.contains(QStringLiteral("default")))
            port.defaultValue = attributes.value(QStringLiteral("default")).left(128);
        lines.insert(uniform, port);
    }
    return lines;
}

std::vector<CompositionPort> portsFor(const std::vector<CompositionUniform>& uniforms,
                                      const QMap<QString, CompositionPortLine>& lines)
{
    std::vector<CompositionPort> ports;
    for (const CompositionUniform& uniform : uniforms) {
        if (uniform.name == QLatin1String("rasterWidth") || uniform.name == QLatin1String("rasterHeight"))
            continue;
        CompositionPort port;
        port.key = uniform.name;
        switch (uniform.glType) {
        case GL_FLOAT:
            port.type = CompositionPort::Number;
            break;
        case GL_INT:
            port.type = CompositionPort::Number;
            port.integer = true;
            break;
        case GL_BOOL:
            port.type = CompositionPort::Boolean;
            break;
        case GL_FLOAT_VEC3:
            port.type = CompositionPort::Colour;
            break;
        case GL_SAMPLER_2D_RECT:
            port.type = CompositionPort::Image;
            break;
        default:
            // Continues the loop over the uniforms, so one of another type yields no port.
            continue;
        }
        port.name = uniform.name;
        const auto line = lines.find(uniform.name);
        if (line != lines.end()) {
            port.name = line->name;
            port.minimum = line->minimum;
            port.maximum = line->maximum;
            if (line->defaultValue) {
                if (port.type == CompositionPort::Number) {
                    // Unparsable text leaves the default an invalid QVariant. A parsed number is
                    // not held to the port's bounds.
                    if (const auto number = finiteNumber(*line->defaultValue))
                        port.defaultValue = *number;
                } else if (port.type == CompositionPort::Boolean) {
                    // The match is exact, so "True" or "yes" gives false; without a default the
                    // value stays invalid rather than false.
                    port.defaultValue = *line->defaultValue == QLatin1String("true") || *line->defaultValue == QLatin1String("1");
                } else if (port.type == CompositionPort::Colour) {
                    const QColor colour = QColor::fromString(*line->defaultValue);
                    if (colour.isValid())
                        port.defaultValue = colour;
                }
            }
        }
        ports.push_back(port);
    }
    return ports;
}

QVariant uniformValue(const CompositionPort& port, const QVariant& written)
{
    if (port.type != CompositionPort::Number || !port.integer)
        return written;
    bool ok = false;
    const double number = written.toDouble(&ok);
    // Text such as "abc" gives an invalid QVariant instead of 0.
    if (!ok || !std::isfinite(number))
        return QVariant();
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Clamping comes before the cast
    // because converting an out-of-range double to int is undefined; 1e12 becomes 2147483647.
    return QVariant(int(std::clamp(std::round(number), double(INT32_MIN), double(INT32_MAX))));
}

QString sidebarKindFor(const CompositionPort& port)
{
    switch (port.type) {
    case CompositionPort::Number:
        // Both bounds must have parsed: `min=0 max=abc` leaves the maximum empty and gives a text
        // field.
        return port.minimum && port.maximum ? QStringLiteral("SliderItem") : QStringLiteral("TextFieldItem");
    case CompositionPort::Boolean:
        return QStringLiteral("CheckBoxItem");
    case CompositionPort::Colour:
        return QStringLiteral("ColorItem");
    case CompositionPort::Image:
        return QStringLiteral("SourceItem");
    }
    // Reached only when type holds a value outside the enumeration.
    return QStringLiteral("TextFieldItem");
}

} // namespace CompositionPorts
