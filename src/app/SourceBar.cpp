#include "app/SourceBar.h"

#include "app/AddPaletteActions.h"
#include "app/AppMenus.h"
#include "foundation/KTLogging.h"
#include "sources/VideoDeviceClasses.h"

#include "app/PaletteTypes.h"
#include "controls/SideBarHost.h"
#include "engine/gl/VideoView.h"
#include "palettes/LiveSourceHUDPalette.h"
#include "palettes/SourcePalette.h"
#include "platform/NotificationCenter.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The strip of a slot whose source has no device.
const QColor kEmptySlotColor = QColor::fromHsvF(0.6f, 0.6f, 0.2f);
const QSizeF kTileSize = SourcePalette::tileBounds(0).size();

} // namespace

SourceBar::SourceBar(KTVideoSourceController& sources, GLContext* base, quint32 zone, QObject* parent)
    : QObject(parent), m_sources(sources), m_view(std::make_unique<VideoView>())
{
    m_view->setSelectionZoneHash(zone);
    if (base)
        m_view->setupSharingContext(base);
    m_view->setDragDelegate(this);
    m_view->setCMMDelegate(this);
    m_container = QWidget::createWindowContainer(m_view.get());
    m_container->setMinimumHeight(0);
    // Tiles that do not fit scroll sideways: the wheel over the bar or the scroll bar under it
    // moves them (the view itself stays put: a native GL window does not scroll in a widget).
    m_holder = new QWidget;
    m_holder->setMinimumHeight(0);
    m_scrollBar = new QScrollBar(Qt::Horizontal, m_holder);
    m_scrollBar->hide();
    auto* layout = new QVBoxLayout(m_holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_container, 1);
    layout->addWidget(m_scrollBar);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        m_scrollOffset = value;
        layoutTiles();
    });
    m_view->installEventFilter(this);
    // Announced from any thread; the tiles are widgets' content and change on the GUI thread only.
    orvane::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(VideoSource::kSourceListChanged), nullptr,
        [this](const orvane::Notification&) { rebuild(); }, this, orvane::NotificationCenter::Delivery::MainThread);
    rebuild();
}

SourceBar::~SourceBar()
{
    m_view->setDragDelegate(nullptr);
    m_view->setCMMDelegate(nullptr);
    for (const auto& tile : m_tiles)
        m_view->removePalette(tile);
    for (const auto& slot : m_slots)
        m_view->removePalette(slot);
    // The container owns the view's native window: take the view back before the widget goes.
    m_view->removeEventFilter(this);
    m_view->setParent(nullptr);
    delete m_holder;
}

QWidget* SourceBar::widget() const
{
    return m_holder;
}

