/*
 * Takes over the log sink when created and clears it when destroyed, so two captures must not
 * overlap: the first to go would silence the other.
 */
#pragma once
// Collects log lines written while it lives.

#include "foundation/KTLogging.h"

#include <QStringList>

struct LogCapture {
    QStringList lines;
    LogCapture()
    {
        KTLogging::setLevelReader([] { return 0; });
        KTLogging::initialize();
        KTLogging::setSink([this](int, const QString& line) { lines << line; });
    }
    ~LogCapture() { KTLogging::setSink({}); }
    bool contains(const QString& text) const
    {
        for (const QString& line : lines)
            if (line.contains(text))
                return true;
        return false;
    }
};
