// The video view: palettes drawn in z-order with stencil clips, the display link, layout, and the
// routing of presses, keys, menus and drops.
#include "FakePalette.h"
#include "GLTestSupport.h"

#include "engine/gl/KTOpenGLStaticDataSource.h"
#include "engine/gl/OpenGLTexture.h"
#include "engine/gl/VideoView.h"
#include "engine/gl/VideoViewLayout.h"
#include "platform/NotificationCenter.h"
#include "platform/gl/GLHeaders.h"

#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane::test;

namespace {

// The explicit reshape records the view's size before a palette is added, so that first reshape
// cannot move one. A failed setupSharingContext marks the test as failed but the view is still
// returned.
std::unique_ptr<VideoView> makeView(int width, int height)
{
    auto view = std::make_unique<VideoView>();
    view->resize(width, height);
    EXPECT_TRUE(view->setupSharingContext(baseContext()));
    view->reshape(QSizeF(width, height));
    return view;
}

// A palette that fills a huge rectangle: whatever shows is its clip.
std::shared_ptr<FakePalette> flooding(QRectF bounds, QColor color, int z = 0)
{
    // The fill reaches from -1000 to 2000 on both axes, far past the views used here, so the edge
    // of the colour in a picture can only come from the clip. The colour is captured by value
    // because the drawing callback outlives this call.
    auto palette = std::make_shared<FakePalette>(bounds, z);
    palette->drawing = [color](KTOpenGLDrawableProtocol& target, const QRectF&) {
        target.fillRect(QRectF(-1000, -1000, 3000, 3000), color);
    };
    return palette;
}

// The event's own position stays at (0, 0). The tests pass the real point to mouseDown as a
// separate argument, and the points the palettes record are worked out from that one.
QMouseEvent leftPress()
{
    return QMouseEvent(QEvent::MouseButtonPress, QPointF(0, 0), QPointF(0, 0), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
}

QKeyEvent key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return QKeyEvent(QEvent::KeyPress, code, modifiers);
}

} // namespace

TEST(VideoViewDrawing, EachPaletteIsClippedToItsWholePointRectangle)
{
    auto view = makeView(200, 150);
    // The rectangle runs from 10.4 to 110.6 across and from 10.6 to 60.6 down. Edges must round
    // outwards, to 10..111 and 10..61, so pixel (110, 60) is the last one inside. Rounding to the
    // nearest whole point would start the rows at 11 and leave (10, 10) black.
    view->addPalette(flooding(QRectF(10.4, 10.6, 100.2, 50.0), Qt::red));
    const QImage picture = view->renderToImage();
    ASSERT_EQ(picture.size(), QSize(200, 150));
    EXPECT_EQ(pixelAt(picture, 10, 10), QColor(Qt::red));
    EXPECT_EQ(pixelAt(picture, 110, 60), QColor(Qt::red)) << "the rectangle is (10, 10, 101, 51)";
    EXPECT_EQ(pixelAt(picture, 9, 30), QColor(Qt::black));
    EXPECT_EQ(pixelAt(picture, 111, 30), QColor(Qt::black));
    EXPECT_EQ(pixelAt(picture, 50, 61), QColor(Qt::black));
}

TEST(VideoViewDrawing, PalettesDrawBackToFrontAndSubPalettesOnlyClipThemselves)
{
    auto view = makeView(200, 150);
    auto front = flooding(QRectF(40, 40, 40, 40), Qt::blue, 5);
    auto back = flooding(QRectF(20, 20, 40, 40), Qt::red, 1);
    auto child = flooding(QRectF(30, 30, 20, 20), Qt::green); // reaches (70..90) beyond its parent's 80
    front->addChild(child);
    // The front palette is added first on purpose: if drawing followed the order of adding, red
    // would cover blue at (45, 45), which lies in both rectangles.
    view->addPalette(front);
    view->addPalette(back);
    const QImage picture = view->renderToImage();
    EXPECT_EQ(pixelAt(picture, 45, 45), QColor(Qt::blue)) << "the higher z-order is drawn last";
    EXPECT_EQ(pixelAt(picture, 25, 25), QColor(Qt::red));
    EXPECT_EQ(pixelAt(picture, 85, 85), QColor(Qt::green)) << "the child is not clipped by its parent";
    EXPECT_EQ(pixelAt(picture, 95, 95), QColor(Qt::black));
}

