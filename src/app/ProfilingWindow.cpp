/*
 * Collects raw time samples per named action in memory and shows them as a table of statistics or
 * writes them out as text. logTime fills m_actions, the one list that both the table and the
 * export read; cell and exportText are static functions of such a list, so they work without a
 * window. The table exists only once showWindow has built it, and reload depends on that.
 */
#include "app/ProfilingWindow.h"

#include "app/DeveloperTableWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>
#include <QTableWidget>

#include <algorithm>

namespace {

QVariant seconds(quint64 value)
{
    return double(value) / 1000000.0;
}

} // namespace

Profiling& Profiling::profiler()
{
    static Profiling instance;
    return instance;
}

Profiling::Profiling() = default;
Profiling::~Profiling() = default;

const QStringList& Profiling::columns()
{
    static const QStringList names{QStringLiteral("Operation"), QStringLiteral("Samples"), QStringLiteral("Avg"),
                                   QStringLiteral("Min"), QStringLiteral("Max")};
    return names;
}

void Profiling::logTime(quint64 time, const QString& action)
{
    if (!m_enabled)
        return;
    // A linear search keeps the actions in the order they were first logged, which is also the
    // order of the table rows and the exported lines.
    auto it = std::find_if(m_actions.begin(), m_actions.end(), [&](const auto& entry) { return entry.first == action; });
    if (it == m_actions.end())
        it = m_actions.insert(m_actions.end(), {action, {}});
    it->second.push_back(time);
}

void Profiling::resetProfiling()
{
    m_actions.clear();
}

QVariant Profiling::cell(const Samples& actions, int row, const QString& column)
{
    if (row < 0 || size_t(row) >= actions.size())
        return QVariant();
    const auto& [name, samples] = actions[size_t(row)];
    if (column == QLatin1String("Operation"))
        return name;
    if (column == QLatin1String("Samples"))
        return quint64(samples.size());
    // No samples or an unknown column gives an empty string, while a row out of range above gives
    // an invalid value.
    if (samples.empty() || !columns().contains(column))
        return QString();
    if (column == QLatin1String("Avg")) {
        std::vector<quint64> sorted = samples;
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        // The median, though the column reads Avg. The sort is descending, so an even count takes
        // the lower middle value: 10, 20, 30, 40 sorts to 40, 30, 20, 10 and index 2 gives 20.
        return seconds(sorted[sorted.size() / 2]);
    }
    if (column == QLatin1String("Min"))
        return seconds(*std::min_element(samples.begin(), samples.end()));
    return seconds(*std::max_element(samples.begin(), samples.end()));
}

QByteArray Profiling::exportText(const Samples& actions)
{
    QByteArray text;
    // Raw values, not the seconds of the table. The pass through float rounds large ones: 16777217
    // is written as 16777216.000000.
    for (const auto& [name, samples] : actions)
        for (quint64 sample : samples)
            text += name.toUtf8() + ',' + QByteArray::number(double(float(sample)), 'f', 6) + '\n';
    return text;
}

QWidget* Profiling::window() const
{
    return m_window.get();
}

void Profiling::showWindow()
{
    if (!m_window) {
        m_window = DeveloperTableWindow::make(QObject::tr("Profiling"), columns(), QSize(520, 320), &m_table,
                                              [this] { reload(); });
        // The profiler outlives the application object; its window must not.
        DeveloperTableWindow::releaseAtQuit(m_window, &m_table);
    }
    DeveloperTableWindow::bringToFront(m_window.get());
    reload();
}

void Profiling::hideWindow()
{
    if (m_window)
        m_window->hide();
}

void Profiling::reloadWinIfVisible()
{
    if (m_window && m_window->isVisible())
        reload();
}

void Profiling::reload()
{
    m_table->setRowCount(int(m_actions.size()));
    for (int row = 0; row < int(m_actions.size()); ++row)
        for (int column = 0; column < int(columns().size()); ++column) {
            auto* item = new QTableWidgetItem;
            item->setData(Qt::DisplayRole, cell(m_actions, row, columns()[column]));
            m_table->setItem(row, column, item);
        }
}

void Profiling::exportProfiling()
{
    const QString path = QFileDialog::getSaveFileName(m_window.get(), QObject::tr("Export Profile"), QDir::homePath());
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    // Write errors are not reported: the export is a developer's convenience.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(exportText(m_actions));
        // The target file is replaced only here; if a write failed, whatever stood at the path
        // stays.
        file.commit();
    }
}