bool SourceBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view.get()) {
        if (event->type() == QEvent::Wheel && m_scrollBar->isVisible()) {
            const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
            m_scrollBar->setValue(m_scrollBar->value() - (delta.x() != 0 ? delta.x() : delta.y()));
            return true;
        }
        if (event->type() == QEvent::Resize)
            QMetaObject::invokeMethod(this, [this] { updateScrollRange(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void SourceBar::updateScrollRange()
{
    const int extent = m_tiles.empty() ? 0 : int(std::ceil(SourcePalette::tileBounds(int(m_tiles.size()) - 1).right() + 20));
    const int room = m_view->width();
    const int hidden = std::max(0, extent - room);
    m_scrollBar->setRange(0, hidden);
    m_scrollBar->setPageStep(std::max(1, room));
    m_scrollBar->setSingleStep(40);
    m_scrollBar->setVisible(hidden > 0);
    if (hidden == 0 && m_scrollOffset != 0) {
        m_scrollOffset = 0;
        layoutTiles();
    }
}

void SourceBar::layoutTiles()
{
    const auto& sources = m_sources.sources();
    const QPointF shift(-m_scrollOffset, 0);
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        m_tiles[i]->setTileOffset(shift);
        m_tiles[i]->setBoundsRect(SourcePalette::tileBounds(int(i)).translated(shift));
    }
    for (size_t i = 0; i < m_slots.size() && i < sources.size(); ++i) {
        const QRectF tile = SourcePalette::tileBounds(int(i));
        m_slots[i]->setBoundsRect(QRectF(tile.x() - 5, 0, tile.width() + 10, 7).translated(shift));
    }
}

VideoSource* SourceBar::selectedSource() const
{
    for (const auto& tile : m_tiles)
        if (tile->selected())
            return tile->source();
    return nullptr;
}

std::shared_ptr<OrvanePalette> SourceBar::makeHUD(VideoSource* source)
{
    OVVideoDevice* device = source->videoDevice();
    if (!device)
        return nullptr;
    // A device with a transport of its own (a movie) brings its HUD; live inputs get the deck,
    // still and record buttons.
    std::shared_ptr<OrvanePalette> hud = std::dynamic_pointer_cast<OrvanePalette>(device->hudPalette(source));
    if (!hud) {
        auto live = std::make_shared<LiveSourceHUDPalette>();
        live->setSource(source);
        hud = live;
    }
    hud->setBoundsRect(QRectF(10, 5, kTileSize.width() - 20, 75));
    return hud;
}

void SourceBar::makeTile(VideoSource* source)
{
    Tile entry;
    entry.source = source;
    entry.key = source;
    entry.palette = std::make_shared<SourcePalette>();
    entry.palette->setSource(source);
    entry.palette->setLocksToBottom(true);
    entry.palette->setBoundsRect(QRectF(QPointF(0, 7), kTileSize));
    const qreal w = kTileSize.width(), h = kTileSize.height();
    // The picture and the meter are fed like any palette of the source.
    if (std::shared_ptr<OrvanePalette> picture = PaletteTypes::makeContent(QStringLiteral("PreviewPaletteContent"))) {
        picture->setBoundsRect(QRectF(70, 60, w - 140, h - 80));
        entry.palette->addObjectToSubPalettes(picture);
        m_sources.setSourceForPalette(picture.get(), source);
    }
    if (std::shared_ptr<OrvanePalette> meter = PaletteTypes::makeContent(QStringLiteral("AudioMeterPaletteContent"))) {
        meter->setBoundsRect(QRectF(240, 60, 50, h - 80));
        entry.palette->addObjectToSubPalettes(meter);
        m_sources.setSourceForPalette(meter.get(), source);
    }
    entry.hud = makeHUD(source);
    entry.hudDevice = source->videoDevice();
    if (entry.hud)
        entry.palette->addObjectToSubPalettes(entry.hud);
    m_view->addPalette(entry.palette);
    // A new source is the one the user wants to set up next: select it and say so.
    entry.palette->setSelected(true);
    postSelectedObjectChanged(entry.palette.get(), m_view->selectionZoneHash());
    entry.palette->setOpacity(1.0f);
    m_entries.push_back(std::move(entry));
}

void SourceBar::deleteTile(Tile& entry)
{
    if (entry.palette->selected())
        postSelectedObjectChanged(nullptr, m_view->selectionZoneHash());
    // A tile whose source was removed from its own menu fades out and leaves by itself; any other
    // one (its source was replaced, or the list emptied) goes now, picture and meter with it.
    if (!entry.palette->isRemoving())
        entry.palette->closePalette();
}

std::vector<SourceBar::Tile>::iterator SourceBar::findEntry(const VideoSource* source)
{
    return std::find_if(m_entries.begin(), m_entries.end(), [source](const Tile& entry) { return entry.key == source; });
}

void SourceBar::rebuild()
{
    const auto& sources = m_sources.sources();
    auto listed = [&sources](const VideoSource* source) {
        return std::any_of(sources.begin(), sources.end(), [source](const auto& each) { return each.get() == source; });
    };
    // Tiles stay with their own source: a source that left the list takes only its own tile.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->source && listed(it->key)) {
            ++it;
            continue;
        }
        deleteTile(*it);
        it = m_entries.erase(it);
    }
    for (const auto& source : sources) {
        auto found = findEntry(source.get());
        if (found == m_entries.end()) {
            makeTile(source.get());
            continue;
        }
        // The source took another device (or lost it): its overlay follows the device.
        if (found->hudDevice != source->videoDevice()) {
            if (found->hud)
                found->hud->closePalette();
            found->hud = makeHUD(source.get());
            found->hudDevice = source->videoDevice();
            if (found->hud)
                found->palette->addObjectToSubPalettes(found->hud);
        }
    }

    // The tiles in the list's order.
    std::vector<Tile> ordered;
    for (const auto& source : sources) {
        auto found = findEntry(source.get());
        ordered.push_back(std::move(*found));
        m_entries.erase(found);
    }
    m_entries = std::move(ordered);
    m_tiles.clear();
    for (const Tile& entry : m_entries)
        m_tiles.push_back(entry.palette);

    while (m_slots.size() > sources.size()) {
        m_view->removePalette(m_slots.back());
        m_slots.pop_back();
    }
    while (m_slots.size() < sources.size()) {
        auto slot = std::make_shared<SourceViewSlot>();
        m_view->addPalette(slot);
        m_slots.push_back(slot);
    }
    for (size_t i = 0; i < sources.size(); ++i)
        m_slots[i]->setSourceColor(sources[i]->videoDevice() ? KTVideoSourceController::colorAtIndex(uint32_t(i))
                                                             : kEmptySlotColor);
    // Every tile takes the place of its source's index, so a removal in the middle leaves no gap
    // and a later tile never lands on an existing one.
    layoutTiles();
    updateScrollRange();
}

bool SourceBar::respondsToAction(const QString& action) const
{
    return action == QLatin1String("removeSourceAction:") || action == QLatin1String("saveSourceSettings:");
}

void SourceBar::validateAction(const QString& action, ActionState& state)
{
    VideoSource* selected = selectedSource();
    const bool recording = m_sources.aSourceIsRecording();
    if (action == QLatin1String("removeSourceAction:"))
        state.enabled = selected && !recording;
    else
        state.enabled = selected && selected->videoDevice() && !recording;
}

void SourceBar::performAction(const QString& action, const ActionSender& sender)
{
    if (action == QLatin1String("removeSourceAction:")) {
        // Removing changes the tile list: take the selected tiles first.
        std::vector<std::shared_ptr<SourcePalette>> selected;
        for (const auto& tile : m_tiles)
            if (tile->selected())
                selected.push_back(tile);
        for (const auto& tile : selected)
            tile->removeSource();
        return;
    }
    if (VideoSource* source = AddPaletteActions::representedSource(sender.representedObject)) {
        m_sources.saveSettingsForSource(source);
        return;
    }
    for (const auto& tile : m_tiles)
        if (tile->selected() && tile->source())
            m_sources.saveSettingsForSource(tile->source());
}

QStringList SourceBar::moviePaths(const QList<QUrl>& urls)
{
    QStringList paths;
    const QMimeDatabase types;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // By name, as the file browser types it: a movie is any video type.
        if (types.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().startsWith(QLatin1String("video/")))
            paths << path;
    }
    return paths;
}

