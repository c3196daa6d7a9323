// The preview without GL: picture rectangle, overlays, mask, error text fitting, settings and the
// saved state.

#include "PaletteTestSupport.h"
#include "SourceSpies.h"

#include "palettes/PreviewGeometry.h"
#include "controls/PathSourceListSideBarItems.h"
#include "controls/SideBarKeys.h"
#include "controls/SideBarKinds.h"
#include "palettes/PreviewPaletteContent.h"
#include "sources/ControlsVideoSourceList.h"
#include "sources/KTVideoSourceController.h"
#include "sources/StillImageVideoSource.h"
#include "sources/VideoSource.h"

#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace PreviewGeometry;

namespace {

// Components are compared one by one within 1e-3 because expected values such as 88.8889 are
// rounded by hand and an exact rectangle comparison would fail. EXPECT rather than ASSERT lets one
// bad rectangle report each wrong component, and "what" names the case, since the failing line is
// the same for every caller.
void expectRect(const QRectF& actual, const QRectF& expected, const char* what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-3) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-3) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-3) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-3) << what;
}

} // namespace

TEST(PreviewGeometry, FitCentresThePictureAtItsAspect)
{
    const double a169 = 16.0 / 9.0;
    // Zoom 0 asks for the fit. Here the height is the limit: 100 * 16/9 = 177.7778 wide, so the
    // left edge lies at 200 - 88.8889 = 111.1111.
    expectRect(pictureRect(QPointF(0, 0), QRectF(0, 0, 400, 100), a169, 0, 0, {}),
               QRectF(200 - 88.8889, 0, 177.7778, 100), "wider palette: pillarbox");
    // The first argument is added to the palette's own origin: x = 5 + 10 = 15 and y = 5 + 20 =
    // 25. The width is the limit now, 160 wide gives 90 high, and half of 400 - 90 pushes the
    // picture down to y = 180.
    expectRect(pictureRect(QPointF(5, 5), QRectF(10, 20, 160, 400), a169, 0, 0, {}),
               QRectF(15, 25 + 200 - 45, 160, 90), "taller palette: as wide, centred vertically");
    expectRect(pictureRect(QPointF(0, 0), QRectF(0, 0, 160, 90), a169, 0, 0, {}), QRectF(0, 0, 160, 90), "equal");
}

TEST(PreviewGeometry, ZoomedPicturePansWithAtMostTenPointsOfBackground)
{
    const double a = 16.0 / 9.0;
    const QRectF palette(0, 0, 640, 360);
    // With a zoom the size comes from the source height and not from the palette: 2.0 * 1080 =
    // 2160 high and 3840 wide. Without a pan its centre stays on the palette's centre, so x = 320
    // - 1920 = -1600.
    QRectF r = pictureRect(QPointF(0, 0), palette, a, 2.0, 1080, {});
    EXPECT_DOUBLE_EQ(r.height(), 2160);
    EXPECT_NEAR(r.width(), 3840, 1e-6);
    EXPECT_DOUBLE_EQ(r.x(), 320 - 1920);
    // The unlimited x would be -1600 + 5000 = 3400, which would push the picture out of the 640
    // wide palette; the pan is cut so that the edge stops at 10.
    r = pictureRect(QPointF(0, 0), palette, a, 2.0, 1080, QPointF(5000, 5000));
    EXPECT_DOUBLE_EQ(r.x(), 10) << "left edge at most 10 points in";
    EXPECT_DOUBLE_EQ(r.y(), 10);
    // The same limit from the other side: the far edges stop 10 short of the palette's, at 640 -
    // 10 = 630 and 360 - 10 = 350.
    r = pictureRect(QPointF(0, 0), palette, a, 2.0, 1080, QPointF(-5000, -5000));
    EXPECT_NEAR(r.x() + r.width(), 630, 1e-6) << "right edge at most 10 points in";
    EXPECT_NEAR(r.y() + r.height(), 350, 1e-6);
    // 0.5 * 540 = 270 high and 480 wide, smaller than the palette both ways. Centred it starts at
    // 760, and the whole pan of 700 is added to give 1460.
    r = pictureRect(QPointF(0, 0), QRectF(0, 0, 2000, 1000), a, 0.5, 540, QPointF(700, 0));
    EXPECT_NEAR(r.x(), (2000 - 480) / 2.0 + 700, 1e-6) << "a smaller picture is not limited";
}

