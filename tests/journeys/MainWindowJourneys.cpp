// The main window reaches every source and palette: a click on a palette or a source tile shows its
// settings in the sidebar, the tiles show their source's picture with its controls, and the Sources
// menu takes stills and starts recordings.
#include "harness/Journey.h"

#include "app/MainWindowController.h"
#include "app/SourceBar.h"
#include "cliplist/ClipListController.h"
#include "engine/gl/VideoView.h"
#include "palettes/SourcePalette.h"
#include "sources/VideoSource.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using journey::Journey;
using namespace std::chrono_literals;

namespace {

SourceBar& bar(Journey& j)
{
    return *j.mainWindow().sourceBar();
}

VideoView& barView(Journey& j)
{
    return *bar(j).view();
}

// The tile of source i as laid out in the bar (read to know where to click and what to look at).
QRectF tileRect(Journey& j, size_t i)
{
    if (bar(j).tiles().size() <= i)
        j.fail(QStringLiteral("the source bar shows no tile %1").arg(i + 1));
    return bar(j).tiles()[i]->boundsRect();
}

// A point given in a tile's own coordinates (y up, as tiles are drawn), in the bar's window
// coordinates (y down).
QPoint inTile(Journey& j, size_t i, QPointF point)
{
    const QRectF tile = tileRect(j, i);
    return QPoint(int(tile.x() + point.x()), int(barView(j).height() - (tile.y() + point.y())));
}

// What the tile's picture area (70, 60, 160 x 90 in the tile) shows, read back from GL.
QImage tilePicture(Journey& j, size_t i)
{
    const QImage all = j.viewPixels(&barView(j));
    const double scale = double(all.width()) / std::max(1, barView(j).width());
    const QPoint topLeft = inTile(j, i, QPointF(70, 60 + 90));
    return all.copy(QRect(int(topLeft.x() * scale), int(topLeft.y() * scale), int(160 * scale), int(90 * scale)));
}

// The live HUD's buttons, in tile coordinates: the HUD lies at (10, 5, 280 x 75), its buttons
// centred on c = 140 from left to right still, rewind, play, fast forward, record.
const QPointF kStillButton(10 + 140 - 100.5 + 17.5, 5 + 10 + 17.5);
const QPointF kRecordButton(10 + 140 + 65.5 + 17.5, 5 + 10 + 17.5);
// The movie HUD's play button (its centre) and its scrub bar's middle.
const QPointF kMoviePlayButton(10 + 140, 5 + 20);

QString stillFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("Orvane Captures");
}

} // namespace

TEST(Journeys, ClickingPalettesAndTilesShowsTheirSettingsInTheSidebar)
{
    Journey::run([](Journey& j) {
        j.addTestPatternSource();
        for (const QString title : {"Preview", "Waveform", "Vectorscope", "Preview"}) {
            j.clickPalette(title);
            j.require([&] { return j.sidebarTitle() == title; },
                      QStringLiteral("the sidebar shows the settings of the %1 (it shows \"%2\")")
                          .arg(title, j.sidebarTitle()));
        }
        j.clickAt(barView(j), inTile(j, 0, QPointF(150, 160)));
        j.require([&] { return j.sidebarLabels().contains("Preview Adjustments"); },
                  QStringLiteral("the sidebar shows the source's settings (it shows %1)")
                      .arg(j.sidebarLabels().join(", ")));
        j.clickPalette("Waveform");
        j.require([&] { return j.sidebarTitle() == "Waveform"; }, "a palette's settings replace the source's");
    });
}

TEST(Journeys, ATileShowsItsSourcesPictureAndItsStillButtonTakesAStill)
{
    Journey::run([](Journey& j) {
        j.addTestPatternSource();
        j.require([&] { return Journey::distinctColours(tilePicture(j, 0)) > 6; },
                  "the tile shows the test pattern's bars");
        j.clickAt(barView(j), inTile(j, 0, kStillButton));
        const QString still = QDir(stillFolder()).filePath("CapturedStill.tiff");
        j.require([&] { return QFileInfo(still).size() > 0; }, "the still button writes " + still);
        j.require([&] { return ClipListController::sharedClipList().countOfClips() == 1; },
                  "the still is listed in the clip list");
    });
}

TEST(Journeys, CaptureStillFromTheSourcesMenu)
{
    Journey::run([](Journey& j) {
        j.addTestPatternSource();
        j.require([&] { return Journey::distinctColours(tilePicture(j, 0)) > 6; }, "the tile shows the test pattern");
        j.clickAt(barView(j), inTile(j, 0, QPointF(150, 160)));
        j.chooseMenu({"Sources", "Capture Still"});
        j.chooseMenu({"Sources", "Capture All Stills"});
        for (const char* name : {"CapturedStill.tiff", "CapturedStill-1.tiff"}) {
            const QString path = QDir(stillFolder()).filePath(name);
            j.require([&] { return QFileInfo(path).size() > 0; }, QStringLiteral("a still is written at ") + path);
        }
        j.require([&] { return ClipListController::sharedClipList().countOfClips() == 2; },
                  "both stills are in the clip list");
    });
}

