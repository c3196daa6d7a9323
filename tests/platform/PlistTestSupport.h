/*
 * While an object of this class lives, Qt messages of the orvane.platform category are collected,
 * and others are dropped.
 */
#pragma once
// Captures the platform layer's log lines for one test.

#include <QLoggingCategory>
#include <QStringList>
#include <QtGlobal>

namespace orvane::test {

class PlatformLogCapture {
public:
    PlatformLogCapture() { s_lines.clear(); m_previous = qInstallMessageHandler(&PlatformLogCapture::handle); }
    ~PlatformLogCapture() { qInstallMessageHandler(m_previous); }
    const QStringList& lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && QByteArray(context.category) == "orvane.platform")
            s_lines << message;
    }
    // Static because a Qt message handler is a plain function without an object; a new capture
    // therefore clears the lines of the one before.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace orvane::test
