// The dark theme's paths, gradients and the controls' drawings, probed pixel by pixel on images
// rendered without any window.

#include "controls/DarkDrawing.h"
#include "controls/DarkStyle.h"
#include "controls/DarkTheme.h"
#include "controls/FlipGeometry.h"
#include "controls/KTFormatter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <cmath>

namespace {

// The fill is needed because a new QImage holds undefined pixels. On the default black, white
// drawn at opacity 0.5 reads back as grey 128, so a probe can be compared directly with a theme
// value times 255.
QImage canvas(int w, int h, QColor fill = Qt::black)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

int grey(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }

TEST(FlipGeometry, ConvertsChildAndScreenFrames)
{
    // The flip is height - y - rect height: 30 - 2 - 22 = 6 here, 35 - 1 - 28 = 6 next. It is its
    // own inverse, which the round trip below relies on.
    EXPECT_EQ(flip::childRect(QRectF(0, 2, 120, 22), 30), QRectF(0, 6, 120, 22));
    EXPECT_EQ(flip::childRect(QRectF(130, 1, 135, 28), 35), QRectF(130, 6, 135, 28));
    EXPECT_EQ(flip::childRectToYUp(flip::childRect(QRectF(3, 4, 5, 6), 50), 50), QRectF(3, 4, 5, 6));
    EXPECT_EQ(flip::screenRect(QRectF(100, 100, 200, 50), 1080), QRectF(100, 930, 200, 50));
}

TEST(FlipGeometry, ArcsAreCountedTheYUpWay)
{
    QPainterPath path;
    // The end point is centre + radius * (cos, sin), so 90 degrees adds 5 to y. QPainterPath's own
    // arcTo counts angles the other way and would end at (10, 5).
    flip::appendArc(path, QPointF(10, 10), 5, 0, 90);
    // Starts at (15, 10) and ends at (10, 15): the y-up formula's numbers, taken literally.
    EXPECT_NEAR(path.elementAt(0).x, 15, 1e-9);
    EXPECT_NEAR(path.elementAt(0).y, 10, 1e-9);
    EXPECT_NEAR(path.currentPosition().x(), 10, 1e-9);
    EXPECT_NEAR(path.currentPosition().y(), 15, 1e-9);
}

TEST(FlipGeometry, GradientLinesFollowTheAngleConvention)
{
    const QRectF r(0, 0, 10, 20);
    // -90 in a control and 90 in a plain view both start at the bottom of the screen.
    const QLineF control = flip::gradientLine(r, -90, true);
    const QLineF plain = flip::gradientLine(r, 90, false);
    EXPECT_NEAR(control.p1().y(), 20, 1e-9);
    EXPECT_NEAR(control.p2().y(), 0, 1e-9);
    EXPECT_NEAR(plain.p1().y(), 20, 1e-9);
    EXPECT_NEAR(plain.p2().y(), 0, 1e-9);
    EXPECT_NEAR(flip::gradientLine(r, 0, true).p1().x(), 0, 1e-9);
}

TEST(DarkTheme, RoundedRectClampsAndSpansOneShort)
{
    struct Case {
        QRectF rect;
        qreal radius;
        QRectF bounds;
    };
    // The path spans one point less than the rectangle each way, so 20 x 10 gives 19 x 9. For the
    // empty rectangle at 5 that puts the far edge at 5 - 1 = 4, and the normalised bounds run from
    // 4 to 5.
    const Case cases[] = {
        {QRectF(0, 0, 20, 10), 8, QRectF(0, 0, 19, 9)},   // radius clamped to 5
        {QRectF(0, 0, 20, 10), 0, QRectF(0, 0, 19, 9)},   // four corners
        {QRectF(5, 5, 0, 0), 3, QRectF(4, 4, 1, 1)},      // degenerate, within a point of the origin
    };
    for (const Case& c : cases) {
        const QPainterPath path = bezierPathWithRoundedRect(c.rect, c.radius);
        const QRectF b = path.boundingRect();
        EXPECT_NEAR(b.left(), c.bounds.left(), 1e-6);
        EXPECT_NEAR(b.top(), c.bounds.top(), 1e-6);
        EXPECT_NEAR(b.width(), c.bounds.width(), 1e-6);
        EXPECT_NEAR(b.height(), c.bounds.height(), 1e-6);
    }
    // With radius 8 on 20 x 10 the left arc reaches x 0 at the vertical middle: r = 5.
    const QPainterPath clamped = bezierPathWithRoundedRect(QRectF(0, 0, 20, 10), 8);
    // Measured from the corner's centre at (5, 5), this point is about 4.8 away and inside the
    // radius of 5; the next one is about 6.4 away and so is cut off by the corner.
    EXPECT_TRUE(clamped.contains(QPointF(0.2, 4.5)));
    EXPECT_FALSE(clamped.contains(QPointF(0.5, 0.5)));
}

TEST(DarkTheme, TrianglePointsPerEdge)
{
    const QRectF r(0, 0, 8, 4);
    struct Case {
        int edge;
        QPointF start, second, apex;
    };
    // The named edge is the base and the apex sits at the middle of the opposite side: for
    // KTMinXEdge the base is x 0 and the apex (8, 2).
    const Case cases[] = {
        {KTMinXEdge, {0, 0}, {0, 4}, {8, 2}},
        {KTMinYEdge, {0, 0}, {8, 0}, {4, 4}},
        {KTMaxXEdge, {8, 0}, {8, 4}, {0, 2}},
        {KTMaxYEdge, {0, 4}, {8, 4}, {4, 0}},
    };
    for (const Case& c : cases) {
        const QPainterPath path = bezierPathWithTriangleInRect(r, c.edge);
        // Asserted before elements are read by index. Three elements are one move and two lines:
        // the path has no closing line of its own, and filling closes it implicitly.
        ASSERT_EQ(path.elementCount(), 3) << c.edge;
        EXPECT_EQ(QPointF(path.elementAt(0)), c.start) << c.edge;
        EXPECT_EQ(QPointF(path.elementAt(1)), c.second) << c.edge;
        EXPECT_EQ(QPointF(path.elementAt(2)), c.apex) << c.edge;
    }
    // A value that is none of the four edges yields an empty path, so drawing it paints nothing.
    EXPECT_TRUE(bezierPathWithTriangleInRect(r, 7).isEmpty());
}

TEST(DarkTheme, HardStepSurvivesInTheGradient)
{
    const QGradientStops stops = orvaneDarkGradient();
    ASSERT_EQ(stops.size(), 4);
    QImage image = canvas(1, 1000);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, 1000);
    // QGradient keeps one colour per position, so two stops at exactly the same position would
    // lose one side of the step. Painting the stops shows that both sides reach the pixels.
    gradient.setStops(stops);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    // 0.12 just before the step, 0.14 just after it.
    EXPECT_NEAR(grey(image, 0, 545), 0.12 * 255 + 1, 2);
    EXPECT_NEAR(grey(image, 0, 555), 0.14 * 255, 2);
    // The two tolerances above nearly meet, at 33.6 and 33.7, so a smooth ramp could satisfy both.
    // Asking for a difference as well proves the jump; the nominal one is 0.02 * 255, about 5.
    EXPECT_GE(grey(image, 0, 555) - grey(image, 0, 545), 3);
    EXPECT_EQ(orvaneExtraDarkGradientHard(), orvaneTitleBarGradient());
}

