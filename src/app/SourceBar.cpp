#include "app/SourceBar.h"

#include "app/AddPaletteActions.h"
#include "app/AppMenus.h"
#include "foundation/KTLogging.h"
#include "sources/VideoDeviceClasses.h"

#include "engine/gl/VideoView.h"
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
#include <QWidget>

namespace {

// The strip of a slot whose source has no device.
const QColor kEmptySlotColor = QColor::fromHsvF(0.6f, 0.6f, 0.2f);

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
    if (m_container) {
        m_view->setParent(nullptr);
        delete m_container;
    }
}

VideoSource* SourceBar::selectedSource() const
{
    for (const auto& tile : m_tiles)
        if (tile->selected())
            return tile->source();
    return nullptr;
}

void SourceBar::rebuild()
{
    const auto& sources = m_sources.sources();
    while (m_tiles.size() > sources.size()) {
        m_view->removePalette(m_tiles.back());
        m_tiles.pop_back();
        m_view->removePalette(m_slots.back());
        m_slots.pop_back();
    }
    while (m_tiles.size() < sources.size()) {
        auto slot = std::make_shared<SourceViewSlot>();
        m_view->addPalette(slot);
        m_slots.push_back(slot);
        auto tile = std::make_shared<SourcePalette>();
        tile->setOpacity(1.0f);
        m_view->addPalette(tile);
        m_tiles.push_back(tile);
    }
    // Every tile takes the place of its index, so a removal in the middle leaves no overlap.
    for (size_t i = 0; i < sources.size(); ++i) {
        VideoSource* source = sources[i].get();
        if (m_tiles[i]->source() != source)
            m_tiles[i]->setSource(source);
        const QRectF tile = SourcePalette::tileBounds(int(i));
        m_tiles[i]->setBoundsRect(tile);
        m_slots[i]->setBoundsRect(QRectF(tile.x() - 5, 0, tile.width() + 10, 7));
        m_slots[i]->setSourceColor(source->videoDevice() ? KTVideoSourceController::colorAtIndex(uint32_t(i))
                                                         : kEmptySlotColor);
    }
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
