/*
 * Applies one dark set-up to both the table and the tree view, and defines the delegates and the
 * corner widget. The view constructors call setUpDarkItemView(), which darkens the parts, sets the
 * palette and installs the default text delegate and the corner. That delegate then styles each
 * text cell and supplies its editor. ColorCell is not part of the set-up.
 */
#include "controls/KTDarkTableView.h"

#include "controls/DarkDrawing.h"
#include "controls/DarkStyle.h"
#include "controls/DarkTheme.h"
#include "controls/KTDarkScrollView.h"
#include "controls/KTDarkTextField.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>

void KTDarkTableHeaderCorner::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    darkdraw::drawHeaderCorner(painter, QRectF(event->rect()));
}

void KTDarkItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base call may take a text colour from the model, so white is set after it and wins.
    QStyledItemDelegate::initStyleOption(option, index);
    option->palette.setColor(QPalette::Text, Qt::white);
    option->palette.setColor(QPalette::HighlightedText, Qt::white);
}

QWidget* KTDarkItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    // The base class picks the editor by the type of the data, so its choice is made first and
    // then replaced if it is a line edit. Other editors, such as spin boxes for numbers, are kept.
    // The delegate fills and reads the new field through the inherited text property, not through
    // value.
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor && editor->inherits("QLineEdit")) {
        delete editor;
        auto* field = new KTDarkTextField(parent);
        field->setFrame(false);
        return field;
    }
    return editor;
}

void ColorCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QVariant value = index.data(Qt::DisplayRole);
    // The display role comes first, then the decoration role; when neither holds a QColor, the
    // cell is left unpainted.
    if (value.typeId() != QMetaType::QColor)
        value = index.data(Qt::DecorationRole);
    if (value.typeId() != QMetaType::QColor)
        return;
    darkdraw::drawColorCell(*painter, option.rect, value.value<QColor>());
}

void setUpDarkItemView(QAbstractItemView* view, QHeaderView* header)
{
    makeDark(view);
    makeDark(view->viewport());
    makeScrollBarsDark(view);
    if (header) {
        makeDark(header);
        header->setStretchLastSection(true);
        header->setHighlightSections(true);
    }
    QPalette p = view->palette();
    p.setColor(QPalette::Base, darkWhite(0.05));
    p.setColor(QPalette::AlternateBase, darkWhite(0.07));
    p.setColor(QPalette::Highlight, KTDarkHighlightColor());
    p.setColor(QPalette::Inactive, QPalette::Highlight, KTDarkHighlightColor());
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::HighlightedText, Qt::white);
    view->setPalette(p);
    view->viewport()->setPalette(p);
    view->setAlternatingRowColors(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setAttribute(Qt::WA_MacShowFocusRect, false);
    // A view does not own its delegate, so the view is made its parent to have it deleted in time.
    view->setItemDelegate(new KTDarkItemDelegate(view));
    view->setCornerWidget(new KTDarkTableHeaderCorner(view));
}

KTDarkTableView::KTDarkTableView(QWidget* parent) : QTableView(parent)
{
    setUpDarkItemView(this, horizontalHeader());
    // Only the horizontal header was given the dark set-up.
    verticalHeader()->hide();
    setShowGrid(false);
}

KTDarkOutlineView::KTDarkOutlineView(QWidget* parent) : QTreeView(parent)
{
    setUpDarkItemView(this, header());
}