TEST(Journeys, RecordingIsStartedFromTheMenuAndShowsOnTheTile)
{
    Journey::run([](Journey& j) {
        j.addTestPatternSource();
        j.addTestPatternSource();
        j.require([&] { return bar(j).tiles().size() == 2; }, "two tiles");
        // The second source loses its recorder, then gets it back from the menu.
        j.clickAt(barView(j), inTile(j, 1, QPointF(150, 160)));
        j.chooseMenu({"Sources", "Disable Source Recording"});
        j.require([&] { return !bar(j).tiles()[1]->source()->hasRecorder(); }, "the second source has no recorder");
        j.chooseMenu({"Sources", "Enable Source Recording"});
        j.require([&] { return bar(j).tiles()[1]->source()->hasRecorder(); }, "the second source records again");

        const QImage idle = j.viewPixels(&barView(j));
        j.chooseMenu({"Sources", "Start All Recording"});
        j.require([&] { return bar(j).tiles()[0]->source()->isBeingRecorded() && bar(j).tiles()[1]->source()->isBeingRecorded(); },
                  "both sources record");
        j.require([&] { return Journey::changedPixels(idle, j.viewPixels(&barView(j)), 60) > 20; },
                  "the tiles' record buttons show the recording");
        j.idle(1500ms);
        // The record button of the first tile stops that source alone.
        j.clickAt(barView(j), inTile(j, 0, kRecordButton));
        j.require([&] { return !bar(j).tiles()[0]->source()->isBeingRecorded(); }, "the first source stops");
        EXPECT_TRUE(bar(j).tiles()[1]->source()->isBeingRecorded());
        j.chooseMenu({"Sources", "Start All Recording"});
        j.require([&] { return bar(j).tiles()[0]->source()->isBeingRecorded(); }, "start all restarts the idle one");
        j.chooseMenu({"Sources", "Stop All Recording"});
        j.require([&] { return !bar(j).tiles()[0]->source()->isBeingRecorded() && !bar(j).tiles()[1]->source()->isBeingRecorded(); },
                  "every recording stops");
    });
}

TEST(Journeys, AMovieIsPlayedPausedAndReplayedFromItsTile)
{
    Journey::run([](Journey& j) {
        const QString movie = Journey::makeMovie("Reel.mov");
        if (movie.isEmpty())
            GTEST_SKIP() << "no movie writer";
        j.addMovieSource(movie);
        j.require([&] { return !bar(j).tiles().empty() && bar(j).tiles()[0]->source() &&
                               bar(j).tiles()[0]->source()->sourceDescription() == "Reel"; },
                  "the movie's tile is named after its file");
        VideoSource* source = bar(j).tiles()[0]->source();
        auto frame = [source] {
            const auto info = source->videoMetaData();
            return info ? int64_t(info->frameNumber()) : int64_t(-1);
        };
        j.require([&] { return frame() >= 0; }, "the movie shows its first picture");
        const int64_t paused = frame();
        j.idle(500ms);
        EXPECT_EQ(frame(), paused) << "a movie opens paused";
        j.clickAt(barView(j), inTile(j, 0, kMoviePlayButton));
        j.require([&] { return frame() > paused; }, "play moves the movie on");
        j.clickAt(barView(j), inTile(j, 0, kMoviePlayButton));
        j.idle(300ms);
        const int64_t stopped = frame();
        j.idle(500ms);
        EXPECT_EQ(frame(), stopped) << "pause holds the picture";
        // Played to its end, it plays again from the start when asked.
        j.clickAt(barView(j), inTile(j, 0, kMoviePlayButton));
        j.require([&] { return source->deviceControlTapeTransportStatus() == TapeStopped; }, "the movie plays to its end",
                  30s);
        const int64_t end = frame();
        j.clickAt(barView(j), inTile(j, 0, kMoviePlayButton));
        j.require([&] { return frame() < end; }, "play at the end replays the movie from its start");
    });
}

TEST(Journeys, AnEmptyLiveSourceMenuSaysThereAreNoDevices)
{
    Journey::run([](Journey& j) {
        j.mainWindow();
        // This machine has no capture device: the submenu says so instead of opening empty.
        const auto live = j.menuItems({"Sources", "Add New Live Source"});
        if (live.size() == 1) {
            EXPECT_EQ(live[0].title, "No devices");
            EXPECT_FALSE(live[0].enabled);
        }
    });
}

// A removed source leaves the list, or, while palettes still show its slot, leaves the slot
// empty (no device) with them.
TEST(Journeys, SelectedSourcesAreRemovedFromTheSourcesMenu)
{
    Journey::run([](Journey& j) {
        auto liveTiles = [&] {
            int live = 0;
            for (const auto& tile : bar(j).tiles())
                live += tile->source() && tile->source()->videoDevice() ? 1 : 0;
            return live;
        };
        j.addTestPatternSource();
        j.addTestPatternSource();
        j.require([&] { return liveTiles() == 2; }, "two tiles with a source");
        const VideoSource* kept = bar(j).tiles()[0]->source();

        j.clickAt(barView(j), inTile(j, 1, QPointF(150, 160)));
        j.chooseMenu({"Sources", "Remove Source"});
        j.require([&] { return liveTiles() == 1; }, "one source is left");
        EXPECT_EQ(bar(j).tiles()[0]->source(), kept);
        EXPECT_NE(bar(j).tiles()[0]->source()->videoDevice(), nullptr);

        j.clickAt(barView(j), inTile(j, 0, QPointF(150, 160)));
        j.chooseMenu({"Sources", "Remove Source"});
        j.require([&] { return liveTiles() == 0; }, "no source is left");
        j.idle(300ms);
        EXPECT_TRUE(j.mainWindow().window()->isVisible());
        j.palettePixels("Vectorscope"); // the palettes still draw, with nothing to show
    });
}
