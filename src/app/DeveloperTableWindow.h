#pragma once
// The window of a developer table (profiler, buffers): one read-only table whose rows are reloaded
// every 0.1 s while the window is visible.

#include <QSize>
#include <QStringList>

#include <functional>
#include <memory>

class QTableWidget;
class QWidget;

namespace DeveloperTableWindow {

// Makes the window with its table; `reload` runs on the timer while the window is visible.
std::unique_ptr<QWidget> make(const QString& title, const QStringList& columns, const QSize& size,
                              QTableWidget** table, std::function<void()> reload);
// Deletes the window when the application is about to quit (a window must go before the
// application object; the owners are singletons that outlive it) and clears `table`.
void releaseAtQuit(std::unique_ptr<QWidget>& window, QTableWidget** table);
// Shows, raises and activates the window.
void bringToFront(QWidget* window);

} // namespace DeveloperTableWindow
