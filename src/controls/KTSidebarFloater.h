#pragma once
// A small frameless window beside a parent window showing sidebar rows in a dark scroll view. Its
// body is a rounded outline with an arrow pointing at a point of the parent, on one of twelve
// sides (or a side it chooses to stay on the screen). The shape and placement are worked out in
// y-up numbers by FloaterGeometry and converted only for the final frame.
//
// The window manager has no child windows that follow their parent, so the floater is a tool
// window of the parent, follows the parent's moves and resizes itself, and hides with it. With a
// compositor the body is translucent; without one the window is masked to the body's shape.
// Ctrl+W closes the parent.

#include "controls/FloaterGeometry.h"
#include "controls/ListView.h"
#include "controls/SideBarItem.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class KTDarkScrollView;

class KTSidebarFloater : public QWidget, public ListViewDataSource {
    Q_OBJECT
public:
    // The content is this wide: the 270-point rows and room for a scroll bar beside them.
    static constexpr int kContentWidth = 288;

    // `point` is in the parent's coordinates, y-up (from its bottom-left); without a parent it is a
    // y-up screen point.
    KTSidebarFloater(const QList<SideBarItemPtr>& controls, const QPointF& point, QWidget* parentWindow, int side,
                     qreal distance);
    ~KTSidebarFloater() override;

    // The owners' look: side right at distance 1 is chosen by the caller; this sets white border 2,
    // black background, margin 5, radius 10, arrow 20 x 10.
    void applyOwnersStyle();

    void setPoint(const QPointF& point, int side);
    void setControlArray(const QList<SideBarItemPtr>& controls);
    int side() const { return m_side; }
    const FloaterStyle& style() const { return m_style; }
    QRectF viewFrame() const { return m_viewFrame; }
    QSizeF contentSize() const;

    void setBackgroundColor(const QColor& color);
    void setBorderColor(const QColor& color);
    void setBorderWidth(qreal width);
    void setViewMargin(qreal margin);
    void setCornerRadius(qreal radius);
    void setArrowBaseWidth(qreal base);
    void setArrowHeight(qreal height);
    void setHasArrow(bool hasArrow);
    void setDrawsRoundCornerBesideArrow(bool draws);

    // The body outline in widget coordinates (y-down).
    QPainterPath bodyPath() const;
    // How often the geometry was worked out (the re-entrancy guard keeps it to one per change).
    int geometryUpdates() const { return m_geometryUpdates; }

    // Whether a compositor draws translucent windows (else the window is masked to its shape).
    static bool compositorIsRunning();

    int numberOfRowsInListView(ListView*) override { return int(m_controlArray.size()); }
    ListViewDataItem* listViewObjectValueForListRow(ListView*, int row) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateGeometry();
    void updateBackground();
    void redisplay();
    QPointF screenPoint() const;
    QRectF screenFreeAreaYUp() const;

    QColor m_borderColor = Qt::white;
    QColor m_backgroundColor;
    FloaterStyle m_style;
    KTDarkScrollView* m_view;
    ListView* m_controlList;
    QList<SideBarItemPtr> m_controlArray;
    QPointer<QWidget> m_window;
    QPointF m_point;
    int m_side;
    qreal m_distance;
    QRectF m_viewFrame;
    bool m_resizing = false;
    int m_geometryUpdates = 0;
};