TEST(DarkTheme, TintBlendsTowardTheTint)
{
    const QGradientStops tinted = orvaneDarkGradientWithTint(QColor(Qt::blue));
    // Each channel is base * (1 - f) + tint * f, with f 0.8 at the first stop and 0.5 at the
    // second. Blue at the first stop is 0.0432 + 0.8 = 0.8432, while red, absent from the tint,
    // keeps just 0.0432.
    EXPECT_NEAR(tinted[0].second.blueF(), 0.216 * 0.2 + 0.8, 1e-3);
    EXPECT_NEAR(tinted[0].second.redF(), 0.216 * 0.2, 1e-3);
    EXPECT_NEAR(tinted[1].second.blueF(), 0.144 * 0.5 + 0.5, 1e-3);
}

TEST(DarkTheme, FontSizesArePixels)
{
    // pixelSize() returns -1 for a font sized in points, so this also fails if the size is set in
    // the wrong unit.
    EXPECT_EQ(KTDarkControlTextAttributes().font.pixelSize(), 11);
    EXPECT_TRUE(KTDarkControlTextAttributes().font.bold());
    EXPECT_EQ(KTDarkTitleBarTextAttributes().font.pixelSize(), 12);
    EXPECT_EQ(KTGratsTextScreenShotRightAlignedAttributesWithColor(Qt::green).color, QColor(Qt::green));
    EXPECT_TRUE(KTCautionString().contains(KTCautionImagePath()));
}

