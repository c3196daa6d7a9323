/*
 * Turns readable text into atom bytes and atoms back into bytes, so that tests can compare both
 * with plain literals. It also teaches GoogleTest to print a QString.
 */
#pragma once
// Helpers for the movie tests: golden bytes written as readable hex, serialising one atom.

#include "recording/movie/Atom.h"
#include "recording/movie/MovieAtomList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

namespace movietest {

// "0000006C 'mvhd' 00 01": hex digits (spaces ignored) and quoted four-character codes.
inline QByteArray bytes(const QString& text)
{
    QByteArray out;
    QString hex;
    const QStringList tokens = text.split(' ', Qt::SkipEmptyParts);
    for (const QString& token : tokens) {
        // Hex digits pile up across tokens and are converted only when a quoted code or the end is
        // reached, so bytes may be split by spaces anywhere.
        if (token.startsWith('\'') && token.endsWith('\'') && token.size() == 6) {
            out += QByteArray::fromHex(hex.toLatin1());
            hex.clear();
            out += token.mid(1, 4).toLatin1();
        } else {
            hex += token;
        }
    }
    out += QByteArray::fromHex(hex.toLatin1());
    return out;
}

inline QByteArray serialised(const AtomPtr& atom)
{
    QByteArray data;
    MovieAtomList::writeAtomArray(AtomArray{atom}, data);
    return data;
}

inline QString hex(const QByteArray& data)
{
    return QString::fromLatin1(data.toHex(' '));
}

inline uint32_t be32(const QByteArray& data, qsizetype offset)
{
    // The cast to uint8_t comes first because char may be signed: 0x80 would otherwise widen to
    // 0xFFFFFF80 and spoil the higher bytes. The caller must leave four bytes from offset on.
    return (uint32_t(uint8_t(data[offset])) << 24) | (uint32_t(uint8_t(data[offset + 1])) << 16) |
           (uint32_t(uint8_t(data[offset + 2])) << 8) | uint32_t(uint8_t(data[offset + 3]));
}

} // namespace movietest

// GoogleTest finds PrintTo through the namespace of its argument, so it must be declared in the
// one QString belongs to.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
