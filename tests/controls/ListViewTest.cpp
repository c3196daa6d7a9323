/*
 * Tests a vertical list that lays out row widgets it gets from a data source. Reloading asks the
 * source for each row and stacks the widgets with dividers of 2 between them; a row that changes
 * height makes the list stack again. Drags are driven by direct calls in the order a real one
 * would use: begin, drag over, drop, end. The source only records what the list reports and never
 * changes its rows, so the expected positions stay the same from one drag to the next. The row
 * items own the widgets and the list merely borrows them.
 */
#include "controls/ListView.h"

#include <gtest/gtest.h>

#include <QMimeData>

#include <memory>
#include <vector>

namespace {

// Owns its widget although the list becomes the widget's parent. The QPointer turns null if
// something else deletes the widget, so the destructor then deletes nothing and a test can tell
// that it happened.
struct Row : ListViewDataItem {
    explicit Row(int height, int width = 270)
    {
        widget = new RowView;
        widget->resize(width, height);
    }
    ~Row() override { delete widget; }
    RowView* view() override { return widget; }
    QPointer<RowView> widget;
};

struct Source : ListViewDataSource {
    std::vector<std::unique_ptr<Row>> rows;
    // Rows flagged here give a null item but are still counted in numberOfRowsInListView. An empty
    // or short vector skips nothing beyond its end.
    std::vector<bool> skip;
    std::vector<std::pair<int, int>> moves;
    std::vector<int> removed;
    std::vector<int> foreignDrops;

    int numberOfRowsInListView(ListView*) override { return int(rows.size()); }
    ListViewDataItem* listViewObjectValueForListRow(ListView*, int row) override
    {
        return row < int(skip.size()) && skip[row] ? nullptr : rows[row].get();
    }
    void listViewDragReorderDidMoveRow(ListView*, int from, int to) override { moves.emplace_back(from, to); }
    void listViewRemoveRow(ListView*, int row) override { removed.push_back(row); }
    bool listViewPerformDragOperation(ListView*, const QMimeData*, int row) override
    {
        // Returning true accepts the drop, and performDrop passes that on as its own result.
        foreignDrops.push_back(row);
        return true;
    }
    void add(int height, int width = 270) { rows.push_back(std::make_unique<Row>(height, width)); }
};

struct ListFixture : ::testing::Test {
    // Declared before the list, so the list is destroyed first and lets go of the widgets before
    // the rows delete them.
    Source source;
    ListView list;
    ListFixture()
    {
        // Starts lower than any content used here, so a correct height later shows that the list
        // grew by itself.
        list.resize(270, 10);
        list.setExpandToFitContents(true);
        list.setDataSource(&source);
    }
};

TEST_F(ListFixture, StacksRowsWithDividersAndFollowsContent)
{
    source.add(30);
    source.add(30);
    source.add(0);
    list.reloadList();
    // 30 + 2 + 30 + 2 + 0: a row of height zero still gets its divider.
    EXPECT_EQ(list.height(), 64);
    EXPECT_EQ(source.rows[1]->widget->y(), 32);
    EXPECT_EQ(source.rows[2]->widget->y(), 64);
}

TEST_F(ListFixture, NilItemsLeaveNoRowAndNarrowRowsKeepTheirWidth)
{
    source.add(30);
    source.add(30);
    source.add(20, 100);
    source.skip = {false, true, false};
    list.reloadList();
    EXPECT_EQ(list.itemViews().size(), 2);
    // The skipped row leaves neither space nor divider: 30 + 2 + 20.
    EXPECT_EQ(list.height(), 52);
    EXPECT_EQ(source.rows[2]->widget->width(), 100);
    // Rows keep their own width unless they are marked sizable, and the mark takes effect at the
    // next reload.
    source.rows[2]->widget->setWidthSizable(true);
    list.reloadList();
    EXPECT_EQ(source.rows[2]->widget->width(), 270);
}

TEST_F(ListFixture, ANeverShownListRestacksWhenARowChangesHeight)
{
    source.add(30);
    source.add(30);
    list.reloadList();
    ASSERT_FALSE(list.isVisible());
    // Restacking has to work without the layout or paint events that Qt sends to shown widgets.
    // Row 1 moves to 50 + 2 and the list grows to 52 + 30.
    source.rows[0]->widget->setFrame(QRectF(0, 0, 270, 50));
    EXPECT_EQ(source.rows[1]->widget->y(), 52);
    EXPECT_EQ(list.height(), 82);
    // The row animation writes origin (0, 0): only the size is taken, the list keeps the origin.
    source.rows[1]->widget->setFrame(QRectF(0, 0, 270, 10));
    EXPECT_EQ(source.rows[1]->widget->y(), 52);
}

TEST_F(ListFixture, DropTargets)
{
    for (int i = 0; i < 3; ++i)
        source.add(30);
    list.reloadList(); // rows at 0, 32, 64; height 94
    struct Case {
        QPointF point;
        bool internal;
        int row, insert;
    };
    // An insert index names the row that the gap follows, so -1 means before the first row. On a
    // divider there is no row, yet there is a place to insert.
    const Case cases[] = {
        {{10, 5}, false, 0, -1},                     // top part of row 0
        {{10, 25}, false, 0, 0},                     // lower part of row 0
        {{10, 31}, true, ListView::kNotFound, 0},    // on the divider
        {{10, 90}, false, 2, 2},                     // lower part of the last row
        {{10, 200}, false, ListView::kNotFound, ListView::kNotFound},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.findRowIndexAtPoint(c.point), c.row) << c.point.y();
        EXPECT_EQ(list.findInsertIndexAtPoint(c.point, c.internal), c.insert) << c.point.y();
    }

