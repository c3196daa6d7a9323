#include "app/MainWindowController.h"
#include "app/SourceBar.h"
#include "controls/KTSplitView.h"

#include "engine/gl/VideoView.h"
#include "palettes/SourcePalette.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>

TEST(MainWindowBars, DividerTargetsForEachBar)
{
    struct Case {
        QSizeF size;
        bool overlay;
        qreal sourceBar, sidebar, clipList;
    } cases[] = {
        {{1000, 500}, false, 318, 712, 250},
        {{1000, 900}, true, 718, 728, 300},
    };
    for (const Case& c : cases) {
        const auto t = MainWindowController::barTargets(c.size, c.overlay);
        EXPECT_EQ(t.sourceBar, c.sourceBar);
        EXPECT_EQ(t.sidebar, c.sidebar);
        EXPECT_EQ(t.sidebarHidden, c.size.width());
        EXPECT_EQ(t.clipList, c.clipList);
    }
}

TEST(MainWindowBars, ResizePassMovesPalettesBackIntoTheArea)
{
    struct Case {
        QRectF rect, expected;
    };
    const QSizeF area(700, 500);
    const Case cases[] = {
        {{10.5, 20.5, 300, 200}, {10.5, 20.5, 300, 200}},   // inside: untouched, fraction and all
        {{600.5, 20.5, 300, 200}, {400, 20, 300, 200}},     // past the right edge: ends at it
        {{10.5, 400.7, 300, 200}, {10, 300, 300, 200}},     // past the top: ends at it
        {{650, 450, 300, 200}, {400, 300, 300, 200}},       // past both
        {{-20.5, 10, 300, 200}, {-20, 10, 300, 200}},       // past the left: only the fraction goes
        {{0, 0, 900, 200}, {0, 0, 700, 200}},               // wider than the area: cut to its width
        {{100, 50, 300, 900}, {100, 0, 300, 500}},          // taller: cut to its height
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindowController::rectAfterResize(c.rect, area), c.expected) << c.rect.x() << "," << c.rect.y();
}

TEST(MainWindowBars, BarsSlideOverAQuarterSecond)
{
    KTVideoSourceController& sources = KTVideoSourceController::sharedVideoSourceController();
    MainWindowController main(nullptr, sources);
    main.showWindow();
    QCoreApplication::processEvents();
    KTSplitView* split = main.clipListSplit();
    ASSERT_EQ(split->position(), 0.f);
    main.setClipListVisible(true);
    QCoreApplication::processEvents();
    EXPECT_LT(split->position(), 100.f) << "the clip list jumped instead of sliding";
    // It slides to half the split's height, at most 300 points.
    const float target = float(std::floor(std::min<qreal>(split->height() / 2.0, 300)));
    QElapsedTimer timer;
    timer.start();
    while (split->position() != target && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FLOAT_EQ(split->position(), target);
}

// The bar's tiles take the places of their sources' indexes (no overlap after a removal in the
// middle) and select in the window's zone.
TEST(SourceBar, TilesByIndexInTheWindowsZone)
{
    KTVideoSourceController& sources = KTVideoSourceController::sharedVideoSourceController();
    sources.destroyAllSources();
    sources.padSourceCountTo(3);
    SourceBar bar(sources, nullptr, 4242);
    EXPECT_EQ(bar.view()->selectionZoneHash(), 4242u);
    ASSERT_EQ(bar.tiles().size(), 3u);

    VideoSource* last = sources.sources()[2].get();
    sources.deleteSource(sources.sources()[1].get());
    QCoreApplication::processEvents();
    ASSERT_EQ(bar.tiles().size(), 2u);
    EXPECT_EQ(bar.tiles()[1]->source(), last);
    EXPECT_EQ(bar.tiles()[1]->boundsRect(), SourcePalette::tileBounds(1));
    EXPECT_EQ(bar.tiles()[1]->selectionZoneHash(), 4242u);

    sources.destroyAllSources();
}