// A child's bounds are relative to its parent, so this one would cover 50 to 70 on both axes, well
// inside the view. A black pixel at (55, 55) shows that the walk stopped at the parent, although
// drawing the child would have been visible.
TEST(VideoViewDrawing, PalettesOutsideTheViewSkipTheirSubtree)
{
    auto view = makeView(200, 150);
    auto away = flooding(QRectF(500, 500, 20, 20), Qt::red);
    away->addChild(flooding(QRectF(-450, -450, 20, 20), Qt::green)); // would land at (50, 50)
    view->addPalette(away);
    const QImage picture = view->renderToImage();
    EXPECT_EQ(pixelAt(picture, 55, 55), QColor(Qt::black));
}

TEST(VideoViewDrawing, TexturePalettesDrawAtTheirOpacity)
{
    auto view = makeView(64, 64);
    // 16 by 16 pixels with all four bytes full, so the result does not depend on the channel
    // order. At half opacity over black, 255 becomes 127.5, hence the tolerance around 128.
    std::vector<uint32_t> white(256, 0xffffffffu);
    auto texture = makeBgraTexture(16, 16, white.data());
    auto palette = std::make_shared<FakePalette>(QRectF(8, 8, 16, 16));
    palette->texture = texture;
    palette->paletteOpacity = 0.5f;
    view->addPalette(palette);
    auto invalid = std::make_shared<FakePalette>(QRectF(30, 30, 16, 16));
    // Made with a context but never given an image. The palette covers 30 to 46, so (35, 35) would
    // show anything drawn for it.
    invalid->texture = std::make_shared<OpenGLTexture>(baseContext());
    view->addPalette(invalid);
    const QImage picture = view->renderToImage();
    EXPECT_NEAR(pixelAt(picture, 12, 12).red(), 128, 2);
    EXPECT_EQ(pixelAt(picture, 35, 35), QColor(Qt::black)) << "a texture without a picture is skipped";
}

TEST(VideoViewDisplayLink, RedrawsAtTheRefreshRateOnlyWhileShown)
{
    auto view = makeView(160, 120);
    view->addPalette(flooding(QRectF(0, 0, 50, 50), Qt::red));
    EXPECT_NEAR(view->displayLink()->refreshRate(), 60.0, 1.0);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // The counter is read only once the window is exposed, so frames drawn while it was being set
    // up do not count towards the rate.
    const uint64_t before = view->displayLinkFrames();
    QElapsedTimer clock;
    clock.start();
    // Thirty redraws, never more than one per refresh however loaded the machine: over half a
    // second, so a redraw already due when counting starts, or a late timer tick drawn just
    // after, cannot tip the rate over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->displayLinkFrames() - before >= 30; }, 20000));
    // The count is taken before the clock is read below, so the elapsed time covers the counted
    // frames and a delay between the two can only loosen the limit. With 500 ms gone the limit is
    // 30.5 + 3, or 33 whole frames; a slow machine gets a proportionally higher one.
    const uint64_t shown = view->displayLinkFrames() - before;
    EXPECT_LE(double(shown), double(clock.elapsed()) * 61.0 / 1000.0 + 3.0) << "at most 60 Hz";
    view->hide();
    // Lets events already queued by hiding run before the baseline is taken, so they are not
    // mistaken for redraws of a hidden view.
    QCoreApplication::processEvents();
    const uint64_t hidden = view->displayLinkFrames();
    QTest::qWait(300); // a hidden view must stay still: watch it for a while
    EXPECT_LE(view->displayLinkFrames() - hidden, 1u) << "at most the redraw already under way";
}

