#include "app/MainWindowController.h"

#include "app/PalettePlacement.h"
#include "app/PaletteTypes.h"
#include "app/SourceBar.h"
#include "controls/KTDarkScrollView.h"
#include "controls/KTDarkWindow.h"
#include "controls/KTSplitView.h"
#include "controls/SidebarPresenter.h"
#include "controls/UniqueId.h"
#include "engine/gl/VideoView.h"
#include "foundation/KTLogging.h"
#include "palettes/PaletteOutline.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <QApplication>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kStandardPreset[3] = {"PreviewPaletteContent", "WaveFormPaletteContent",
                                        "VectorscopePaletteContent"};
const char* const kGreenscreenPreset[3] = {"PreviewPaletteContent", "RGBParadePaletteContent",
                                           "VectorscopePaletteContent"};
const QSize kInitialWindowSize(1440, 900);

bool styleHasOverlayScrollers()
{
    return QApplication::style() && QApplication::style()->styleHint(QStyle::SH_ScrollBar_Transient) != 0;
}

} // namespace

MainWindowController::BarTargets MainWindowController::barTargets(const QSizeF& size, bool overlay)
{
    return {size.height() - SourceBar::kHeight, size.width() - (overlay ? kOverlaySidebarWidth : kSidebarWidth),
            size.width(), std::min(size.height() / 2, qreal(300))};
}

MainWindowController::MainWindowController(GLContext* base, KTVideoSourceController& sources, QObject* parent)
    : QObject(parent), m_sources(sources), m_zone(nextUniqueId()), m_window(std::make_unique<KTDarkWindow>()),
      m_view(std::make_unique<VideoView>())
{
    m_window->setWindowTitle(QStringLiteral("Orvane"));
    m_view->setSelectionZoneHash(m_zone);
    if (base && !m_view->setupSharingContext(base))
        KTLOG(KTLogging::Error, "main window: the palette area has no OpenGL context");
    PaletteWindowController::registerForView(m_view.get(), this);
    m_paletteArea = QWidget::createWindowContainer(m_view.get());

    m_sourceBar = std::make_unique<SourceBar>(sources, base, m_zone);
    m_sidebarScroll = new KTDarkScrollView;
    m_sidebar = std::make_unique<SidebarPresenter>(m_zone, m_sidebarScroll);

    m_innerSplit = new KTSplitView(false, m_sidebarScroll, m_paletteArea);
    m_outerSplit = new KTSplitView(true, m_innerSplit, m_sourceBar->widget());
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outerSplit);
    m_window->resize(kInitialWindowSize);
    layoutBars();
}

MainWindowController::~MainWindowController()
{
    PaletteWindowController::unregisterView(m_view.get());
    for (const auto& palette : m_view->palettes())
        m_view->removePalette(palette);
    m_sidebar.reset();
    m_sourceBar.reset();
    // The container would delete the view it holds: hand the view back first.
    m_view->setParent(nullptr);
    m_window.reset();
}

void MainWindowController::layoutBars()
{
    m_outerSplit->setFrameSize(m_window->size());
    const BarTargets targets = barTargets(QSizeF(m_outerSplit->size()), styleHasOverlayScrollers());
    m_outerSplit->setResizeRule(KTSplitView::KeepDistanceToHighEdge);
    m_outerSplit->setPosition(float(m_sourceBarVisible ? targets.sourceBar : m_outerSplit->height()));
    m_innerSplit->setFrameSize(m_innerSplit->size());
    const BarTargets inner = barTargets(QSizeF(m_innerSplit->size()), styleHasOverlayScrollers());
    m_innerSplit->setResizeRule(KTSplitView::KeepDistanceToHighEdge);
    m_innerSplit->setPosition(float(m_sidebarVisible ? inner.sidebar : inner.sidebarHidden));
}

void MainWindowController::showWindow()
{
    m_window->show();
    centerWindowNice(m_window.get());
    layoutBars();
}

void MainWindowController::setSourceBarVisible(bool visible)
{
    m_sourceBarVisible = visible;
    layoutBars();
}

void MainWindowController::setSidebarVisible(bool visible)
{
    m_sidebarVisible = visible;
    layoutBars();
}

QRectF MainWindowController::paletteAreaFrame() const
{
    return QRectF(QPointF(0, 0), QSizeF(m_paletteArea->size()));
}

std::shared_ptr<PaletteOutline> MainWindowController::setUpPalette(const QString& title, const QRectF& requested,
                                                                   VideoSource* source,
                                                                   const std::shared_ptr<OrvanePalette>& content)
{
    const QRectF area = paletteAreaFrame();
    const QRectF rect = PalettePlacement::fitRect(requested, area, area);
    if (m_sources.sources().empty())
        return nullptr;
    if (!source)
        source = m_sourceBar->selectedSource();
    if (!source)
        source = m_sources.sources().front().get();

    auto frame = std::make_shared<PaletteOutline>();
    frame->setPaletteName(title);
    frame->setOpacity(1.0f);
    // Starts just outside the lower left corner and slides to its place.
    frame->setBoundsRect(QRectF(-rect.width(), -rect.height(), rect.width(), rect.height()));
    if (content) {
        content->setOpacity(1.0f);
        content->setBoundsRect(QRectF(10, 10, rect.width() - 20, rect.height() - 30));
        frame->addObjectToSubPalettes(content);
    }
    m_sources.setSourceForPalette(frame.get(), source);
    m_view->addPalette(frame);
    frame->setSelected(true);
    frame->setBoundsRect(rect, true);
    return frame;
}

void MainWindowController::openPresetPreviewWaveVec()
{
    openPreset(kStandardPreset, false);
}

void MainWindowController::openPresetGreenscreen()
{
    openPreset(kGreenscreenPreset, true);
}

void MainWindowController::openPreset(const char* const types[3], bool greenscreen)
{
    setSourceBarVisible(true);
    const QRectF frame = paletteAreaFrame();
    m_sources.padSourceCountTo(1);
    // Last one first, as the user would see them go.
    const auto palettes = m_view->palettes();
    for (auto it = palettes.rbegin(); it != palettes.rend(); ++it) {
        if (auto palette = std::dynamic_pointer_cast<OrvanePalette>(*it))
            palette->closePalette();
        m_view->removePalette(*it);
    }
    const auto rects = PalettePlacement::presetRects(frame, greenscreen);
    for (int i = 0; i < 3; ++i) {
        const QString type = QLatin1String(types[i]);
        std::shared_ptr<OrvanePalette> content = PaletteTypes::makeContent(type);
        if (!content)
            continue; // logged: the kind is not part of this build
        setUpPalette(PaletteTypes::title(type), rects[size_t(i)], nullptr, content);
    }
}

void MainWindowController::popOutPalette(PaletteNoOutline*)
{
    KTLOG(KTLogging::Routine, "pop-out: single-palette windows are not part of this build");
}

void MainWindowController::setFullscreen(bool)
{
    // Only single-palette windows go full screen from a palette.
}

void MainWindowController::togglePaletteOptions(OrvanePalette*)
{
    setSidebarVisible(!m_sidebarVisible);
}