namespace {

bool fromBarItself(const QDropEvent* info, const VideoView* view, const QWidget* container)
{
    const QObject* source = info->source();
    return source && (source == view || source == container);
}

bool movieDeviceBuiltIn()
{
    return VideoDeviceClasses::deviceClass(QStringLiteral("MovieVideoDevice")) != nullptr;
}

} // namespace

Qt::DropAction SourceBar::draggingEntered(QDragEnterEvent* info, VideoView* view)
{
    if (fromBarItself(info, view, m_container) || !movieDeviceBuiltIn() || !info->mimeData()->hasUrls())
        return Qt::IgnoreAction;
    return moviePaths(info->mimeData()->urls()).isEmpty() ? Qt::IgnoreAction : Qt::CopyAction;
}

bool SourceBar::performDragOperation(QDropEvent* info, VideoView* view)
{
    if (fromBarItself(info, view, m_container) || !info->mimeData()->hasUrls())
        return true;
    if (!movieDeviceBuiltIn()) {
        KTLOG(KTLogging::Warning, "dropped movies not opened: this build has no movie device");
        return true;
    }
    for (const QString& path : moviePaths(info->mimeData()->urls()))
        m_sources.addMovieAtPath(path);
    return true;
}

QMenu* SourceBar::defaultCMMforVideoView(VideoView*)
{
    m_contextMenu = std::make_unique<QMenu>();
    AppMenus::addRoutedAction(m_contextMenu.get(), tr("Hide SourceBar"), QStringLiteral("toggleSourcePalette:"),
                              QKeySequence());
    m_contextMenu->addSeparator();
    m_sources.addSourcesInline(m_contextMenu.get(), nullptr);
    return m_contextMenu.get();
}