TEST(PreviewGeometry, OverlaysOfAThousandByFiveHundredPicture)
{
    const Overlays o = overlaysFor(QRectF(0, 0, 1000, 500));
    // Title safe leaves a tenth of the picture free on each side, action safe a twentieth. The
    // lines below share one array: thirds 0 and 1 are horizontal, so y is checked, while 2 and 3
    // are vertical, so x is.
    EXPECT_EQ(o.titleSafe, QRectF(100, 50, 800, 400));
    EXPECT_EQ(o.actionSafe, QRectF(50, 25, 900, 450));
    EXPECT_NEAR(o.thirds[0].y1(), 166.667, 1e-3);
    EXPECT_NEAR(o.thirds[1].y1(), 333.333, 1e-3);
    EXPECT_NEAR(o.thirds[2].x1(), 333.333, 1e-3);
    EXPECT_NEAR(o.thirds[3].x1(), 666.667, 1e-3);
    // The crosshair's arms reach 10 to either side of the picture's centre (500, 250). Entry 0 is
    // a separate mark, 100 long, running in from the left edge at half height.
    EXPECT_EQ(o.center[1], QLineF(490, 250, 510, 250));
    EXPECT_EQ(o.center[4], QLineF(500, 240, 500, 260));
    EXPECT_EQ(o.center[0], QLineF(0, 250, 100, 250));
}

TEST(PreviewGeometry, MaskTable)
{
    const QRectF picture(0, 0, 1600, 900);
    MaskBars bars = maskBarsFor(picture, 7.0 / 3.0);
    ASSERT_EQ(bars.count, 2);
    // A mask wider than the picture keeps the full width: 1600 * 3/7 = 685.71 high, and the
    // remaining 214.29 is split into two bars of 107.14. The bar at y = 0 is the bottom one, so y
    // grows upwards here.
    const double bar = (900 - 1600 * 3.0 / 7.0) / 2;
    expectRect(bars.bars[0], QRectF(0, 0, 1600, bar), "21:9 bottom");
    expectRect(bars.bars[1], QRectF(0, 900 - bar, 1600, bar), "21:9 top");
    // A narrower mask keeps the full height instead: 900 * 4/3 = 1200 wide, which leaves 200 for a
    // bar at each side.
    bars = maskBarsFor(picture, 4.0 / 3.0);
    ASSERT_EQ(bars.count, 2);
    expectRect(bars.bars[0], QRectF(0, 0, (1600 - 1200) / 2.0, 900), "4:3 left");
    // The picture's own aspect leaves nothing to cover. A ratio of 0.1 also gives no bars, where
    // the plain rule would leave a slit 90 wide.
    EXPECT_EQ(maskBarsFor(picture, 16.0 / 9.0).count, 0);
    EXPECT_EQ(maskBarsFor(picture, 0.1).count, 0);
    EXPECT_DOUBLE_EQ(maskRatioFor(0, 0), 1.5);
    EXPECT_DOUBLE_EQ(maskRatioFor(3, 2), 7.0 / 3.0);
    EXPECT_DOUBLE_EQ(maskRatioFor(9, 0), 16.0 / 9.0);
}

TEST(PreviewGeometry, ZebraThresholdsAndErrorTextFitting)
{
    // Luma limits are in 8-bit video range, black at 16 and white at 235, divided by 255 to match
    // normalized samples.
    EXPECT_FLOAT_EQ(lumaMaxForIRE(100), 235.0f / 255.0f);
    EXPECT_FLOAT_EQ(lumaMaxForIRE(0), 16.0f / 255.0f);
    EXPECT_FLOAT_EQ(chromaMaxForPercent(75), 0.75f);
    // Fitting starts at 30 points and keeps that size when the text fits. The next case checks
    // bounds and the step of two, not one exact size, because text widths depend on the installed
    // font.
    EXPECT_EQ(fitErrorText("No signal", 600).fontSize, 30);
    const ErrorTextFit shrunk = fitErrorText("The device stopped delivering frames", 300);
    EXPECT_LT(shrunk.fontSize, 30);
    EXPECT_GE(shrunk.fontSize, kMinErrorFontSize);
    EXPECT_EQ(int(30 - shrunk.fontSize) % 2, 0) << "two points at a time";
    // A text that never fits stops at the floor and is elided instead of looping.
    const ErrorTextFit floor = fitErrorText(QString(2000, QChar('W')), 40);
    EXPECT_EQ(floor.fontSize, kMinErrorFontSize);
    EXPECT_LT(floor.text.size(), 2000);
}