TEST(DarkDrawing, PushButtonDefaultIsLighterAndPressedReverses)
{
    QImage normal = canvas(60, 30), pressed = canvas(60, 30), byDefault = canvas(60, 30);
    {
        QPainter p(&normal);
        darkdraw::drawButtonBody(p, QRectF(0, 0, 60, 30), false, false);
    }
    {
        QPainter p(&pressed);
        darkdraw::drawButtonBody(p, QRectF(0, 0, 60, 30), false, true);
    }
    {
        QPainter p(&byDefault);
        darkdraw::drawButtonBody(p, QRectF(0, 0, 60, 30), true, false);
    }
    // Raised: the 0.2 end on top, 0.18 at the bottom, the darker middle above the step.
    EXPECT_GT(grey(normal, 30, 5), grey(normal, 30, 24));
    EXPECT_LT(grey(pressed, 30, 5), grey(pressed, 30, 24));
    // The hard step lies above the middle when raised (0.55 of the way up) and below it when pressed.
    EXPECT_GT(grey(normal, 30, 12) - grey(normal, 30, 15), 2);
    EXPECT_GT(grey(pressed, 30, 18) - grey(pressed, 30, 15), 2);
    EXPECT_GT(grey(byDefault, 30, 15), 0.38 * 255);
    EXPECT_EQ(grey(normal, 1, 15), 0) << "the body is inset 3";
}

TEST(DarkDrawing, CheckBoxStates)
{
    struct Case {
        bool enabled, checked;
        // A negative value skips this probe, as both enabled cases do.
        int boxGrey; // middle of the box away from the mark
        bool markWhite, markGrey;
    };
    const Case cases[] = {
        {true, true, -1, true, false},
        {true, false, -1, false, false},
        {false, true, int(0.1 * 255), false, true},
    };
    for (const Case& c : cases) {
        QImage image = canvas(18, 18);
        QPainter p(&image);
        darkdraw::drawCheckBox(p, QRectF(0, 0, 18, 18), c.enabled, false, c.checked, false);
        p.end();
        if (c.boxGrey >= 0) {
            EXPECT_NEAR(grey(image, 4, 4), c.boxGrey, 2);
        }
        // Taking the brightest pixel inside the box avoids depending on the exact shape or
        // antialiasing of the mark. The scan also meets the outline, so the unchecked limit of 140
        // has to stay above 0.5 * 255, about 128.
        int brightest = 0;
        for (int y = 3; y < 15; ++y)
            for (int x = 3; x < 15; ++x)
                brightest = std::max(brightest, grey(image, x, y));
        if (c.markWhite)
            EXPECT_GT(brightest, 200);
        else if (c.markGrey)
            EXPECT_NEAR(brightest, 0.6 * 255, 25);
        else
            EXPECT_LT(brightest, 140); // only the 0.5 outline
    }
}

TEST(DarkDrawing, StyleDrawsMixedCheckBoxLikeOn)
{
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 18, 18);
    // State_NoChange is Qt's partly checked state. State_On is not set, so the style has to turn
    // NoChange into a mark by itself; 200 is the limit used for an enabled, checked box.
    option.state = QStyle::State_Enabled | QStyle::State_NoChange;
    QImage image = canvas(18, 18);
    QPainter p(&image);
    DarkStyle::instance()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p);
    p.end();
    int brightest = 0;
    for (int y = 3; y < 15; ++y)
        for (int x = 3; x < 15; ++x)
            brightest = std::max(brightest, grey(image, x, y));
    EXPECT_GT(brightest, 200);
}

TEST(DarkDrawing, PopUpWithEmptyTitleDrawsBodyAndArrowsOnly)
{
    QStyleOptionComboBox option;
    option.rect = QRect(0, 0, 135, 25);
    option.state = QStyle::State_Enabled;
    option.currentText = QString();
    QImage image = canvas(135, 25);
    QPainter p(&image);
    // A combo box paints in two calls, the frame with its arrows and then the label. Both are made
    // here, so a label that drew something for an empty title would be caught.
    DarkStyle::instance()->drawComplexControl(QStyle::CC_ComboBox, &option, &p);
    DarkStyle::instance()->drawControl(QStyle::CE_ComboBoxLabel, &option, &p);
    p.end();
    // Arrows near the right end (white 0.5), nothing bright in the title area.
    int arrow = 0, title = 0;
    for (int y = 3; y < 22; ++y) {
        for (int x = 115; x < 125; ++x)
            arrow = std::max(arrow, grey(image, x, y));
        for (int x = 10; x < 100; ++x)
            title = std::max(title, grey(image, x, y));
    }
    EXPECT_NEAR(arrow, 128, 12);
    // The limit lies below the arrows' 128, so an arrow or text drawn in the title columns would
    // exceed it.
    EXPECT_LT(title, 110);
}

