#pragma once
// What the video view and the palette still renderer need of a palette. The palette framework
// implements it; its geometry is y-up: bounds are in the parent's coordinates with the origin at
// the bottom left (for a top-level palette, the view's coordinates).
//
// Optional operations come with a capability query: a caller asks respondsTo...() before calling.

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <memory>
#include <vector>

class KTOpenGLDrawableProtocol;
class OpenGLTexture;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class VideoView;
struct DisplayTimeStamp;

// How a palette follows its view's size: six flags in this order.
struct KTResizePrefs {
    bool lockLeft = false;
    bool lockRight = false;
    bool lockTop = false;
    bool lockBottom = false;
    bool centerX = false;
    bool centerY = false;
};

class OrvanePaletteInterface {
public:
    virtual ~OrvanePaletteInterface() = default;

    virtual QRectF boundsRect() const = 0;
    // Applies a new rectangle (raised to the palette's minimum size) and lays out sub-palettes.
    virtual void setBoundsRect(const QRectF& rect) = 0;
    virtual float opacity() const = 0;
    virtual OrvanePaletteInterface* parent() const = 0;
    // The sub-palettes in order, by index, so a walk needs no list of its own.
    virtual std::size_t subPaletteCount() const = 0;
    virtual OrvanePaletteInterface* subPaletteAt(std::size_t index) const = 0;
    // Appends shared references to the sub-palettes, in order, taken together (the view's frame
    // snapshot); allocates only when `out` must grow.
    virtual void appendSubPalettes(std::vector<std::shared_ptr<OrvanePaletteInterface>>& out) const = 0;
    // The view (not owned) for this palette and every sub-palette; null clears it.
    virtual void setBaseView(VideoView* view) = 0;
    virtual KTResizePrefs resizePrefs() const = 0;
    // The receiver's z-order minus the other's (back to front sorting).
    virtual int zOrderCompareLowToHigh(const OrvanePaletteInterface& other) const = 0;
    int zOrderCompareHighToLow(const OrvanePaletteInterface& other) const { return -zOrderCompareLowToHigh(other); }

    // Palettes that draw with GL: called with the target's context locked and current; the
    // palette offsets its own bounds by the origin.
    virtual bool respondsToDrawContents() const { return false; }
    virtual void drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin)
    {
        (void)target;
        (void)origin;
    }
    // Image-based palettes: the current picture, or null when there is nothing to show. Still
    // renderers ask with no time stamp.
    virtual bool respondsToGetOpenGLTexture() const { return false; }
    virtual std::shared_ptr<OpenGLTexture> getOpenGLTextureforTime(const DisplayTimeStamp* time)
    {
        (void)time;
        return nullptr;
    }

    // A press at a point relative to the palette's origin: the palette or sub-palette that takes
    // it, or null.
    virtual std::shared_ptr<OrvanePaletteInterface> processMouseDown(const QPointF& point, const QMouseEvent& event) = 0;
    // The menu for a point relative to the palette's origin, or null. The palette keeps ownership.
    virtual QMenu* processMenuForLocation(const QPointF& point) = 0;
    // Delta x to the right, y downwards.
    virtual void mouseDrag(const QPointF& delta) { (void)delta; }
    virtual void mouseUp(const QPointF& point) { (void)point; }
    virtual void mouseEnteredPalette() {}
    virtual void mouseMovedInPalette(const QPointF& point) { (void)point; }
    virtual void mouseExitedPalette() {}
    // True when the palette consumed the key.
    virtual bool actedOnKeyDown(const QKeyEvent& event)
    {
        (void)event;
        return false;
    }

    // Selectable palettes: selection state and closing out of the view.
    virtual bool isSelectable() const { return false; }
    virtual bool selected() const { return false; }
    virtual void setSelected(bool selected) { (void)selected; }
    virtual void close() {}
    // Source-bar tiles, which the view never closes from the keyboard.
    virtual bool isSourcePalette() const { return false; }
};
