/*
 * Drives the tiles of the source bar and paints each from the source it shows. Selection travels
 * by notification: a tile posts itself, and selectedObjectChanged in the tiles of that zone turns
 * the flag on or off. A drag moves one tile sideways and lays the others out around its gap; the
 * drop turns that layout into the controller's source order. Signals from the source only ask for
 * a redraw or post the selection again, and drawContents reads the current values. The source is
 * held weakly and can vanish, so methods test it before use.
 */
#include "palettes/SourcePalette.h"

#include "controls/DarkTheme.h"
#include "controls/SideBarHost.h"
#include "engine/gl/VideoView.h"
#include "foundation/KTLogging.h"
#include "palettes/KTOrvanePaletteController.h"
#include "palettes/PaletteDrawing.h"
#include "palettes/PaletteWindowController.h"
#include "platform/UserDefaults.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
// A tile is 300 wide, so this pitch leaves 20 between neighbours: tile 2 starts at 20 + 2 * 320 =
// 660.
constexpr double kTilePitch = 320;
constexpr double kSlotDivisor = 340;
} // namespace

SourcePalette::SourcePalette()
{
    setMinWidth(50);
    setMinHeight(50);
    forceRedraw();
    // The lambda captures this, so the observer is registered with this as its context and must be
    // removed before the tile dies; closePalette and the destructor both do so.
    orvane::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("selectedObjectChanged"), nullptr,
        [this](const orvane::Notification& n) { selectedObjectChanged(n); }, this);
}

SourcePalette::~SourcePalette()
{
    KTLOG(KTLogging::Routine, "source palette dealloc'd");
    orvane::NotificationCenter::defaultCenter().removeObserversForContext(this);
    unobserveSource();
}

const QImage& SourcePalette::cautionImage()
{
    // Drawn once, at twice the badge's size so it stays sharp on a 2x backing.
    static const QImage image = [] {
        QImage badge(100, 100, QImage::Format_ARGB32_Premultiplied);
        badge.fill(Qt::transparent);
        QPainter painter(&badge);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath triangle;
        triangle.moveTo(50, 8);
        triangle.lineTo(94, 88);
        triangle.lineTo(6, 88);
        triangle.closeSubpath();
        painter.setPen(QPen(QColor(60, 40, 0), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(QColor(255, 190, 0));
        painter.drawPath(triangle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 20, 0));
        painter.drawRoundedRect(QRectF(45, 32, 10, 34), 4, 4);
        painter.drawEllipse(QPointF(50, 76), 6, 6);
        return badge;
    }();
    return image;
}

QRectF SourcePalette::tileBounds(int index)
{
    return QRectF(20 + kTilePitch * index, 7, 300, 170);
}

// Divides the tile's centre by the divisor and cuts off the fraction: at x 180 the centre is 330
// and the slot 0, at x 200 it is 350 and the slot 1. The upper limit is the count of the other
// tiles, not one less, because the result is used as an insertion position and may mean "after the
// last".
int SourcePalette::slotFor(const QRectF& tile, int others)
{
    const int slot = int((tile.x() + tile.width() / 2) / kSlotDivisor);
    return std::clamp(slot, 0, others);
}

// The slots are lambdas, so each connection is cut through its stored handle. Without this a tile
// given another source would still react to the old one.
void SourcePalette::unobserveSource()
{
    for (auto& connection : sourceConnections_)
        QObject::disconnect(connection);
    sourceConnections_.clear();
}

void SourcePalette::setSource(VideoSource* source)
{
    if (source_.data() == source)
        return;
    unobserveSource();
    source_ = source;
    if (source) {
        auto redraw = [this] { forceRedraw(); };
        sourceConnections_.push_back(QObject::connect(source, &VideoSource::sourceDescriptionChanged, this, redraw));
        sourceConnections_.push_back(QObject::connect(source, &VideoSource::droppedFrameCountChanged, this, redraw));
        sourceConnections_.push_back(QObject::connect(source, &VideoSource::finishedInitChanged, this, [this] {
            // The sidebar of the zone reloads for the now complete source.
            if (selected_)
                postSelection(true);
            forceRedraw();
        }));
    }
    forceRedraw();
}

void SourcePalette::setPaletteName(const QString& name)
{
    paletteName_ = name;
    forceRedraw();
}

// Without a view the hash is 0, so a detached tile responds only to selections posted for zone 0.
uint32_t SourcePalette::selectionZoneHash() const
{
    VideoView* view = baseView();
    return view ? view->selectionZoneHash() : 0;
}

// A tile whose view has no window controller counts as being in a single palette window.
bool SourcePalette::isInSinglePaletteWindow() const
{
    PaletteWindowController* controller = PaletteWindowController::forView(baseView());
    return !controller || controller->isSinglePaletteWindow();
}

// --- selection

void SourcePalette::postSelection(bool withSelf)
{
    postSelectedObjectChanged(withSelf ? this : nullptr, selectionZoneHash());
}

// The early return protects the saved order: selecting a tile twice would otherwise store 999 as
// its unselected value, and deselecting could no longer bring it back down.
void SourcePalette::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    if (selected) {
        unselectedZOrder_ = zOrder();
        setZOrder(999);
    } else {
        setZOrder(unselectedZOrder_);
    }
    forceRedraw();
}

