#pragma once
// Dark table and outline (tree) views: dark header sections and corner, rows alternating 0.05 and
// 0.07, the dark highlight for the selection, white cell text with a dark editor, no focus ring, and
// the last column taking the spare width. Columns that were given a delegate of their own keep it.

#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>

// The corner above the vertical scroll bar.
class KTDarkTableHeaderCorner : public QWidget {
    Q_OBJECT
public:
    explicit KTDarkTableHeaderCorner(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Text cells: white text, and a dark line edit as the editor.
class KTDarkItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A colour swatch cell: black, then the colour (Qt::DisplayRole or Qt::DecorationRole), inset 1.
class ColorCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class KTDarkTableView : public QTableView {
    Q_OBJECT
public:
    explicit KTDarkTableView(QWidget* parent = nullptr);
};

class KTDarkOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit KTDarkOutlineView(QWidget* parent = nullptr);
};

// The shared set-up of both views.
void setUpDarkItemView(QAbstractItemView* view, QHeaderView* header);
