#pragma once
// Two content views and a divider between them, stacked (the divider a horizontal bar) or side by
// side. The public position is counted the y-up way, from the bottom (stacked) or the left: it is
// the divider's lower (left) edge, so view1 (the lower or right-hand view) has the size `position`
// when stacked, and view2 (the upper or left-hand view) the size `position` side by side.
//
// A resize rule says how the position follows a resize: 0 keeps the ratio, 1 keeps the distance to
// the high edge, 2 keeps the position. A double click on the divider collapses one side. Every
// programmatic position change signals positionChanged; a user drag signals nothing and updates
// the cached values when it ends. Laid out directly (no QSplitter, whose stretching and collapsing
// follow other rules). GUI thread; the position calls also take the split view's own lock.

#include <QColor>
#include <QPointer>
#include <QRecursiveMutex>
#include <QWidget>

class KTSplitView;

class KTSplitViewDivider : public QWidget {
    Q_OBJECT
public:
    explicit KTSplitViewDivider(QWidget* parent = nullptr);

    bool userDraggable() const { return m_userDraggable; }
    void setUserDraggable(bool draggable);
    bool doubleClickCollapses() const { return m_doubleClickCollapses; }
    void setDoubleClickCollapses(bool collapses) { m_doubleClickCollapses = collapses; }
    bool isInDrag() const { return m_inDrag; }
    void setInDrag(bool inDrag) { m_inDrag = inDrag; }

    QColor dividerColor() const { return m_color; }
    void setDividerColor(const QColor& color);
    qreal opacity() const { return m_color.alphaF(); }
    void setOpacity(qreal opacity);

    // Stacked splits have a bar wider than tall.
    void setBarIsHorizontal(bool horizontal);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateCursor();

    bool m_userDraggable = true;
    bool m_doubleClickCollapses = true;
    bool m_inDrag = false;
    bool m_horizontal = true;
    QColor m_color;
};

class KTSplitView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(float position READ position WRITE setPosition NOTIFY positionChanged)
public:
    // Pointer presses this close to the divider (in points) start a divider drag.
    static constexpr qreal kGrabZone = 10;

    enum ResizeRule { KeepRatio = 0, KeepDistanceToHighEdge = 1, KeepPosition = 2 };

    // `stacked`: one view above the other. view1 is the lower (stacked) or right-hand view, view2 the
    // upper or left-hand one; both become children of the split view.
    KTSplitView(bool stacked, QWidget* view1, QWidget* view2, QWidget* parent = nullptr);

    bool isVertical() const { return m_stacked; }
    KTSplitViewDivider* divider() const { return m_divider; }
    QWidget* view1() const { return m_view1; }
    QWidget* view2() const { return m_view2; }

    int dividerThickness() const { return m_thickness; }
    void setDividerThickness(int thickness);

    float position() const;
    float positionRatio() const;
    void setPosition(float position);
    void setPositionRatio(float ratio);
    void recomputeCachedPosition();

    int resizeRule() const { return m_resizeRule; }
    // A new rule re-applies the current position, so the cached values follow the rule.
    void setResizeRule(int rule);
    int collapseDirection() const { return m_collapseDirection; }
    void setCollapseDirection(int direction) { m_collapseDirection = direction; }
    // After a saved position was applied: a split above the middle collapses towards its high end.
    void adoptLoadedPosition();

    float cachedPosition() const { return m_cachedPosition; }
    float cachedPositionRatio() const { return m_cachedPositionRatio; }

    // Resizes and applies the resize rule at once (also for a split not yet shown, which gets no
    // resize events until it is).
    void setFrameSize(const QSize& size);

    // The user's drag, in the split view's coordinates; public so drags can be driven without a
    // window system. beginDrag answers whether the point is close enough to the divider.
    bool beginDrag(const QPointF& point);
    void dragTo(const QPointF& point);
    void endDrag(bool doubleClick);
    bool isTrappingDrag() const { return m_trapped; }

signals:
    void positionChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int extent() const;
    int clampedPosition(float position) const;
    void layoutViews();
    void applyResizeRule();
    bool handleMouse(QMouseEvent* event, const QPointF& point);

    mutable QRecursiveMutex m_lock;
    bool m_stacked;
    QPointer<QWidget> m_view1;
    QPointer<QWidget> m_view2;
    KTSplitViewDivider* m_divider;
    int m_thickness = 1;
    int m_position = 0; // the divider's low edge, y-up (stacked) or from the left
    int m_resizeRule = KeepRatio;
    int m_collapseDirection = 0;
    float m_cachedPosition = 0;
    float m_cachedPositionRatio = 0;
    QSize m_laidOutSize;
    bool m_trapped = false;
    bool m_doubleClicked = false;
};
