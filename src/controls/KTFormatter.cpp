/*
 * Converts values to field text and, for numbers, edited text back to values. Parsing is refused
 * unless a class overrides it, so PathFormatter only displays. A refused parse returns false and
 * leaves `out` untouched.
 */
#include "controls/KTFormatter.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include <cmath>

bool KTFormatter::getObjectValue(QVariant*, const QString&, const QVariant&, QString* error) const
{
    if (error)
        *error = QStringLiteral("this field cannot be edited");
    return false;
}

// The caller owns the result. The choice goes by the variant's type, not its contents: a string
// holding "12" gets null, and a bool counts as an integer, shown as 1 or 0.
KTNumberFormatter* KTNumberFormatter::forValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Float:
    case QMetaType::Double: return new KTNumberFormatter(Style::TwoDecimals);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool: return new KTNumberFormatter(Style::Integer);
    default: return nullptr;
    }
}

QString KTNumberFormatter::stringForObjectValue(const QVariant& value) const
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return QString();
    if (m_style == Style::TwoDecimals)
        return QString::number(number, 'f', 2);
    return QString::number(qlonglong(std::trunc(number)));
}

bool KTNumberFormatter::getObjectValue(QVariant* out, const QString& text, const QVariant&, QString* error) const
{
    bool ok = false;
    const double number = QLocale::c().toDouble(text.trimmed(), &ok);
    // The parser also accepts "inf" and "nan", which have no integer form.
    if (!ok || !std::isfinite(number)) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a number").arg(text);
        return false;
    }
    // The two decimals limit only the display: "3.14159" is stored whole and shown as 3.14.
    if (m_style == Style::TwoDecimals)
        *out = number;
    else
        *out = qlonglong(std::trunc(number));
    return true;
}

QString PathFormatter::stringForObjectValue(const QVariant& value) const
{
    if (value.typeId() != QMetaType::QString)
        return QString();
    QString path = value.toString();
    if (path.isEmpty())
        return QString();
    // Only "~" alone or before a slash is expanded; "~name" stays an ordinary relative name.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());

    // The volume is that of the nearest existing folder (the path itself may not exist yet).
    QString existing = path;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/"))
        existing = QFileInfo(existing).path();
    const QStorageInfo volume(existing);
    QString root = volume.isValid() ? volume.rootPath() : QStringLiteral("/");
    QString label = volume.isValid() ? volume.displayName() : QStringLiteral("/");
    // A path through a symbolic link can lie on a volume whose root is not its prefix; it is then
    // shown from "/".
    if (!path.startsWith(root)) {
        root = QStringLiteral("/");
        label = root;
    }
    // With a volume named Data at /mnt/data, the path /mnt/data/a/b gives Data ▸ a ▸ b.
    QStringList parts{label};
    // Names are split at "/" only: a colon is an ordinary character in a Linux file name.
    parts += path.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.join(QStringLiteral(" \u25B8 "));
}
