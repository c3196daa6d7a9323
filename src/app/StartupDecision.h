#pragma once
// What the first main window opens with: the default layout file when one is named, Shift is not
// held and the file exists, else the built-in preset; and whether the default source is recalled.

#include <QString>
#include <QStringList>

#include <functional>

struct StartupDecision {
    QString layoutPath;            // empty: the built-in preset
    QList<int> sourcesToRecall;    // indexes into the saved-source titles, in menu order
};

inline constexpr const char* kStandardLayoutName = "Standard Layout";
inline constexpr const char* kLayoutExtension = ".ovl3";

// `supportFolder` is the user's application-support folder (empty when unknown); layouts live in
// its folder "Orvane". `fileExists` is asked only when a file could be loaded.
StartupDecision decideStartup(bool shiftHeld, const QString& defaultLayout, const QString& defaultSource,
                              const QString& supportFolder, const QStringList& savedSourceTitles,
                              const std::function<bool(const QString&)>& fileExists);
