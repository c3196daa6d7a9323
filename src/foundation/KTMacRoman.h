#pragma once
// Mac OS Roman, the 8-bit character set of Pascal strings in movie files (reel names, sample
// description names). Bytes below 0x80 are ASCII.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

QString KTMacRomanToString(const uint8_t* bytes, size_t length);

// Characters Mac OS Roman cannot hold become '?'; `lossy` (when given) tells whether any did.
QByteArray KTStringToMacRoman(const QString& string, bool* lossy = nullptr);