    QMimeData foreign;
    foreign.setData("text/plain", "x");
    list.registerForDraggedTypes({"text/plain"});
    // The source is told the position at which the new row would stand, one more than the insert
    // index: -1 becomes 0 and 2 becomes 3. Below the last row there is no insert index, and the
    // drop goes to the end, also 3.
    for (const auto& [y, target] : std::vector<std::pair<qreal, int>>{{5, 0}, {90, 3}, {200, 3}}) {
        source.foreignDrops.clear();
        EXPECT_TRUE(list.performDrop(QPointF(10, y), &foreign));
        ASSERT_EQ(source.foreignDrops.size(), 1u);
        EXPECT_EQ(source.foreignDrops[0], target) << y;
    }
}

TEST_F(ListFixture, InternalReorderAndDragOut)
{
    for (int i = 0; i < 3; ++i)
        source.add(30);
    list.reloadList();
    // The caller owns the returned data, as the unique_ptr here does.
    std::unique_ptr<QMimeData> data(list.beginRowDrag(0));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat(list.customInternalDragType()));
    // Row 0 takes no room while dragged: row 2 now starts at 32.
    list.dragOver(QPointF(10, 40), data.get());
    // Index 2 is counted with row 0 still in its place. Once row 0 is taken out it lands at 1, so
    // the move is reported as 0 to 1.
    EXPECT_EQ(list.dragInsertIndex(), 2);
    EXPECT_TRUE(list.performDrop(QPointF(10, 40), data.get()));
    ASSERT_EQ(source.moves.size(), 1u);
    EXPECT_EQ(source.moves[0], std::make_pair(0, 1));
    list.endRowDrag(Qt::MoveAction);
    EXPECT_TRUE(source.removed.empty()) << "a drop inside the list is no drag-out";

    // Dragged out and moved elsewhere: the row is removed through the data source.
    data.reset(list.beginRowDrag(1));
    // No performDrop came before this, so the move ended somewhere else. That and the move action
    // together make it a removal.
    list.endRowDrag(Qt::MoveAction);
    ASSERT_EQ(source.removed.size(), 1u);
    EXPECT_EQ(source.removed[0], 1);
    // Refused elsewhere: nothing.
    data.reset(list.beginRowDrag(1));
    list.endRowDrag(Qt::IgnoreAction);
    EXPECT_EQ(source.removed.size(), 1u);
    // There is no row 9, so no drag starts and the result is null.
    EXPECT_FALSE(list.beginRowDrag(9));
}

TEST(ListView, DetachesRowsItDoesNotOwn)
{
    Source source;
    source.add(30);
    {
        ListView list;
        list.setDataSource(&source);
        list.reloadList();
        // While listed, a row widget is a child of the list. Qt deletes children with their
        // parent, so the list must release its rows when it is destroyed.
        EXPECT_EQ(source.rows[0]->widget->parentWidget(), &list);
    }
    ASSERT_FALSE(source.rows[0]->widget.isNull()) << "the list deleted a row it does not own";
    EXPECT_EQ(source.rows[0]->widget->parentWidget(), nullptr);
    // A row whose item dies while listed leaves the list consistent.
    ListView list;
    list.setDataSource(&source);
    list.reloadList();
    // Deletes the widget behind the list's back. The list has to notice without a reload, or the
    // calls below would use a deleted row.
    source.rows.clear();
    EXPECT_EQ(list.contentHeight(), 0);
    EXPECT_EQ(list.findRowIndexAtPoint(QPointF(1, 1)), ListView::kNotFound);
}

} // namespace

#include <QImage>

namespace {

TEST_F(ListFixture, ForeignDragDrawsTheInsertBarAndInternalDragOpensAGap)
{
    source.add(30);
    source.add(30);
    source.add(30);
    list.setBackgroundColor(QColor(30, 30, 30));
    list.reloadList();
    QMimeData foreign;
    foreign.setData("text/plain", "x");
    list.dragOver(QPointF(10, 25), &foreign); // lower part of row 0: insert after it
    EXPECT_EQ(list.dragInsertIndex(), 0);
    QImage image(list.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // Without DrawChildren the rows are left out, and only what the list itself paints ends up in
    // the image.
    list.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // The dividers cover y 30 to 32 and 62 to 64, so the pixels at 31 and 63 lie inside the first
    // and the second.
    EXPECT_EQ(image.pixelColor(100, 31), list.palette().color(QPalette::Highlight)) << "insert bar on the divider";
    EXPECT_EQ(image.pixelColor(100, 63), QColor(30, 30, 30)) << "plain divider elsewhere";
    list.dragLeft();

    // An internal drag of row 0 over row 2 hides row 0 and opens a gap of its height before row 2.
    std::unique_ptr<QMimeData> data(list.beginRowDrag(0));
    list.dragOver(QPointF(10, 40), data.get());
    // isVisibleTo asks whether the row would show if the list did. isVisible would be false
    // throughout, as the list itself is never shown.
    EXPECT_FALSE(source.rows[0]->widget->isVisibleTo(&list));
    EXPECT_EQ(source.rows[1]->widget->y(), 0);
    // Row 1 takes 0 to 30, the gap 32 to 62, and row 2 follows the next divider. This equals its
    // resting place, so the position of row 1 is what shows the gap.
    EXPECT_EQ(source.rows[2]->widget->y(), 64);
    list.endRowDrag(Qt::IgnoreAction);
    EXPECT_TRUE(source.rows[0]->widget->isVisibleTo(&list));
    EXPECT_EQ(source.rows[2]->widget->y(), 64);
}

} // namespace
