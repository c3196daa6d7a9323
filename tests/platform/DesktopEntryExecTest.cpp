// A desktop entry's Exec line as the argument vector that opens a finished recording: the file is
// one argument of its own whatever its name holds, and nothing goes through a shell.

#include "platform/DesktopEntry.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(DesktopEntryExec, FieldCodesQuotesAndTheFileMakeOneArgumentVector)
{
    const QString file = QStringLiteral("/rec/a b;$(rm -rf ~)\".mov");
    struct Case {
        const char* exec;
        QStringList expected;
    };
    const Case cases[] = {
        {"vlc --started-from-file %U", {"vlc", "--started-from-file", file}},
        {"mpv --player-operation-mode=pseudo-gui -- %f", {"mpv", "--player-operation-mode=pseudo-gui", "--", file}},
        {"totem", {"totem", file}}, // no file code: the file goes last
        {"\"/opt/My Player/bin/play\" --title=\"A \\\"B\\\"\" %F", {"/opt/My Player/bin/play", "--title=A \"B\"", file}},
        {"viewer %i %c %k --rate=100%% --file=%f", {"viewer", "--rate=100%", "--file=" + file}},
        {"  spaced\t  %u  ", {"spaced", file}},
        {"", {}},
        {"\"unterminated %f", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orvane::execArgumentsForFile(QString::fromUtf8(c.exec), file), c.expected) << c.exec;
}
