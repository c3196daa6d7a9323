// Frames: selection stacking, drag/snap/resize, source dots, the layout entry, the PDF grab.

#include "PaletteTestSupport.h"

#include "engine/gl/VideoView.h"
#include "palettes/FrameGeometry.h"
#include "palettes/PaletteOutline.h"
#include "platform/UserDefaults.h"
#include "sources/VideoSource.h"

#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using orvane::test::PaletteControllerTest;
using orvane::test::RecordingPalette;

namespace {

// Exercises palette frames at three levels: FrameGeometry's functions with literal rectangles,
// frames driven through a VideoView's mouse calls, and frames with content, sources or a PDF on
// disk. During a drag a frame holds two rectangles, the exact one that adds up the pointer's
// movement and the one shown, which may be snapped or clamped. Rectangles have y pointing up,
// while a positive y in a delta means down. Tests that need sources or a grab folder use fixtures
// built on PaletteControllerTest.
std::shared_ptr<PaletteNoOutline> frame(const QRectF& bounds)
{
    auto f = std::make_shared<PaletteNoOutline>();
    f->setBoundsRect(bounds);
    return f;
}

// Content whose saved state is whatever the test puts in settings. It starts empty, the case in
// which the frame must leave the key out.
class SettingsPalette : public RecordingPalette {
public:
    QVariantMap settings;
    QVariantMap getStateAsDict() const override { return settings; }
};

} // namespace

TEST(Frames, SelectionStacksTheMostRecentlySelectedOnTop)
{
    VideoView view;
    auto a = frame(QRectF(0, 0, 100, 100)), b = frame(QRectF(0, 0, 100, 100)), c = frame(QRectF(0, 0, 100, 100));
    for (auto& f : {a, b, c})
        view.addPalette(f);
    a->setSelected(true);
    b->setSelected(true);
    c->setSelected(true);
    // Each newly selected frame takes 999 and the others move down one, so after three selections
    // the first is at 997.
    EXPECT_EQ(std::vector<int>({a->zOrder(), b->zOrder(), c->zOrder()}), std::vector<int>({997, 998, 999}));
    EXPECT_FALSE(a->selected());
    a->setSelected(true);
    // b and c each drop by one and so keep their order relative to each other.
    EXPECT_EQ(std::vector<int>({a->zOrder(), b->zOrder(), c->zOrder()}), std::vector<int>({999, 997, 998}));
    EXPECT_EQ(view.selectedPalette().get(), a.get());

    // A click on empty view area lowers every frame by one, never below 0.
    const QMouseEvent event = orvane::test::pressEvent();
    view.mouseDown(QPointF(500, 500), event);
    EXPECT_EQ(std::vector<int>({a->zOrder(), b->zOrder(), c->zOrder()}), std::vector<int>({998, 996, 997}));
    EXPECT_FALSE(a->selected());
    auto low = frame(QRectF(0, 0, 100, 100));
    view.addPalette(low);
    view.mouseDown(QPointF(500, 500), event);
    EXPECT_EQ(low->zOrder(), 0);
    for (auto& f : {a, b, c, low})
        view.removePalette(f);
}

