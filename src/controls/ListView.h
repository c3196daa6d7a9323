#pragma once
// A stack of row widgets supplied by a data source, top to bottom with a 2-pixel divider between
// neighbouring rows. The list positions the rows, fills their backgrounds and dividers, follows
// its content's height when asked, and offers reordering by drag through a MIME type of its own.
//
// The rows belong to their items: the list re-parents them while they are shown and detaches
// (never deletes) them when they leave it or the list is destroyed. It restacks whenever a row's
// frame changes (RowView::frameChanged, synchronous even for never-shown rows).

#include "controls/RowView.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QStringList>

class ListView;
class QDropEvent;
class QMimeData;

// A row of a list: its view.
class ListViewDataItem {
public:
    virtual ~ListViewDataItem() = default;
    virtual RowView* view() = 0;
};

// The list's data source. The two row calls are required; the others are optional and do nothing
// unless overridden. The list does not own its data source; a data source that dies before its
// list clears itself with setDataSource(nullptr).
class ListViewDataSource {
public:
    virtual ~ListViewDataSource() = default;
    virtual int numberOfRowsInListView(ListView* list) = 0;
    // The row's item, or null to skip the row.
    virtual ListViewDataItem* listViewObjectValueForListRow(ListView* list, int row) = 0;

    // A row drag starts; the data source may add its own formats to the drag's data.
    virtual void listViewBeginningDragForRow(ListView* list, int row, QMimeData* data);
    // A row was dragged out of the list and moved elsewhere.
    virtual void listViewRemoveRow(ListView* list, int row);
    // A row was dropped inside the list; the data source reorders and reloads.
    virtual void listViewDragReorderDidMoveRow(ListView* list, int fromRow, int toRow);
    // Something else than one of the list's own rows was dropped before `row`.
    virtual bool listViewPerformDragOperation(ListView* list, const QMimeData* data, int row);
};

class KTAnimationManager;

// Starts the 0.25-second ease-in-out animation of a row that holds an inner list (the check-box
// group, the user-defined list): the row's and the list's "frame" move to their targets and the
// delegate (a KTAnimationDelegate) hears of the end.
KTAnimationManager* animateRowWithInnerList(RowView* row, const QRectF& rowTarget, RowView* list,
                                            const QRectF& listTarget, QObject* delegate);

class ListView : public RowView {
    Q_OBJECT
public:
    static constexpr int kNotFound = 0x7FFFFFFF;

    explicit ListView(QWidget* parent = nullptr);
    ~ListView() override;

    ListViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(ListViewDataSource* dataSource) { m_dataSource = dataSource; }

    // Invalid (the default) fills nothing.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

    bool allowDragReordering() const { return m_allowDragReordering; }
    void setAllowDragReordering(bool allow) { m_allowDragReordering = allow; }

    bool expandToFitContents() const { return m_expandToFitContents; }
    void setExpandToFitContents(bool expand) { m_expandToFitContents = expand; }

    static constexpr int rowDividerHeight() { return 2; }
    static constexpr int rowHeight() { return 40; }

    // Asks the data source again and restacks.
    void reloadList();

    const QList<QPointer<RowView>>& itemViews() const { return m_itemViews; }
    // The stacked height of the current rows.
    int contentHeight() const;
    // A list that follows its content asks layouts for its content's height.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Hit testing in list coordinates, walking the rows as they are stacked (a dragged row takes no
    // room, no gap is opened). kNotFound when no row answers.
    int findRowIndexAtPoint(const QPointF& point) const;
    int findInsertIndexAtPoint(const QPointF& point, bool internalDrag) const;

    // The MIME type of this list's own rows.
    QString customInternalDragType() const { return m_customInternalDragType; }
    // Foreign formats the list accepts drops of (its own type is always accepted).
    void registerForDraggedTypes(const QStringList& types) { m_registeredTypes = types; }
    QStringList registeredDraggedTypes() const { return m_registeredTypes; }

    int dragInsertIndex() const { return m_dragInsertIndex; }
    RowView* currentlyDraggingView() const { return m_draggingView; }

    // The two halves of a row drag around QDrag::exec, and the drop handling, public so that drags
    // can be driven without a window system. beginRowDrag answers the drag's data (owned by the
    // caller) or null when the row does not exist.
    QMimeData* beginRowDrag(int row);
    void endRowDrag(Qt::DropAction result);
    void dragOver(const QPointF& point, const QMimeData* data);
    void dragLeft();
    bool performDrop(const QPointF& point, const QMimeData* data);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Slot {
        int row = 0;      // index in m_itemViews, or -1 for the gap of a dragged row
        int y = 0;
        int width = 0;
        int height = 0;
        bool dividerBelow = false;
        bool insertBarBelow = false;
    };
    // The rows as drawn: with the gap of an internal drag when `withGap`, skipping the dragged row.
    QList<Slot> stack(bool withGap) const;
    void layoutRows();
    // Follows the content's height when asked, positions the rows, ends a reload and repaints.
    void restack();
    void detach(RowView* view);
    bool isInternal(const QMimeData* data) const;
    bool accepts(const QMimeData* data) const;
    void onRowFrameChanged();

    ListViewDataSource* m_dataSource = nullptr;
    QList<QPointer<RowView>> m_itemViews;
    QList<QMetaObject::Connection> m_rowConnections;
    bool m_allowDragReordering = false;
    bool m_expandToFitContents = false;
    bool m_reloading = false;
    QColor m_backgroundColor;
    QPointer<RowView> m_draggingView;
    int m_dragInsertIndex = kNotFound;
    QString m_customInternalDragType;
    QStringList m_registeredTypes;
    QPoint m_pressPosition;
    bool m_pressed = false;
};
