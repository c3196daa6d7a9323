/*
 * Drives a thumbnail grid through real Qt mouse, key and menu events and checks the layout,
 * selection, title editing and dragging that result. Most behaviour tests share a fixture holding
 * a recording delegate with ten photos and a 500-wide grid, which makes rows 0-3, 4-7 and 8-9.
 * Events are sent synchronously, so results can be read on the next line, and steps within a test
 * build on the selection left by the one before. The layout tests use bare grids fed with an image
 * array, and the last tests cover the index set and the dark line editor.
 */
#include "controls/DarkTheme.h"
#include "controls/KTDarkWindow.h"
#include "controls/ThumbGrid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>

namespace {

QImage photo(int w, int h, QColor colour = Qt::gray)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class Delegate : public ThumbGridDelegate {
public:
    quint32 count = 10;
    std::vector<quint32> doubleClicks;
    std::vector<QString> titles;
    // An empty optional means that nothing may be dragged; the drag test resets it to check that.
    std::optional<QStringList> types = QStringList{"application/x-clip"};
    IndexSet menuFor;
    bool menuAsked = false;

    quint32 photoCountForPhotoView(ThumbGrid*) override { return count; }
    QImage photoAtIndex(ThumbGrid*, quint32) override { return photo(100, 100); }
    QString photoTitleAtIndex(ThumbGrid*, quint32 index) override { return QString("Clip %1").arg(index); }
    void doubleClickOnPhotoAtIndex(ThumbGrid*, quint32 index) override { doubleClicks.push_back(index); }
    void setObjectValueForIndex(ThumbGrid*, const QString& title, quint32) override { titles.push_back(title); }
    std::optional<QStringList> pasteboardDragTypesForPhotoView(ThumbGrid*) override { return types; }
    QByteArray pasteboardDataForPhotoAtIndex(ThumbGrid*, quint32 index, const QString&) override
    {
        // The payload is the index as text, so a test can tell which photo supplied the drag data.
        return QByteArray::number(index);
    }
    std::unique_ptr<QMenu> displayCMMforSelection(ThumbGrid*, const IndexSet& indexes) override
    {
        menuAsked = true;
        menuFor = indexes;
        // With no menu returned nothing pops up, so the test does not wait for a user; the request
        // has already been recorded.
        return nullptr;
    }
};

class CapturingGrid : public ThumbGrid {
public:
    int drags = 0;
    QByteArray data;
    QImage image;
    // Replaces the real drag, which would run its own event loop until a drop. The override owns
    // the mime data, so it copies out what the tests need before deleting it.
    void startDrag(QMimeData* mime, const QPixmap& pixmap, Qt::DropActions) override
    {
        ++drags;
        data = mime->data("application/x-clip");
        image = pixmap.toImage();
        delete mime;
    }
};

struct GridFixture : ::testing::Test {
    GridFixture()
    {
        // No layout is forced here, so a test's first event or query may meet a grid whose columns
        // are not yet computed.
        grid.resize(500, 400); // 4 columns of 125
        grid.setDelegate(&delegate);
        grid.setSelectedPhotoIndexes(IndexSet());
    }
    // The middle of photo i (100 x 100 photos sit 12.5 in and a third of 25 down).
    QPointF photoCentre(quint32 i)
    {
        const QRectF r = grid.photoRectForIndex(i);
        return r.center();
    }
    void send(QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Follows Qt's convention: a move names no changed button but still reports left as held,
        // and a release names left but no longer reports it as held. The grid would not see a drag
        // if a move came without a held button.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, grid.mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(&grid, &event);
    }
    void click(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, at, modifiers);
        send(QEvent::MouseButtonRelease, at, modifiers);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&grid, &event);
    }

    // Declared before the grid so that it is destroyed after it; the grid is given a pointer to
    // this object.
    Delegate delegate;
    CapturingGrid grid;
};