TEST(Frames, DragSnapAndResizeTable)
{
    using namespace FrameGeometry;
    const QSizeF view(400, 300);
    QRectF tracked(0, 0, 100, 80);
    DragResult r;
    for (int i = 0; i < 3; ++i) {
        // The tracked rectangle is fed back, not the shown one. With the shown one, a step of 3
        // would snap back to 0 each time and the frame would never leave its place.
        r = moved(tracked, QPointF(3, 0), view, true);
        tracked = r.tracked;
    }
    EXPECT_EQ(r.tracked.x(), 9);
    EXPECT_EQ(r.shown.x(), 10) << "shown on the grid";
    EXPECT_EQ(moved(QRectF(5, 5, 100, 80), QPointF(-50, 0), view, false).shown.x(), 0);
    // A frame of 500 in a view of 400 cannot meet both limits: the left one wants at least 0, the
    // right one 400 - 500 = -100, and the right one is applied last.
    EXPECT_EQ(moved(QRectF(0, 0, 500, 80), QPointF(10, 0), view, false).shown.x(), -100) << "the later clamp wins";
    // The delta moves the frame up to 250, but the top limit is 300 - 80 = 220.
    EXPECT_EQ(moved(QRectF(0, 200, 100, 80), QPointF(0, -50), view, false).shown.y(), 220);

    // Resizing pulls the lower-right corner: 20 down takes y from 100 to 80 and adds 20 to the
    // height, so y plus height stays 180.
    EXPECT_EQ(resized(QRectF(50, 100, 100, 80), QPointF(15, 20), view, false).shown, QRectF(50, 80, 115, 100))
        << "the top edge stays";
    // Unclamped, y would be -20 and the height 110. y stops at 0 and the excess 20 comes off the
    // height, which leaves the top at 90.
    EXPECT_EQ(resized(QRectF(50, 10, 100, 80), QPointF(0, 30), view, false).shown, QRectF(50, 0, 100, 90))
        << "a bottom overshoot shortens the height";
    // The right edge would reach 420; held at 400, it leaves 400 - 350 = 50.
    EXPECT_EQ(resized(QRectF(350, 100, 40, 80), QPointF(30, 0), view, false).shown.width(), 50);
    // Before snapping, the right edge is 163 and the height 87. They round to 160 and 90, and y
    // has to become 90 to hold the top at 180.
    const QRectF snapped = resized(QRectF(50, 100, 100, 80), QPointF(13, 7), view, true).shown;
    EXPECT_EQ(snapped.x() + snapped.width(), 160);
    EXPECT_EQ(snapped.height(), 90);
    EXPECT_EQ(snapped.y() + snapped.height(), 180) << "snapping keeps the top edge";
}

TEST(Frames, DragThroughTheViewTracksTheUnsnappedRectangle)
{
    VideoView view;
    view.reshape(QSizeF(400, 300));
    view.setSnappingEnabled(true);
    auto f = frame(QRectF(0, 0, 100, 80));
    view.addPalette(f);
    const QMouseEvent event = orvane::test::pressEvent();
    // The press lands in the middle of the frame, clear of the resizing corner, so the drags move
    // it.
    view.mouseDown(QPointF(50, 40), event);
    for (int i = 0; i < 3; ++i)
        view.mouseDragged(QPointF(3, 0));
    EXPECT_EQ(f->internalBounds().x(), 9);
    EXPECT_EQ(f->boundsRect().x(), 10);
    view.mouseUp(QPointF(60, 40));
    // The release replaces the tracked rectangle with the unused marker, so no exact position from
    // this drag is left behind.
    EXPECT_EQ(f->internalBounds(), FrameGeometry::kUnusedBounds);
    view.removePalette(f);
}

TEST(Frames, LayoutEntry)
{
    auto f = frame(QRectF(10, 20, 300, 200));
    f->setPaletteName("Waveform");
    QVariantMap entry = f->getStateAsDict();
    // The palette name is already set here, but it is only written once the frame has content.
    EXPECT_EQ(entry.keys(), QStringList{"bounds"}) << "a childless frame";
    EXPECT_EQ(entry.value("bounds").toString(), "{{10, 20}, {300, 200}}");

    auto content = std::make_shared<SettingsPalette>();
    f->addObjectToSubPalettes(content);
    entry = f->getStateAsDict();
    EXPECT_EQ(entry.value("paletteType").toString(), QString::fromLatin1(content->metaObject()->className()));
    EXPECT_EQ(entry.value("paletteName").toString(), "Waveform");
    EXPECT_FALSE(entry.contains("paletteSettings")) << "no settings, no key";
    content->settings = {{"mode", 2}};
    entry = f->getStateAsDict();
    EXPECT_EQ(entry.value("paletteSettings").toMap().value("mode").toInt(), 2);
}

class FrameSources : public PaletteControllerTest {};