// Notifications without a zone, or for another zone, leave the tile alone; within its own zone any
// other object deselects it. The cast to QObject comes before the one to void because a base class
// can sit at a different address than the whole object, and untyped pointers compare by address
// alone.
void SourcePalette::selectedObjectChanged(const orvane::Notification& notification)
{
    const QVariant zone = notification.userInfo.value(QStringLiteral("selectionZone"));
    if (!zone.isValid() || zone.toUInt() != selectionZoneHash())
        return;
    setSelected(notification.object == static_cast<const void*>(static_cast<const QObject*>(this)));
}

// The empty selection is posted first, while the tile can still ask its view for the zone hash.
void SourcePalette::closePalette()
{
    postSelection(false);
    orvane::NotificationCenter::defaultCenter().removeObserversForContext(this);
    ImageBasedPalette::closePalette();
}

QList<SideBarItemPtr> SourcePalette::parameterSideBarControlsForDisplaySession(quint32 session)
{
    if (VideoSource* source = source_.data())
        return source->parameterSideBarControlsForDisplaySession(session);
    return {};
}

// --- events

std::shared_ptr<OrvanePaletteInterface> SourcePalette::trapMouseDown(const QPointF& point, const QMouseEvent& event)
{
    // Selection happens for every tile, assigned or not. Only a tile whose source has a device
    // returns itself to trap the mouse; an unassigned one opens its menu at the pointer and
    // returns null.
    postSelection(true);
    if (source_ && source_->videoDevice())
        return shared_from_this();
    if (QMenu* menu = customMenuForLocation(point))
        menu->popup(event.globalPosition().toPoint());
    return nullptr;
}

// The outer loop over the controller's sources fixes the order, whatever order the view keeps its
// palettes in. Unassigned tiles match no source and are left out, a source shown by two tiles adds
// both, and without a view the list is empty.
std::vector<std::shared_ptr<SourcePalette>> SourcePalette::otherTilesInSourceOrder() const
{
    std::vector<std::shared_ptr<SourcePalette>> tiles;
    VideoView* view = baseView();
    if (!view)
        return tiles;
    const std::vector<VideoView::PaletteRef> palettes = view->palettes();
    for (const std::shared_ptr<VideoSource>& source : sourceController().sources()) {
        if (source.get() == source_.data())
            continue;
        for (const VideoView::PaletteRef& palette : palettes) {
            auto tile = std::dynamic_pointer_cast<SourcePalette>(palette);
            if (tile && tile.get() != this && tile->source() == source.get())
                tiles.push_back(tile);
        }
    }
    return tiles;
}

// Only x follows the mouse. The offset is taken off before the slot is looked up and added again
// when the others are placed, since tileBounds knows nothing of scrolling.
void SourcePalette::mouseDrag(const QPointF& delta)
{
    const QRectF r = boundsRect();
    setBoundsRect(QRectF(r.x() + delta.x(), r.y(), r.width(), r.height()));
    std::vector<std::shared_ptr<SourcePalette>> others = otherTilesInSourceOrder();
    const int slot = slotFor(boundsRect().translated(-tileOffset_), int(others.size()));
    // The null entry shifts the later tiles by one: with A, B, C and slot 1 the list is A, null,
    // B, C, so B goes to place 2, C to place 3, and place 1 stays open.
    others.insert(others.begin() + slot, nullptr); // this tile's place
    for (std::size_t i = 0; i < others.size(); ++i)
        if (others[i])
            others[i]->setBoundsRect(tileBounds(int(i)).translated(tileOffset_), true);
}