TEST(ThumbGridLayout, ColumnsRowsAndPhotoRectangles)
{
    struct Case {
        int width, photos;
        quint32 columns, rows;
    };
    // Columns are width / 125 rounded down but at least 1, rows are photos / columns rounded up:
    // 375 wide with 7 photos gives 3 columns and 3 rows, and 80 wide still gives 1 column. The
    // height then follows the rows, whatever the grid was resized to.
    for (const Case& c : {Case{375, 7, 3, 3}, Case{375, 6, 3, 2}, Case{80, 3, 1, 3}}) {
        ThumbGrid grid;
        grid.resize(c.width, 10);
        grid.setPhotosArray(QList<QImage>(c.photos, photo(60, 120)));
        grid.updateGridAndFrame();
        EXPECT_EQ(grid.columns(), c.columns);
        EXPECT_EQ(grid.rows(), c.rows);
        EXPECT_EQ(grid.height(), int(c.rows * 125));
    }
    ThumbGrid grid;
    grid.resize(375, 10);
    grid.setPhotosArray(QList<QImage>(4, photo(60, 120)));
    const QRectF cell = grid.gridRectForIndex(1);
    const QRectF r = grid.photoRectForIndex(1);
    EXPECT_EQ(cell, QRectF(125, 0, 125, 125));
    // A 60 x 120 photo is scaled to fit 100, giving 50 x 100. It is centred across, (125 - 50) / 2
    // = 37.5, but only a third of the spare 25 lies above it.
    EXPECT_DOUBLE_EQ(r.width(), 50);
    EXPECT_DOUBLE_EQ(r.height(), 100);
    EXPECT_DOUBLE_EQ(r.x() - cell.x(), 37.5);
    EXPECT_NEAR(r.y() - cell.y(), 25.0 / 3, 1e-9);
    // Right of the first row's last cell is index 3, whose photo does not hold the point.
    EXPECT_EQ(grid.photoIndexForPoint(QPointF(380, 50)), 3u);
    EXPECT_FALSE(grid.photoRectForIndex(3).contains(QPointF(380, 50)));
    EXPECT_FALSE(grid.photoIndexRangeForRect(QRectF(0, 300, 375, 50))) << "below the last row";
}

TEST(ThumbGridLayout, EmptyGridPaintsBackgroundOnlyAndShadowBoxFollowsTheBackground)
{
    ThumbGrid grid;
    grid.resize(300, 200);
    grid.setBackgroundColor(QColor::fromRgbF(0.05, 0.05, 0.05));
    EXPECT_EQ(grid.shadowBoxColor(), QColor::fromRgbF(1, 1, 1, 0.5));
    QImage shot(300, 200, QImage::Format_RGB32);
    grid.render(&shot);
    // Compared as 8-bit rgb() because QColor keeps finer channels than the image does, so the
    // colours themselves could differ by rounding.
    EXPECT_EQ(shot.pixelColor(150, 100).rgb(), grid.backgroundColor().rgb());
    EXPECT_EQ(grid.size(), QSize(300, 200));
    EXPECT_EQ(grid.photoIndexForPoint(QPointF(50, 50)), 0u) << "no division before any layout";
    grid.setBackgroundColor(QColor::fromRgbF(0.9, 0.9, 0.9));
    EXPECT_EQ(grid.shadowBoxColor(), QColor::fromRgbF(0, 0, 0, 0.5));
}

TEST(ThumbGridLayout, TheAnimationManagerDrivesThePhotoSize)
{
    ThumbGrid grid;
    KTAnimationManager animation(0.25, KTAnimationManager::EaseInOut);
    animation.addObjectToAnimate(&grid, {{"photoSize", 150.0}});
    // The argument is progress from 0 to 1, not time: 0.5 is halfway even though the duration is
    // 0.25. Ease-in-out is symmetric, so halfway from 100 to 150 is 125.
    animation.step(0.5);
    EXPECT_FLOAT_EQ(grid.photoSize(), 125.f);
    animation.step(1);
    EXPECT_FLOAT_EQ(grid.photoSize(), 150.f);
}

TEST(ThumbGridLayout, ResizingPeriodOnAnInjectedClock)
{
    double now = 100;
    ThumbGrid grid;
    // The clock reads now by reference, so the variable must outlive the grid; it is declared
    // first for that.
    grid.setClock([&] { return now; });
    grid.setPhotoHorizontalSpacing(30);
    EXPECT_TRUE(grid.inLiveResize());
    now += 0.5;
    grid.setPhotoVerticalSpacing(30);
    now += 0.9;
    grid.updatePhotoResizing();
    // At 101.4 the first change is 1.4 old but the second only 0.9, so each spacing change
    // restarts the period. At 101.6 the second is 1.1 old and the period has ended. It ends in
    // updatePhotoResizing(), not by the clock moving on.
    EXPECT_TRUE(grid.inLiveResize()) << "0.9 s after the second change";
    now += 0.2;
    grid.updatePhotoResizing();
    EXPECT_FALSE(grid.inLiveResize());
    grid.setPhotoSize(150);
    EXPECT_FALSE(grid.inLiveResize()) << "a photo size change starts no period";
}

