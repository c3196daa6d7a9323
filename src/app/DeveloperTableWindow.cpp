#include "app/DeveloperTableWindow.h"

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
    QObject::connect(timer, &QTimer::timeout, shown, [shown, reload = std::move(reload)] {
        if (shown->isVisible())
            reload();
    });
    timer->start(100);
    return window;
}

void bringToFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace DeveloperTableWindow
