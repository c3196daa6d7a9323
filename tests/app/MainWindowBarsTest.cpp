#include "app/MainWindowController.h"
#include "app/SourceBar.h"
#include "app/StartupRegistrations.h"
#include "controls/KTSplitView.h"

#include "engine/gl/VideoView.h"
#include "palettes/LiveSourceHUDPalette.h"
#include "palettes/MovieSourceHUDPalette.h"
#include "palettes/PreviewPaletteContent.h"
#include "palettes/SourcePalette.h"
#include "platform/NotificationCenter.h"
#include "scopes/AudioMeterPaletteContent.h"
#include "sources/KTVideoSourceController.h"
#include "sources/TestPatternVideoDevice.h"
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
    const auto firstTile = bar.tiles()[0];
    const auto lastTile = bar.tiles()[2];
    sources.deleteSource(sources.sources()[1].get());
    QCoreApplication::processEvents();
    ASSERT_EQ(bar.tiles().size(), 2u);
    EXPECT_EQ(bar.tiles()[0], firstTile) << "the other tiles stay as they are";
    EXPECT_EQ(bar.tiles()[1], lastTile);
    EXPECT_EQ(bar.tiles()[1]->source(), last);
    EXPECT_EQ(bar.tiles()[1]->boundsRect(), SourcePalette::tileBounds(1));
    EXPECT_EQ(bar.tiles()[1]->selectionZoneHash(), 4242u);

    // A source replaced by another (a device chosen for an empty slot) takes its tile out of the
    // view: no old tile stays on top of the new one to take its clicks.
    auto replacement = std::make_shared<VideoSource>();
    sources.replaceSourceAtIndex(0, replacement);
    QCoreApplication::processEvents();
    int shown = 0;
    for (const auto& palette : bar.view()->palettes())
        shown += dynamic_cast<SourcePalette*>(palette.get()) ? 1 : 0;
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(bar.tiles()[0]->source(), replacement.get());

    sources.destroyAllSources();
}

namespace {

template <class Kind>
std::shared_ptr<Kind> childOf(const SourcePalette& tile)
{
    for (const auto& child : tile.subPalettesList())
        if (auto found = std::dynamic_pointer_cast<Kind>(child))
            return found;
    return nullptr;
}

} // namespace

// A tile shows its source's picture and sound and the controls its device calls for: a movie's
// transport, or the deck, still and record buttons of a live input; an empty slot has none. A new
// tile is selected and says so in the window's zone.
TEST(SourceBar, TilesHoldPictureMeterAndTheDevicesControls)
{
    StartupRegistrations::registerBuiltInKinds();
    KTVideoSourceController& sources = KTVideoSourceController::sharedVideoSourceController();
    sources.destroyAllSources();
    SourceBar bar(sources, nullptr, 77);
    QObject* announced = nullptr;
    const auto observer = orvane::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("selectedObjectChanged"), nullptr, [&](const orvane::Notification& n) {
            if (n.userInfo.value(QStringLiteral("selectionZone")).toUInt() == 77u)
                announced = static_cast<QObject*>(const_cast<void*>(n.object));
        });

    auto live = sources.addVideoDeviceAsSource(std::make_unique<TestPatternVideoDevice>());
    QCoreApplication::processEvents();
    sources.addMovieAtPath(QStringLiteral("/nonexistent/Holiday Reel.mov"));
    QCoreApplication::processEvents();
    sources.padSourceCountTo(3);
    QCoreApplication::processEvents();
    ASSERT_EQ(bar.tiles().size(), 3u);

    const auto& liveTile = *bar.tiles()[0];
    auto picture = childOf<PreviewPaletteContent>(liveTile);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->boundsRect(), QRectF(70, 60, 160, 90));
    EXPECT_EQ(sources.sourceForPalette(picture.get()), live.get()) << "the picture is fed by the tile's source";
    auto meter = childOf<AudioMeterPaletteContent>(liveTile);
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->boundsRect(), QRectF(240, 60, 50, 90));
    EXPECT_EQ(sources.sourceForPalette(meter.get()), live.get());
    auto liveHUD = childOf<LiveSourceHUDPalette>(liveTile);
    ASSERT_TRUE(liveHUD);
    EXPECT_EQ(liveHUD->source(), live.get());
    EXPECT_EQ(liveHUD->boundsRect(), QRectF(10, 5, 280, 75));

    const auto& movieTile = *bar.tiles()[1];
    auto movieHUD = childOf<MovieSourceHUDPalette>(movieTile);
    ASSERT_TRUE(movieHUD) << "a movie that failed to open still becomes a source with its transport";
    EXPECT_FALSE(movieTile.source()->errorDescription().isEmpty()) << "and says why it shows nothing";
    EXPECT_FALSE(childOf<LiveSourceHUDPalette>(movieTile));

    EXPECT_FALSE(childOf<LiveSourceHUDPalette>(*bar.tiles()[2]) || childOf<MovieSourceHUDPalette>(*bar.tiles()[2]))
        << "an empty slot has no controls";
    EXPECT_TRUE(bar.tiles()[2]->selected()) << "the newest tile is selected";
    EXPECT_FALSE(bar.tiles()[0]->selected());
    EXPECT_EQ(announced, bar.tiles()[2].get());

    // The movie source takes a live device: its controls follow the device.
    movieTile.source()->setVideoDevice(std::make_unique<TestPatternVideoDevice>());
    QCoreApplication::processEvents();
    EXPECT_FALSE(childOf<MovieSourceHUDPalette>(movieTile));
    EXPECT_TRUE(childOf<LiveSourceHUDPalette>(movieTile));

    orvane::NotificationCenter::defaultCenter().removeObserver(observer);
    sources.destroyAllSources();
}
