#pragma once
// The exporters' fixture: a clip with three alerts (one "Dropped Frame"), a clip without alerts,
// a still and an alert on its own, at fixed times and paths. Golden files of it in every format
// live in tests/cliplist/golden/ (ORVANE_UPDATE_GOLDEN=1 rewrites them).

#include "ClipListTestFixtures.h"

#include "cliplist/ClipListItemExporter.h"
#include "support/TestEnvironment.h"

#include <QFile>

namespace cliplisttest {

inline const QString kCaptureFolder = QStringLiteral("/media/cards/Orvane Captures");

inline ClipListItemExporter::Items exporterFixture()
{
    const auto fileStart = tc(1, 0, 0, 0);
    auto take1 = recordedClip(QStringLiteral("Take 1"), kCaptureFolder + QStringLiteral("/Take 1.mov"), fileStart,
                              tc(1, 0, 20, 15));
    take1->addAlert(alertAt(QStringLiteral("Luma Excursion"), 375, 5, fileStart));
    take1->addAlert(alertAt(QStringLiteral("Dropped Frame"), 60, 0, fileStart));
    take1->addAlert(alertAt(QStringLiteral("Video Slug"), 90, 14, fileStart));

    auto take2 = recordedClip(QStringLiteral("Take 2"), kCaptureFolder + QStringLiteral("/Take 2.mov"),
                              tc(2, 0, 0, 0, 6), tc(2, 0, 5, 12, 6));
    take2->setFramerate(25);
    take2->setReelName(QStringLiteral("B002"));

    auto still = StillItem::still();
    still->setName(QStringLiteral("CapturedStill"));
    still->setFilePath(kCaptureFolder + QStringLiteral("/CapturedStill.tiff"));

    auto lone = alertAt(QStringLiteral("Gamut Excursion"), 45, 3, fileStart);
    return {take1, take2, still, lone};
}

inline QString goldenPath(const QString& name)
{
    return orvane::test::sourceDir() + QStringLiteral("/tests/cliplist/golden/") + name;
}

inline QByteArray readGolden(const QString& name)
{
    QFile file(goldenPath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Compares with the golden file, or rewrites it when ORVANE_UPDATE_GOLDEN is set.
inline bool matchesGolden(const QString& name, const QByteArray& actual)
{
    if (qEnvironmentVariableIsSet("ORVANE_UPDATE_GOLDEN")) {
        QFile file(goldenPath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(actual);
        return true;
    }
    return readGolden(name) == actual;
}

} // namespace cliplisttest
