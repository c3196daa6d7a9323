/*
 * Builds a window around a table and a refresh timer that are both its children, so destroying the
 * window also ends the reloading. The caller owns the window and gets the table as a plain pointer
 * that is valid only while the window lives. For that reason releaseAtQuit clears the pointer
 * before it deletes the window.
 */
#include "app/DeveloperTableWindow.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace DeveloperTableWindow {

std::unique_ptr<QWidget> make(const QString& title, const QStringList& columns, const QSize& size,
                              QTableWidget** table, std::function<void()> reload)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(title);
    *table = new QTableWidget(0, int(columns.size()), window.get());
    (*table)->setHorizontalHeaderLabels(columns);
    (*table)->horizontalHeader()->setStretchLastSection(true);
    (*table)->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(*table);
    window->resize(size);
    auto* timer = new QTimer(window.get());
    QWidget* shown = window.get();
    // The timer first fires from the event loop, after make has returned, so the table starts with
    // no rows.
    QObject::connect(timer, &QTimer::timeout, shown, [shown, reload = std::move(reload)] {
        if (shown->isVisible())
            reload();
    });
    timer->start(100);
    return window;
}

// Both arguments are captured by address and must stay where they are until the window is gone.
void releaseAtQuit(std::unique_ptr<QWidget>& window, QTableWidget** table)
{
    // Bound to the window: an owner that goes first takes the connection with it.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window.get(),
                     [&window, table] {
                         *table = nullptr;
                         window.reset();
                     });
}

void bringToFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace DeveloperTableWindow
