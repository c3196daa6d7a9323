/*
 * Runs a window that draws a tree of palettes with OpenGL and routes mouse, key and drag events.
 * Once setupSharingContext has made the context, a display link asks for frames from its own
 * thread while the main thread handles input. A frame holds frameLock_ throughout, copies the tree
 * under drawingLock_, draws the copy, then passes leftover references to a list that a main-thread
 * timer empties. Where both locks are needed, frameLock_ is taken first; the other order could
 * deadlock with a frame. Nested calls take drawingLock_ again, so it has to be recursive.
 */
#include "engine/gl/VideoView.h"

#include "engine/gl/KTOpenGLDrawing.h"
#include "engine/gl/OpenGLTexture.h"
#include "engine/gl/VideoViewDelegates.h"
#include "engine/gl/VideoViewLayout.h"
#include "foundation/KTLogging.h"
#include "platform/NotificationCenter.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QExposeEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

namespace {

const GLContext::Options kViewContextOptions{1, true, 1};

// Back to front, keeping the list order among equals; no allocation.
void sortLowToHigh(std::vector<VideoView::PaletteRef>& palettes)
{
    for (std::size_t i = 1; i < palettes.size(); ++i) {
        VideoView::PaletteRef item = std::move(palettes[i]);
        std::size_t j = i;
        // Strictly below zero, so equals stop the shift and keep their order. Z-orders 2, 0, 1
        // become 0, 2, 1 after the first pass and 0, 1, 2 after the second.
        while (j > 0 && item->zOrderCompareLowToHigh(*palettes[j - 1]) < 0) {
            palettes[j] = std::move(palettes[j - 1]);
            --j;
        }
        palettes[j] = std::move(item);
    }
}

// The top-level palettes from front to back.
std::vector<VideoView::PaletteRef> frontToBack(std::vector<VideoView::PaletteRef> palettes)
{
    std::stable_sort(palettes.begin(), palettes.end(), [](const auto& a, const auto& b) {
        return a->zOrderCompareHighToLow(*b) < 0;
    });
    return palettes;
}

} // namespace

VideoView::VideoView(QWindow* parent) : QWindow(parent)
{
    setSurfaceType(QSurface::OpenGLSurface);
    setFormat(GLContext::surfaceFormat(kViewContextOptions));
    sortScratch_.resize(4);
    connect(this, &QWindow::screenChanged, this, &VideoView::windowChangedScreen);
}

VideoView::~VideoView()
{
    // The sources of new work are stopped before frameLock_ is taken, so a callback still waiting
    // for that lock can finish.
    releaseTimer_.stop();
    if (displayLink_)
        displayLink_->stop();
    displayLink_.reset();
    // Nothing draws any more; the palettes go after the locks.
    std::vector<PaletteRef> palettes;
    // Locals are destroyed in reverse order: both guards go first, then these vectors, so the
    // palettes' destructors run with no view lock held.
    std::vector<std::shared_ptr<void>> released;
    std::lock_guard frame(frameLock_);
    {
        std::lock_guard guard(drawingLock_);
        for (const PaletteRef& palette : palettes_)
            palette->setBaseView(nullptr);
        palettes.swap(palettes_);
        trappedMouse_.reset();
        enteredPalette_.reset();
        released.swap(retired_);
        released.insert(released.end(), releasable_.begin(), releasable_.end());
        releasable_.clear();
    }
    context_.reset();
}

