#pragma once
// The buffer window: how many buffers each reporting object holds now, fed from capture and
// texture-pool threads and shown in a table refreshed every 0.1 s while visible. Off until switched
// on from its menu item; rows are never removed and keep the name of their first report. Made on
// the main thread at start-up, where it becomes the buffer-profiling sink.

#include "engine/gl/KTBufferProfiling.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class QTableWidget;
class QWidget;

class Buffering : public KTBufferProfiling {
public:
    struct Row {
        QString bufferName;
        int bufferCount = 0;
    };

    static Buffering& sharedBufferProfiling();
    Buffering();
    ~Buffering() override;

    bool enabled() const { return m_enabled.load(std::memory_order_relaxed); }
    void setEnabled(bool enabled) { m_enabled.store(enabled, std::memory_order_relaxed); }

    // Any thread. Returns at once while switched off.
    void updateBuffer(const void* object, const QString& description, int count) override;

    // A copy of the rows in the order they first reported.
    std::vector<Row> rows() const;

    void showWindow();
    void hideWindow();
    void reloadWinIfVisible();
    QWidget* window() const;

private:
    void reload();

    std::atomic<bool> m_enabled{false};
    mutable std::mutex m_lock; // guards the two below
    std::unordered_map<const void*, size_t> m_index;
    std::vector<Row> m_rows;
    std::unique_ptr<QWidget> m_window;
    QTableWidget* m_table = nullptr;
};