using PreviewSettings = orvane::test::PaletteControllerTest;

TEST_F(PreviewSettings, StateRoundTripsEveryKeyAndTheReferenceByIndexOrImage)
{
    // The reference is saved as a position in the controller's source list, so index 1 must exist
    // both when saving and when restoring.
    controller.padSourceCountTo(2);
    auto preview = std::make_shared<PreviewPaletteContent>();
    preview->setAspectType(1);
    preview->setIsFlipped(true);
    preview->setLumaZebrasCutoff(90);
    preview->setChromaZebrasColor(Qt::cyan);
    preview->setBrightness(120);
    preview->setZoom(2);
    preview->setTitleSafeEnabled(true);
    preview->setCenterColor(Qt::magenta);
    preview->setMaskType(3);
    preview->setOnionSkinEnabled(true);
    preview->setOnionSkinOpacity(0.25f);
    // A reference is a pair of a live source and a still image, with the unused half null.
    preview->setOnionSkinSource({controller.sourceAtIndex(1).get(), nullptr});
    const QVariantMap state = preview->getStateAsDict();
    // The count pins the set of saved keys: adding or dropping one has to be done knowingly here.
    EXPECT_EQ(state.size(), 28);
    EXPECT_EQ(state.value("onionSkinSource").toInt(), 1);

    auto copy = std::make_shared<PreviewPaletteContent>();
    copy->setStateFromDict(state);
    EXPECT_EQ(copy->aspectType(), 1);
    EXPECT_TRUE(copy->isFlipped());
    EXPECT_EQ(copy->lumaZebrasCutoff(), 90);
    EXPECT_EQ(copy->chromaZebrasColor(), QColor(Qt::cyan));
    EXPECT_EQ(copy->brightness(), 120);
    EXPECT_FLOAT_EQ(copy->zoom(), 2.0f);
    EXPECT_TRUE(copy->titleSafeEnabled());
    EXPECT_EQ(copy->centerColor(), QColor(Qt::magenta));
    EXPECT_EQ(copy->maskType(), 3);
    EXPECT_FLOAT_EQ(copy->onionSkinOpacity(), 0.25f);
    EXPECT_EQ(copy->onionSkinSource().source.data(), controller.sourceAtIndex(1).get());
    // Saving the copy again and comparing the whole map also covers the keys that have no check of
    // their own above.
    EXPECT_EQ(copy->getStateAsDict(), state);

    QImage image(8, 4, QImage::Format_RGBA8888);
    image.fill(Qt::green);
    // A still has no index in the source list, so its image has to travel in the state itself, and
    // the copy ends up with a still of its own.
    preview->setOnionSkinSource({nullptr, std::make_shared<StillImageVideoSource>(image)});
    copy->setStateFromDict(preview->getStateAsDict());
    ASSERT_TRUE(copy->onionSkinSource().still);
    EXPECT_EQ(copy->onionSkinSource().still->sourceImage().size(), QSize(8, 4));
}

