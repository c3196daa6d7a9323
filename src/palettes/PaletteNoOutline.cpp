/*
 * Keeps the name, selection and rectangle of a content frame, and turns presses, menu commands and
 * notifications into changes of them. A drag runs from beginDrag() through mouseDrag() to
 * mouseUp(); with snapping on they share internalBounds_, which solo() also uses for the rectangle
 * to come back to, so both uses must be checked before changing either. Selection is settled by
 * notification: the frame that becomes selected announces itself, and the others of the same zone
 * deselect when they hear it. Window commands look up the PaletteWindowController of the view on
 * each use and cope with there being none.
 */
#include "palettes/PaletteNoOutline.h"

#include "controls/SideBarHost.h"
#include "engine/gl/KTMFFBOPaletteStillRenderer.h"
#include "engine/gl/VideoView.h"
#include "foundation/EncodingDict.h"
#include "foundation/KTFileUtils.h"
#include "foundation/KTLogging.h"
#include "palettes/FrameGeometry.h"
#include "palettes/PaletteDrawing.h"
#include "palettes/PaletteWindowController.h"
#include "platform/StandardFolders.h"
#include "platform/UserDefaults.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

PaletteNoOutline::PaletteNoOutline() : internalBounds_(FrameGeometry::kUnusedBounds)
{
    setMinWidth(100);
    setMinHeight(75);
    auto& center = orvane::NotificationCenter::defaultCenter();
    // A changed source list can alter what a frame shows of its sources, so it redraws even when
    // its own source stays the same.
    center.addObserver(QString::fromLatin1(VideoSource::kSourceListChanged), nullptr,
                       [this](const orvane::Notification&) { forceRedraw(); }, this);
    center.addObserver(QStringLiteral("selectedObjectChanged"), nullptr,
                       [this](const orvane::Notification& n) { selectedObjectChanged(n); }, this);
    forceRedraw();
}

PaletteNoOutline::~PaletteNoOutline()
{
    // The observers capture this, so they must be gone before the members are.
    orvane::NotificationCenter::defaultCenter().removeObserversForContext(this);
    // A command of this menu may be what releases the palette ("Close", "Open In New Window"): the
    // menu is still handling that click, so it goes once control is back in its event loop.
    if (menu_)
        menu_.release()->deleteLater();
}

QString PaletteNoOutline::paletteName() const
{
    // The name is read on the render thread while the main thread may set it, so a copy is
    // returned under the lock.
    std::lock_guard guard(nameLock_);
    return paletteName_;
}

void PaletteNoOutline::setPaletteName(const QString& name)
{
    {
        // The lock ends with this block, before forceRedraw(): the mutex is not recursive, and a
        // redraw that read the name on this thread would otherwise deadlock.
        std::lock_guard guard(nameLock_);
        if (name == paletteName_)
            return;
        paletteName_ = name;
    }
    forceRedraw();
}

QVariantMap PaletteNoOutline::getStateAsDict() const
{
    QVariantMap entry;
    EncodingDict::setNSRect(entry, boundsRect(), QStringLiteral("bounds"));
    // Each child writes the same keys, so the last one in the list names the entry. In a
    // PaletteOutline the close button is the first child, and the content added after it
    // overwrites its type.
    for (const Ref& child : subPalettesList()) {
        entry.insert(QStringLiteral("paletteType"), QString::fromLatin1(child->metaObject()->className()));
        entry.insert(QStringLiteral("paletteName"), paletteName());
        const QVariantMap settings = child->getStateAsDict();
        if (!settings.isEmpty())
            entry.insert(QStringLiteral("paletteSettings"), settings);
    }
    return entry;
}

void PaletteNoOutline::setStateFromDict(const QVariantMap& state)
{
    KTLOG(KTLogging::Routine, "palette bounds %s", qUtf8Printable(state.value(QStringLiteral("bounds")).toString()));
}

uint32_t PaletteNoOutline::selectionZoneHash() const
{
    VideoView* view = baseView();
    // Frames without a view all share zone 0.
    return view ? view->selectionZoneHash() : 0;
}

