#pragma once
// The profiler: named timing samples with their count, median, minimum and maximum, shown in a
// table refreshed every 0.1 s while the window is visible, and exported as text. Off until switched
// on from its menu item. Main thread only.

#include <QString>
#include <QVariant>

#include <memory>
#include <utility>
#include <vector>

class QTableWidget;
class QWidget;

class Profiling {
public:
    using Samples = std::vector<std::pair<QString, std::vector<quint64>>>;

    static Profiling& profiler();
    ~Profiling();

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    // Appends a sample to the action's list when enabled.
    void logTime(quint64 time, const QString& action);
    void resetProfiling();
    const Samples& actions() const { return m_actions; }

    void showWindow();
    void hideWindow();
    void reloadWinIfVisible();
    // Asks for a file in the home folder and writes exportText there.
    void exportProfiling();

    // One "name,value" line per sample (the value as a float with six decimals), actions in order.
    static QByteArray exportText(const Samples& actions);
    // The table cell of a row and column ("Operation", "Samples", "Avg", "Min", "Max"); the times
    // in seconds of microseconds (divided by 1,000,000); an invalid value past the last row.
    static QVariant cell(const Samples& actions, int row, const QString& column);
    static const QStringList& columns();

    QWidget* window() const;

private:
    Profiling();
    void reload();

    bool m_enabled = false;
    Samples m_actions;
    std::unique_ptr<QWidget> m_window;
    QTableWidget* m_table = nullptr;
};
