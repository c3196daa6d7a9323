/*
 * Turns the text of a .desktop file into a DesktopEntry, and an Exec line into the argument list
 * that opens a file. DesktopEntryReader::find checks the id, locates and reads the file and hands
 * the bytes to parse, which ranks localised names against the list from localeKeys. String escapes
 * are undone in parse and quoting later in execArgumentsForFile, so the two layers must stay in
 * that order. Nothing is kept between calls, and refused input gives an empty result.
 */
#include "platform/DesktopEntry.h"

#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <QStringList>

namespace orvane {

namespace {

// The escapes of string values: \s \n \t \r \\.
QString unescape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        if (n == u's')
            out += u' ';
        else if (n == u'n')
            out += u'\n';
        else if (n == u't')
            out += u'\t';
        else if (n == u'r')
            out += u'\r';
        else
            out += n;
    }
    return out;
}

// Locale names to try for a POSIX locale, most specific first: lang_COUNTRY, lang.
QStringList localeKeys(const QString& posix)
{
    QString base = posix;
    // "de_DE.UTF-8@euro" loses its encoding, then its modifier, and becomes "de_DE"; the keys are
    // then "de_DE" and "de".
    base = base.section(u'.', 0, 0).section(u'@', 0, 0);
    QStringList keys;
    if (base.isEmpty() || base == QLatin1String("C") || base == QLatin1String("POSIX"))
        return keys;
    keys << base;
    const QString language = base.section(u'_', 0, 0);
    if (language != base)
        keys << language;
    return keys;
}

} // namespace

std::optional<DesktopEntry> DesktopEntryReader::parse(const QByteArray& text, const QString& locale)
{
    if (text.size() > kMaxFileBytes)
        return std::nullopt;
    // Only a null locale means the user's own. An empty one that is not null gives no keys, so
    // just the plain Name counts.
    const QStringList wanted = localeKeys(locale.isNull() ? QLocale().name() : locale);
    DesktopEntry entry;
    bool inGroup = false;
    bool sawGroup = false;
    QString plainName;
    int bestRank = int(wanted.size()); // lower is better; wanted.size() means none found
    QString localisedName;
    for (const QByteArray& rawLine : text.split('\n')) {
        // Measured on the raw bytes of each line, comments and other groups included, before any
        // text is decoded.
        if (rawLine.size() > kMaxLineBytes)
            return std::nullopt;
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return std::nullopt;
            // Any other group header switches reading off again, so a Name or Exec in a later
            // group cannot replace the main one.
            inGroup = line == QLatin1String("[Desktop Entry]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = unescape(line.mid(equals + 1).trimmed());
        if (key == QLatin1String("Name")) {
            plainName = value;
        } else if (key.startsWith(QLatin1String("Name[")) && key.endsWith(u']')) {
            // For "Name[de]", 8 characters long, mid(5, 2) gives "de". With the keys "de_DE" and
            // "de" that is rank 1, which a Name[de_DE] at rank 0 still replaces, wherever it
            // stands in the group.
            const qsizetype rank = wanted.indexOf(key.mid(5, key.size() - 6));
            if (rank >= 0 && rank < bestRank) {
                bestRank = int(rank);
                localisedName = value;
            }
        } else if (key == QLatin1String("Icon")) {
            entry.icon = value;
        } else if (key == QLatin1String("Exec")) {
            entry.exec = value;
        } else if (key == QLatin1String("Hidden")) {
            entry.hidden = value == QLatin1String("true");
        } else if (key == QLatin1String("NoDisplay")) {
            entry.noDisplay = value == QLatin1String("true");
        }
    }
    entry.name = bestRank < wanted.size() ? localisedName : plainName;
    if (!sawGroup || entry.name.isEmpty())
        return std::nullopt;
    return entry;
}

std::optional<DesktopEntry> DesktopEntryReader::find(const QString& id, const QString& locale)
{
    // An id is a file name: no folders, no way out of the applications folders.
    if (id.isEmpty() || id.contains(u'/') || id.startsWith(u'.'))
        return std::nullopt;
    const QString path =
        QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id + QStringLiteral(".desktop"));
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return std::nullopt;
    // Asking for one byte more than the limit lets parse refuse a file that grew after the size
    // check, instead of reading a cut-off text.
    std::optional<DesktopEntry> entry = parse(file.read(kMaxFileBytes + 1), locale);
    if (entry)
        entry->id = id;
    return entry;
}

QStringList execArgumentsForFile(const QString& exec, const QString& file)
{
    // Words first: quoting decides where they end.
    QStringList words;
    QString word;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        // Inside quotes a backslash is dropped only before a double quote, backtick, dollar sign
        // or another backslash; outside quotes it is an ordinary character.
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size() && QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                word += exec[++i];
            } else {
                word += c;
            }
        } else if (c == u'"') {
            // A quote also starts a word, so quoted blanks join the text around them: a"b c" is
            // the single word ab c.
            quoted = inWord = true;
        } else if (c == u' ' || c == u'\t') {
            if (inWord)
                words.append(std::exchange(word, QString()));
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return {};
    if (inWord)
        words.append(word);

    QStringList arguments;
    bool fileGiven = false;
    for (const QString& w : words) {
        // A word that is only a file code is the file itself.
        if (w == QLatin1String("%f") || w == QLatin1String("%F") || w == QLatin1String("%u") || w == QLatin1String("%U")) {
            arguments.append(file);
            fileGiven = true;
            continue;
        }
        QString expanded;
        for (qsizetype i = 0; i < w.size(); ++i) {
            // A percent sign that ends the word has no code after it and stays literal.
            if (w[i] != u'%' || i + 1 == w.size()) {
                expanded += w[i];
                continue;
            }
            const QChar code = w[++i];
            if (code == u'%') {
                expanded += u'%';
            } else if (code == u'f' || code == u'F' || code == u'u' || code == u'U') {
                // The words are already split, so --in=%f with a file "/tmp/a b" stays one
                // argument, blank included.
                expanded += file;
                fileGiven = true;
            }
            // %i %c %k and the deprecated codes give nothing here.
        }
        // A word made only of dropped codes, such as %i, vanishes instead of passing an empty
        // argument.
        if (!expanded.isEmpty())
            arguments.append(expanded);
    }
    if (arguments.isEmpty())
        return {};
    if (!fileGiven)
        arguments.append(file);
    return arguments;
}

} // namespace orvane
