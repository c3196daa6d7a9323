// Capture and texture-pool threads report while the window's table is read on the main thread.

#include "app/BufferingWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <thread>
#include <vector>

TEST(BufferingConcurrency, ReportsFromManyThreadsWhileTheTableIsRead)
{
    Buffering buffers;
    buffers.setEnabled(true);
    buffers.showWindow();
    std::atomic<bool> stop{false};
    std::vector<std::thread> reporters;
    int objects[4] = {};
    // Each thread starts at its own offset and walks all four objects: thread 1 reports 1, 2, 3, 0
    // and so on. Every object is therefore updated from several threads.
    for (int t = 0; t < 4; ++t)
        reporters.emplace_back([&, t] {
            for (int i = 0; i < 20000 && !stop; ++i)
                buffers.updateBuffer(&objects[(t + i) % 4], QStringLiteral("pool %1").arg((t + i) % 4), i);
        });
    for (int i = 0; i < 200; ++i) {
        buffers.reloadWinIfVisible();
        QCoreApplication::processEvents();
    }
    // The reporters use stop, objects and buffers by reference, so they are joined before the rows
    // are counted and before those locals end.
    stop = true;
    for (auto& thread : reporters)
        thread.join();
    EXPECT_EQ(buffers.rows().size(), 4u);
    buffers.hideWindow();
}
