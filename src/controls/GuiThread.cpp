/*
 * Compares the caller's thread with the application object's; with no application object, every
 * thread counts as the GUI thread and work runs inline.
 */
#include "controls/GuiThread.h"

#include "platform/QueuedCall.h"

#include <QCoreApplication>
#include <QThread>

namespace gui {

bool isGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void runOnGui(std::function<void()> work)
{
    if (isGuiThread()) {
        work();
        return;
    }
    orvane::invokeQueued(QCoreApplication::instance(), std::move(work));
}

} // namespace gui