bool PaletteNoOutline::isInSinglePaletteWindow() const
{
    // Also false when no controller is registered for the view, so callers then take the
    // main-window path.
    PaletteWindowController* controller = PaletteWindowController::forView(baseView());
    return controller && controller->isSinglePaletteWindow();
}

// --- selection

void PaletteNoOutline::setSelected(bool selected)
{
    if (selected_.load() != selected) {
        // The flag is stored before the announcement, so a frame that hears its own notification
        // finds nothing changed and does not announce again.
        selected_.store(selected);
        if (selected) {
            postSelectedObjectChanged(this, selectionZoneHash());
            // Brings the frame to the front; the step below takes it down again as others get
            // selected.
            setZOrder(999);
        }
        forceRedraw();
    }
    // Runs even if the frame was already deselected, so frames sink by one at each selection
    // elsewhere in the zone and stay stacked by how recently they were selected. If A, B and C are
    // selected in turn, C has 999, B 998 and A 997. The order stops at 0.
    if (!selected)
        setZOrder(std::max(0, zOrder() - 1));
}

void PaletteNoOutline::selectedObjectChanged(const orvane::Notification& notification)
{
    const QVariant zone = notification.userInfo.value(QStringLiteral("selectionZone"));
    // A notification without a zone cannot be matched to a window and leaves the selection alone.
    if (!zone.isValid())
        return;
    // The cast through QObject* gives one fixed address for comparison; in a class with several
    // bases, a pointer to another base could differ. A notification with another object in this
    // zone deselects the frame.
    if (zone.toUInt() == selectionZoneHash())
        setSelected(notification.object == static_cast<const void*>(static_cast<const QObject*>(this)));
}

void PaletteNoOutline::closePalette()
{
    // Deselects first, so the frame gives up its selected state before the base class takes it
    // down.
    setSelected(false);
    ImageBasedPalette::closePalette();
}

// --- events

void PaletteNoOutline::beginDrag(bool resizing)
{
    setIsDraging(!resizing);
    setIsResizing(resizing);
    VideoView* view = baseView();
    // While soloed, internalBounds_ holds the rectangle that solo() restores, so a press must not
    // overwrite it.
    if (view && view->snappingEnabled() && !soloed_)
        internalBounds_ = boundsRect();
}

std::shared_ptr<OrvanePaletteInterface> PaletteNoOutline::trapMouseDown(const QPointF&, const QMouseEvent&)
{
    beginDrag(false);
    setSelected(true);
    return shared_from_this();
}

void PaletteNoOutline::mouseDrag(const QPointF& delta)
{
    VideoView* view = baseView();
    const QSizeF viewSize = view ? view->viewSize() : QSizeF();
    const bool snapping = view && view->snappingEnabled();
    FrameGeometry::DragResult result;
    if (isResizing()) {
        // With snapping on, each step continues from the tracked rectangle and not from the one
        // shown on the grid, so the part of a delta that the grid holds back is carried into the
        // next step.
        const QRectF start = snapping ? internalBounds_ : boundsRect();
        result = FrameGeometry::resized(start, delta, viewSize, snapping);
    } else {
        // Covers snapping switched on after the press, when beginDrag() left the marker value in
        // place.
        if (snapping && internalBounds_ == FrameGeometry::kUnusedBounds)
            internalBounds_ = boundsRect();
        const QRectF start = snapping ? internalBounds_ : boundsRect();
        result = FrameGeometry::moved(start, delta, viewSize, snapping);
    }
    // The tracked rectangle is kept for the next step and only the shown one reaches the frame.
    if (snapping)
        internalBounds_ = result.tracked;
    setBoundsRect(result.shown);
}

void PaletteNoOutline::mouseUp(const QPointF&)
{
    // Puts the marker back so that the next drag starts from fresh bounds; a soloed frame keeps
    // its rectangle for the way back.
    if (!soloed_)
        internalBounds_ = FrameGeometry::kUnusedBounds;
    setIsResizing(false);
    setIsDraging(false);
}

QMenu* PaletteNoOutline::keepMenu(std::unique_ptr<QMenu> menu)
{
    // Assigning deletes the previous menu, so a pointer returned earlier is dead after this call.
    // The frame keeps ownership; callers must not delete the result.
    menu_ = std::move(menu);
    return menu_.get();
}