// The drop uses the same order as the drag (the source controller's), so the sources end up in
// the order the screen shows.
void SourcePalette::mouseUp(const QPointF&)
{
    std::vector<std::shared_ptr<SourcePalette>> others = otherTilesInSourceOrder();
    const int slot = slotFor(boundsRect().translated(-tileOffset_), int(others.size()));
    setBoundsRect(tileBounds(slot).translated(tileOffset_), true);
    std::vector<VideoSource*> order;
    for (const auto& tile : others)
        order.push_back(tile->source());
    order.insert(order.begin() + slot, source_.data());
    KTVideoSourceController& controller = sourceController();
    std::vector<std::shared_ptr<VideoSource>> sources;
    for (VideoSource* source : order) {
        for (const std::shared_ptr<VideoSource>& each : controller.sources())
            if (each.get() == source) {
                sources.push_back(each);
                break;
            }
    }
    // The order is passed on only if it has as many entries as the controller has sources. If one
    // of three sources has no tile in this view, two entries are found and the controller keeps
    // its order.
    if (sources.size() == controller.sourceCount())
        controller.reorderSourcesToMatchArray(sources);
}

// Child palettes get the key first. False means the key was not used, which is also the answer for
// a source without deck control.
bool SourcePalette::actedOnKeyDown(const QKeyEvent& event)
{
    for (const Ref& child : subPalettesList())
        if (child->actedOnKeyDown(event))
            return true;
    VideoSource* source = source_.data();
    if (!source || !source->hasDeckControl())
        return false;
    OVControllableDevice* deck = source->deckControlDevice();
    if (!deck)
        return false;
    switch (event.key()) {
    case Qt::Key_L:
        deck->deviceControlFastForward();
        return true;
    case Qt::Key_J:
        deck->deviceControlRewind();
        return true;
    case Qt::Key_K:
    case Qt::Key_Space: {
        // One key toggles: a stopped or forward-paused deck plays, and any other transport status
        // pauses.
        const int32_t status = source->deviceControlTapeTransportStatus();
        if (status == TapeStopped || status == TapeForwardPause)
            deck->deviceControlPlay();
        else
            deck->deviceControlPause();
        return true;
    }
    case Qt::Key_Left:
        deck->deviceControlStepBackward();
        return true;
    case Qt::Key_Right:
        deck->deviceControlStepForward();
        return true;
    default:
        return false;
    }
}

// The tile owns the menu through menu_, and the returned pointer is valid until the next call
// replaces it. It has to outlive this call because popup returns at once, while the menu is still
// open.
QMenu* SourcePalette::customMenuForLocation(const QPointF&)
{
    auto menu = std::make_unique<QMenu>();
    KTVideoSourceController& controller = sourceController();
    const bool recording = controller.aSourceIsRecording();
    QAction* remove = menu->addAction(tr("Remove Source"));
    remove->setEnabled(!recording);
    QObject::connect(remove, &QAction::triggered, this, [this] { removeSource(); });
    VideoSource* source = source_.data();
    if (!source || !source->videoDevice()) {
        menu->addSeparator();
        controller.addSourcesInline(menu.get(), nullptr);
        menu_ = std::move(menu);
        return menu_.get();
    }
    if (isInSinglePaletteWindow()) {
        PaletteWindowController* window = PaletteWindowController::forView(baseView());
        QAction* settings = menu->addAction(tr("Show Source Settings"));
        // The window can be null here, since a tile without a controller also passes the test
        // above; the action then does nothing.
        QObject::connect(settings, &QAction::triggered, this, [this, window] {
            if (window)
                window->togglePaletteOptions(this);
        });
    }
    QAction* reset = menu->addAction(tr("Reset Drop Frame Warning"));
    reset->setEnabled(source->droppedFrameCount() > 0);
    QObject::connect(reset, &QAction::triggered, this, [this] { resetDroppedFrameCount(); });
    menu->addSeparator();
    controller.addSourcesInline(menu.get(), source);
    menu->addSeparator();
    KTOrvanePaletteController::sharedOrvanePaletteController().addPaletteItemsInline(menu.get(), source, false);
    menu_ = std::move(menu);
    return menu_.get();
}