TEST_F(PreviewSettings, TheSidebarSourceRowChoosesTheReferenceAndFollowsIt)
{
    registerBuiltinSideBarKinds();
    // The installed list is shared beyond this test and points at the fixture's controller, so it
    // is taken out again at the end before that controller goes away.
    installVideoSourceList(std::make_shared<ControlsVideoSourceList>(&controller));
    std::vector<std::shared_ptr<VideoSource>> sources;
    for (int i = 0; i < 2; ++i) {
        sources.push_back(std::make_shared<VideoSource>());
        sources.back()->setVideoDevice(std::make_unique<sourcetest::FakeDevice>());
        controller.registerNewSource(sources.back());
    }
    auto preview = std::make_shared<PreviewPaletteContent>();
    // The row as the preview's sidebar makes it: bound to the preview's "onionSkinSource" key.
    const SideBarItemPtr item = SideBarItem::sideBarItemOfType(
        "SourceItem", {{SideBarItemNameKey, "Source"},
                       {SideBarItemBindObject, QVariant::fromValue<QObject*>(preview.get())},
                       {SideBarItemValueBinding, "onionSkinSource"}});
    auto* row = dynamic_cast<SourceSelectionSideBarItem*>(item.get());
    ASSERT_TRUE(row);

    // Row 0 is "Custom Image", so a row is the source index plus one. The row writes to the
    // preview at once, which is why no event loop turn is needed before the checks.
    row->setSourceSelectedIndex(2); // after "Custom Image": the second source
    EXPECT_EQ(preview->onionSkinSource().source.data(), sources[1].get());
    EXPECT_FALSE(preview->onionSkinSource().still);

    // A reference set elsewhere (a layout) moves the row, which writes nothing back.
    preview->setOnionSkinSource({sources[0].get(), nullptr});
    // The other direction needs a turn of the event loop before the row shows the new reference.
    QTest::qWait(0);
    EXPECT_EQ(row->sourceSelectedIndex(), 1);
    EXPECT_EQ(preview->selectedOnionSkinSource().source, sources[0]);

    QImage image(8, 4, QImage::Format_RGBA8888);
    image.fill(Qt::green);
    const auto still = std::make_shared<StillImageVideoSource>(image);
    preview->setSelectedOnionSkinSource({nullptr, still});
    QTest::qWait(0);
    // The row shows a still set elsewhere as "Custom Image" (writing back its own copy of it).
    EXPECT_EQ(row->sourceSelectedIndex(), 0);
    ASSERT_TRUE(preview->onionSkinSource().still);
    // Pixels are compared, not pointers, because the preview now holds the row's copy and not the
    // still that was set.
    EXPECT_EQ(preview->onionSkinSource().still->sourceImage(), image);
    EXPECT_FALSE(preview->onionSkinSource().source);

    item->view()->deleteLater();
    installVideoSourceList(nullptr);
}

TEST_F(PreviewSettings, AspectIsAppliedBeforeTheMaskAndMissingKeysChangeNothing)
{
    auto preview = std::make_shared<PreviewPaletteContent>();
    preview->setBrightness(150);
    // A QVariantMap sorts its keys, so the order written here has no effect; applying the aspect
    // first is up to setStateFromDict.
    preview->setStateFromDict({{"maskType", 0}, {"aspectType", 1}});
    EXPECT_EQ(preview->brightness(), 150);
    // The mask opens to the new aspect's ratio, not to the old one's.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::fabs(preview->maskAspect() - 4.0f / 3.0f) < 1e-4f; }, 10000));
}

TEST_F(PreviewSettings, OverlaysFadeAndOnlyOptionDragsPanAZoomedPicture)
{
    auto preview = std::make_shared<PreviewPaletteContent>();
    preview->setTitleSafeEnabled(true);
    // Waiting this way keeps processing events, so the fade can run, and ends as soon as the
    // condition holds. The exact comparison requires the fade to land on its end value and not
    // merely near it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->titleSafeOpacity() == 1.0f; }, 10000));
    preview->setTitleSafeEnabled(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->titleSafeOpacity() == 0.0f; }, 10000));

    const QMouseEvent plain(QEvent::MouseButtonPress, QPointF(), QPointF(), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    const QMouseEvent option(QEvent::MouseButtonPress, QPointF(), QPointF(), Qt::LeftButton, Qt::LeftButton,
                             Qt::AltModifier);
    // The returned object is the one that takes the drag; null leaves the click to others. Both a
    // zoom and the Option key (Alt in Qt) are needed, as the next calls show.
    EXPECT_EQ(preview->trapMouseDown(QPointF(1, 1), option), nullptr) << "fit: the click goes to the frame";
    preview->setZoom(1);
    EXPECT_EQ(preview->trapMouseDown(QPointF(1, 1), plain), nullptr);
    EXPECT_EQ(preview->trapMouseDown(QPointF(1, 1), option).get(), preview.get());
    preview->mouseDrag(QPointF(4, 3));
    EXPECT_EQ(preview->dragDeltaPoint(), QPointF(4, -3)) << "x grows with dx, y shrinks with dy";
    preview->setZoom(2);
    EXPECT_EQ(preview->dragDeltaPoint(), QPointF(4, -3)) << "the pan survives a zoom change";
}
