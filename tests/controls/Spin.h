#pragma once
// Runs the event loop until a condition holds (or a generous time passes).

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

inline void spinUntil(const std::function<bool()>& done, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // deleteLater outside a running event loop waits for one; the application always has one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
