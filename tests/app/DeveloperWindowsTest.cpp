// The profiler's and the buffer window's tables, and their switches.

#include "app/BufferingWindow.h"
#include "app/ProfilingWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

TEST(Profiling, CellsAndExportFollowTheSamples)
{
    Profiling& profiler = Profiling::profiler();
    profiler.resetProfiling();
    profiler.setEnabled(false);
    profiler.logTime(9, "ignored while off");
    EXPECT_TRUE(profiler.actions().empty());

    profiler.setEnabled(true);
    for (quint64 sample : {4, 1, 3, 2})
        profiler.logTime(sample, "upload");
    profiler.logTime(7, "swizzle");
    const Profiling::Samples& actions = profiler.actions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(Profiling::cell(actions, 0, "Operation"), "upload");
    EXPECT_EQ(Profiling::cell(actions, 0, "Samples").toULongLong(), 4u);
    // The sample at count / 2 of the descending order, in millionths.
    EXPECT_DOUBLE_EQ(Profiling::cell(actions, 0, "Avg").toDouble(), 2e-6);
    EXPECT_DOUBLE_EQ(Profiling::cell(actions, 0, "Min").toDouble(), 1e-6);
    EXPECT_DOUBLE_EQ(Profiling::cell(actions, 0, "Max").toDouble(), 4e-6);
    EXPECT_EQ(Profiling::cell(actions, 0, "Other"), "");
    EXPECT_FALSE(Profiling::cell(actions, 2, "Operation").isValid());

    const Profiling::Samples exported{{"name", {1000, 2000}}};
    EXPECT_EQ(Profiling::exportText(exported), "name,1000.000000\nname,2000.000000\n");
    // Values go through single precision as they are written.
    EXPECT_EQ(Profiling::exportText({{"big", {16777217}}}), "big,16777216.000000\n");
    profiler.resetProfiling();
    EXPECT_TRUE(profiler.actions().empty());
    profiler.setEnabled(false);
}

TEST(Buffering, RowsAppearOnlyWhileOnAndKeepTheirFirstName)
{
    Buffering buffers;
    int a = 0, b = 0;
    buffers.updateBuffer(&a, "pool A", 3);
    EXPECT_TRUE(buffers.rows().empty());
    buffers.setEnabled(true);
    buffers.updateBuffer(&a, "pool A", 3);
    buffers.updateBuffer(&a, "renamed", 5);
    buffers.updateBuffer(&b, "pool B", 0);
    const auto rows = buffers.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].bufferName, "pool A");
    EXPECT_EQ(rows[0].bufferCount, 5);
    EXPECT_EQ(rows[1].bufferName, "pool B");
    buffers.setEnabled(false);
    buffers.updateBuffer(&b, "pool B", 9);
    EXPECT_EQ(buffers.rows()[1].bufferCount, 0); // off keeps the data as it was
}

TEST(Buffering, ItsWindowGoesBeforeTheApplicationObject)
{
    // The shared window lives in a static that outlives QApplication: its widget must not.
    Buffering buffers;
    buffers.showWindow();
    ASSERT_TRUE(buffers.window());
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec(); // a run of the event loop that ends, as the application's does
    EXPECT_EQ(buffers.window(), nullptr);
    buffers.reloadWinIfVisible(); // harmless without a window
}
