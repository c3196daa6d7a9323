// Source bar tiles: the slot rule, drag and drop reordering through the source controller (also
// after a first reorder), deck keys, the unassigned face, separate selection zones; the add-palette
// menu table and composition discovery.

#include "PaletteTestSupport.h"
#include "FakeDeck.h"
#include "SourceSpies.h"

#include "engine/gl/VideoView.h"
#include "palettes/KTOrvanePaletteController.h"
#include "palettes/SourcePalette.h"
#include "platform/UserDefaults.h"
#include "sources/VideoSource.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using orvane::test::FakeDeck;
using orvane::test::PaletteControllerTest;

namespace {

// Gives each test three named sources, registered in the order A, B, C, with one tile per source
// in a shared view. The tests move tiles and then read the result from the controller's source
// list, not from the tiles, so a reorder has to reach the controller to count.
class SourceBar : public PaletteControllerTest {
protected:
    void SetUp() override
    {
        PaletteControllerTest::SetUp();
        view.reshape(QSizeF(1200, 200));
        for (const char* name : {"A", "B", "C"}) {
            auto source = std::make_shared<VideoSource>();
            source->setVideoDevice(std::make_unique<sourcetest::FakeDevice>());
            source->setSourceDescription(name);
            controller.registerNewSource(source);
            auto tile = std::make_shared<SourcePalette>();
            // The tile takes a plain pointer; the source outlives this loop because the controller
            // it was registered with holds it.
            tile->setSource(source.get());
            // The tile is not in the vector yet, so the size is its own index: the tiles start at
            // x = 0, 330 and 660.
            tile->setBoundsRect(SourcePalette::tileBounds(int(tiles.size())));
            view.addPalette(tile);
            tiles.push_back(tile);
        }
    }
    void TearDown() override
    {
        // Tiles leave the view while the controller's setup still stands; the base class is torn
        // down last, the reverse of SetUp.
        for (auto& tile : tiles)
            view.removePalette(tile);
        PaletteControllerTest::TearDown();
    }
    QStringList order() const
    {
        QStringList names;
        for (const auto& source : controller.sources())
            names << source->sourceDescription();
        return names;
    }
    // "x" is where the tile's left edge should land, while mouseDrag takes a distance, so the
    // present position is subtracted: B at 330 dragged to 30 moves by -300. The reorder happens
    // with mouseUp.
    void dragTo(const std::shared_ptr<SourcePalette>& tile, double x)
    {
        tile->mouseDrag(QPointF(x - tile->boundsRect().x(), 0));
        tile->mouseUp(QPointF());
    }
    VideoView view;
    std::vector<std::shared_ptr<SourcePalette>> tiles;
};

} // namespace

TEST(SourceTiles, SlotRule)
{
    // Slots are 330 apart, a 300 wide tile plus a gap of 30, and the tile's centre picks the slot.
    // The second argument is the number of other tiles, which is also the highest slot.
    EXPECT_EQ(SourcePalette::slotFor(QRectF(0, 7, 300, 170), 2), 0);
    EXPECT_EQ(SourcePalette::slotFor(QRectF(189, 7, 300, 170), 2), 0) << "centre 339";
    // 190 + 150 = 340 already belongs to slot 1, one point further than the case above.
    EXPECT_EQ(SourcePalette::slotFor(QRectF(190, 7, 300, 170), 2), 1) << "centre 340";
    EXPECT_EQ(SourcePalette::slotFor(QRectF(5000, 7, 300, 170), 2), 2) << "clamped to the others";
    EXPECT_EQ(SourcePalette::slotFor(QRectF(-500, 7, 300, 170), 2), 0);
    EXPECT_EQ(SourcePalette::tileBounds(2), QRectF(660, 7, 300, 170));
}

TEST_F(SourceBar, DroppingReordersTheSourcesAsShownAlsoAfterAFirstReorder)
{
    dragTo(tiles[1], 30); // B to the front
    EXPECT_EQ(order(), (QStringList{"B", "A", "C"}));
    // The vector keeps the order of creation, so tiles[2] is still C after the first move. A drop
    // that counted from the original places would give C, A, B here.
    dragTo(tiles[2], 30); // C to the front: the screen shows C, B, A
    EXPECT_EQ(order(), (QStringList{"C", "B", "A"}));
    // A is already last and the far drop is clamped to the last slot, so the order must stay as it
    // is.
    dragTo(tiles[0], 5000); // A to the end
    EXPECT_EQ(order(), (QStringList{"C", "B", "A"}));
}