TEST_F(FrameSources, DotsBindTheirSourceAndANarrowFrameCollapsesThem)
{
    controller.padSourceCountTo(3);
    VideoView view;
    view.reshape(QSizeF(800, 600));
    auto f = std::make_shared<PaletteOutline>();
    f->setBoundsRect(QRectF(0, 0, 300, 200));
    view.addPalette(f);
    // The dots are 17 apart, counted back from the right edge: 300 - 3 x 17 = 249.
    EXPECT_EQ(FrameGeometry::sourceDot(0, 3, QSizeF(300, 200)).x(), 249);
    EXPECT_EQ(FrameGeometry::sourceDot(1, 3, QSizeF(300, 200)).x(), 266);
    EXPECT_EQ(FrameGeometry::sourceDot(2, 3, QSizeF(300, 200)).x(), 283);
    EXPECT_EQ(f->closeButton()->boundsRect(), QRectF(5, 183, 13, 13));
    // x 288 is 5 inside the third dot, which starts at 283, so this picks index 2.
    f->mouseUp(QPointF(288, 188));
    EXPECT_EQ(f->boundSource(), controller.sourceAtIndex(2).get());
    f->drawPalette();
    EXPECT_FALSE(f->collapsedSourceButtons());

    f->setBoundsRect(QRectF(0, 0, 100, 100));
    f->drawPalette();
    EXPECT_TRUE(f->collapsedSourceButtons());
    const QMouseEvent event = orvane::test::pressEvent();
    EXPECT_EQ(f->trapMouseDown(QPointF(95, 95), event), nullptr) << "the source menu opens instead";
    EXPECT_FALSE(f->selected());
    EXPECT_EQ(f->sourceMenu()->actions().size(), 3);
    f->sourceMenu()->hide();
    EXPECT_EQ(f->trapMouseDown(QPointF(95, 5), event).get(), f.get());
    EXPECT_TRUE(f->isResizing()) << "the lower-right corner resizes";
    view.removePalette(f);
}

TEST_F(FrameSources, CopyWithoutTitleBarOrButtonsAndTheContextMenu)
{
    auto f = std::make_shared<PaletteOutline>();
    f->setBoundsRect(QRectF(10, 10, 300, 200));
    f->setPaletteName("Scope");
    auto content = std::make_shared<RecordingPalette>();
    f->addObjectToSubPalettes(content);
    const auto copy = f->copyAsPaletteNoOutline();
    // The origin stays, and the height gives up the 19 of the title bar.
    EXPECT_EQ(copy->boundsRect(), QRectF(10, 10, 300, 181));
    EXPECT_EQ(copy->countOfSubPalettes(), 1u);
    EXPECT_EQ(copy->paletteName(), "Scope");
    QStringList titles;
    for (QAction* action : f->customMenuForLocation(QPointF(10, 10))->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Close", "Solo", "Open In New Window", "Save As Image", "No Source"}));
}

class FrameGrab : public PaletteControllerTest {
protected:
    void SetUp() override
    {
        PaletteControllerTest::SetUp();
        // Sends grabs to a temporary folder. TearDown removes the key while the folder member
        // still exists, so no later test inherits a path that is gone.
        orvane::UserDefaults::standardUserDefaults().setString(folder.path(), "DefaultGrabFolder");
    }
    void TearDown() override
    {
        orvane::UserDefaults::standardUserDefaults().removeObject("DefaultGrabFolder");
        PaletteControllerTest::TearDown();
    }
    // Runs the external pdfinfo tool and returns what it printed. If the tool cannot start, the
    // result is empty and the checks on it fail.
    static QString pdfinfo(const QString& path)
    {
        QProcess process;
        process.start("pdfinfo", {path});
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    QTemporaryDir folder;
};

TEST_F(FrameGrab, SaveAsImageWritesUniqueNamedPdfsInsideTheGrabFolder)
{
    auto f = std::make_shared<PaletteOutline>();
    f->setBoundsRect(QRectF(0, 0, 300.5, 200));
    f->setPaletteName("Waveform");
    const QString first = f->saveAsImage(), second = f->saveAsImage();
    EXPECT_EQ(QFileInfo(first).fileName(), "Waveform.pdf");
    EXPECT_EQ(QFileInfo(second).fileName(), "Waveform-1.pdf");
    const QString info = pdfinfo(first);
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Waveform\\n"))) << qPrintable(info);
    EXPECT_TRUE(info.contains(QRegularExpression("Creator:\\s+Orvane Screen Grab"))) << qPrintable(info);
    // The width of 300.5 goes up to the next whole point, 301.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+301 x 200 pts"))) << qPrintable(info);

    f->setPaletteName("../../escape/me");
    const QString escaped = f->saveAsImage();
    // The name contains separators and parent steps, yet the file's direct parent must be the grab
    // folder itself.
    EXPECT_EQ(QFileInfo(escaped).absolutePath(), QDir(folder.path()).absolutePath());
    EXPECT_TRUE(QFile::exists(escaped));
}