TEST_F(GridFixture, AClickBeforeTheFirstPaintIsSafe)
{
    // Photos arrived after an empty paint: columns are still 0 when the click comes.
    click(QPointF(62, 58));
    EXPECT_EQ(grid.selectionIndexes(), IndexSet({0}));
    // The click itself had to run the layout: 500 / 125 = 4.
    EXPECT_EQ(grid.columns(), 4u);
}

TEST_F(GridFixture, ClickGestures)
{
    click(photoCentre(2));
    EXPECT_EQ(grid.selectionIndexes(), IndexSet({2}));
    click(photoCentre(5), Qt::ControlModifier);
    EXPECT_EQ(grid.selectionIndexes(), IndexSet({2, 5}));
    click(photoCentre(5));
    EXPECT_EQ(grid.selectionIndexes(), IndexSet({2, 5})) << "a click on a selected photo keeps the selection";
    click(photoCentre(8), Qt::ShiftModifier);
    // Shift extends from the nearest end of the selection, 5 up to 8, and leaves the gap between 2
    // and 5 alone. A shift click inside the span, as on 3 below, fills it instead.
    EXPECT_EQ(grid.selectionIndexes(), IndexSet({2, 5, 6, 7, 8}));
    grid.setSelectionIndexes({2, 5});
    click(photoCentre(3), Qt::ShiftModifier);
    EXPECT_EQ(grid.selectionIndexes(), IndexSet({2, 3, 4, 5}));
    click(photoCentre(3), Qt::ControlModifier);
    EXPECT_EQ(grid.selectionIndexes(), IndexSet({2, 4, 5}));

    // Inside cell 3, which spans 375 to 500, but right of its photo, which ends at 487.5. Empty
    // space is judged by the photo, not by the cell.
    const QPointF empty(490, 5);
    click(empty, Qt::ShiftModifier);
    EXPECT_EQ(grid.selectionIndexes(), IndexSet({2, 4, 5}));
    click(empty);
    EXPECT_TRUE(grid.selectionIndexes().isEmpty());

    // A move under 5 points changes nothing.
    send(QEvent::MouseButtonPress, photoCentre(1));
    // The diagonal of (4, 4) is about 5.7, so the threshold of 5 applies to each axis separately.
    send(QEvent::MouseMove, photoCentre(1) + QPointF(4, 4));
    send(QEvent::MouseButtonRelease, photoCentre(1) + QPointF(4, 4));
    EXPECT_EQ(grid.selectionIndexes(), IndexSet({1}));
    EXPECT_EQ(grid.drags, 0);
}

TEST_F(GridFixture, RubberBand)
{
    // From the gap above photos 1 and 2 down across both.
    const QPointF start(130, 2);
    // Photo 2 ends at x 362.5 and photo 3 starts at 387.5, so the band stops between them; photo 0
    // ends at 112.5, left of the start.
    const QPointF end(370, 60);
    struct Case {
        Qt::KeyboardModifiers modifiers;
        IndexSet expected;
    };
    // The plain press clears photo 0 before the band starts, while shift keeps it and adds the
    // band's photos.
    for (const Case& c : {Case{Qt::ShiftModifier, IndexSet{0, 1, 2}}, Case{Qt::NoModifier, IndexSet{1, 2}}}) {
        grid.setSelectionIndexes({0});
        send(QEvent::MouseButtonPress, start, c.modifiers);
        send(QEvent::MouseMove, end, c.modifiers);
        EXPECT_EQ(grid.rubberBand(), QRectF(start, end).normalized());
        send(QEvent::MouseButtonRelease, end, c.modifiers);
        EXPECT_EQ(grid.selectionIndexes(), c.expected);
        // The band's own set is merged into the selection at the release and must then be empty,
        // or the next band would begin with old photos.
        EXPECT_TRUE(grid.dragSelectedPhotoIndexes().isEmpty());
    }
    // A band that touches no photo leaves what the press left.
    send(QEvent::MouseButtonPress, QPointF(490, 2));
    send(QEvent::MouseMove, QPointF(499, 40));
    send(QEvent::MouseButtonRelease, QPointF(499, 40));
    EXPECT_TRUE(grid.selectionIndexes().isEmpty());
}

