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
// pointer or the selected palette; drops go to the drag delegate. Events run on the main thread;
// list and geometry changes take the drawing lock, so a refresh never sees a half-changed tree.
// Lock order when drawing: the drawing lock, the view's context, then a texture's lock.

#include "engine/gl/KTOpenGLDrawableProtocol.h"
#include "engine/gl/OrvanePaletteInterface.h"
#include "platform/gl/DisplayLink.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>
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
    void walkPalettesAndDraw(OrvanePaletteInterface* const* palettes, std::size_t count, const QPointF& origin,
                             const DisplayTimeStamp* time, std::size_t depth);
    void drawPaletteTree(const DisplayTimeStamp* time);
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
    // Per nesting depth, the palettes of one level sorted back to front; kept between refreshes so
    // a refresh allocates nothing once they have grown.
    std::vector<std::vector<OrvanePaletteInterface*>> sortScratch_;
};
