/*
 * Implements the palette tree: child lists, closing, geometry, animation, event walks and sidebar
 * collection. Changes of view, size and opacity run down from a palette to its children, while
 * mouse and menu events go to the children first and fall back to the palette itself. Walks that
 * call into children use a copy of the list, so no tree lock is held during those calls and a
 * child may leave the list meanwhile. Where both are needed, the view's drawing lock is taken
 * before the palette's own locks.
 */
#include "palettes/OrvanePalette.h"

#include "controls/GuiThread.h"
#include "controls/KTAnimationManager.h"
#include "engine/gl/VideoView.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <algorithm>

namespace {

// Null means that no controller is installed and the shared one answers.
std::atomic<KTVideoSourceController*> installedController{nullptr};

// The default rectangle of a new palette.
const QRectF kInitialBounds(0, 0, 60, 60);
constexpr double kBoundsAnimationSeconds = 0.7;
constexpr double kCloseFadeSeconds = 0.3;

} // namespace

KTVideoSourceController& OrvanePalette::sourceController()
{
    if (KTVideoSourceController* controller = installedController.load())
        return *controller;
    return KTVideoSourceController::sharedVideoSourceController();
}

void OrvanePalette::setSourceController(KTVideoSourceController* controller)
{
    installedController.store(controller);
}

OrvanePalette::OrvanePalette()
{
    setBoundsRect(kInitialBounds);
}

OrvanePalette::~OrvanePalette()
{
    // animation_ is a QPointer, so it reads null once the manager object is gone and only a live
    // one is stopped.
    if (animation_)
        animation_->stopAnimation();
    // A palette released without closePalette must not stay in a source's list. The source
    // controller lives on the main thread, where palettes are released.
    if (gui::isGuiThread() && sourceController().sourceForPalette(this))
        sourceController().setSourceForPalette(this, nullptr);
}

// The view is remembered at construction, so the unlock reaches the same view that was locked even
// if the palette's baseView changes in between.
OrvanePalette::DrawingLock::DrawingLock(const OrvanePalette& palette) : view_(palette.baseView())
{
    if (view_)
        view_->lockDrawing();
}

OrvanePalette::DrawingLock::~DrawingLock()
{
    if (view_)
        view_->unlockDrawing();
}

// --- tree

void OrvanePalette::setBaseView(VideoView* view)
{
    if (baseView_.load() == view)
        return;
    baseView_.store(view);
    // An unchanged view stops the walk above, so children are reached only on a real change; a
    // child added later gets its view in addObjectToSubPalettes.
    for (const Ref& child : subPalettesList())
        child->setBaseView(view);
}

void OrvanePalette::setParentPalette(OrvanePalette* parent)
{
    if (parent_.load() != parent)
        parent_.store(parent);
}

std::vector<OrvanePalette::Ref> OrvanePalette::subPalettesList() const
{
    std::lock_guard guard(treeLock_);
    return subPalettes_;
}

uint32_t OrvanePalette::countOfSubPalettes() const
{
    std::lock_guard guard(treeLock_);
    return uint32_t(subPalettes_.size());
}

std::size_t OrvanePalette::subPaletteCount() const
{
    return countOfSubPalettes();
}

OrvanePaletteInterface* OrvanePalette::subPaletteAt(std::size_t index) const
{
    std::lock_guard guard(treeLock_);
    // The pointer carries no ownership: it is good only as long as something still holds the
    // child. An index past the end gives null.
    return index < subPalettes_.size() ? subPalettes_[index].get() : nullptr;
}

void OrvanePalette::appendSubPalettes(std::vector<std::shared_ptr<OrvanePaletteInterface>>& out) const
{
    std::lock_guard guard(treeLock_);
    out.insert(out.end(), subPalettes_.begin(), subPalettes_.end());
}

void OrvanePalette::addObjectToSubPalettes(const Ref& child)
{
    if (!child)
        return;
    // Parent and view are set before the child enters the list, so whoever finds it there sees it
    // already connected.
    child->setParentPalette(this);
    child->setBaseView(baseView());
    DrawingLock drawing(*this);
    std::lock_guard guard(treeLock_);
    subPalettes_.push_back(child);
}