QMenu* PaletteNoOutline::customMenuForLocation(const QPointF&)
{
    auto menu = std::make_unique<QMenu>(tr("Contextual Menu"));
    const bool single = isInSinglePaletteWindow();
    PaletteWindowController* controller = PaletteWindowController::forView(baseView());
    if (!single)
        QObject::connect(menu->addAction(tr("Close")), &QAction::triggered, this, [this] { close(); });
    QAction* solo = menu->addAction(single ? tr("Full Screen") : tr("Solo"));
    solo->setCheckable(true);
    solo->setChecked(soloed_);
    // The local action named solo hides the method, hence the explicit this. With the frame as
    // context object, the connection ends when the frame is destroyed.
    QObject::connect(solo, &QAction::triggered, this, [this] { this->solo(); });
    if (single && controller) {
        QAction* settings = menu->addAction(controller->isShowingPaletteSettingFloater() ? tr("Hide Palette Settings")
                                                                                         : tr("Show Palette Settings"));
        QObject::connect(settings, &QAction::triggered, this, [this, controller] { controller->togglePaletteOptions(this); });
    }
    if (!single)
        QObject::connect(menu->addAction(tr("Open In New Window")), &QAction::triggered, this, [this] { popOut(); });
    QObject::connect(menu->addAction(tr("Save As Image")), &QAction::triggered, this, [this] { saveAsImage(); });
    KTVideoSourceController& sources = sourceController();
    VideoSource* own = boundSource();
    auto submenu = std::make_unique<QMenu>(tr("Source"), menu.get());
    for (const std::shared_ptr<VideoSource>& source : sources.sources()) {
        // Sources without a video device are left out of this menu.
        if (!source->videoDevice())
            continue;
        addSourceItem(submenu.get(), source, own);
    }
    // An empty submenu stays with its unique_ptr and is deleted on return, which also takes it off
    // its parent. A filled one is released, because the parent menu deletes it from then on.
    if (submenu->isEmpty()) {
        menu->addAction(tr("No Source"))->setEnabled(false);
    } else {
        menu->addMenu(submenu.release());
    }
    return keepMenu(std::move(menu));
}

void PaletteNoOutline::addSourceItem(QMenu* menu, const std::shared_ptr<VideoSource>& source, const VideoSource* own)
{
    QAction* item = menu->addAction(source->sourceDescription());
    item->setCheckable(true);
    item->setChecked(source.get() == own);
    // The menu can stay around longer than the source, so the item holds a weak pointer and does
    // nothing once the source is gone.
    QPointer<VideoSource> weak(source.get());
    QObject::connect(item, &QAction::triggered, this, [this, weak] {
        if (weak)
            setSource(weak.data());
    });
}

// --- actions

void PaletteNoOutline::setSource(VideoSource* source)
{
    sourceController().setSourceForPalette(this, source);
    forceRedraw();
}

void PaletteNoOutline::popOut()
{
    PaletteWindowController* controller = PaletteWindowController::forView(baseView());
    // A frame already in a window of its own has nowhere to pop out to.
    if (controller && !controller->isSinglePaletteWindow())
        controller->popOutPalette(this);
}

void PaletteNoOutline::solo()
{
    PaletteWindowController* controller = PaletteWindowController::forView(baseView());
    auto setEdgeLocks = [this](bool on) {
        KTResizePrefs prefs = resizePrefs();
        prefs.lockLeft = prefs.lockRight = prefs.lockTop = prefs.lockBottom = on;
        setResizePrefs(prefs);
    };
    // In a single-palette window the window itself goes in or out of full screen; the bounds are
    // not touched here, and all four edges are locked in both directions.
    if (controller && controller->isSinglePaletteWindow()) {
        setEdgeLocks(true);
        soloed_ = !soloed_;
        controller->setFullscreen(soloed_);
        return;
    }
    if (soloed_) {
        // The locks come off before the old rectangle is restored, just as they go on only after
        // the frame has been enlarged below.
        setEdgeLocks(false);
        setBoundsRect(internalBounds_, true);
        soloed_ = false;
        return;
    }
    // Must be read before the frame is enlarged, since it is the only record of where to return.
    internalBounds_ = boundsRect();
    VideoView* view = baseView();
    if (view)
        setBoundsRect(QRectF(QPointF(0, 0), view->viewSize()), true);
    setEdgeLocks(true);
    setSelected(true);
    soloed_ = true;
}

