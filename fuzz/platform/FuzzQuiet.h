#pragma once
// Bad input is expected here: drop the log lines it produces so the fuzzer's output stays readable.

#include <QtGlobal>

inline void silenceQtMessagesOnce()
{
    static const bool done = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)done;
}
