#pragma once
// The OpenGL view that shows palettes. Every main window, single-palette window and source
// chooser holds one (embedded with QWidget::createWindowContainer).
//
// Rendering: the view's context shares objects with the base context. Its own display link redraws
// it once per screen refresh on the link's thread while the view is exposed: the top-level palettes
// are walked back to front, each clipped to its whole-point rectangle with a one-bit stencil, and
// drawn through this view as their drawing target. Geometry is y-up (origin bottom left).
//
// Events: presses, drags, releases, moves, keys and context clicks go to the palette under the
// pointer or the selected palette; drops go to the drag delegate. Events run on the main thread.
//
// The render thread (ownership rule). The display link's thread is the only one that draws the
// view; the main thread adds, removes and reconfigures palettes, sources and layouts. Whatever the
// render thread can reach stays alive for the whole frame it draws: at the start of a frame it
// takes, under the view's drawing lock held only for the copy, a snapshot of the palette tree as
// shared references, and draws from that. A palette that leaves the tree while a frame draws it is
// kept (releaseAfterDrawing) and released on the main thread once that frame is done, so no
// palette ends on the render thread. GL objects (textures, shaders, framebuffers) are never deleted
// from another thread: releasing one hands it to its context's deletion queue, which the render
// thread drains at the start of its next frame with the context current. The main thread changes
// what a palette draws by handing over values (a new settings struct, a new texture reference),
// never by replacing an object in place during a draw, and never reads a main-thread-only list
// (sources, windows) from the render thread: the render thread reads copies made for it (a
// palette's source copy, SourceCopy in OrvanePalette).
//
// Locks: list and geometry changes take the drawing lock, so a snapshot never sees a half-changed
// tree; the render thread holds it only while copying, never through a compile, an upload or a
// draw. Frames are serialised by a frame lock of their own (the display link, the main thread's
// read-backs). Lock order: the frame lock, then the drawing lock (for the copy, released), then,
// drawing, the view's context and a texture's lock.

#include "engine/gl/KTOpenGLDrawableProtocol.h"
#include "engine/gl/OrvanePaletteInterface.h"
#include "platform/gl/DisplayLink.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class GLContext;
class VideoViewCMMDelegate;
class VideoViewDragDelegate;

class VideoView : public QWindow, public KTOpenGLDrawableProtocol {
    Q_OBJECT
public:
    using PaletteRef = std::shared_ptr<OrvanePaletteInterface>;

    explicit VideoView(QWindow* parent = nullptr);
    ~VideoView() override;

    // Makes the view's context sharing with the base context and starts the display link. Window
    // controllers call it once after making the view. False when no context could be made.
    bool setupSharingContext(GLContext* base);
    GLContext* glContext() const { return context_.get(); }
    GLContext* CGLContext() override { return context_.get(); }
    bool supportsShaders() const { return supportsShaders_; }
    void setSupportsShaders(bool supports) { supportsShaders_ = supports; }
    DisplayLink* displayLink() const { return displayLink_.get(); }
    // Refreshes drawn by the display link so far.
    uint64_t displayLinkFrames() const { return displayLinkFrames_.load(); }

    // --- rendering
    void displayForTime(const DisplayTimeStamp& time);
    // Draws and shows one picture (none when the view is empty or has no context).
    void renderForTime(const DisplayTimeStamp* time);
    // Draws one picture into an offscreen buffer of the view's size and reads it back (first row
    // at the top), for screenshots and tests; nothing is shown.
    QImage renderToImage();
    void reshapeOpenGLViewport();
    // The view took a new size (in points): lay out the palettes and the viewport again.
    void reshape(const QSizeF& size);
    // Rectangles and points between view points and backing pixels.
    QRectF convertRectToBacking(const QRectF& rect) const;
    QRectF convertRectFromBacking(const QRectF& rect) const;
    QPointF convertPointToBacking(const QPointF& point) const;

    // --- drawing target, used by palettes from drawContents
    void drawOpenGLTexture(OpenGLTexture* texture, float opacity, const QRectF& rect) override;
    void drawLineFromPoint(const QPointF& from, const QPointF& to, float width, const QColor& color) override;
    void drawRect(const QRectF& rect, float width, const QColor& color) override;
    void fillRect(const QRectF& rect, const QColor& color) override;

    // --- palettes and layout
    void addPalette(const PaletteRef& palette);
    void removePalette(const PaletteRef& palette);
    std::vector<PaletteRef> palettes() const;
    // Called, under the drawing lock, by whoever takes an object out of the palette tree: when a
    // frame is drawing, the object is kept until that frame is done and then released on the main
    // thread; otherwise nothing is kept and the caller's reference is the one that goes.
    void releaseAfterDrawing(const std::shared_ptr<void>& object);
    void lockDrawing() { drawingLock_.lock(); }
    void unlockDrawing() { drawingLock_.unlock(); }
    // Lays the top-level palettes out again for the view's size by their resize flags.
    void reshapeView();
    // The view's size in points, as the last layout or resize saw it.
    QSizeF viewSize() const;
    PaletteRef selectedPalette() const;
    void selectPalette(const PaletteRef& palette, bool deselectExisting);
    bool snappingEnabled() const { return snappingEnabled_; }
    void setSnappingEnabled(bool enabled) { snappingEnabled_ = enabled; }
    void registerPaletteForMouseMoveEvents(const PaletteRef& palette);
    void deregisterPaletteForMouseMoveEvents(const PaletteRef& palette);

