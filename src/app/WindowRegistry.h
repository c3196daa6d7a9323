#pragma once
// Every shell window in the order it was made, hidden and closed ones included (a closed source
// chooser stays listed until a layout load drops it). A window enters when its controller is made
// and leaves when the controller goes. Main thread only.

#include "app/ShellWindow.h"

#include <vector>

class WindowRegistry {
public:
    static WindowRegistry& shared();

    void add(ShellWindow* window);
    void remove(ShellWindow* window);

    const std::vector<ShellWindow*>& windows() const { return m_windows; }
    std::vector<ShellWindow*> windowsOfKind(ShellWindowKind kind) const;
    // The shell window whose top-level widget is `widget` (or holds it), or null.
    ShellWindow* windowFor(const QWidget* widget) const;
    // The responder chain of the active window; empty when no shell window is active.
    std::vector<ActionResponder*> keyWindowChain() const;
    // The source selected in the active window's source bar, for commands other subsystems offer.
    VideoSource* keyWindowSelectedSource() const;

private:
    std::vector<ShellWindow*> m_windows;
};