TEST(DarkDrawing, ScrollBarHasNoArrowsAndAnInsetKnob)
{
    QStyleOptionSlider bar;
    bar.rect = QRect(0, 0, 15, 200);
    bar.orientation = Qt::Vertical;
    bar.minimum = 0;
    bar.maximum = 100;
    bar.pageStep = 100;
    bar.sliderPosition = 0;
    bar.state = QStyle::State_Enabled;
    DarkStyle* style = DarkStyle::instance();
    EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarAddLine).isEmpty());
    EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarSubLine).isEmpty());
    const QRect knob = style->subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarSlider);
    // The knob's share is page / (range + page): 200 * 100 / (100 + 100) = 100 long, at the top
    // because the position is the minimum. Its painted path is then inset 3 across and 2 along,
    // giving 9 x 96.
    EXPECT_EQ(knob, QRect(0, 0, 15, 100));
    EXPECT_EQ(darkdraw::scrollerKnobPathRect(knob, true), QRectF(3, 2, 9, 96));
    // The empty range draws the slot without dividing by zero.
    bar.maximum = bar.minimum;
    // No pixel is checked; the drawing only has to finish. The painter is declared after the image
    // so that it is destroyed first, as a paint device must outlive its painter.
    QImage image = canvas(15, 200);
    QPainter p(&image);
    style->drawComplexControl(QStyle::CC_ScrollBar, &bar, &p);
}

TEST(DarkDrawing, TextFieldBodyIsCrispOnHalfPixels)
{
    QImage image = canvas(40, 20, Qt::white);
    QPainter p(&image);
    // The origin has to be moved to a half pixel. Left at 0.7, a one-point outline would cover 80%
    // of column 0 and mix with the white canvas to about 112 instead of 76.
    darkdraw::drawTextFieldBody(p, QRectF(0.7, 0.7, 30, 15), true);
    p.end();
    EXPECT_NEAR(grey(image, 0, 8), int(0.3 * 255), 2) << "outline on the first column";
    EXPECT_NEAR(grey(image, 10, 8), int(0.1 * 255) + 1, 2);
    QImage plain = canvas(40, 20, Qt::white);
    QPainter q(&plain);
    darkdraw::drawTextFieldBody(q, QRectF(0, 0, 40, 20), false);
    q.end();
    // Without the outline the fill reaches the very corner.
    EXPECT_NEAR(grey(plain, 0, 0), int(0.1 * 255), 2);
}

TEST(DarkDrawing, ColorCellShowsTranslucentColourOverBlack)
{
    QImage image = canvas(20, 20, Qt::white);
    QPainter p(&image);
    darkdraw::drawColorCell(p, QRectF(0, 0, 20, 20), QColor(255, 0, 0, 128));
    p.end();
    const QColor c = image.pixelColor(10, 10);
    // Half-transparent red gives 128 over black with no green. Over the white canvas alone green
    // would be about 127, so the zero below proves that black is painted first. The white corner
    // shows that the cell leaves its edge untouched.
    EXPECT_NEAR(c.red(), 128, 2);
    EXPECT_EQ(c.green(), 0);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
}

TEST(DarkDrawing, SteppersPointTheRightWay)
{
    const QImage up = darkdraw::stepperImage(true), down = darkdraw::stepperImage(false);
    // Alpha is probed because the image is transparent around the triangle. Column 0 is covered
    // only in the base row, so it tells which way the tip points.
    EXPECT_GT(qAlpha(up.pixel(0, 6)), 100) << "up: base along the bottom";
    EXPECT_LT(qAlpha(up.pixel(0, 0)), 40);
    EXPECT_GT(qAlpha(down.pixel(0, 0)), 100) << "down: base along the top";
    EXPECT_LT(qAlpha(down.pixel(0, 6)), 40);
}

TEST(PathFormatter, ShowsVolumeThenFolders)
{
    PathFormatter formatter;
    // A value that is not a string, or an invalid QVariant, gives an empty string.
    EXPECT_EQ(formatter.stringForObjectValue(42), QString());
    EXPECT_EQ(formatter.stringForObjectValue(QVariant()), QString());
    const QString shown = formatter.stringForObjectValue(QStringLiteral("~/Movies/Clips"));
    const QString sep = QStringLiteral(" \u25B8 ");
    QStringList expected = QDir::homePath().split('/', Qt::SkipEmptyParts);
    // Only the tail is compared, since the volume name in front depends on the machine. The home
    // folder's last part shows that the tilde was expanded; last() needs a home folder below the
    // root.
    EXPECT_TRUE(shown.endsWith(sep + expected.last() + sep + "Movies" + sep + "Clips")) << qPrintable(shown);
    EXPECT_FALSE(shown.startsWith(sep));
    EXPECT_TRUE(formatter.stringForObjectValue(QStringLiteral("/tmp/a:b")).endsWith(sep + "a:b"));
}

} // namespace

