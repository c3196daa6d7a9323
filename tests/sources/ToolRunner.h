#pragma once
// Runs a command-line tool (ffmpeg, ffprobe) for a test fixture and answers its standard output; a
// tool that fails is a test failure with its error text.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QStringList>

inline QByteArray runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}