TEST(VideoViewLayout, ReshapeFollowsTheResizeFlags)
{
    struct Case {
        const char* name;
        KTResizePrefs prefs;
        QRectF expected;
    };
    const QRectF start(10, 20, 100, 50);
    // The row names give the order of the flags: left, right, top, bottom, centred across, centred
    // vertically. The view grows by 100 by 50 in each row. A side pair takes the whole growth as
    // size (100 to 200 wide, 50 to 100 high), a single side moves or stays, and centring moves by
    // half: x from 10 to 60, y from 20 to 45.
    const Case cases[] = {
        {"no flags keep the top distance", {}, QRectF(10, 70, 100, 50)},
        {"left and right grow", {true, true, false, false, false, false}, QRectF(10, 70, 200, 50)},
        {"right only moves", {false, true, false, false, false, false}, QRectF(110, 70, 100, 50)},
        {"centred", {false, false, false, false, true, false}, QRectF(60, 70, 100, 50)},
        {"top and bottom grow", {false, false, true, true, false, false}, QRectF(10, 20, 100, 100)},
        {"bottom stays", {false, false, false, true, false, false}, QRectF(10, 20, 100, 50)},
        {"centred vertically", {false, false, false, false, false, true}, QRectF(10, 45, 100, 50)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoViewLayout::reshapedBounds(start, c.prefs, 100, 50), c.expected) << c.name;
}

// The step from 300 by 200 to 400 by 250 is the same growth of 100 by 50 as in the table above,
// and the palette ends where the row without flags puts it. The test also pins the back pointer:
// addPalette sets baseView and removePalette must clear it, or the palette would keep pointing at
// a view it has left.
TEST(VideoViewLayout, FirstReshapeOnlyRecordsTheSizeThenPalettesFollow)
{
    VideoView view;
    view.reshape(QSizeF(300, 200));
    auto palette = std::make_shared<FakePalette>(QRectF(10, 20, 100, 50));
    view.addPalette(palette);
    view.reshape(QSizeF(400, 250));
    EXPECT_EQ(palette->boundsRect(), QRectF(10, 70, 100, 50));
    EXPECT_EQ(palette->baseView, &view);
    view.removePalette(palette);
    EXPECT_EQ(palette->baseView, nullptr);
}

// The last two arguments are snapping and the Shift key. Snapping across goes to the next multiple
// of ten, so 33 moves 7 to reach 40, while 40 is already on the grid and moves a full 10. Vertical
// snapping does not mirror this: 30 gives a drag of 10 and 33 one of 13, both ending at 20,
// because a positive y drag lowers y. Without snapping a step is 5 with Shift and 1 without.
TEST(VideoViewLayout, ArrowKeysStepOrSnapToTheGrid)
{
    using VideoViewLayout::arrowKeyDrag;
    EXPECT_EQ(arrowKeyDrag(QRectF(33, 0, 10, 10), QPointF(1, 0), true, false), QPointF(7, 0));
    EXPECT_EQ(arrowKeyDrag(QRectF(40, 0, 10, 10), QPointF(1, 0), true, false), QPointF(10, 0));
    EXPECT_EQ(arrowKeyDrag(QRectF(0, 30, 10, 10), QPointF(0, 1), true, false), QPointF(0, 10));
    EXPECT_EQ(arrowKeyDrag(QRectF(0, 33, 10, 10), QPointF(0, 1), true, false), QPointF(0, 13))
        << "down from 33 lands on the grid at 20";
    EXPECT_EQ(arrowKeyDrag(QRectF(0, 30, 10, 10), QPointF(0, -1), true, false), QPointF(0, -10));
    EXPECT_EQ(arrowKeyDrag(QRectF(3, 3, 10, 10), QPointF(-1, 0), false, true), QPointF(-5, 0));
    EXPECT_EQ(arrowKeyDrag(QRectF(3, 3, 10, 10), QPointF(0, 1), false, false), QPointF(0, 1));
}

TEST(VideoViewEvents, PressGoesToTheFrontmostPaletteUnderThePointerOnly)
{
    VideoView view;
    auto back = std::make_shared<FakePalette>(QRectF(0, 0, 100, 100), 1);
    auto front = std::make_shared<FakePalette>(QRectF(50, 50, 100, 100), 2);
    front->takesPress = false;
    view.addPalette(front);
    view.addPalette(back);
    // (60, 70) lies in both palettes, and the higher z-order wins although it was added first. The
    // palette receives the point relative to its own origin: (60, 70) less (50, 50) is (10, 20).
    view.mouseDown(QPointF(60, 70), leftPress());
    EXPECT_EQ(front->calls, QStringList{"press"});
    EXPECT_EQ(front->points.back(), QPointF(10, 20));
    EXPECT_TRUE(back->calls.isEmpty()) << "even when the front palette declines";
    EXPECT_EQ(view.trappedPalette(), nullptr);

    // Only the back palette covers (10, 10). Because it accepts the press it becomes the trapped
    // palette, and the drag and release that follow go to it without another hit test being named
    // here; the release ends the trap.
    view.mouseDown(QPointF(10, 10), leftPress());
    EXPECT_EQ(view.trappedPalette(), back);
    EXPECT_TRUE(view.mouseDragged(QPointF(3, 4)));
    EXPECT_TRUE(view.mouseUp(QPointF(15, 12)));
    EXPECT_EQ(back->calls, (QStringList{"press", "drag", "up"}));
    EXPECT_EQ(back->points.back(), QPointF(15, 12));
    EXPECT_FALSE(view.mouseDragged(QPointF(1, 1))) << "nothing trapped after the release";
}

TEST(VideoViewEvents, PressInEmptySpaceClearsTheWindowsSelection)
{
    VideoView view;
    view.setSelectionZoneHash(0xabcd);
    QVariantMap seen;
    // Starts as false so that the test fails if the notification never arrives.
    bool objectWasNull = false;
    auto id = orvane::NotificationCenter::defaultCenter().addObserver(
        "selectedObjectChanged", nullptr, [&](const orvane::Notification& n) {
            seen = n.userInfo;
            objectWasNull = n.object == nullptr;
        });
    view.addPalette(std::make_shared<FakePalette>(QRectF(0, 0, 10, 10)));
    view.mouseDown(QPointF(50, 50), leftPress());
    // The observer's lambda refers to locals of this test, and the default centre outlives them,
    // so it has to be removed before the test returns.
    orvane::NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(seen.value("selectionZone").toUInt(), 0xabcdu);
    EXPECT_TRUE(objectWasNull);
}

TEST(VideoViewEvents, TheWindowsZoneOutlivesBeingShownAndAViewWithoutOneTakesItsWindows)
{
    // The zone a window controller gives its view is the one its sidebar listens to: showing and
    // redrawing the view must not swap it for the view's own window hash.
    auto zoned = makeView(80, 60);
    zoned->setSelectionZoneHash(0x5eed);
    zoned->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(zoned.get()));
    // Hiding and showing again makes the view go through being shown twice, as a zone could
    // survive the first time and be replaced on the second.
    zoned->hide();
    zoned->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(zoned.get()));
    EXPECT_EQ(zoned->selectionZoneHash(), 0x5eedu);

    // This view is never given a zone, so after being shown it must report the hash derived from
    // its own window.
    auto plain = makeView(80, 60);
    plain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(plain.get()));
    EXPECT_EQ(plain->selectionZoneHash(), VideoView::selectionZoneHashFor(plain.get()));
}

