#pragma once
// The root of every palette: a rectangle inside a VideoView that may hold sub-palettes and takes
// part in drawing, mouse, key, menu and sidebar handling.
//
// Geometry is y-up in points: a top-level palette's bounds are in its view's coordinates, a
// sub-palette's in its parent's (whose lower-left corner is (0, 0)). Mouse deltas run right and
// down. Sub-palettes are owned (in insertion order); the parent and the view are not.
//
// Threads: events, sidebar, timers and layout on the main thread; drawing on the view's display
// link, from the frame's snapshot of the tree (the ownership rule in VideoView.h). setBoundsRect and
// every change of the sub-palette list take the view's drawing lock, so a snapshot never sees a
// half-changed list; a child taken out is kept until no frame draws it. What drawing reads of the
// source comes from the copy the source controller hands over (sourceCopy). Animations run on the
// main thread (KTAnimationManager). Lock order: the view's drawing lock, then a palette's own leaf
// locks.
//
// Sources reach a palette through VideoSourcePalette, bound by the source controller; closing a
// palette unbinds it (and its subtree) there first, so no source calls a closed palette.

#include "controls/SideBarHost.h"
#include "engine/gl/OrvanePaletteInterface.h"
#include "sources/VideoSourceClients.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class KTAnimationManager;
class KTVideoSourceController;
class QMenu;
class VideoSource;
class VideoView;

using PaletteResizeLocks = KTResizePrefs;