QString PaletteNoOutline::saveAsImage()
{
    const QRectF bounds = boundsRect();
    // Rounded up so that no part of the frame falls off the page: 200.4 by 150.2 points gives a
    // page of 201 by 151.
    const QSizeF page(std::ceil(bounds.width()), std::ceil(bounds.height()));
    const QString folder =
        orvane::StandardFolders::expandTilde(orvane::UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("DefaultGrabFolder")));
    const QString name = paletteName();
    const QString fileName =
        KTFileUtils::makeFilenameUniqueByAppendingNumbers(folder, FrameGeometry::safeBaseName(name), QStringLiteral("pdf"));
    const QString path = QDir(folder).filePath(fileName);
    bool written = false;
    {
        QPdfWriter writer(path);
        writer.setTitle(name);
        writer.setCreator(QStringLiteral("Orvane Screen Grab"));
        // At 72 dots per inch one painter unit is one point, so frame coordinates need no scaling.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (painter.begin(&writer)) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.setRenderHint(QPainter::Antialiasing, true);
            // The exact class is compared, so a subclass such as PaletteOutline, which paints its
            // own body, gets no black fill.
            if (metaObject() == &PaletteNoOutline::staticMetaObject) // the frameless frame has no body
                painter.fillRect(QRectF(QPointF(0, 0), page), Qt::black);
            recursiveDraw(painter, this, QRectF(QPointF(0, 0), bounds.size()), page.height());
            // The result of end() decides whether the grab counts as written; if begin() failed,
            // written is still false.
            written = painter.end();
        }
    }
    // The writer was destroyed with the block above, so the file is no longer held open when it is
    // removed.
    if (!written) {
        KTLOG(KTLogging::Routine, "could not write the grab %s", qUtf8Printable(path));
        QFile::remove(path); // the empty file that reserved the name
        return QString();
    }
    return path;
}

void PaletteNoOutline::recursiveDraw(QPainter& painter, OrvanePalette* palette, const QRectF& bounds, double pageHeight)
{
    const QRectF target = PaletteDrawing::toPainterRect(bounds, pageHeight);
    // Image-based palettes paint straight into the painter. Intent 2 differs from the 0 that
    // PaletteOutline tests for, so its resize corner and source dots stay out of the grab.
    if (auto* image = dynamic_cast<ImageBasedPalette*>(palette)) {
        painter.save();
        painter.translate(target.topLeft());
        // Set after the translation, so the clip is in the palette's own coordinates and keeps it
        // from painting over its neighbours.
        painter.setClipRect(QRectF(QPointF(0, 0), bounds.size()));
        image->drawContents(painter, QRectF(QPointF(0, 0), bounds.size()), 2);
        painter.restore();
    } else if (palette->respondsToDrawContents()) {
        // Other drawing palettes are rendered to a picture through the GL context; without a view
        // or context this palette is skipped, but its children are still visited.
        VideoView* view = palette->baseView();
        if (view && view->glContext()) {
            if (auto renderer = KTMFFBOPaletteStillRenderer::create(palette->shared_from_this(), view->glContext())) {
                const QImage picture = renderer->renderToNSImage();
                // Lines the picture up with the bottom of the target: with a target at y 10 and
                // 100 high, a picture 96 high starts at y 14.
                painter.drawImage(QPointF(target.x(), target.y() + target.height() - picture.height()), picture);
            }
        }
    }
    // Children come after their parent and so lie on top of it. Their bounds are relative to the
    // parent: a child at (10, 20) in a parent at (30, 40) is drawn at (40, 60).
    for (const Ref& child : palette->subPalettesList()) {
        const QRectF c = child->boundsRect();
        recursiveDraw(painter, child.get(), QRectF(c.topLeft() + bounds.topLeft(), c.size()), pageHeight);
    }
}
