/*
 * Collects the latest buffer count per reporting object and shows the counts in a table. Reports
 * enter through updateBuffer under m_lock; the table side takes a copy through rows() and fills
 * the widgets from that. The window and its table are made on the first showWindow, and the other
 * window methods do nothing before then.
 */
#include "app/BufferingWindow.h"

#include "app/DeveloperTableWindow.h"

#include <QTableWidget>
#include <QWidget>

Buffering& Buffering::sharedBufferProfiling()
{
    static Buffering instance;
    return instance;
}

Buffering::Buffering() = default;
Buffering::~Buffering() = default;

void Buffering::updateBuffer(const void* object, const QString& description, int count)
{
    if (!enabled())
        return;
    // m_index maps an object to its position in m_rows. The size before the push is the new row's
    // position, so the third object gets 2. Positions stay valid only because rows are appended
    // and never removed or reordered.
    std::lock_guard<std::mutex> lock(m_lock);
    // Rows are keyed by the object's full address: two objects never share a row.
    const auto [it, inserted] = m_index.try_emplace(object, m_rows.size());
    if (inserted)
        m_rows.push_back({description, count});
    else
        m_rows[it->second].bufferCount = count;
}

std::vector<Buffering::Row> Buffering::rows() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_rows;
}

QWidget* Buffering::window() const
{
    return m_window.get();
}

void Buffering::showWindow()
{
    if (!m_window) {
        m_window = DeveloperTableWindow::make(QObject::tr("Buffering"),
                                              {QStringLiteral("Buffer Name"), QStringLiteral("Count")},
                                              QSize(420, 320), &m_table, [this] { reload(); });
        // The shared buffer window outlives the application object; its window must not.
        DeveloperTableWindow::releaseAtQuit(m_window, &m_table);
    }
    DeveloperTableWindow::bringToFront(m_window.get());
    reload();
}

void Buffering::hideWindow()
{
    if (m_window)
        m_window->hide();
}

void Buffering::reloadWinIfVisible()
{
    if (m_window && m_window->isVisible())
        reload();
}

// Needs m_table, so callers make or check m_window first. Working from a copy keeps m_lock free
// during the widget work, so reporting threads do not wait for it.
void Buffering::reload()
{
    const std::vector<Row> current = rows();
    m_table->setRowCount(int(current.size()));
    for (int row = 0; row < int(current.size()); ++row) {
        // The table owns its items, and setItem deletes the one it replaces.
        m_table->setItem(row, 0, new QTableWidgetItem(current[size_t(row)].bufferName));
        auto* count = new QTableWidgetItem;
        // Stored as a number, not text, so that the items compare by value: 9 comes before 10.
        count->setData(Qt::DisplayRole, current[size_t(row)].bufferCount);
        m_table->setItem(row, 1, count);
    }
}