bool VideoView::setupSharingContext(GLContext* base)
{
    if (!handle())
        create();
    QString error;
    auto context = GLContext::create(base, this, kViewContextOptions, &error);
    if (!context) {
        KTLOG(KTLogging::Error, "video view has no OpenGL context: %s", qUtf8Printable(error));
        return false;
    }
    std::lock_guard frame(frameLock_);
    std::lock_guard guard(drawingLock_);
    context_ = std::move(context);
    hasSurface_ = handle() != nullptr;
    supportsShaders_ = context_->hasExtension("GL_ARB_fragment_program");
    // Size and pixel ratio are cached so that the render thread reads these copies instead of
    // asking the QWindow.
    devicePixelRatio_ = devicePixelRatio();
    viewSize_ = size();
    displayLink_ = std::make_unique<DisplayLink>(
        [this](const DisplayTimeStamp& time) {
            if (!visible_.load())
                return;
            displayForTime(time);
            displayLinkFrames_.fetch_add(1);
        },
        DisplayLink::refreshRateOf(screen()));
    // The link starts while both locks are held: a frame due at once waits on frameLock_ until
    // setup returns.
    displayLink_->start();
    // Windows the application leaves to QApplication's destructor are torn down with event
    // delivery already off, so no surface event would stop the link: it stops as the run ends.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (displayLink_)
            displayLink_->stop();
        std::lock_guard frame(frameLock_);
        hasSurface_ = false;
    });
    // Palettes a frame kept past their removal are let go of here, on the main thread.
    releaseTimer_.setInterval(100);
    // The flag lets an idle tick return without taking drawingLock_. A retired object may outlive
    // its frame by about one 100 ms tick.
    connect(&releaseTimer_, &QTimer::timeout, this, [this] {
        if (releasePending_.load())
            releaseRetired();
    });
    releaseTimer_.start();
    return true;
}

void VideoView::windowChangedScreen(QScreen* newScreen)
{
    if (!context_)
        return;
    supportsShaders_ = context_->hasExtension("GL_ARB_fragment_program");
    if (displayLink_)
        displayLink_->setRefreshRate(DisplayLink::refreshRateOf(newScreen));
}

uint32_t VideoView::selectionZoneHashFor(const QWindow* window)
{
    return uint32_t(qHash(quintptr(window)));
}

void VideoView::updateSelectionZone()
{
    if (selectionZoneFixed_)
        return;
    const QWindow* top = this;
    while (top->parent())
        top = top->parent();
    selectionZoneHash_ = selectionZoneHashFor(top);
}

// --- rendering

void VideoView::displayForTime(const DisplayTimeStamp& time)
{
    renderForTime(&time);
}

void VideoView::renderForTime(const DisplayTimeStamp* time)
{
    // A frame the main thread asks for (an expose) while the display link draws one is not needed:
    // the link's frame shows the same tree. The main thread never waits here for a compile.
    std::unique_lock frame(frameLock_, std::defer_lock);
    if (time)
        frame.lock();
    else if (!frame.try_lock())
        return;
    // Both change under frameLock_, so what is read here holds for the whole frame.
    if (!context_ || !hasSurface_)
        return;
    takeSnapshot();
    // An empty view has nothing to draw, yet still goes through releaseSnapshot: takeSnapshot has
    // set frameInProgress_, and while that stays true every removed palette is kept in retired_.
    if (frameViewSize_.width() > 0 && frameViewSize_.height() > 0) {
        GLContextLock lock(*context_);
        drawSnapshot(time);
        context_->swapBuffers();
    }
    releaseSnapshot();
}

