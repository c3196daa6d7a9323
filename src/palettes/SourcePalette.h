#pragma once
// The source bar: one tile per source (name, caution badge after dropped frames, selection
// outline, an "Unassigned" face for an empty slot, the context menu, drag to reorder the sources,
// deck keys) and the colour strip under each slot. Main thread.

#include "palettes/ImageBasedPalette.h"

#include "platform/NotificationCenter.h"

#include <QColor>
#include <QPointer>

#include <memory>

class QMenu;

class SourcePalette : public ImageBasedPalette {
    Q_OBJECT
public:
    SourcePalette();
    ~SourcePalette() override;

    VideoSource* source() const { return source_.data(); }
    void setSource(VideoSource* source);
    QString paletteName() const { return paletteName_; }
    void setPaletteName(const QString& name);
    uint32_t selectionZoneHash() const;
    bool isInSinglePaletteWindow() const;

    // Tile i of the bar, and the slot a dragged tile's centre falls in among `others` tiles.
    static QRectF tileBounds(int index);
    // The "Caution" badge a tile shows after dropped frames: an amber warning triangle drawn by
    // this program.
    static const QImage& cautionImage();
    static int slotFor(const QRectF& tile, int others);
    // Where the bar has moved every tile from its slot's place (left by the bar's scrolling): a
    // dragged tile finds its slot and places the others with it.
    void setTileOffset(const QPointF& offset) { tileOffset_ = offset; }

    // --- selection and the view
    bool isSelectable() const override { return true; }
    bool isSourcePalette() const override { return true; }
    bool isSourceBarTile() const override { return true; }
    bool selected() const override { return selected_; }
    void setSelected(bool selected) override;
    void close() override { closePaletteAnimate(true); }
    void closePalette() override;
    QList<SideBarItemPtr> parameterSideBarControlsForDisplaySession(quint32 session) override;

    // --- events
    std::shared_ptr<OrvanePaletteInterface> trapMouseDown(const QPointF& point, const QMouseEvent& event) override;
    using ImageBasedPalette::trapMouseDown;
    void mouseDrag(const QPointF& delta) override;
    void mouseUp(const QPointF& point) override;
    void movePalette(const QPointF&) override {}
    QRectF willResize(const QRectF&) override { return boundsRect(); }
    bool actedOnKeyDown(const QKeyEvent& event) override;
    QMenu* customMenuForLocation(const QPointF& point) override;

    // --- menu actions
    // Fades the tile out and removes its source.
    void removeSource();
    // The tile is fading out after removeSource; it leaves its view by itself when faded.
    bool isRemoving() const { return removing_; }
    void resetDroppedFrameCount();

    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using ImageBasedPalette::drawContents;

private:
    // The other tiles in the source controller's order: its sources except this tile's, each with
    // the tiles of the view that show it.
    std::vector<std::shared_ptr<SourcePalette>> otherTilesInSourceOrder() const;
    void postSelection(bool withSelf);
    void unobserveSource();
    void selectedObjectChanged(const orvane::Notification& notification);

    QString paletteName_;
    bool selected_ = false;
    bool removing_ = false;
    QPointF tileOffset_;
    int32_t unselectedZOrder_ = 0;
    QPointer<VideoSource> source_;
    std::vector<QMetaObject::Connection> sourceConnections_;
    std::unique_ptr<QMenu> menu_;
};

class SourceViewSlot : public ImageBasedPalette {
    Q_OBJECT
public:
    SourceViewSlot();
    QColor sourceColor() const;
    void setSourceColor(const QColor& color);
    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using ImageBasedPalette::drawContents;

private:
    mutable std::mutex colorLock_;
    QColor sourceColor_;
};