void OrvanePalette::removeObjectFromSubPalettes(const OrvanePalette* child)
{
    // Locals are destroyed in reverse order, so declaring this first makes it outlive both guards;
    // a last reference dropped here runs the child's destructor with neither lock held.
    Ref removed; // released after the locks
    DrawingLock drawing(*this);
    std::lock_guard guard(treeLock_);
    auto it = std::find_if(subPalettes_.begin(), subPalettes_.end(),
                           [child](const Ref& item) { return item.get() == child; });
    if (it != subPalettes_.end()) {
        removed = std::move(*it);
        subPalettes_.erase(it);
        // A frame drawing now may hold the child: it ends on the main thread after that frame.
        if (VideoView* view = baseView())
            view->releaseAfterDrawing(removed);
    }
}

// --- closing

void OrvanePalette::closePalette()
{
    // The lock gives null when no shared_ptr owns this palette; the view branch below then only
    // clears the view pointer, having no reference to hand to removePalette.
    const Ref self = weak_from_this().lock(); // stays alive while it leaves its holders
    sourceController().setSourceForPalette(this, nullptr);
    // Each child removes itself from this palette's list as it closes, which is why the loop must
    // run over a copy.
    for (const Ref& child : subPalettesList())
        child->closePalette();
    if (OrvanePalette* parent = parentPalette()) {
        parent->removeObjectFromSubPalettes(this);
        setParentPalette(nullptr);
    } else if (VideoView* view = baseView()) {
        if (self)
            view->removePalette(self);
        else
            setBaseView(nullptr);
    }
    removeAllParameters();
}

void OrvanePalette::closePaletteAnimate(bool animate)
{
    if (!animate) {
        closePalette();
        return;
    }
    // The closing step is passed by name, so the string must stay in step with the invokable
    // method closePalette.
    KTAnimationManager::animateObject(this, {{QStringLiteral("opacity"), 0.0}}, "closePalette", kCloseFadeSeconds);
}

VideoSource* OrvanePalette::boundSource() const
{
    return sourceController().sourceForPalette(this);
}

OrvanePalette::SourceCopy OrvanePalette::sourceCopy() const
{
    // One load fetches the device flag and the colour together, so a reader never mixes the flag
    // of one store with the colour of another.
    const uint64_t packed = sourceCopy_.load();
    SourceCopy copy;
    copy.hasDevice = (packed & 1) != 0;
    if (packed & 2)
        copy.colour = QColor::fromRgba(QRgb(packed >> 32));
    return copy;
}

void OrvanePalette::setSourceCopy(const SourceCopy& copy)
{
    // With a device and opaque red (QRgb 0xFFFF0000) the word becomes 0xFFFF000000000003. Bit 1 is
    // needed because a fully transparent black colour is 0 and would otherwise look like no
    // colour.
    uint64_t packed = copy.hasDevice ? 1 : 0;
    if (copy.colour)
        packed |= 2 | (uint64_t(copy.colour->rgba()) << 32);
    sourceCopy_.store(packed);
}

// --- geometry

QRectF OrvanePalette::boundsRect() const
{
    std::lock_guard guard(geometryLock_);
    return bounds_;
}

void OrvanePalette::storeBounds(const QRectF& rect)
{
    std::lock_guard guard(geometryLock_);
    bounds_ = rect;
}

void OrvanePalette::setBoundsRect(const QRectF& requested)
{
    const QRectF current = boundsRect();
    if (requested == current)
        return;
    QRectF rect = requested;
    if (minWidth() >= rect.width())
        rect.setWidth(minWidth());
    if (minHeight() >= rect.height())
        rect.setHeight(minHeight());
    // Taken after the minimum is applied, so children follow the size really stored: from width
    // 200 with minimum 100, a request for 50 gives a delta of -100, not -150.
    const QSizeF delta(rect.width() - current.width(), rect.height() - current.height());
    {
        // Only the store happens under this lock; children take it again for their own rectangles,
        // and the signal goes out after it is released.
        DrawingLock drawing(*this);
        storeBounds(rect);
    }
    if (!delta.isNull()) {
        for (const Ref& child : subPalettesList())
            child->resizePalette(delta);
    }
    emit boundsRectChanged(rect);
}