void VideoView::drawSnapshot(const DisplayTimeStamp* time)
{
    // Objects released since the last frame are deleted before anything is drawn.
    context_->drainDeletionQueue();
    applyViewport();
    glClearColor(0, 0, 0, 1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    walkPalettesAndDraw(0, snapshot_.size(), QPointF(0, 0), time);
}

void VideoView::takeSnapshot()
{
    // The copy lets palettes be added, removed and dragged while the frame is drawn, since drawing
    // does not hold drawingLock_. The size and pixel ratio are copied too, so a resize during a
    // frame takes effect with the next one.
    std::lock_guard guard(drawingLock_);
    frameViewSize_ = viewSize_;
    frameDevicePixelRatio_ = devicePixelRatio_;
    frameInProgress_ = true;
    snapshot_.clear();
    if (sortScratch_.empty())
        sortScratch_.resize(1);
    std::vector<PaletteRef>& top = sortScratch_[0];
    top.clear();
    top.insert(top.end(), palettes_.begin(), palettes_.end());
    snapshotLevel(0);
}

// Appends the palettes in sortScratch_[depth] and, after each, its subtree.
void VideoView::snapshotLevel(std::size_t depth)
{
    std::vector<PaletteRef>& level = sortScratch_[depth];
    sortLowToHigh(level);
    for (std::size_t i = 0; i < level.size(); ++i) {
        // The position is kept as an index because the recursive call may grow snapshot_ and move
        // its entries.
        const std::size_t at = snapshot_.size();
        snapshot_.push_back({level[i], 0});
        if (sortScratch_.size() <= depth + 1)
            sortScratch_.resize(depth + 2);
        std::vector<PaletteRef>& children = sortScratch_[depth + 1];
        children.clear();
        level[i]->appendSubPalettes(children);
        if (!children.empty())
            snapshotLevel(depth + 1);
        // Counts what was appended since: for A holding B and D, with C inside B, the entries are
        // A 3, B 1, C 0, D 0.
        snapshot_[at].descendants = snapshot_.size() - at - 1;
    }
    level.clear();
}

void VideoView::releaseSnapshot()
{
    std::lock_guard guard(drawingLock_);
    for (SnapshotEntry& entry : snapshot_) {
        // Every way out of the tree keeps its palette (releaseAfterDrawing); one that got out some
        // other way still ends on the main thread.
        if (entry.palette.use_count() == 1)
            releasable_.push_back(std::move(entry.palette));
        // A palette removed during the frame is still held by retired_, so dropping the snapshot's
        // reference does not destroy it on this thread.
        entry.palette.reset();
    }
    snapshot_.clear();
    // Clearing the flag and emptying retired_ share one hold of the lock, so an object handed over
    // meanwhile is either moved here or not kept at all.
    frameInProgress_ = false;
    for (std::shared_ptr<void>& object : retired_)
        releasable_.push_back(std::move(object));
    retired_.clear();
    // The main thread's release timer picks them up; the render thread makes no Qt call for it.
    if (!releasable_.empty())
        releasePending_ = true;
}

void VideoView::releaseAfterDrawing(const std::shared_ptr<void>& object)
{
    std::lock_guard guard(drawingLock_);
    // Between frames nothing is kept, as no snapshot refers to the object; the other references
    // then decide when it goes.
    if (frameInProgress_ && object)
        retired_.push_back(object);
}

void VideoView::releaseRetired()
{
    std::vector<std::shared_ptr<void>> released;
    {
        std::lock_guard guard(drawingLock_);
        released.swap(releasable_);
        releasePending_ = false;
    }
    // Released here, on the main thread, outside the lock.
}

void VideoView::walkPalettesAndDraw(std::size_t begin, std::size_t end, const QPointF& origin,
                                    const DisplayTimeStamp* time)
{
    const QRectF viewRect(QPointF(0, 0), frameViewSize_);
    // Stepping over the descendants visits siblings only. With entries A 3, B 1, C 0, D 0, the top
    // call goes from 0 to 4, and the inner call for A covers 1 to 4, stopping at B and then D.
    for (std::size_t i = begin; i < end; i += 1 + snapshot_[i].descendants) {
        OrvanePaletteInterface* palette = snapshot_[i].palette.get();
        const QRectF rect = KTOpenGLDrawing::integralRect(palette->boundsRect().translated(origin));
        // A palette wholly outside the view takes its sub-palettes with it, even ones whose own
        // bounds would reach inside.
        if (!rect.intersects(viewRect))
            continue;
        if (palette->respondsToDrawContents()) {
            // The palette's rectangle is written to the stencil alone, with colour off; the EQUAL
            // test below then limits drawContents to the pixels marked 1.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            glEnable(GL_STENCIL_TEST);
            glClear(GL_STENCIL_BUFFER_BIT);
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            glColor3f(0, 1, 0);
            glBegin(GL_QUADS);
            glVertex2d(rect.x(), rect.y());
            glVertex2d(rect.x() + rect.width(), rect.y());
            glVertex2d(rect.x() + rect.width(), rect.y() + rect.height());
            glVertex2d(rect.x(), rect.y() + rect.height());
            glEnd();
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glStencilFunc(GL_EQUAL, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            palette->drawContents(*this, origin);
            // Switched off before the sub-palettes are drawn, so that this palette's rectangle
            // does not clip them.
            glDisable(GL_STENCIL_TEST);
        } else if (palette->respondsToGetOpenGLTexture()) {
            if (std::shared_ptr<OpenGLTexture> texture = palette->getOpenGLTextureforTime(time))
                drawOpenGLTexture(texture.get(), palette->opacity(), rect);
        }
        // Sub-palettes come after their parent and so lie on top. Their origin is the corner of
        // the parent's integral rectangle, the bottom left in y-up coordinates.
        walkPalettesAndDraw(i + 1, i + 1 + snapshot_[i].descendants, rect.topLeft(), time);
    }
}

QImage VideoView::renderToImage()
{
    std::lock_guard frame(frameLock_);
    if (!context_)
        return QImage();
    takeSnapshot();
    const QSizeF size = frameViewSize_;
    if (size.width() <= 0 || size.height() <= 0) {
        releaseSnapshot();
        return QImage();
    }
    // Truncated the same way as the viewport in applyViewport: a width of 333 at ratio 1.5 is
    // 499.5 and becomes 499 in both.
    const int width = int(size.width() * frameDevicePixelRatio_), height = int(size.height() * frameDevicePixelRatio_);
    QImage image(width, height, QImage::Format_RGBA8888);
    {
        GLContextLock lock(*context_);
        GLuint framebuffer = 0, renderbuffers[2] = {0, 0};
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(2, renderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
        // The stencil part is needed by walkPalettesAndDraw, which clips palettes with it.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
        drawSnapshot(nullptr);
        // Four-byte pixels give both GL and QImage rows of exactly width times 4 bytes, so the
        // read fills the image without gaps.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Made, used and dropped here, on the thread that holds the frame: no other thread sees them.
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(2, renderbuffers);
    }
    releaseSnapshot();
    // OpenGL returns the bottom row first and QImage keeps the top row first, so the image is
    // flipped vertically.
    return std::move(image).mirrored(false, true);
}

void VideoView::reshapeOpenGLViewport()
{
    if (!context_)
        return;
    std::lock_guard frame(frameLock_);
    {
        std::lock_guard guard(drawingLock_);
        frameViewSize_ = viewSize_;
        frameDevicePixelRatio_ = devicePixelRatio_;
    }
    GLContextLock lock(*context_);
    applyViewport();
}

void VideoView::applyViewport()
{
    const double r = frameDevicePixelRatio_;
    const QRectF backing(0, 0, frameViewSize_.width() * r, frameViewSize_.height() * r);
    // The viewport is in device pixels and the projection in view units: 640 by 360 at ratio 2
    // gives a 1280 by 720 viewport, while palettes still draw in 0 to 640.
    glViewport(GLint(backing.x()), GLint(backing.y()), GLsizei(backing.width()), GLsizei(backing.height()));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is 0 and top is the height, which makes drawing y-up with the origin at the bottom
    // left.
    glOrtho(0, frameViewSize_.width(), 0, frameViewSize_.height(), -1, 1);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glDisable(GL_DITHER);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glPixelZoom(1.0f, 1.0f);
    // Palettes draw in modelview space; the projection stays as set.
    glMatrixMode(GL_MODELVIEW);
}

QRectF VideoView::convertRectToBacking(const QRectF& rect) const
{
    const double r = devicePixelRatio_;
    return QRectF(rect.x() * r, rect.y() * r, rect.width() * r, rect.height() * r);
}

QRectF VideoView::convertRectFromBacking(const QRectF& rect) const
{
    const double r = devicePixelRatio_ > 0 ? devicePixelRatio_ : 1.0;
    return QRectF(rect.x() / r, rect.y() / r, rect.width() / r, rect.height() / r);
}

QPointF VideoView::convertPointToBacking(const QPointF& point) const
{
    return point * devicePixelRatio_;
}

// --- drawing target

void VideoView::drawOpenGLTexture(OpenGLTexture* texture, float opacity, const QRectF& rect)
{
    if (!texture || !texture->isValidTexture())
        return;
    KTOpenGLDrawing::drawTexture(texture, opacity, rect, context_.get());
}

void VideoView::drawLineFromPoint(const QPointF& from, const QPointF& to, float width, const QColor& color)
{
    KTOpenGLDrawing::drawLine(from, to, width, color);
}

void VideoView::drawRect(const QRectF& rect, float width, const QColor& color)
{
    KTOpenGLDrawing::drawRectOutline(rect, width, color);
}

void VideoView::fillRect(const QRectF& rect, const QColor& color)
{
    KTOpenGLDrawing::fillRect(rect, color);
}

// --- palettes and layout

void VideoView::addPalette(const PaletteRef& palette)
{
    if (!palette)
        return;
    std::lock_guard guard(drawingLock_);
    palette->setBaseView(this);
    palettes_.push_back(palette);
}

void VideoView::removePalette(const PaletteRef& palette)
{
    std::lock_guard guard(drawingLock_);
    // Ends a drag or hover in progress on this palette. Its registration for mouse moves is
    // separate: deregisterPaletteForMouseMoveEvents ends that.
    if (trappedMouse_ == palette)
        trappedMouse_.reset();
    if (enteredPalette_ == palette)
        enteredPalette_.reset();
    if (palette)
        palette->setBaseView(nullptr);
    const auto gone = std::remove(palettes_.begin(), palettes_.end(), palette);
    // A running frame may still be drawing the palette, so it is kept until releaseSnapshot. One
    // that was not in the list is not kept.
    if (gone != palettes_.end())
        releaseAfterDrawing(palette);
    palettes_.erase(gone, palettes_.end());
}

std::vector<VideoView::PaletteRef> VideoView::palettes() const
{
    std::lock_guard guard(drawingLock_);
    return palettes_;
}

QSizeF VideoView::viewSize() const
{
    std::lock_guard guard(drawingLock_);
    return viewSize_;
}

void VideoView::reshapeView()
{
    std::lock_guard guard(drawingLock_);
    const QSizeF size = viewSize_;
    if (size == cachedViewSize_)
        return;
    // Only the change since the last layout is passed on: from 640 by 360 to 800 by 450, dx is 160
    // and dy is 90.
    const double dx = size.width() - cachedViewSize_.width();
    const double dy = size.height() - cachedViewSize_.height();
    for (const PaletteRef& palette : palettes_)
        palette->setBoundsRect(VideoViewLayout::reshapedBounds(palette->boundsRect(), palette->resizePrefs(), dx, dy));
    cachedViewSize_ = size;
}

VideoView::PaletteRef VideoView::selectedPalette() const
{
    // Several palettes can be selected at once; the first in list order is returned, whatever its
    // z-order.
    for (const PaletteRef& palette : palettes_) {
        if (palette->isSelectable() && palette->selected())
            return palette;
    }
    return nullptr;
}

void VideoView::selectPalette(const PaletteRef& palette, bool deselectExisting)
{
    if (deselectExisting) {
        for (const PaletteRef& other : palettes_)
            other->setSelected(false);
    }
    if (palette)
        palette->setSelected(true);
}

void VideoView::registerPaletteForMouseMoveEvents(const PaletteRef& palette)
{
    mouseMoveTrackedPalettes_.push_back(palette);
}

void VideoView::deregisterPaletteForMouseMoveEvents(const PaletteRef& palette)
{
    auto& list = mouseMoveTrackedPalettes_;
    list.erase(std::remove(list.begin(), list.end(), palette), list.end());
    if (enteredPalette_ == palette)
        enteredPalette_.reset();
}

QMenu* VideoView::defaultMenu()
{
    return CMMDelegate_ ? CMMDelegate_->defaultCMMforVideoView(this) : nullptr;
}

// --- event routing

void VideoView::mouseDown(const QPointF& point, const QMouseEvent& event)
{
    // Works on a sorted copy, so a handler may add or remove palettes during the loop. The front
    // palette under the point ends the search even when it returns null, so those beneath it do
    // not see the press.
    for (const PaletteRef& palette : frontToBack(palettes_)) {
        const QRectF bounds = palette->boundsRect();
        if (!VideoViewLayout::mouseInRect(point, bounds))
            continue;
        trappedMouse_ = palette->processMouseDown(point - bounds.topLeft(), event);
        return;
    }
    trappedMouse_.reset();
    orvane::NotificationCenter::defaultCenter().post(
        QStringLiteral("selectedObjectChanged"), nullptr,
        QVariantMap{{QStringLiteral("selectionZone"), QVariant::fromValue(uint(selectionZoneHash_))}});
}

bool VideoView::mouseDragged(const QPointF& delta)
{
    std::lock_guard guard(drawingLock_);
    if (!trappedMouse_)
        return false;
    trappedMouse_->mouseDrag(delta);
    return true;
}

bool VideoView::mouseUp(const QPointF& point)
{
    if (!trappedMouse_)
        return false;
    // The trapped reference moves to a local first, which keeps the palette alive through its
    // handler even if that removes it from the view.
    const PaletteRef palette = std::move(trappedMouse_);
    trappedMouse_.reset();
    palette->mouseUp(point - palette->boundsRect().topLeft());
    return true;
}

void VideoView::mouseMoved(const QPointF& point)
{
    // Goes by order of registration, not z-order: the first registered palette under the point
    // gets the move.
    for (const PaletteRef& palette : mouseMoveTrackedPalettes_) {
        QRectF rect = palette->boundsRect();
        // Bounds are relative to the parent, so each ancestor's corner is added: (10, 5) inside a
        // top-level parent at (100, 200) is (110, 205) in the view.
        for (const OrvanePaletteInterface* parent = palette->parent(); parent; parent = parent->parent())
            rect.translate(parent->boundsRect().topLeft());
        if (!VideoViewLayout::mouseInRect(point, rect))
            continue;
        // On a change the old palette hears of the exit before the new one hears of the entry;
        // without a change only the move is sent.
        if (enteredPalette_ != palette) {
            if (enteredPalette_)
                enteredPalette_->mouseExitedPalette();
            enteredPalette_ = palette;
            palette->mouseEnteredPalette();
        }
        palette->mouseMovedInPalette(point - rect.topLeft());
        return;
    }
    if (enteredPalette_) {
        enteredPalette_->mouseExitedPalette();
        enteredPalette_.reset();
    }
}

bool VideoView::keyDown(const QKeyEvent& event)
{
    const PaletteRef selected = selectedPalette();
    if (selected && selected->actedOnKeyDown(event))
        return true;
    const int key = event.key();
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        if (selected && !selected->isSourcePalette() && selected->isSelectable())
            selected->close();
        return true;
    }
    // Steps use the axes of mouseDrag, with y downwards, so Down is +1 and Up is -1.
    QPointF step;
    switch (key) {
    case Qt::Key_Left:
        step = QPointF(-1, 0);
        break;
    case Qt::Key_Right:
        step = QPointF(1, 0);
        break;
    case Qt::Key_Down:
        step = QPointF(0, 1);
        break;
    case Qt::Key_Up:
        step = QPointF(0, -1);
        break;
    default:
        return false;
    }
    const bool shift = event.modifiers().testFlag(Qt::ShiftModifier);
    // Moves every selected palette, not just the one that was offered the key. The loop runs over
    // a copy, so it is unaffected by changes mouseDrag may make to the list.
    for (const PaletteRef& palette : palettes()) {
        if (!palette->isSelectable() || !palette->selected())
            continue;
        std::lock_guard guard(drawingLock_);
        palette->mouseDrag(VideoViewLayout::arrowKeyDrag(palette->boundsRect(), step, snappingEnabled_, shift));
    }
    return true;
}

QMenu* VideoView::menuForEvent(const QPointF& point)
{
    lastCMMlocation_ = point;
    for (const PaletteRef& palette : frontToBack(palettes_)) {
        const QRectF bounds = palette->boundsRect();
        if (!VideoViewLayout::mouseInRect(point, bounds))
            continue;
        // Unlike a press, a palette without a menu lets the search go on to the ones beneath, and
        // the default menu, possibly null, comes last.
        if (QMenu* menu = palette->processMenuForLocation(point - bounds.topLeft()))
            return menu;
    }
    return defaultMenu();
}

// --- Qt events

QPointF VideoView::toViewPoint(const QPointF& windowPoint) const
{
    // Qt counts y down from the top and the view counts up from the bottom: in a height of 360, y
    // 10 becomes 350.
    return QPointF(windowPoint.x(), double(height()) - windowPoint.y());
}

void VideoView::exposeEvent(QExposeEvent*)
{
    // The display link's callback skips its frame while this is false. The frame drawn below fills
    // a newly exposed window without waiting for the link.
    visible_ = isExposed();
    updateSelectionZone();
    if (isExposed())
        renderForTime(nullptr);
}

void VideoView::resizeEvent(QResizeEvent* event)
{
    reshape(QSizeF(event->size()));
}

void VideoView::reshape(const QSizeF& size)
{
    // The next frame sets its viewport from the size: the main thread needs no GL here.
    std::lock_guard guard(drawingLock_);
    // Stored first, because reshapeView compares viewSize_ with the size of the last layout.
    viewSize_ = size;
    devicePixelRatio_ = devicePixelRatio();
    reshapeView();
}

void VideoView::mousePressEvent(QMouseEvent* event)
{
    const QPointF point = toViewPoint(event->position());
    // Kept in screen coordinates, so drag steps stay right if the window itself moves, and with y
    // downwards, as mouseDrag expects.
    lastDragPosition_ = event->globalPosition();
    if (event->button() == Qt::RightButton) {
        if (QMenu* menu = menuForEvent(point))
            menu->popup(event->globalPosition().toPoint());
        return;
    }
    mouseDown(point, *event);
}

void VideoView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::NoButton) {
        mouseMoved(toViewPoint(event->position()));
        return;
    }
    const QPointF delta = event->globalPosition() - lastDragPosition_;
    lastDragPosition_ = event->globalPosition();
    if (!mouseDragged(delta))
        QWindow::mouseMoveEvent(event);
}

