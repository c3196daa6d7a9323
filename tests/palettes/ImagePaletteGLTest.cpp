// Bitmap palettes through the view: the alpha rule, bitmap reuse, empty rectangles, redraw after a
// resize; the spinner and the grip.

#include "PaletteGLSupport.h"

#include "engine/gl/OpenGLTextureNSBitmapImageRep.h"
#include "palettes/BlockBasedPalette.h"
#include "palettes/OpenGLResizeCornerGrip.h"
#include "palettes/OpenGLSpinner.h"
#include "palettes/SourcePalette.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvane::test;

namespace {

// Puts bitmap-backed palettes into a small GL view, renders a frame and judges the result by
// sampled pixels, bitmap identity and geometry. The helper builds an opaque palette around a
// drawing block; a test then adds a palette to a view from makeGLView, calls renderToImage and
// reads points with pixelAt. Blocks paint with y running down while pixelAt counts y up, so rows
// have to be converted between the two. A palette paints again only after a mark, which comes from
// forceRedraw, a new size or a changed slot colour.
std::shared_ptr<BlockBasedPalette> blockPalette(const QRectF& bounds, BlockBasedPalette::DrawingBlock block)
{
    auto p = std::make_shared<BlockBasedPalette>();
    p->setBoundsRect(bounds);
    p->setOpacity(1.0f);
    p->setDrawingBlock(std::move(block));
    return p;
}

} // namespace

TEST(ImagePaletteGL, FortyPercentLineReadsBackAtFortyPercent)
{
    // The bitmap is premultiplied: a faded palette must scale colour as well as alpha, or the line
    // would read back brighter than its alpha.
    struct Row {
        float opacity;
        int expected;
    };
    // White at alpha 102 is 102/255 = 0.4, stored premultiplied as colour 102, and over black it
    // reads 102. At opacity 0.5 the colour must halve to 51; scaling the alpha alone would still
    // read 102.
    for (const Row& row : {Row{1.0f, 102}, Row{0.5f, 51}}) {
        auto view = makeGLView(200, 100);
        ASSERT_TRUE(view);
        auto p = blockPalette(QRectF(10, 10, 100, 50), [](QPainter& painter, const QRectF& rect, int) {
            painter.fillRect(QRectF(0, 20, rect.width(), 10), QColor(255, 255, 255, 102));
        });
        p->setOpacity(row.opacity);
        view->addPalette(p);
        const QImage picture = view->renderToImage();
        // y-down rows 20..30 of a 50-high palette at y 10: y-up 30..40 in the view.
        const QColor line = pixelAt(picture, 50, 35);
        EXPECT_NEAR(line.red(), row.expected, 1) << "opacity " << row.opacity;
        EXPECT_NEAR(line.green(), row.expected, 1) << "opacity " << row.opacity;
        // Row 15 is inside the palette (y 10 to 60) but below the line, so this probes a
        // transparent part of the bitmap and not the bare view.
        EXPECT_EQ(pixelAt(picture, 50, 15), QColor(0, 0, 0)) << "transparent pixels leave the background";
        view->removePalette(p);
    }
}

TEST(ImagePaletteGL, BitmapIsKeptWhileItsSizeFitsAndRedrawnAfterAResize)
{
    auto view = makeGLView(200, 100);
    ASSERT_TRUE(view);
    QColor fill(Qt::red);
    // The block captures fill by reference, so a later change of fill reaches the screen only if
    // the block runs again. The colour read back therefore tells whether a redraw took place.
    auto p = blockPalette(QRectF(0, 0, 50, 40),
                          [&fill](QPainter& painter, const QRectF& rect, int) { painter.fillRect(rect, fill); });
    view->addPalette(p);
    view->renderToImage();
    // The address of the pixel storage stands for the bitmap's identity across the redraw.
    const uchar* bits = p->bitmapImageRep().constBits();
    p->forceRedraw();
    fill = Qt::green;
    QImage picture = view->renderToImage();
    EXPECT_EQ(p->bitmapImageRep().constBits(), bits) << "the same pixel size reuses the bitmap";
    EXPECT_EQ(pixelAt(picture, 10, 10), QColor(Qt::green));

    fill = Qt::blue;
    // No forceRedraw is needed here, as the new size is itself the mark. The probe at (100, 50)
    // lies outside the old 50 x 40 area, so only the larger bitmap can colour it.
    p->setBoundsRect(QRectF(0, 0, 120, 60));
    picture = view->renderToImage();
    EXPECT_EQ(p->bitmapImageRep().size(), QSize(120, 60));
    EXPECT_EQ(pixelAt(picture, 100, 50), QColor(Qt::blue));

    fill = Qt::white;
    picture = view->renderToImage();
    EXPECT_EQ(pixelAt(picture, 100, 50), QColor(Qt::blue)) << "no redraw without a mark";
    view->removePalette(p);
}

