#pragma once
// A grid of photos in equal cells, each scaled into a square of `photoSize`, with an optional badge,
// a title below and a selection mark; the clip list's icon view. Photos come from an array (photo
// mode) or from the delegate (delegate mode), which may also keep the selection.
//
// Geometry is in the widget's own (y-down) coordinates: row 0 is at the top. The grid lays itself
// out (cells, columns, rows, its height) at every paint with photos, and before any geometry or
// input that needs columns, so a click or a key that comes before the first paint is safe.

#include "controls/IndexSet.h"
#include "controls/KTAnimationManager.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QMimeData;
class QPlainTextEdit;
class ThumbGrid;

// The grid's data source and delegate. Every call has a default except the title and the
// context menu.
class ThumbGridDelegate {
public:
    virtual ~ThumbGridDelegate() = default;
    virtual quint32 photoCountForPhotoView(ThumbGrid*) { return 0; }
    virtual QImage photoAtIndex(ThumbGrid*, quint32) { return QImage(); }
    virtual QImage fastPhotoAtIndex(ThumbGrid* grid, quint32 index) { return photoAtIndex(grid, index); }
    virtual QImage badgeForPhotoAtIndex(ThumbGrid*, quint32) { return QImage(); }
    virtual QString photoTitleAtIndex(ThumbGrid*, quint32 index) = 0;
    virtual IndexSet selectionIndexesForPhotoView(ThumbGrid*) { return IndexSet(); }
    virtual IndexSet willSetSelectionIndexes(ThumbGrid*, const IndexSet& proposed) { return proposed; }
    virtual void didSetSelectionIndexes(ThumbGrid*, const IndexSet&) {}
    virtual Qt::DropActions draggingSourceOperationMask(ThumbGrid*, bool /*local*/) { return Qt::IgnoreAction; }
    // Null cancels the drag.
    virtual std::optional<QStringList> pasteboardDragTypesForPhotoView(ThumbGrid*) { return QStringList(); }
    virtual QByteArray pasteboardDataForPhotoAtIndex(ThumbGrid*, quint32, const QString& /*type*/) { return {}; }
    virtual void doubleClickOnPhotoAtIndex(ThumbGrid*, quint32) {}
    virtual IndexSet willRemovePhotosAtIndexes(ThumbGrid*, const IndexSet&) { return IndexSet(); }
    virtual void didRemovePhotosAtIndexes(ThumbGrid*, const IndexSet&) {}
    virtual void setObjectValueForIndex(ThumbGrid*, const QString&, quint32) {}
    // The context menu for the indexes (the caller owns it).
    virtual std::unique_ptr<QMenu> displayCMMforSelection(ThumbGrid*, const IndexSet& indexes) = 0;
};

