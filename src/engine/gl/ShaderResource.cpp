/*
 * Expands a shader by reading it line by line and recursing into each include, giving up on the
 * whole text when one read fails.
 */
#include "engine/gl/ShaderResource.h"

#include "foundation/KTLogging.h"

#include <QFile>
#include <QRegularExpression>

namespace ShaderResource {

namespace {

constexpr int kMaxDepth = 8;

QString readExpanded(const QString& path, int depth)
{
    // The top file has depth 0, so depth 8 still loads and 9 fails; this also ends files that
    // include each other.
    if (depth > kMaxDepth) {
        KTLOG(KTLogging::Error, "shader includes nest too deeply at %s", qUtf8Printable(path));
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        KTLOG(KTLogging::Error, "no shader resource %s", qUtf8Printable(path));
        return QString();
    }
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression include(QStringLiteral("^\\s*#include\\s+\"([^\"]+)\"\\s*$"));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        const QRegularExpressionMatch match = include.match(line);
        if (!match.hasMatch())
            continue;
        line = readExpanded(QStringLiteral(":/shaders/") + match.captured(1), depth + 1);
        // A null result travels up through every level, so no partly expanded shader is returned.
        if (line.isNull())
            return QString();
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString fragmentSource(const QString& name)
{
    return readExpanded(QStringLiteral(":/shaders/") + name + QStringLiteral(".frag"), 0);
}

} // namespace ShaderResource