void OrvanePalette::setBoundsRect(const QRectF& rect, bool animate)
{
    // The monitor is recursive because the direct path emits boundsRectChanged while holding it,
    // and a slot on the same thread may call back into this method.
    std::lock_guard monitor(animationMonitor_);
    if (rect == boundsRect())
        return;
    if (!animate) {
        setBoundsRect(rect);
        return;
    }
    unsigned curve = KTAnimationManager::EaseInOut;
    if (animation_) {
        // A repeated request for the target already under way leaves the animation running;
        // restarting it would begin the 0.7 seconds anew.
        if (rect == animationDestBounds())
            return;
        animation_->stopAnimation();
        animation_.clear();
        // A new target replaces the running animation and uses EaseIn instead of the EaseInOut of
        // a fresh start.
        curve = KTAnimationManager::EaseIn;
    }
    {
        std::lock_guard guard(geometryLock_);
        animationDestBounds_ = rect;
    }
    auto* manager = new KTAnimationManager(kBoundsAnimationSeconds, curve);
    manager->addObjectToAnimate(this, {{QStringLiteral("boundsRect"), rect}, {QStringLiteral("opacity"), 1.0}},
                                "animateBoundsFinished");
    // Recorded before the start, so that animateBoundsFinished finds this manager to clear
    // whenever it is called.
    animation_ = manager;
    manager->startAnimation();
}

void OrvanePalette::animateBoundsFinished()
{
    std::lock_guard monitor(animationMonitor_);
    {
        std::lock_guard guard(geometryLock_);
        animationDestBounds_ = QRectF();
    }
    animation_.clear();
}

QRectF OrvanePalette::animationDestBounds() const
{
    std::lock_guard guard(geometryLock_);
    return animationDestBounds_;
}

KTAnimationManager* OrvanePalette::boundsAnimation() const
{
    return animation_.data();
}

void OrvanePalette::movePalette(const QPointF& delta)
{
    const QRectF r = boundsRect();
    // The delta's y runs down and the bounds' y runs up, hence the minus: a dy of 10 takes y from
    // 100 to 90.
    setBoundsRect(QRectF(r.x() + delta.x(), r.y() - delta.y(), r.width(), r.height()));
}

void OrvanePalette::resizePalette(const QSizeF& delta)
{
    const QRectF r = boundsRect();
    // Subclasses can alter the proposal in willResize; setBoundsRect then applies the minimum and
    // passes the resulting delta to this palette's own children, so a resize travels down the
    // tree.
    setBoundsRect(willResize(QRectF(r.x(), r.y(), r.width() + delta.width(), r.height() + delta.height())));
    setNeedsDisplay(true);
}

int OrvanePalette::zOrderCompareLowToHigh(const OrvanePaletteInterface& other) const
{
    const auto* palette = dynamic_cast<const OrvanePalette*>(&other);
    // Negative sorts this palette lower, zero equal: 1 against 3 gives -2. An object that is not
    // an OrvanePalette counts as z-order 0.
    return zOrder() - (palette ? palette->zOrder() : 0);
}

void OrvanePalette::setLeft(float x)
{
    // Changes the stored origin only; unlike setBoundsRect it emits no boundsRectChanged.
    std::lock_guard guard(geometryLock_);
    if (bounds_.x() != x)
        bounds_.moveLeft(x);
}

void OrvanePalette::setBottom(float y)
{
    std::lock_guard guard(geometryLock_);
    if (bounds_.y() != y)
        bounds_.moveTop(y); // y-up: the rectangle's y is its bottom edge
}

// The resize step takes a delta, so the new size is handed over as the difference to the current
// one.
void OrvanePalette::setWidth(float value)
{
    const float current = width();
    // Going from 120 to 150 hands over a delta of 30. The result still passes willResize and the
    // minimum, so the final width can differ from the value asked for.
    if (value != current)
        resizePalette(QSizeF(value - current, 0));
}

void OrvanePalette::setHeight(float value)
{
    const float current = height();
    if (value != current)
        resizePalette(QSizeF(0, value - current));
}

void OrvanePalette::setOpacity(float value)
{
    if (opacity_.load() == value)
        return;
    opacity_.store(value);
    setNeedsDisplay(true);
    // The value replaces whatever opacity each child had; a child that already has it returns
    // early and its subtree is not visited.
    for (const Ref& child : subPalettesList())
        child->setOpacity(value);
    emit opacityChanged(value);
}

KTResizePrefs OrvanePalette::resizePrefs() const
{
    std::lock_guard guard(locksLock_);
    return resizeLocks_;
}

void OrvanePalette::setResizePrefs(const KTResizePrefs& prefs)
{
    std::lock_guard guard(locksLock_);
    resizeLocks_ = prefs;
}

