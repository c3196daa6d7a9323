#pragma once
// A bounded reader of freedesktop.org desktop entries (the "[Desktop Entry]" group of an
// application's .desktop file): the name in the user's language, the icon, the command and the two
// visibility keys. Shared by the application pop-up, the preferences and the recorder's "open the
// finished file with" choice. Files from outside are refused cleanly when too large or malformed.

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvane {

struct DesktopEntry {
    QString id;      // the desktop-file id ("org.example.Viewer"), without ".desktop"
    QString name;    // Name, localised when the file has the user's language
    QString icon;    // Icon: a theme name or an absolute path
    QString exec;    // Exec, unexpanded; launch by argument vector, never through a shell
    bool hidden = false;
    bool noDisplay = false;
};

class DesktopEntryReader {
public:
    static constexpr qsizetype kMaxFileBytes = 256 * 1024;
    static constexpr qsizetype kMaxLineBytes = 8 * 1024;

    // Parses the text of a desktop file. `locale` is a POSIX locale name ("de_DE.UTF-8@euro" works;
    // Name[de_DE], then Name[de], then Name are tried). Null when the input is too large, has no
    // "[Desktop Entry]" group, no Name, or a line longer than the limit.
    static std::optional<DesktopEntry> parse(const QByteArray& text, const QString& locale = QString());

    // Finds "<id>.desktop" in the applications folders of XDG_DATA_HOME and XDG_DATA_DIRS and reads
    // it; null when none is found or it cannot be read.
    static std::optional<DesktopEntry> find(const QString& id, const QString& locale = QString());
};

// The argument vector that opens `file` with an entry's Exec line: words split at unquoted blanks,
// double quotes and their backslash escapes undone, %f %F %u %U replaced by the file (appended
// when the line names none), %% by "%", the other field codes dropped. Empty when the line is
// empty or its quoting is broken. The file is always one argument of its own: nothing is ever
// run through a shell.
QStringList execArgumentsForFile(const QString& exec, const QString& file);

} // namespace orvane
