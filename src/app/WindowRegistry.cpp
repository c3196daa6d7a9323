/*
 * Keeps a list of plain pointers to the shell windows and finds the one a widget belongs to. The
 * key window is not stored: both key-window queries ask QApplication for the active window on each
 * call and match it through windowFor(). The registry owns nothing, so a window must be removed
 * before it is destroyed, or the next search would follow a dangling pointer.
 */
#include "app/WindowRegistry.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

WindowRegistry& WindowRegistry::shared()
{
    static WindowRegistry registry;
    return registry;
}

void WindowRegistry::add(ShellWindow* window)
{
    if (window && std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end())
        m_windows.push_back(window);
}

void WindowRegistry::remove(ShellWindow* window)
{
    // Closes the gap without changing the order of the rest; a window that is not listed leaves
    // the list as it was.
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), window), m_windows.end());
}

std::vector<ShellWindow*> WindowRegistry::windowsOfKind(ShellWindowKind kind) const
{
    std::vector<ShellWindow*> out;
    for (ShellWindow* window : m_windows)
        if (window->windowKind() == kind)
            out.push_back(window);
    return out;
}

ShellWindow* WindowRegistry::windowFor(const QWidget* widget) const
{
    if (!widget)
        return nullptr;
    // QWidget::window() climbs to the top-level ancestor, so a control nested deep in a shell
    // window still finds it. A dialog is its own top level, and so matches no shell window even
    // when one is its parent.
    const QWidget* top = widget->window();
    for (ShellWindow* window : m_windows)
        if (window->window() == top)
            return window;
    return nullptr;
}

std::vector<ActionResponder*> WindowRegistry::keyWindowChain() const
{
    if (ShellWindow* key = windowFor(QApplication::activeWindow()))
        return key->responderChain();
    return {};
}

VideoSource* WindowRegistry::keyWindowSelectedSource() const
{
    // Null when no window of the application is active, or when the active one is not registered.
    ShellWindow* key = windowFor(QApplication::activeWindow());
    return key ? key->selectedSource() : nullptr;
}