TEST(VideoViewEvents, KeysCloseOrMoveTheSelectedPalettes)
{
    VideoView view;
    auto tile = std::make_shared<FakePalette>(QRectF(0, 0, 10, 10));
    tile->selectable = tile->isSelected = tile->sourceTile = true;
    view.addPalette(tile);
    // The key counts as handled even though nothing was closed, so it is not passed on. The tile
    // is then removed to keep it out of the checks that follow.
    EXPECT_TRUE(view.keyDown(key(Qt::Key_Backspace)));
    EXPECT_TRUE(tile->calls.isEmpty()) << "source tiles are never closed from the keyboard";
    view.removePalette(tile);

    auto a = std::make_shared<FakePalette>(QRectF(33, 0, 10, 10));
    auto b = std::make_shared<FakePalette>(QRectF(0, 0, 10, 10));
    a->selectable = a->isSelected = b->selectable = b->isSelected = true;
    view.addPalette(a);
    view.addPalette(b);
    EXPECT_TRUE(view.keyDown(key(Qt::Key_Right, Qt::ShiftModifier)));
    EXPECT_EQ(a->points.back(), QPointF(5, 0));
    EXPECT_EQ(b->points.back(), QPointF(5, 0)) << "every selected palette moves";
    // The fake palette records drags without moving: its x is still 33 after the step of 5, which
    // is why snapping now gives 7. From 38 it would be 2.
    view.setSnappingEnabled(true);
    view.keyDown(key(Qt::Key_Right));
    EXPECT_EQ(a->points.back(), QPointF(7, 0));
    EXPECT_FALSE(view.keyDown(key(Qt::Key_A)));
    EXPECT_TRUE(view.keyDown(key(Qt::Key_Delete)));
    EXPECT_EQ(a->calls.last(), "close");

    a->consumesKeys = true;
    // The list already holds the earlier drags and the close, so the check compares its length and
    // not its content.
    const int before = int(a->calls.size());
    EXPECT_TRUE(view.keyDown(key(Qt::Key_Delete)));
    EXPECT_EQ(a->calls.size(), before) << "a palette that used the key gets nothing more";
}

TEST(VideoViewEvents, MenusComeFromThePaletteElseTheDelegate)
{
    VideoView view;
    QMenu paletteMenu;
    auto palette = std::make_shared<FakePalette>(QRectF(10, 10, 50, 50));
    palette->menu = &paletteMenu;
    view.addPalette(palette);
    // The palette sees the point relative to its origin, (20, 30) less (10, 10), while
    // lastCMMLocation keeps it in the view's coordinates.
    EXPECT_EQ(view.menuForEvent(QPointF(20, 30)), &paletteMenu);
    EXPECT_EQ(palette->points.back(), QPointF(10, 20));
    EXPECT_EQ(view.lastCMMLocation(), QPointF(20, 30));
    EXPECT_EQ(view.menuForEvent(QPointF(100, 100)), nullptr) << "no palette, no delegate";
}

TEST(VideoViewEvents, DragsWithoutADelegateAreRefused)
{
    VideoView view;
    QMimeData data;
    data.setText("x");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the accepted flag can be read straight
    // afterwards. The event only points at the mime data, which therefore has to outlive it.
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_FALSE(enter.isAccepted());
}
