#pragma once
// Running work on the GUI thread without ever blocking the caller.

#include <functional>

namespace gui {

// True on the thread that owns the application object (or when there is none yet).
bool isGuiThread();

// Runs `work` on the GUI thread: at once when called there, else queued to its event loop. Never
// waits, so a device thread holding a lock the GUI thread wants cannot deadlock on it.
void runOnGui(std::function<void()> work);

} // namespace gui
