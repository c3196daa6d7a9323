#pragma once
// The frame of a content palette. This frameless one (single-palette windows) draws nothing of
// its own but carries the name, the selection (with its stacking order), the drag and resize with
// the 10-point grid, the context menu, solo, pop-out, the grab to PDF and the palette entry of a
// layout. PaletteOutline adds the main window's picture: body, title bar, close button, source dots.
//
// Main thread, except the bitmap drawing (display link) and solo animations (Part of the tree).

#include "palettes/ImageBasedPalette.h"

#include "platform/NotificationCenter.h"

#include <QPointer>
#include <QString>

#include <memory>

class QMenu;
class QPainter;

class PaletteNoOutline : public ImageBasedPalette {
    Q_OBJECT
public:
    PaletteNoOutline();
    ~PaletteNoOutline() override;

    QString paletteName() const;
    void setPaletteName(const QString& name);

    // The palette entry of a layout: "bounds", and of the content: "paletteType", "paletteName",
    // "paletteSettings" (only when it has settings).
    QVariantMap getStateAsDict() const override;
    // Applies nothing (the window places the frame); logs the bounds.
    void setStateFromDict(const QVariantMap& state) override;

    // The hash of the window that holds the frame's view (0 without a view).
    uint32_t selectionZoneHash() const;
    bool isInSinglePaletteWindow() const;
    bool isSoloed() const { return soloed_; }
    QRectF internalBounds() const { return internalBounds_; }

    // --- selection (SelectablePalette)
    bool isSelectable() const override { return true; }
    bool selected() const override { return selected_.load(); }
    void setSelected(bool selected) override;
    void close() override { closePaletteAnimate(true); }
    void closePalette() override;

    // --- events
    std::shared_ptr<OrvanePaletteInterface> trapMouseDown(const QPointF& point, const QMouseEvent& event) override;
    using ImageBasedPalette::trapMouseDown;
    void mouseDrag(const QPointF& delta) override;
    void mouseUp(const QPointF& point) override;
    QMenu* customMenuForLocation(const QPointF& point) override;

    // --- menu actions
    void setSource(VideoSource* source);
    void popOut();
    void solo();
    // Writes the frame as a one-page PDF into "DefaultGrabFolder"; the path written, or empty.
    QString saveAsImage();

    // Draws a palette tree into a y-down painter whose picture is `pageHeight` high, `bounds` being
    // the palette's y-up rectangle on it; children in insertion order.
    static void recursiveDraw(QPainter& painter, OrvanePalette* palette, const QRectF& bounds, double pageHeight);

protected:
    void beginDrag(bool resizing);
    // The menu the context walk hands out; kept until the next one.
    QMenu* keepMenu(std::unique_ptr<QMenu> menu);
    void selectedObjectChanged(const orvane::Notification& notification);
    // A checkable menu item that binds the frame to the source (checked for the frame's own).
    void addSourceItem(QMenu* menu, const std::shared_ptr<VideoSource>& source, const VideoSource* own);

private:
    mutable std::mutex nameLock_;
    QString paletteName_;
    std::atomic<bool> selected_{false};
    bool soloed_ = false;
    QRectF internalBounds_;
    std::unique_ptr<QMenu> menu_;
};
