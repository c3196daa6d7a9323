#include "cliplist/XmlElementTree.h"

#include <QBuffer>
#include <QXmlStreamWriter>

namespace {

bool allowedInXml(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void writeElement(QXmlStreamWriter& writer, const XmlElement& element, const XmlSerializeOptions& options)
{
    writer.writeStartElement(element.name);
    for (const auto& [key, value] : element.attributes)
        writer.writeAttribute(key, xmlSafeText(value));
    if (!element.text.isEmpty())
        writer.writeCharacters(xmlSafeText(element.text));
    for (const XmlElement& child : element.children)
        writeElement(writer, child, options);
    // An empty string of characters makes the writer close the start tag, so the element gets an
    // end tag of its own: HTML parsers ignore the slash of <script/> and swallow the page.
    if (options.endTagsOnEmptyElements && element.text.isEmpty() && element.children.empty() &&
        !options.voidElements.contains(element.name))
        writer.writeCharacters(QString());
    writer.writeEndElement();
}

} // namespace

QString xmlSafeText(const QString& text)
{
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            safe.append(c);
            safe.append(text.at(++i));
            continue;
        }
        if (c.isSurrogate() || !allowedInXml(c.unicode()))
            safe.append(QChar(0xFFFD));
        else
            safe.append(c);
    }
    return safe;
}

QByteArray serializeXml(const XmlElement& root, const XmlSerializeOptions& options)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    if (options.declaration)
        writer.writeStartDocument();
    writeElement(writer, root, options);
    if (options.declaration)
        writer.writeEndDocument();
    else
        writer.writeCharacters(QStringLiteral("\n"));
    if (writer.hasError())
        return {};
    // Without a declaration the auto-formatting writer still starts with a line break.
    if (bytes.startsWith('\n'))
        bytes.remove(0, 1);
    return bytes;
}