void VideoView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!mouseUp(toViewPoint(event->position())))
        QWindow::mouseReleaseEvent(event);
}

void VideoView::keyPressEvent(QKeyEvent* event)
{
    if (!keyDown(*event))
        event->ignore();
}

bool VideoView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        const Qt::DropAction action = dragDelegate_ ? dragDelegate_->draggingEntered(drag, this) : Qt::IgnoreAction;
        if (action == Qt::IgnoreAction) {
            drag->ignore();
        } else {
            drag->setDropAction(action);
            drag->accept();
        }
        return true;
    }
    case QEvent::DragMove:
        event->accept();
        return true;
    case QEvent::DragLeave:
        if (dragDelegate_)
            dragDelegate_->draggingExited(this);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Each step depends on the one before: performDragOperation runs only after preparation
        // succeeds, and concludeDragOperation only after both.
        bool accepted = dragDelegate_ && dragDelegate_->prepareForDragOperation(drop, this) &&
                        dragDelegate_->performDragOperation(drop, this);
        if (accepted) {
            dragDelegate_->concludeDragOperation(drop, this);
            drop->acceptProposedAction();
        } else {
            drop->ignore();
        }
        return true;
    }
    case QEvent::PlatformSurface: {
        // Waits for a frame in flight: the surface goes only once no frame can be drawing into it.
        const auto kind = static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType();
        std::lock_guard frame(frameLock_);
        // Any kind other than SurfaceCreated clears the flag, and renderForTime then returns
        // early. The lock stays held while QWindow handles the event.
        hasSurface_ = kind == QPlatformSurfaceEvent::SurfaceCreated;
        return QWindow::event(event);
    }
    default:
        return QWindow::event(event);
    }
}