    // Delegates are not owned; their owners clear them before they go.
    VideoViewCMMDelegate* CMMDelegate() const { return CMMDelegate_; }
    void setCMMDelegate(VideoViewCMMDelegate* delegate) { CMMDelegate_ = delegate; }
    VideoViewDragDelegate* dragDelegate() const { return dragDelegate_; }
    void setDragDelegate(VideoViewDragDelegate* delegate) { dragDelegate_ = delegate; }
    QMenu* defaultMenu();
    QPointF lastCMMLocation() const { return lastCMMlocation_; }

    // The selection zone: identity of the window the view is in. Posted with "selectedObjectChanged"
    // when a press lands in empty space; window controllers compare it with their own window's.
    // A zone a controller sets is kept: the view then shares it with the other views and bars of
    // that window (sidebar, recorder bars, source bar), which a hash of the view's own top-level
    // window would not match. Without one, the view takes its top-level window's hash when shown.
    uint32_t selectionZoneHash() const { return selectionZoneHash_; }
    void setSelectionZoneHash(uint32_t hash)
    {
        selectionZoneHash_ = hash;
        selectionZoneFixed_ = true;
    }
    static uint32_t selectionZoneHashFor(const QWindow* window);

    // --- event routing in view points (y up); the Qt event handlers convert and call these.
    void mouseDown(const QPointF& point, const QMouseEvent& event);
    // Delta x to the right, y downwards. False when no palette holds the mouse.
    bool mouseDragged(const QPointF& delta);
    bool mouseUp(const QPointF& point);
    void mouseMoved(const QPointF& point);
    // True when the key was used.
    bool keyDown(const QKeyEvent& event);
    QMenu* menuForEvent(const QPointF& point);
    PaletteRef trappedPalette() const { return trappedMouse_; }

protected:
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void windowChangedScreen(QScreen* screen);
    // A frame: takeSnapshot, drawSnapshot (into whatever framebuffer is bound, the view's context
    // locked), releaseSnapshot; the caller holds frameLock_ throughout.
    void drawSnapshot(const DisplayTimeStamp* time);
    void takeSnapshot();
    void snapshotLevel(std::size_t depth);
    void releaseSnapshot();
    void walkPalettesAndDraw(std::size_t begin, std::size_t end, const QPointF& origin, const DisplayTimeStamp* time);
    void applyViewport();
    // Main thread: lets go of the palettes that left the tree while a frame drew them.
    void releaseRetired();
    QPointF toViewPoint(const QPointF& windowPoint) const;
    void updateSelectionZone();

    std::unique_ptr<GLContext> context_;
    std::unique_ptr<DisplayLink> displayLink_;
    bool supportsShaders_ = false;
    mutable std::recursive_mutex drawingLock_;
    std::vector<PaletteRef> palettes_;
    PaletteRef trappedMouse_;
    PaletteRef enteredPalette_;
    std::vector<PaletteRef> mouseMoveTrackedPalettes_;
    bool snappingEnabled_ = false;
    VideoViewCMMDelegate* CMMDelegate_ = nullptr;
    VideoViewDragDelegate* dragDelegate_ = nullptr;
    QPointF lastCMMlocation_;
    QSizeF cachedViewSize_;
    QSizeF viewSize_;
    double devicePixelRatio_ = 1.0;
    uint32_t selectionZoneHash_ = 0;
    bool selectionZoneFixed_ = false;
    std::atomic<bool> visible_{false};
    std::atomic<uint64_t> displayLinkFrames_{0};
    QPointF lastDragPosition_;

    // Frames, one at a time; a frame's own state below is touched only under this lock.
    std::mutex frameLock_;
    // The frame's tree in drawing order (pre-order, each level back to front), with the size of
    // each entry's subtree so a palette outside the view skips its children.
    struct SnapshotEntry {
        PaletteRef palette;
        std::size_t descendants = 0;
    };
    std::vector<SnapshotEntry> snapshot_;
    // Per nesting depth, the palettes of one level being sorted. Both kept between frames so a
    // frame allocates nothing once they have grown.
    std::vector<std::vector<PaletteRef>> sortScratch_;
    // Whether the window has a native surface to draw into: Qt destroys and recreates it when the
    // window is reparented or hidden with its container, and a frame begun on a destroyed surface
    // crashes in GLX.
    bool hasSurface_ = false;
    QSizeF frameViewSize_;
    double frameDevicePixelRatio_ = 1.0;
    // Under drawingLock_: a frame holds a snapshot; what left the tree meanwhile; what the main
    // thread is to release.
    bool frameInProgress_ = false;
    std::vector<std::shared_ptr<void>> retired_;
    std::vector<std::shared_ptr<void>> releasable_;
    std::atomic<bool> releasePending_{false};
    QTimer releaseTimer_; // main thread
};