TEST_F(GridFixture, KeyboardMovesWithFourColumnsAndTenPhotos)
{
    struct Case {
        std::optional<quint32> from;
        ThumbGrid::Move move;
        quint32 to;
    };
    // Rows are 0-3, 4-7 and 8-9. The end of the line from 9 stays at 9 because the last row is
    // short, down from 5 is 5 + 4 = 9, and with nothing selected Down starts at the first photo
    // and Up at the last.
    const Case cases[] = {
        {9, ThumbGrid::Move::EndOfLine, 9},       {5, ThumbGrid::Move::EndOfLine, 7},
        {6, ThumbGrid::Move::BeginningOfLine, 4}, {std::nullopt, ThumbGrid::Move::Down, 0},
        {std::nullopt, ThumbGrid::Move::Up, 9},   {5, ThumbGrid::Move::Up, 1},
        {5, ThumbGrid::Move::Down, 9},            {0, ThumbGrid::Move::Left, 0},
    };
    for (const Case& c : cases) {
        grid.setSelectionIndexes(c.from ? IndexSet{*c.from} : IndexSet());
        grid.move(c.move);
        EXPECT_EQ(grid.selectionIndexes(), IndexSet({c.to})) << int(c.move) << " from " << c.from.value_or(99);
    }
    grid.setSelectionIndexes({6});
    // 6 + 4 = 10 is past the last photo, and the move is dropped rather than clamped to 9.
    grid.move(ThumbGrid::Move::Down);
    EXPECT_EQ(grid.selectionIndexes(), IndexSet({6})) << "no row below: nothing happens";
    grid.move(ThumbGrid::Move::EndOfLineModify);
    EXPECT_EQ(grid.selectionIndexes(), IndexSet({6, 7}));

    grid.setSelectionIndexes({});
    key(Qt::Key_Down);
    EXPECT_EQ(grid.selectionIndexes(), IndexSet({0})) << "the platform's Down key";
}