// The flag is set before the fade starts, so isRemoving is already true while it runs, for an
// empty tile too. The local weak pointer keeps hold of the source once source_ is cleared. Signals
// are cut and the tile emptied before the controller deletes the source, so the fading tile draws
// its unassigned face.
void SourcePalette::removeSource()
{
    QPointer<VideoSource> source = source_;
    removing_ = true;
    closePaletteAnimate(true);
    if (!source)
        return;
    source->stop();
    unobserveSource();
    source_.clear();
    sourceController().deleteSource(source.data());
}

void SourcePalette::resetDroppedFrameCount()
{
    if (VideoSource* source = source_.data())
        source->resetDroppedFrame();
}

void SourcePalette::drawContents(QPainter& painter, const QRectF& rect, int)
{
    const double w = rect.width(), h = rect.height();
    // Positions below count y from the bottom edge, and this transform turns y into h - y for the
    // painter. With h 170 the title's 147 to 166 becomes 4 to 23, near the top. Only rectangles
    // and the outline are mapped, never the painter itself, so text and images stay upright.
    QTransform flip;
    flip.translate(0, h);
    flip.scale(1, -1);
    const QPainterPath path =
        flip.map(bezierPathWithRoundedRect(QRectF(1.5, 1.5, std::round(w - 2), std::round(h - 2)), 6));
    painter.save();
    fillGradient(painter, path, orvaneExtraDarkGradientHard(), 90, false);
    VideoSource* source = source_.data();
    if (source && source->videoDevice()) {
        if (selected_)
            painter.strokePath(path, QPen(KTDarkObjectSelectedOutlineColor(), 2));
        else
            painter.strokePath(path, QPen(KTDarkObjectOutlineColor(), 1));
        drawText(painter, flip.mapRect(QRectF(19, h - 23, w - 38, 19)), source->sourceDescription(),
                 KTDarkControlTextAttributes());
        if (source->droppedFrameCount() > 0 &&
            orvane::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("WarnOnDroppedFrames"))) {
            painter.drawImage(flip.mapRect(QRectF(10, std::floor(h * 0.5 - 20), 50, 50)), SourcePalette::cautionImage());
        }
        // In a 300 by 170 tile this black area is 160 by 90.
        painter.fillRect(flip.mapRect(QRectF(70, 60, w - 140, h - 80)), Qt::black);
    } else {
        painter.fillPath(path, QColor(0, 0, 0, 115));
        painter.strokePath(path, QPen(QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f), 1));
        painter.setPen(Qt::white);
        painter.setFont(PaletteDrawing::paletteFont(kSmallSystemFontPixels));
        painter.drawText(flip.mapRect(QRectF(85, h * 0.5 - 15, w - 170, 30)), Qt::AlignCenter | Qt::TextWordWrap,
                         tr("Unassigned:\nClick to set source"));
    }
    painter.restore();
}

// --- slot strip

SourceViewSlot::SourceViewSlot()
{
    setOpacity(1.0f);
    setZOrder(1);
    setLocksToLeft(true);
    setLocksToBottom(true);
    // The height of 7 equals the y at which tileBounds starts a tile, so the strip fills the space
    // below it.
    setBoundsRect(QRectF(0, 0, 310, 7));
    forceRedraw();
}

QColor SourceViewSlot::sourceColor() const
{
    std::lock_guard guard(colorLock_);
    return sourceColor_;
}

// The inner scope frees the lock before the redraw request, because drawing reads the colour
// through sourceColor, which takes the same non-recursive mutex. Setting an equal colour costs no
// redraw.
void SourceViewSlot::setSourceColor(const QColor& color)
{
    {
        std::lock_guard guard(colorLock_);
        if (sourceColor_ == color)
            return;
        sourceColor_ = color;
    }
    // The strip is a cached bitmap: a new colour shows only once it is drawn again.
    forceRedraw();
}

void SourceViewSlot::drawContents(QPainter& painter, const QRectF& rect, int)
{
    const QColor fill = blendColor(QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1.0f), sourceColor(), 0.8);
    painter.fillRect(PaletteDrawing::toPainterRect(
                         QRectF(1.5, 1.5, std::round(rect.width() - 1), std::round(rect.height() - 1)), rect.height()),
                     fill);
}