class OrvanePalette : public QObject,
                      public OrvanePaletteInterface,
                      public VideoSourcePalette,
                      public SideBarHost,
                      public std::enable_shared_from_this<OrvanePalette> {
    Q_OBJECT
    Q_PROPERTY(QRectF boundsRect READ boundsRect WRITE setBoundsRect NOTIFY boundsRectChanged)
    Q_PROPERTY(float opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)

public:
    using Ref = std::shared_ptr<OrvanePalette>;

    OrvanePalette();
    ~OrvanePalette() override;

    // The source controller palettes bind through: the shared one unless a test or tool installs
    // another (which must outlive every palette).
    static KTVideoSourceController& sourceController();
    static void setSourceController(KTVideoSourceController* controller);

    // --- tree
    VideoView* baseView() const { return baseView_.load(); }
    void setBaseView(VideoView* view) override;
    OrvanePalette* parentPalette() const override { return parent_.load(); }
    OrvanePaletteInterface* parent() const override { return parent_.load(); }
    // Stores only a different parent (not owned).
    void setParentPalette(OrvanePalette* parent);
    // A copy of the sub-palettes in insertion order.
    std::vector<Ref> subPalettesList() const;
    uint32_t countOfSubPalettes() const;
    std::size_t subPaletteCount() const override;
    OrvanePaletteInterface* subPaletteAt(std::size_t index) const override;
    void appendSubPalettes(std::vector<std::shared_ptr<OrvanePaletteInterface>>& out) const override;
    // Sets the child's parent to this palette and its view to this palette's view, then appends it.
    void addObjectToSubPalettes(const Ref& child);
    // Removes the child; its parent and view are left as they are.
    void removeObjectFromSubPalettes(const OrvanePalette* child);

    // --- settings for layouts and presets
    virtual QVariantMap getStateAsDict() const { return {}; }
    virtual void setStateFromDict(const QVariantMap& state) { (void)state; }

    // --- closing
    // Unbinds from the source controller, closes the children, leaves the parent or the view and
    // drops the sidebar controls. Subclasses extend it and call the base at the end.
    Q_INVOKABLE virtual void closePalette();
    // NO: closes now; YES: fades the opacity to 0 over 0.3 s, then closes.
    void closePaletteAnimate(bool animate);

    bool needsDisplay() const { return needsDisplay_.load(); }
    void setNeedsDisplay(bool value) { needsDisplay_.store(value); }
    // Bound to a source that has a device. Any thread: read from the copy below.
    bool hasValidSource() const { return sourceCopy().hasDevice; }
    // The bound source, or null. Main thread only: it looks in the source list.
    VideoSource* boundSource() const;
    // What the source controller last handed over about the bound source: the drawing thread's
    // only view of it (any thread).
    SourceCopy sourceCopy() const;
    void setSourceCopy(const SourceCopy& copy) override;

    // --- geometry
    QRectF boundsRect() const override;
    // The geometry step: the same rectangle does nothing; a size at or below the minimum becomes the
    // minimum; the rectangle is stored under the view's drawing lock; a size change resizes each
    // child by the same delta.
    void setBoundsRect(const QRectF& rect) override;
    // Animated to `rect` (with opacity 1) over 0.7 s, or at once without animation.
    void setBoundsRect(const QRectF& rect, bool animate);
    Q_INVOKABLE void animateBoundsFinished();
    QRectF animationDestBounds() const;
    // The running bounds animation, if any.
    KTAnimationManager* boundsAnimation() const;
    // Delta (dx, dy), dy positive downwards.
    virtual void movePalette(const QPointF& delta);
    virtual QRectF willResize(const QRectF& proposed) { return proposed; }
    // The child resize step: the rectangle grown by the delta, origin unchanged, through willResize.
    void resizePalette(const QSizeF& delta);

    int32_t zOrder() const { return zOrder_.load(); }
    void setZOrder(int32_t z) { zOrder_.store(z); }
    int zOrderCompareLowToHigh(const OrvanePaletteInterface& other) const override;
    float left() const { return float(boundsRect().x()); }
    float bottom() const { return float(boundsRect().y()); }
    float width() const { return float(boundsRect().width()); }
    float height() const { return float(boundsRect().height()); }
    void setLeft(float x);
    void setBottom(float y);
    // The palette becomes that wide (high).
    void setWidth(float width);
    void setHeight(float height);
    float opacity() const override { return opacity_.load(); }
    void setOpacity(float value);
    int32_t minWidth() const { return minWidth_.load(); }
    void setMinWidth(int32_t value) { minWidth_.store(value); }
    int32_t minHeight() const { return minHeight_.load(); }
    void setMinHeight(int32_t value) { minHeight_.store(value); }
    bool isResizing() const { return isResizing_; }
    bool isDraging() const { return isDraging_; }

    KTResizePrefs resizePrefs() const override;
    void setResizePrefs(const KTResizePrefs& prefs);
    void setLocksToTop(bool value);
    void setLocksToBottom(bool value);
    void setLocksToLeft(bool value);
    void setLocksToRight(bool value);

    // --- events (points in palette coordinates)
    // The mouse-down walk: children in insertion order, the first non-null answer wins; else this
    // palette's trapMouseDown.
    std::shared_ptr<OrvanePaletteInterface> processMouseDown(const QPointF& point, const QMouseEvent& event) override;
    virtual std::shared_ptr<OrvanePaletteInterface> trapMouseDown(const QPointF& point, const QMouseEvent& event);
    virtual std::shared_ptr<OrvanePaletteInterface> trapMouseDown(const QPointF& point);
    // The context-menu walk, ending with customMenuForLocation.
    QMenu* processMenuForLocation(const QPointF& point) override;
    virtual QMenu* customMenuForLocation(const QPointF& point);

    // --- sidebar
    // Own controls in registration order, then each child's subtree, depth first.
    QList<SideBarItemPtr> parameterSideBarControlsForDisplaySession(quint32 session) override;
    quint32 sidebarSessionID() const { return displaySession(); }
    // Empties the controls and tells the sidebar.
    void removeAllParameters();

    // --- VideoSourcePalette
    bool isOnScreen() const override;
    std::vector<VideoSourcePalette*> subPalettes() const override;

    // A child's rectangle contains a point: left and bottom edges inside, right and top outside.
    static bool childContains(const QRectF& rect, const QPointF& point);
    // The rectangle in view coordinates (its own origin plus all its ancestors').
    QRectF rectInView() const;

signals:
    void boundsRectChanged(const QRectF& rect);
    void opacityChanged(float opacity);

protected:
    void setIsResizing(bool value) { isResizing_ = value; }
    void setIsDraging(bool value) { isDraging_ = value; }
    // Holds the view's drawing lock (when there is a view) for its lifetime.
    class DrawingLock {
    public:
        explicit DrawingLock(const OrvanePalette& palette);
        ~DrawingLock();
        DrawingLock(const DrawingLock&) = delete;
        DrawingLock& operator=(const DrawingLock&) = delete;

    private:
        VideoView* view_;
    };
    // Stores the rectangle without any other step (under the caller's locks).
    void storeBounds(const QRectF& rect);

private:
    mutable std::mutex geometryLock_; // leaf: bounds_, animationDestBounds_
    QRectF bounds_;
    QRectF animationDestBounds_;
    std::atomic<int32_t> zOrder_{0};
    std::atomic<float> opacity_{0.0f};
    std::atomic<int32_t> minWidth_{0};
    std::atomic<int32_t> minHeight_{0};
    mutable std::recursive_mutex treeLock_; // leaf: subPalettes_
    std::vector<Ref> subPalettes_;
    std::atomic<OrvanePalette*> parent_{nullptr};
    bool isResizing_ = false;
    bool isDraging_ = false;
    std::atomic<bool> needsDisplay_{false};
    std::atomic<VideoView*> baseView_{nullptr};
    // SourceCopy packed: bit 0 has a device, bit 1 has a colour, bits 32-63 the colour's QRgb.
    std::atomic<uint64_t> sourceCopy_{0};
    mutable std::mutex locksLock_;
    KTResizePrefs resizeLocks_;
    std::recursive_mutex animationMonitor_;
    QPointer<KTAnimationManager> animation_;
};