void OrvanePalette::setLocksToTop(bool value)
{
    std::lock_guard guard(locksLock_);
    resizeLocks_.lockTop = value;
}

void OrvanePalette::setLocksToBottom(bool value)
{
    std::lock_guard guard(locksLock_);
    resizeLocks_.lockBottom = value;
}

void OrvanePalette::setLocksToLeft(bool value)
{
    std::lock_guard guard(locksLock_);
    resizeLocks_.lockLeft = value;
}

void OrvanePalette::setLocksToRight(bool value)
{
    std::lock_guard guard(locksLock_);
    resizeLocks_.lockRight = value;
}

// --- events

bool OrvanePalette::childContains(const QRectF& rect, const QPointF& point)
{
    // The half-open test gives a shared edge to one neighbour: with children spanning 0 to 60 and
    // 60 to 120, x = 60 belongs to the second. QRectF::contains would accept it for both.
    return point.x() >= rect.x() && point.x() < rect.x() + rect.width() && point.y() >= rect.y() &&
           point.y() < rect.y() + rect.height();
}

std::shared_ptr<OrvanePaletteInterface> OrvanePalette::processMouseDown(const QPointF& point, const QMouseEvent& event)
{
    for (const Ref& child : subPalettesList()) {
        const QRectF rect = child->boundsRect();
        if (!childContains(rect, point))
            continue;
        // In y-up, topLeft() is the lower-left corner, so this converts to the child's
        // coordinates: (15, 50) in a child at (10, 20) becomes (5, 30). A null answer lets the
        // next overlapping child try.
        if (std::shared_ptr<OrvanePaletteInterface> taken = child->processMouseDown(point - rect.topLeft(), event))
            return taken;
    }
    return trapMouseDown(point, event);
}

std::shared_ptr<OrvanePaletteInterface> OrvanePalette::trapMouseDown(const QPointF& point, const QMouseEvent&)
{
    // The event form falls back to the point-only form, so a subclass that needs no event details
    // can override just that one.
    return trapMouseDown(point);
}

std::shared_ptr<OrvanePaletteInterface> OrvanePalette::trapMouseDown(const QPointF&)
{
    return nullptr;
}

QMenu* OrvanePalette::processMenuForLocation(const QPointF& point)
{
    for (const Ref& child : subPalettesList()) {
        const QRectF rect = child->boundsRect();
        if (!childContains(rect, point))
            continue;
        if (QMenu* menu = child->processMenuForLocation(point - rect.topLeft()))
            return menu;
    }
    // Reached only when no child under the point offered a menu, so a child's menu wins over its
    // parent's.
    return customMenuForLocation(point);
}

QMenu* OrvanePalette::customMenuForLocation(const QPointF&)
{
    return nullptr;
}

// --- sidebar

QList<SideBarItemPtr> OrvanePalette::parameterSideBarControlsForDisplaySession(quint32 session)
{
    QList<SideBarItemPtr> items = SideBarHost::parameterSideBarControlsForDisplaySession(session);
    for (const Ref& child : subPalettesList())
        items += child->parameterSideBarControlsForDisplaySession(session);
    return items;
}

void OrvanePalette::removeAllParameters()
{
    SideBarHost::removeAllParameters();
    postUpdatedSideBarParameters();
}

// --- VideoSourcePalette

QRectF OrvanePalette::rectInView() const
{
    QRectF rect = boundsRect();
    // Each ancestor's origin is added in turn: a palette at (5, 5) in a parent at (100, 50) ends
    // up at (105, 55).
    for (const OrvanePalette* p = parentPalette(); p; p = p->parentPalette())
        rect.translate(p->boundsRect().topLeft());
    return rect;
}

bool OrvanePalette::isOnScreen() const
{
    VideoView* view = baseView();
    if (!view)
        return false;
    // QRectF::intersects is false for an empty rectangle or mere edge contact, so a palette of
    // zero width or height counts as off screen.
    return rectInView().intersects(QRectF(QPointF(0, 0), view->viewSize()));
}

std::vector<VideoSourcePalette*> OrvanePalette::subPalettes() const
{
    std::lock_guard guard(treeLock_);
    std::vector<VideoSourcePalette*> result;
    result.reserve(subPalettes_.size());
    // These are plain pointers without ownership, to be used only while the children are still
    // held.
    for (const Ref& child : subPalettes_)
        result.push_back(child.get());
    return result;
}