TEST_F(SourceBar, ADragInAScrolledBarCountsFromTheScrolledPlaces)
{
    // The bar scrolled by one tile: every tile sits 330 to the left of its slot's place.
    const QPointF scrolled(-330, 0);
    for (size_t i = 0; i < tiles.size(); ++i) {
        // The tile has to know the offset as well as being moved by it, since the slot rule works
        // on unscrolled places.
        tiles[i]->setTileOffset(scrolled);
        tiles[i]->setBoundsRect(SourcePalette::tileBounds(int(i)).translated(scrolled));
    }
    // C is shown at 330 and dropped at 320, which is 650 unscrolled with its centre at 800, still
    // its own slot. Without the offset the centre would be 470, inside the second tile's place,
    // and C would jump ahead of B.
    dragTo(tiles[2], tiles[2]->boundsRect().x() - 10); // C nudged, not moved past B
    EXPECT_EQ(order(), (QStringList{"A", "B", "C"}));
    // B is shown at 0, so C lands at -20, or 310 unscrolled. Its centre at 460 is left of B's at
    // 480, and the two swap.
    dragTo(tiles[2], tiles[1]->boundsRect().x() - 20); // now past B's centre
    EXPECT_EQ(order(), (QStringList{"A", "C", "B"}));
}

TEST_F(SourceBar, SelectionZonesAreSeparatePerWindow)
{
    VideoView other;
    // A different hash puts this view's tiles in a zone of their own; selecting a tile clears the
    // others of the same zone, as tiles[1] does to tiles[0] below.
    other.setSelectionZoneHash(77);
    auto foreign = std::make_shared<SourcePalette>();
    other.addPalette(foreign);
    const QMouseEvent event = orvane::test::pressEvent();
    foreign->trapMouseDown(QPointF(5, 5), event);
    EXPECT_TRUE(foreign->selected());
    EXPECT_EQ(foreign->zOrder(), 999);
    tiles[0]->trapMouseDown(QPointF(5, 5), event);
    EXPECT_TRUE(tiles[0]->selected());
    EXPECT_TRUE(foreign->selected()) << "another window's tile keeps its selection";
    tiles[1]->trapMouseDown(QPointF(5, 5), event);
    EXPECT_FALSE(tiles[0]->selected());
    other.removePalette(foreign);
}

TEST_F(SourceBar, UnassignedTileSelectsAndOpensTheMenuWithoutADrag)
{
    auto empty = controller.createAndAddNilSource();
    auto tile = std::make_shared<SourcePalette>();
    tile->setSource(empty.get());
    view.addPalette(tile);
    const QMouseEvent event = orvane::test::pressEvent();
    // Null means that no drag starts, yet the press still selects the tile.
    EXPECT_EQ(tile->trapMouseDown(QPointF(5, 5), event), nullptr);
    EXPECT_TRUE(tile->selected());
    QMenu* menu = tile->customMenuForLocation(QPointF());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), "Remove Source");
    menu->hide();
    // Nothing is checked after this call: drawing a tile whose source has no device just has to
    // complete.
    tile->drawPalette();
    view.removePalette(tile);
}

TEST_F(SourceBar, CautionBadgeShowsAfterDroppedFramesOnlyWhenWarningsAreOn)
{
    controller.sourceAtIndex(0)->setVideoDevice(std::make_unique<FakeDeck>());
    // These defaults are shared by the whole process, so the key is removed at the end to keep the
    // switch from reaching other tests.
    auto& defaults = orvane::UserDefaults::standardUserDefaults();
    // The badge sits at (10, floor(h / 2 - 20), 50, 50) y-up in a 300 x 170 tile: y-down rows
    // 55..105. The probe is in the triangle's lower left, clear of the exclamation mark.
    auto badgePixel = [&] {
        // The probe lies 15 in from the badge's left edge and 10 above its bottom row. A null
        // bitmap gives an invalid colour, which reads as black and so never counts as amber.
        const QImage* bitmap = tiles[0]->drawPalette();
        return bitmap ? bitmap->pixelColor(25, 95) : QColor();
    };
    auto amber = [](const QColor& c) { return c.red() > 200 && c.green() > 150 && c.blue() < 60; };
    defaults.setBool(true, "WarnOnDroppedFrames");
    EXPECT_FALSE(amber(badgePixel())) << "no drops, no badge";
    // Records a drop on the source. The next two draws differ in the switch alone, so the switch
    // is read at drawing time and the recorded drop stays.
    controller.sourceAtIndex(0)->warnOfDroppedFrame(nullptr);
    EXPECT_TRUE(amber(badgePixel())) << badgePixel().name().toStdString();
    defaults.setBool(false, "WarnOnDroppedFrames");
    EXPECT_FALSE(amber(badgePixel())) << "warnings off";
    defaults.removeObject("WarnOnDroppedFrames");
    EXPECT_FALSE(SourcePalette::cautionImage().isNull());
}