class ThumbGrid : public QWidget, public LiveResizeAware {
    Q_OBJECT
    Q_PROPERTY(float photoSize READ photoSize WRITE setPhotoSize NOTIFY photoSizeChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    Q_PROPERTY(bool useShadowSelection READ useShadowSelection WRITE setUseShadowSelection NOTIFY optionsChanged)
    Q_PROPERTY(bool useBorderSelection READ useBorderSelection WRITE setUseBorderSelection NOTIFY optionsChanged)
public:
    static constexpr qreal kDragThreshold = 5;
    static constexpr int kFastPhotoSide = 100;
    static constexpr int kBadgeSide = 30;

    explicit ThumbGrid(QWidget* parent = nullptr);
    ~ThumbGrid() override;

    // Not owned; clear it before the delegate goes.
    void setDelegate(ThumbGridDelegate* delegate) { m_delegate = delegate; }
    ThumbGridDelegate* delegate() const { return m_delegate; }

    // Photo mode; std::nullopt returns to delegate mode.
    void setPhotosArray(std::optional<QList<QImage>> photos);
    // The view keeps the selection itself while one is set; std::nullopt leaves it to the delegate.
    void setSelectedPhotoIndexes(std::optional<IndexSet> indexes);
    std::optional<IndexSet> selectedPhotoIndexes() const { return m_selectedPhotoIndexes; }

    float photoSize() const { return m_photoSize; }
    void setPhotoSize(float size);
    float photoVerticalSpacing() const { return m_verticalSpacing; }
    float photoHorizontalSpacing() const { return m_horizontalSpacing; }
    void setPhotoVerticalSpacing(float spacing);
    void setPhotoHorizontalSpacing(float spacing);

    QColor backgroundColor() const { return m_backgroundColor; }
    // Also derives the shadow-box colour: white on a dark background, black on a light one.
    void setBackgroundColor(const QColor& color);
    QColor shadowBoxColor() const { return m_shadowBoxColor; }
    void setShadowBoxColor(const QColor& color);
    void setSelectionBorderColor(const QColor& color) { m_selectionBorderColor = color; }
    bool useShadowSelection() const { return m_useShadowSelection; }
    void setUseShadowSelection(bool use);
    bool useBorderSelection() const { return m_useBorderSelection; }
    void setUseBorderSelection(bool use);
    void setUseShadowBorder(bool use);
    void setUseOutlineBorder(bool use);

    // The clock of the photo-resizing period, in seconds (tests inject their own).
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    bool isDonePhotoResizing() const { return m_isDonePhotoResizing; }
    // The resizing period's timer tick.
    void updatePhotoResizing();
    // Fast drawing: during an animation of the grid's geometry, a resize burst or the period.
    bool inLiveResize() const;
    void beginLiveResize() override;
    void endLiveResize() override;

    // Photo sources.
    quint32 photoCount() const;
    QImage photoAtIndex(quint32 index) const;
    QString photoTitleAtIndex(quint32 index) const;
    QImage fastPhotoAtIndex(quint32 index);

    // Geometry.
    void updateGridAndFrame();
    quint32 columns() const { return m_columns; }
    quint32 rows() const { return m_rows; }
    QSizeF gridSize() const { return m_gridSize; }
    QSizeF scaledPhotoSizeForSize(const QSizeF& size) const;
    static QRectF rectCenteredInRect(const QRectF& rect, const QSizeF& size);
    QRectF gridRectForIndex(quint32 index);
    QRectF photoRectForIndex(quint32 index);
    static QRectF titleRectForGridRect(const QRectF& grid);
    quint32 photoIndexForPoint(const QPointF& point);
    // The indexes whose cells the rectangle covers; empty when it lies below the last photo.
    std::optional<std::pair<quint32, quint32>> photoIndexRangeForRect(const QRectF& rect);
    static QPainterPath shadowBoxPathForRect(const QRectF& rect);

    // Selection.
    IndexSet selectionIndexes() const;
    bool isPhotoSelectedAtIndex(quint32 index) const;
    void setSelectionIndexes(const IndexSet& indexes);
    const IndexSet& dragSelectedPhotoIndexes() const { return m_dragSelected; }
    void removePhotosAtIndexes(IndexSet indexes);

    // Keyboard moves (the platform's keys reach them through keyPressEvent).
    enum class Move {
        Left, Right, Up, Down, BeginningOfLine, EndOfLine, BeginningOfDocument, EndOfDocument,
        LeftModify, RightModify, UpModify, DownModify, BeginningOfLineModify, EndOfLineModify,
        BeginningOfDocumentModify, EndOfDocumentModify
    };
    void move(Move move);
    void selectAll();

    bool isEditingTitle() const { return m_editor != nullptr; }
    QPlainTextEdit* titleEditor() const { return m_editor; }
    // Opens the title editor of the first selected photo (the edit key, F2, does it too).
    void editSelectedTitle();
    bool mouseIsDown() const { return m_mouseDown; }

    // The rubber band as drawn (empty without a gesture).
    QRectF rubberBand() const;

    // Puts the drag of photos on its way; a test overrides it to capture the drag.
    virtual void startDrag(QMimeData* data, const QPixmap& image, Qt::DropActions actions);
    // The half-transparent drag image, with a count badge for two or more photos.
    QImage dragImage(const QImage& photo, qsizetype count) const;

signals:
    void photoSizeChanged();
    void backgroundColorChanged();
    // The title editor closed (focus left it, Return, Escape or a click elsewhere).
    void titleEditingEnded(quint32 index);
    void optionsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensureLayout();
    void startPhotoResizingPeriod();
    void dirtyDisplayRectsForNewSelection(const std::optional<IndexSet>& now, const std::optional<IndexSet>& before);
    void endTitleEditing();
    void beginTitleEditing(quint32 index, const QRectF& titleRect);
    void dragPhotos();
    void trackRubberBand(QPointF point);
    void autoscroll();
    void doubleClickSelection();
    void scrollToCell(quint32 index);
    QRect visibleArea() const;

    ThumbGridDelegate* m_delegate = nullptr;
    std::optional<QList<QImage>> m_photos;
    QList<QImage> m_fastPhotos; // null until built
    std::optional<IndexSet> m_selectedPhotoIndexes;
    IndexSet m_dragSelected;
    QColor m_backgroundColor;
    QColor m_shadowBoxColor;
    QColor m_borderOutlineColor;
    QColor m_selectionBorderColor;
    bool m_useShadowBorder = true;
    bool m_useOutlineBorder = true;
    bool m_useBorderSelection = true;
    bool m_useShadowSelection = false;
    bool m_useHighQualityResize = true;
    float m_selectionBorderWidth = 3;
    float m_photoSize = 100;
    float m_verticalSpacing = 25;
    float m_horizontalSpacing = 25;
    QSizeF m_gridSize;
    quint32 m_columns = 0;
    quint32 m_rows = 0;
    bool m_mouseDown = false;
    bool m_potentialDragDrop = false;
    bool m_clickWasDouble = false;
    QPointF m_mouseDownPoint;
    QPointF m_mouseCurrentPoint;
    QTimer m_autoscrollTimer;
    QTimer m_photoResizeTimer;
    double m_photoResizeTime = 0;
    bool m_isDonePhotoResizing = true;
    int m_liveResizes = 0;
    std::function<double()> m_clock;
    QPlainTextEdit* m_editor = nullptr;
    quint32 m_indexOfEditingTitle = 0;
};