TEST_F(GridFixture, DoubleClickAndSpaceSendOneMessagePerSelectedPhotoAscending)
{
    grid.setSelectionIndexes({7, 1, 4});
    key(Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_EQ(delegate.doubleClicks, (std::vector<quint32>{1, 4, 7}));
    delegate.doubleClicks.clear();
    // Qt sends a double click as press, release, double click, release. The first press falls on a
    // selected photo and must keep all three selected, or just one message would follow.
    send(QEvent::MouseButtonPress, photoCentre(4));
    send(QEvent::MouseButtonRelease, photoCentre(4));
    send(QEvent::MouseButtonDblClick, photoCentre(4));
    send(QEvent::MouseButtonRelease, photoCentre(4));
    EXPECT_EQ(delegate.doubleClicks, (std::vector<quint32>{1, 4, 7}));
}

TEST_F(GridFixture, TitleEditsPassTheWholeText)
{
    const QRectF title = ThumbGrid::titleRectForGridRect(grid.gridRectForIndex(2));
    // A click on the photo would select it instead, so the point is taken 2 above the title's
    // bottom edge.
    click(QPointF(title.center().x(), title.bottom() - 2)); // below the photo, which sits over the title's top
    ASSERT_TRUE(grid.isEditingTitle());
    EXPECT_EQ(grid.titleEditor()->toPlainText(), "Clip 2");
    // The editor the grid really uses: white text on the dark highlight, no frame.
    EXPECT_EQ(grid.titleEditor()->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(grid.titleEditor()->palette().color(QPalette::Base), KTDarkHighlightColor());
    EXPECT_EQ(grid.titleEditor()->frameShape(), QFrame::NoFrame);
    // Makes the result independent of where editing first puts the cursor. Each insertion then
    // reports the full title, not just the new letter.
    grid.titleEditor()->moveCursor(QTextCursor::End);
    grid.titleEditor()->insertPlainText("a");
    grid.titleEditor()->insertPlainText("b");
    EXPECT_EQ(delegate.titles, (std::vector<QString>{"Clip 2a", "Clip 2ab"}));
    click(photoCentre(0));
    EXPECT_FALSE(grid.isEditingTitle());
}

TEST_F(GridFixture, DragOfTwelvePhotosShowsTheCountBadgeAndCarriesTheHighestIndexData)
{
    delegate.count = 16;
    grid.selectAll();
    grid.setSelectionIndexes(IndexSet::range(0, 11));
    // Photo 3 is part of the selection, so the press keeps all twelve and the move drags them
    // together.
    send(QEvent::MouseButtonPress, photoCentre(3));
    send(QEvent::MouseMove, photoCentre(3) + QPointF(20, 20));
    ASSERT_EQ(grid.drags, 1);
    // Mime data holds one value per type, so a drag of several photos carries a single payload,
    // here that of index 11.
    EXPECT_EQ(grid.data, "11");
    const QImage image = grid.image;
    const QColor badge = image.pixelColor(image.width() - 12, image.height() - 12);
    EXPECT_GT(badge.red(), 150);
    EXPECT_LT(badge.green(), 80);
    const QColor plain = grid.dragImage(photo(100, 100), 1).pixelColor(90, 90);
    EXPECT_EQ(plain.red(), plain.green()) << "one photo: no badge";
    EXPECT_LT(plain.alphaF(), 0.6) << "half transparent";

    // Ends the first gesture, so that the second press starts a new one with the types withdrawn.
    send(QEvent::MouseButtonRelease, photoCentre(3));
    delegate.types.reset();
    send(QEvent::MouseButtonPress, photoCentre(3));
    send(QEvent::MouseMove, photoCentre(3) + QPointF(20, 20));
    EXPECT_EQ(grid.drags, 1) << "no types: no drag";
}

TEST_F(GridFixture, ContextMenuForTheSelectionOrTheIndexUnderThePointer)
{
    grid.setSelectionIndexes({1, 2});
    QContextMenuEvent onSelected(QContextMenuEvent::Mouse, photoCentre(2).toPoint(), grid.mapToGlobal(photoCentre(2).toPoint()));
    QApplication::sendEvent(&grid, &onSelected);
    EXPECT_EQ(delegate.menuFor, IndexSet({1, 2}));
    QContextMenuEvent onOther(QContextMenuEvent::Mouse, photoCentre(5).toPoint(), grid.mapToGlobal(photoCentre(5).toPoint()));
    QApplication::sendEvent(&grid, &onOther);
    // An unselected photo gets a menu for itself alone, and the selection stays as it was.
    EXPECT_EQ(delegate.menuFor, IndexSet({5}));
    EXPECT_EQ(grid.selectionIndexes(), IndexSet({1, 2}));
}

TEST(IndexSetTest, RangesAndDifferences)
{
    IndexSet a{5, 1, 3};
    EXPECT_EQ(a.indexes(), (std::vector<quint32>{1, 3, 5}));
    // Both bounds are included, and 5 is already present and stays single. The second argument is
    // the last index, not a length, which is why 9 to 2 below is empty.
    a.addRange(4, 6);
    EXPECT_EQ(a, IndexSet({1, 3, 4, 5, 6}));
    a.addRange(9, 2);
    EXPECT_EQ(a.count(), 5) << "an empty range adds nothing";
    // Photo 1 is in both sets and drops out; 2 is only in the other one and comes in.
    EXPECT_EQ(a.symmetricDifference(IndexSet{1, 2}), IndexSet({2, 3, 4, 5, 6}));
    EXPECT_TRUE(IndexSet::range(3, 1).isEmpty());
}

TEST(ThumbGridEditor, DarkWindowsGiveTheGridAFreshDarkEditor)
{
    ThumbGrid grid;
    EXPECT_TRUE(KTDarkStyledWindow::usesDarkFieldEditor(&grid));
    // The caller owns the returned editor, so it is held in a unique_ptr.
    std::unique_ptr<QLineEdit> editor(KTDarkStyledWindow::fieldEditorForObject(&grid, nullptr));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->palette().color(QPalette::Text), QColor(Qt::white));
}

} // namespace