#include "controls/KTDarkSlider.h"
#include "controls/KTDarkTableView.h"

#include <QHeaderView>
#include <QStandardItemModel>

namespace {

TEST(DarkViews, TableSetUpKeepsColumnDelegatesOfItsOwn)
{
    KTDarkTableView table;
    // Parented to the table because views do not take ownership of delegates. It is installed
    // before the model, so attaching the model must not replace it, while column 0 falls back to
    // the dark delegate.
    auto* own = new ColorCell(&table);
    table.setItemDelegateForColumn(1, own);
    QStandardItemModel model(2, 2);
    table.setModel(&model);
    EXPECT_TRUE(qobject_cast<KTDarkItemDelegate*>(table.itemDelegateForIndex(model.index(0, 0))));
    EXPECT_EQ(table.itemDelegateForIndex(model.index(0, 1)), own);
    EXPECT_TRUE(table.alternatingRowColors());
    EXPECT_TRUE(table.horizontalHeader()->stretchLastSection());
    EXPECT_EQ(table.palette().color(QPalette::AlternateBase), darkWhite(0.07));
    EXPECT_EQ(table.palette().color(QPalette::Highlight), KTDarkHighlightColor());
    EXPECT_TRUE(qobject_cast<KTDarkTableHeaderCorner*>(table.cornerWidget()));
}

TEST(DarkViews, SliderWithAnEmptyRangeParksAtTheStart)
{
    KTDarkSlider slider; // 0 to 0
    // With no range there is no knob travel, so the knob stays at 0 while the number set in code
    // is kept unclamped.
    slider.setDoubleValue(5);
    EXPECT_EQ(slider.value(), 0);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 5);
    int edits = 0;
    QObject::connect(&slider, &KTDarkSlider::valueEdited, [&] { ++edits; });
    // A slider reports a change only when its integer position differs, so its internal maximum
    // must be above 0 even for this empty range. The move maps to the range's only value, which
    // replaces the stored 5 with 0.
    slider.setValue(slider.maximum()); // a user move
    EXPECT_EQ(edits, 1);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 0);
    QImage image(135, 22, QImage::Format_ARGB32_Premultiplied);
    slider.resize(135, 22);
    // Checks only that painting an empty range completes; the image is never filled or read.
    slider.render(&image);
}

} // namespace

#include <QStyleOptionHeader>

namespace {

TEST(DarkDrawing, HeaderSectionHasTwoSeparatorColumnsAndATintedHighlight)
{
    QStyleOptionHeader option;
    option.rect = QRect(0, 0, 100, 20);
    option.state = QStyle::State_Enabled;
    QImage plain = canvas(100, 20);
    {
        QPainter p(&plain);
        DarkStyle::instance()->drawControl(QStyle::CE_HeaderSection, &option, &p);
    }
    EXPECT_NEAR(grey(plain, 98, 10), int(0.1 * 255), 2);
    EXPECT_NEAR(grey(plain, 99, 10), int(0.4 * 255), 2);
    EXPECT_NEAR(grey(plain, 50, 1), int(0.2 * 255), 4) << "raised: the 0.2 end on top";
    option.state |= QStyle::State_On;
    // A fresh canvas keeps the first drawing from showing through the second.
    QImage highlighted = canvas(100, 20);
    {
        QPainter p(&highlighted);
        DarkStyle::instance()->drawControl(QStyle::CE_HeaderSection, &option, &p);
    }
    const QColor c = highlighted.pixelColor(50, 10);
    EXPECT_GT(c.blue(), c.red() + 5) << "the highlighted section is tinted blue";
}

TEST(DarkDrawing, ColorWellFrameAndSwatch)
{
    for (bool active : {false, true}) {
        QImage image = canvas(20, 20, Qt::white);
        QPainter p(&image);
        darkdraw::drawColorWell(p, QRectF(0, 0, 20, 20), QColor(0, 200, 0), active);
        p.end();
        // Visible only because the canvas has an alpha channel and starts opaque white: plain
        // painting cannot lower alpha, so the well has to erase its edge.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the edge is cleared to transparent";
        EXPECT_EQ(image.pixelColor(10, 10), QColor(0, 200, 0));
        EXPECT_NEAR(grey(image, 2, 10), active ? 128 : int(0.15 * 255), active ? 2 : 12);
    }
}

} // namespace
