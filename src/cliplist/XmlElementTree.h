#pragma once
// A small element tree the XML and HTML exporters build and then serialize, pretty printed, with
// QXmlStreamWriter.
//
// Text and attribute values come from users (clip names, notes, paths): characters XML 1.0
// forbids (most C0 controls, lone surrogates, U+FFFE/U+FFFF) become U+FFFD, because the writer
// would otherwise drop them and fail the whole document.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <vector>

struct XmlElement {
    QString name;
    QList<QPair<QString, QString>> attributes;
    QString text;
    std::vector<XmlElement> children;

    explicit XmlElement(QString elementName, QString elementText = {})
        : name(std::move(elementName)), text(std::move(elementText))
    {
    }
    XmlElement& attribute(const QString& key, const QString& value)
    {
        attributes.append({key, value});
        return *this;
    }
    XmlElement& add(XmlElement child)
    {
        children.push_back(std::move(child));
        return children.back();
    }
    XmlElement& addText(const QString& childName, const QString& childText)
    {
        return add(XmlElement(childName, childText));
    }
};

struct XmlSerializeOptions {
    // Writes <?xml version="1.0" encoding="UTF-8"?> first.
    bool declaration = true;
    // Elements written with an explicit end tag even when empty (HTML's non-void elements). An
    // empty list lets every empty element close itself.
    bool endTagsOnEmptyElements = false;
    QList<QString> voidElements;
};

// The serialized document; empty when the writer reported an error.
QByteArray serializeXml(const XmlElement& root, const XmlSerializeOptions& options);

// `text` with the characters XML 1.0 forbids replaced by U+FFFD.
QString xmlSafeText(const QString& text);
