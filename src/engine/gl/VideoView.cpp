#include "engine/gl/VideoView.h"

#include "engine/gl/KTOpenGLDrawing.h"
#include "engine/gl/OpenGLTexture.h"
#include "engine/gl/VideoViewDelegates.h"
#include "engine/gl/VideoViewLayout.h"
#include "foundation/KTLogging.h"
#include "platform/NotificationCenter.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QExposeEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

namespace {

const GLContext::Options kViewContextOptions{1, true, 1};

// Back to front, keeping the list order among equals; no allocation.
void sortLowToHigh(std::vector<OrvanePaletteInterface*>& palettes)
{
    for (std::size_t i = 1; i < palettes.size(); ++i) {
        OrvanePaletteInterface* item = palettes[i];
        std::size_t j = i;
        while (j > 0 && item->zOrderCompareLowToHigh(*palettes[j - 1]) < 0) {
            palettes[j] = palettes[j - 1];
            --j;
        }
        palettes[j] = item;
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
    if (displayLink_)
        displayLink_->stop();
    displayLink_.reset();
    std::lock_guard guard(drawingLock_);
    for (const PaletteRef& palette : palettes_)
        palette->setBaseView(nullptr);
    palettes_.clear();
    trappedMouse_.reset();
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
    std::lock_guard guard(drawingLock_);
    context_ = std::move(context);
    {
        GLContextLock lock(*context_);
        supportsShaders_ = context_->hasExtension("GL_ARB_fragment_program");
    }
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
    displayLink_->start();
    reshapeOpenGLViewport();
    return true;
}

void VideoView::windowChangedScreen(QScreen* newScreen)
{
    if (!context_)
        return;
    {
        GLContextLock lock(*context_);
        supportsShaders_ = context_->hasExtension("GL_ARB_fragment_program");
    }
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
    if (!context_)
        return;
    std::lock_guard guard(drawingLock_);
    if (viewSize_.width() > 0 && viewSize_.height() > 0)
        renderForTime(&time);
}

void VideoView::renderForTime(const DisplayTimeStamp* time)
{
    std::lock_guard guard(drawingLock_);
    if (!context_ || viewSize_.width() <= 0 || viewSize_.height() <= 0)
        return;
    GLContextLock lock(*context_);
    drawPaletteTree(time);
    context_->swapBuffers();
}

void VideoView::drawPaletteTree(const DisplayTimeStamp* time)
{
    glClearColor(0, 0, 0, 1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::vector<OrvanePaletteInterface*>& top = sortScratch_[0];
    top.clear();
    for (const PaletteRef& palette : palettes_)
        top.push_back(palette.get());
    sortLowToHigh(top);
    // The walk below reuses deeper scratch levels, never this one.
    walkPalettesAndDraw(top.data(), top.size(), QPointF(0, 0), time, 1);
}

void VideoView::walkPalettesAndDraw(OrvanePaletteInterface* const* palettes, std::size_t count, const QPointF& origin,
                                    const DisplayTimeStamp* time, std::size_t depth)
{
    const QRectF viewRect(QPointF(0, 0), viewSize_);
    for (std::size_t i = 0; i < count; ++i) {
        OrvanePaletteInterface* palette = palettes[i];
        const QRectF rect = KTOpenGLDrawing::integralRect(palette->boundsRect().translated(origin));
        if (!rect.intersects(viewRect))
            continue;
        if (palette->respondsToDrawContents()) {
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
            glDisable(GL_STENCIL_TEST);
        } else if (palette->respondsToGetOpenGLTexture()) {
            if (std::shared_ptr<OpenGLTexture> texture = palette->getOpenGLTextureforTime(time))
                drawOpenGLTexture(texture.get(), palette->opacity(), rect);
        }
        const std::size_t children = palette->subPaletteCount();
        if (children == 0)
            continue;
        if (sortScratch_.size() <= depth)
            sortScratch_.resize(depth + 1);
        std::vector<OrvanePaletteInterface*>& level = sortScratch_[depth];
        level.clear();
        for (std::size_t c = 0; c < children; ++c)
            level.push_back(palette->subPaletteAt(c));
        sortLowToHigh(level);
        walkPalettesAndDraw(level.data(), level.size(), rect.topLeft(), time, depth + 1);
    }
}

QImage VideoView::renderToImage()
{
    std::lock_guard guard(drawingLock_);
    if (!context_ || viewSize_.width() <= 0 || viewSize_.height() <= 0)
        return QImage();
    const QRectF backing = convertRectToBacking(QRectF(QPointF(0, 0), viewSize_));
    const int width = int(backing.width()), height = int(backing.height());
    QImage image(width, height, QImage::Format_RGBA8888);
    GLContextLock lock(*context_);
    GLuint framebuffer = 0, renderbuffers[2] = {0, 0};
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(2, renderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    reshapeOpenGLViewport();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    drawPaletteTree(nullptr);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(2, renderbuffers);
    return std::move(image).mirrored(false, true);
}

void VideoView::reshapeOpenGLViewport()
{
    if (!context_)
        return;
    std::lock_guard guard(drawingLock_);
    GLContextLock lock(*context_);
    const QRectF backing = convertRectToBacking(QRectF(QPointF(0, 0), viewSize_));
    glViewport(GLint(backing.x()), GLint(backing.y()), GLsizei(backing.width()), GLsizei(backing.height()));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, viewSize_.width(), 0, viewSize_.height(), -1, 1);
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
    if (trappedMouse_ == palette)
        trappedMouse_.reset();
    if (enteredPalette_ == palette)
        enteredPalette_.reset();
    if (palette)
        palette->setBaseView(nullptr);
    palettes_.erase(std::remove(palettes_.begin(), palettes_.end(), palette), palettes_.end());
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
    const double dx = size.width() - cachedViewSize_.width();
    const double dy = size.height() - cachedViewSize_.height();
    for (const PaletteRef& palette : palettes_)
        palette->setBoundsRect(VideoViewLayout::reshapedBounds(palette->boundsRect(), palette->resizePrefs(), dx, dy));
    cachedViewSize_ = size;
}

VideoView::PaletteRef VideoView::selectedPalette() const
{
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
    const PaletteRef palette = std::move(trappedMouse_);
    trappedMouse_.reset();
    palette->mouseUp(point - palette->boundsRect().topLeft());
    return true;
}

void VideoView::mouseMoved(const QPointF& point)
{
    for (const PaletteRef& palette : mouseMoveTrackedPalettes_) {
        QRectF rect = palette->boundsRect();
        for (const OrvanePaletteInterface* parent = palette->parent(); parent; parent = parent->parent())
            rect.translate(parent->boundsRect().topLeft());
        if (!VideoViewLayout::mouseInRect(point, rect))
            continue;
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
        if (QMenu* menu = palette->processMenuForLocation(point - bounds.topLeft()))
            return menu;
    }
    return defaultMenu();
}

// --- Qt events

QPointF VideoView::toViewPoint(const QPointF& windowPoint) const
{
    return QPointF(windowPoint.x(), double(height()) - windowPoint.y());
}

void VideoView::exposeEvent(QExposeEvent*)
{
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
    std::lock_guard guard(drawingLock_);
    viewSize_ = size;
    devicePixelRatio_ = devicePixelRatio();
    reshapeView();
    reshapeOpenGLViewport();
}

void VideoView::mousePressEvent(QMouseEvent* event)
{
    const QPointF point = toViewPoint(event->position());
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
    default:
        return QWindow::event(event);
    }
}