TEST_F(SourceBar, DeckKeysDriveTheTransport)
{
    auto deck = std::make_unique<FakeDeck>();
    // Ownership moves to the source on the next line; this pointer stays usable for setting the
    // status and reading the commands while the source keeps the device.
    FakeDeck* device = deck.get();
    controller.sourceAtIndex(0)->setVideoDevice(std::move(deck));
    auto key = [](int code) { return QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier); };
    EXPECT_TRUE(tiles[0]->actedOnKeyDown(key(Qt::Key_Space)));
    // K is expected to pause, so the deck has to report that it is playing first.
    device->status = TapePlaying;
    EXPECT_TRUE(tiles[0]->actedOnKeyDown(key(Qt::Key_K)));
    EXPECT_TRUE(tiles[0]->actedOnKeyDown(key(Qt::Key_J)));
    EXPECT_TRUE(tiles[0]->actedOnKeyDown(key(Qt::Key_L)));
    EXPECT_TRUE(tiles[0]->actedOnKeyDown(key(Qt::Key_Left)));
    EXPECT_TRUE(tiles[0]->actedOnKeyDown(key(Qt::Key_Right)));
    // An unknown key is refused and must leave no entry in the command list checked below.
    EXPECT_FALSE(tiles[0]->actedOnKeyDown(key(Qt::Key_A)));
    EXPECT_EQ(device->commands, (QStringList{"play", "pause", "rewind", "ff", "step-", "step+"}));
    EXPECT_FALSE(tiles[1]->actedOnKeyDown(key(Qt::Key_Space))) << "no deck control: the key passes on";
}

namespace {

// Separators become "-" so that one list comparison checks the grouping together with the texts.
// Shortcuts are gathered in menu order, skipping actions that have none.
QStringList titles(QMenu& menu, QStringList* shortcuts = nullptr)
{
    QStringList list;
    for (QAction* action : menu.actions()) {
        list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        if (shortcuts && !action->shortcut().isEmpty())
            *shortcuts << action->shortcut().toString();
    }
    return list;
}

} // namespace

TEST(PaletteMenu, ItemTableShortcutsAndThe3DSwitch)
{
    KTOrvanePaletteController& controller = KTOrvanePaletteController::sharedOrvanePaletteController();
    // A folder that does not exist keeps compositions found on the machine out of the fixed list
    // below.
    controller.setCompositionFolders({"/nonexistent/compositions"});
    QMenu menu;
    QStringList shortcuts;
    controller.addPaletteItemsInline(&menu, nullptr, true);
    EXPECT_EQ(titles(menu, &shortcuts),
              (QStringList{"Add Preview", "Add Audio Meter", "Add Surround Meter", "-", "Add Waveform", "Add Vectorscope",
                           "Add RGB Parade", "Add YCbCr Parade", "Add Luma Histogram", "Add RGB Histogram",
                           "Add Channel Plot", "Add HML Balance", "Add Quartz Composer", "-", "Add Timecode"}));
    // Thirteen entries share ten shortcuts, so three have none. The strings are Qt's portable
    // form, which reads "Ctrl" on macOS too, where the key is Command.
    EXPECT_EQ(shortcuts, (QStringList{"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5", "Ctrl+6", "Ctrl+7", "Ctrl+8",
                                      "Ctrl+9", "Ctrl+0"}));
    // The switch is read when a menu is built, so the second menu shows the 3D entry without a new
    // controller.
    orvane::UserDefaults::standardUserDefaults().setBool(true, "enable3d");
    auto plain = controller.getPaletteMenu();
    QStringList none;
    EXPECT_TRUE(titles(*plain, &none).contains("Add 3D Preview"));
    EXPECT_TRUE(none.isEmpty()) << "shortcuts only when asked";
    orvane::UserDefaults::standardUserDefaults().removeObject("enable3d");
}

TEST(PaletteMenu, CompositionsAreFoundRecursivelyWithoutFollowingLinks)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    root.mkpath("sub/deeper");
    // The text file must be left out by its extension. Empty files are enough because the menu is
    // built from names and paths.
    for (const char* name : {"Top.frag", "sub/deeper/Nested.frag", "sub/notes.txt"}) {
        QFile file(root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A search that followed this link would list Top again through "sub/loop", or never end.
    QFile::link(root.path(), root.filePath("sub/loop")); // a link back to the top
    KTOrvanePaletteController& controller = KTOrvanePaletteController::sharedOrvanePaletteController();
    controller.setCompositionFolders({dir.path()});
    QMenu menu;
    controller.addPaletteItemsInline(&menu, nullptr, false);
    const QList<QAction*> actions = menu.actions();
    ASSERT_GE(actions.size(), 3);
    // Compositions come last, after a separator, with a folder's own files ahead of those in its
    // subfolders. The text is the file's base name, and the action's data carries the full path.
    EXPECT_EQ(actions[actions.size() - 2]->text(), "Add Top");
    EXPECT_EQ(actions.last()->text(), "Add Nested");
    EXPECT_EQ(actions.last()->data().toString(), root.filePath("sub/deeper/Nested.frag"));
    EXPECT_TRUE(actions[actions.size() - 3]->isSeparator());
    // The controller is shared and the temporary folder is deleted when this test ends, so its
    // path must not stay behind.
    controller.setCompositionFolders({});
}
