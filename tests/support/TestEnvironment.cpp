/*
 * Tells tests about their surroundings through environment variables, and moves the user's folders
 * to a temporary place by setting others.
 */
#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QtGlobal>

#include <cstdlib>
#include <string>

namespace orvane::test {

bool wantsDisplay()
{
    return !qgetenv("DISPLAY").isEmpty();
}

void isolateUserFolders()
{
    std::string pattern = QDir::tempPath().toStdString() + "/orvane-test-XXXXXX";
    // mkdtemp writes the final name over the X's in pattern's own buffer, so home is valid only
    // while pattern lives.
    char* home = mkdtemp(pattern.data());
    if (!home)
        return;
    const QByteArray root(home);
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/.config");
    qputenv("XDG_DATA_HOME", root + "/.local/share");
    qputenv("XDG_CACHE_HOME", root + "/.cache");
    qputenv("XDG_DOCUMENTS_DIR", root + "/Documents");
    QDir().mkpath(QString::fromLocal8Bit(root + "/Documents"));
}

QString sourceDir()
{
    return QString::fromLocal8Bit(qgetenv("ORVANE_SOURCE_DIR"));
}

QString binaryDir()
{
    return QString::fromLocal8Bit(qgetenv("ORVANE_BINARY_DIR"));
}

} // namespace orvane::test
