#include "app/StartupDecision.h"

#include <QDir>

StartupDecision decideStartup(bool shiftHeld, const QString& defaultLayout, const QString& defaultSource,
                              const QString& supportFolder, const QStringList& savedSourceTitles,
                              const std::function<bool(const QString&)>& fileExists)
{
    StartupDecision decision;
    if (shiftHeld)
        return decision;
    // A name that would leave the layouts folder is never looked up.
    const bool plainName = !defaultLayout.contains(QLatin1Char('/')) && !defaultLayout.contains(QChar(0)) &&
                           !defaultLayout.startsWith(QLatin1Char('.'));
    if (!defaultLayout.isEmpty() && plainName && defaultLayout != QLatin1String(kStandardLayoutName) &&
        !supportFolder.isEmpty()) {
        const QString path =
            QDir(supportFolder).filePath(QStringLiteral("Orvane/") + defaultLayout + QLatin1String(kLayoutExtension));
        if (fileExists(path))
            decision.layoutPath = path;
    }
    // Every saved source of that title comes back, not just the first.
    if (!defaultSource.isEmpty())
        for (int i = 0; i < savedSourceTitles.size(); ++i)
            if (savedSourceTitles[i] == defaultSource)
                decision.sourcesToRecall.append(i);
    return decision;
}
