/*
 * Finds the window controller for a view in one map shared by the whole process, with a mutex
 * around each access. Controllers are not owned, so one must be unregistered before it is deleted.
 * Registering a view again replaces its entry; unregistering an unknown view does nothing.
 */
#include "palettes/PaletteWindowController.h"

#include <map>
#include <mutex>

namespace {

std::mutex& registryLock()
{
    // Built on first use, so it is ready however early a caller registers.
    static std::mutex lock;
    return lock;
}

std::map<const VideoView*, PaletteWindowController*>& registry()
{
    static std::map<const VideoView*, PaletteWindowController*> controllers;
    return controllers;
}

} // namespace

PaletteWindowController* PaletteWindowController::forView(const VideoView* view)
{
    std::lock_guard guard(registryLock());
    auto it = registry().find(view);
    return it == registry().end() ? nullptr : it->second;
}

void PaletteWindowController::registerForView(const VideoView* view, PaletteWindowController* controller)
{
    std::lock_guard guard(registryLock());
    registry()[view] = controller;
}

void PaletteWindowController::unregisterView(const VideoView* view)
{
    std::lock_guard guard(registryLock());
    registry().erase(view);
}