TEST(ImagePaletteGL, EmptyRectangleOrNoViewGivesNoBitmapAndAnEmptyTexture)
{
    baseContext();
    auto p = blockPalette(QRectF(0, 0, 50, 40), [](QPainter&, const QRectF&, int) {});
    EXPECT_EQ(p->drawPalette(), nullptr) << "without a view";
    auto view = makeGLView(100, 100);
    ASSERT_TRUE(view);
    auto empty = std::make_shared<BlockBasedPalette>();
    // One zero side is enough to make the rectangle empty. There is then no bitmap, yet the
    // texture call still returns an object, of size 0 x 0.
    empty->setBoundsRect(QRectF(0, 0, 0, 40));
    view->addPalette(empty);
    EXPECT_EQ(empty->drawPalette(), nullptr);
    auto texture = empty->getOpenGLTextureforTime(nullptr);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->textureSize(), QSizeF(0, 0));
    view->removePalette(empty);
}

TEST(ImagePaletteGL, SpinnerTurnsOneSpokePerTickAndTheGripKeepsToTheCorner)
{
    auto view = makeGLView(300, 200);
    ASSERT_TRUE(view);
    auto spinner = std::make_shared<OpenGLSpinner>();
    EXPECT_TRUE(spinner->resizePrefs().centerX && spinner->resizePrefs().centerY);
    const int start = spinner->waitcount();
    // The count advances before the spinner belongs to a view, and qWaitFor runs the event loop
    // meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return spinner->waitcount() >= start + 2; }, 10000));
    EXPECT_TRUE(spinner->needsRedraw());
    view->addPalette(spinner);
    const QImage picture = view->renderToImage();
    int lit = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            lit += pixelAt(picture, x, y).red() > 20;
    EXPECT_GT(lit, 20) << "grey spokes around the centre";
    EXPECT_EQ(pixelAt(picture, 30, 30), QColor(0, 0, 0)) << "the centre stays empty";
    view->removePalette(spinner);

    auto grip = std::make_shared<OpenGLResizeCornerGrip>();
    // The grip starts flush with the right edge: 240 + 60 = 300. Widening the view by 50 moves x
    // to 290, and the extra 60 of height leaves y at 0.
    grip->setBoundsRect(QRectF(240, 0, 60, 60));
    view->addPalette(grip);
    view->reshape(QSizeF(350, 260));
    EXPECT_EQ(grip->boundsRect(), QRectF(290, 0, 60, 60)) << "follows the right edge, keeps the bottom";
    EXPECT_EQ(grip->zOrder(), 999);
    EXPECT_EQ(OpenGLResizeCornerGrip::imageOrigin(QRectF(0, 0, 60, 60), QSizeF(12, 12)), QPointF(42, 5));
    view->removePalette(grip);
}

// A source tile's colour strip shows its slot's new colour: setting one marks the bitmap, and the
// view's next frame reads the new colour back.
TEST(ImagePaletteGL, ASlotStripRedrawsWhenItsColourChanges)
{
    auto view = makeGLView(60, 20);
    ASSERT_TRUE(view);
    auto slot = std::make_shared<SourceViewSlot>();
    slot->setBoundsRect(QRectF(0, 0, 60, 20));
    slot->setOpacity(1.0f);
    view->addPalette(slot);
    slot->setSourceColor(Qt::red);
    QImage picture = view->renderToImage();
    // Rendering clears the mark, so the needsRedraw checks below show the effect of the setter
    // alone.
    EXPECT_FALSE(slot->needsRedraw());
    const QColor before = pixelAt(picture, 30, 10);
    EXPECT_GT(before.red(), before.blue() + 60);
    slot->setSourceColor(Qt::red); // the same colour: nothing to draw again
    EXPECT_FALSE(slot->needsRedraw());
    slot->setSourceColor(Qt::blue);
    EXPECT_TRUE(slot->needsRedraw());
    picture = view->renderToImage();
    const QColor after = pixelAt(picture, 30, 10);
    EXPECT_GT(after.blue(), after.red() + 60);
}
