#include "app/MainWindowController.h"
#include "app/SourceBar.h"

#include "engine/gl/VideoView.h"
#include "palettes/SourcePalette.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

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
