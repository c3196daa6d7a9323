/*
 * Builds a main window from three nested splits and keeps its bars, palettes and saved state in
 * step. The outer split parts the source bar from the rest, the inner one the sidebar from the
 * centre, and the third the clip list from the palette area. Bar visibility lives in two flags
 * that layoutBars turns into divider positions, while the clip list's visibility is read from its
 * divider. New palettes, whether from a preset, a menu action or a saved layout, go through
 * setUpPalette, which needs at least one source. A change in the palette area's size ends in
 * windowDidResize, which pulls palettes back inside.
 */
#include "app/MainWindowController.h"

#include "app/AddPaletteActions.h"
#include "app/AppMenus.h"
#include "app/PalettePeaks.h"
#include "app/PalettePlacement.h"
#include "app/PaletteTypes.h"
#include "app/SinglePaletteWindowController.h"
#include "app/SourceBar.h"
#include "app/WindowRegistry.h"
#include "cliplist/ClipListViewController.h"
#include "controls/KTAnimationManager.h"
#include "controls/KTDarkScrollView.h"
#include "controls/KTDarkWindow.h"
#include "controls/KTSplitView.h"
#include "controls/SideBarHost.h"
#include "controls/SidebarPresenter.h"
#include "controls/UniqueId.h"
#include "engine/gl/VideoView.h"
#include "foundation/KTLogging.h"
#include "palettes/KTOrvanePaletteController.h"
#include "palettes/PaletteOutline.h"
#include "platform/RectText.h"
#include "recording/RecorderSettingsBar.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QSize kInitialWindowSize(1440, 900);

// Asked again at each layout rather than remembered, so a changed style counts from the next
// layout on. Without a style the answer is false, which gives the wider sidebar.
bool styleHasOverlayScrollers()
{
    return QApplication::style() && QApplication::style()->styleHint(QStyle::SH_ScrollBar_Transient) != 0;
}

} // namespace

// Each caller passes the size of one split and uses only the fields meant for that split. For 1440
// x 900 without overlay scrollers the sidebar divider goes to 1440 - 288 = 1152 and, hidden, to
// 1440; the clip list gets min(450, 300) = 300. In a split 500 high it would get 250.
MainWindowController::BarTargets MainWindowController::barTargets(const QSizeF& size, bool overlay)
{
    return {size.height() - SourceBar::kHeight, size.width() - (overlay ? kOverlaySidebarWidth : kSidebarWidth),
            size.width(), std::min(size.height() / 2, qreal(300))};
}

// The order matters: the splits need their panes, layoutBars needs the splits, the menu bar and
// the window's size, and the registry gets the window last, when the members its ShellWindow
// methods use exist. Animations stay off until the first layout is done.
MainWindowController::MainWindowController(GLContext* base, KTVideoSourceController& sources, QObject* parent)
    : QObject(parent), m_sources(sources), m_zone(nextUniqueId()), m_base(base),
      m_window(std::make_unique<FullScreenWindow>()), m_view(std::make_unique<VideoView>())
{
    m_window->setWindowTitle(QStringLiteral("Orvane"));
    // Recorder bars in the embedded clip list select within this window's zone and know they sit
    // in the main window (their settings show in its sidebar, not in a floater).
    m_window->setProperty(RecorderSettingsBar::kSelectionZoneProperty, m_zone);
    m_window->setProperty(RecorderSettingsBar::kMainWindowProperty, true);
    m_view->setSelectionZoneHash(m_zone);
    // A null base skips the shared context without a message. A failed set-up is only logged, and
    // the window is still built.
    if (base && !m_view->setupSharingContext(base))
        KTLOG(KTLogging::Error, "main window: the palette area has no OpenGL context");
    PaletteWindowController::registerForView(m_view.get(), this);
    m_view->setCMMDelegate(this);
    // The container takes ownership of the view while m_view holds it as well; the destructor has
    // to undo this before the window goes.
    m_paletteArea = QWidget::createWindowContainer(m_view.get());

    m_sourceBar = std::make_unique<SourceBar>(sources, base, m_zone);
    // Tiles show their settings in this window's sidebar, so their menus offer no panel of their own.
    PaletteWindowController::registerForView(m_sourceBar->view(), this);
    m_sidebarScroll = new KTDarkScrollView;
    m_sidebar = std::make_unique<SidebarPresenter>(m_zone, m_sidebarScroll);

    // The clip list below the palette area keeps its height when the window resizes.
    m_clipList = new ClipListViewController;
    m_clipActions = std::make_unique<ClipListActions>(m_clipList);
    m_clipSplit = new KTSplitView(true, m_clipList, m_paletteArea);
    m_clipSplit->setResizeRule(KTSplitView::KeepPosition);
    m_clipSplit->setCollapseDirection(0);
    m_clipSplit->setPosition(0);
    // The divider is drawn only while the clip list is a point or more high.
    connect(m_clipSplit, &KTSplitView::positionChanged, this,
            [this] { m_clipSplit->divider()->setOpacity(qreal(m_clipSplit->position())); });
    // Set by hand, because the divider went to 0 before the connection above existed and no signal
    // carried that position over.
    m_clipSplit->divider()->setOpacity(0);
    m_innerSplit = new KTSplitView(false, m_sidebarScroll, m_clipSplit);
    m_outerSplit = new KTSplitView(true, m_innerSplit, m_sourceBar->widget());
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outerSplit);
    // Installed before layoutBars, which takes the menu bar's height off the space for the splits.
    m_menuBar = AppMenus::install(m_window.get());
    m_window->resize(kInitialWindowSize);
    m_window->installEventFilter(this);
    m_paletteArea->installEventFilter(this);
    layoutBars();
    // From here on bar changes slide, though only while the window is visible (see moveDivider).
    m_disableWindowAnimations = false;
    WindowRegistry::shared().add(this);
}

// Leaves the registry first, so the window cannot be found there half torn down. The views are
// unregistered while the source bar still exists, and the sidebar presenter goes before the window
// whose splits hold its scroll view.
MainWindowController::~MainWindowController()
{
    WindowRegistry::shared().remove(this);
    PaletteWindowController::unregisterView(m_view.get());
    PaletteWindowController::unregisterView(m_sourceBar->view());
    m_view->setCMMDelegate(nullptr);
    for (const auto& palette : m_view->palettes())
        m_view->removePalette(palette);
    m_sidebar.reset();
    m_sourceBar.reset();
    // The container would delete the view it holds: hand the view back first.
    m_view->setParent(nullptr);
    m_window.reset();
}

// Works from the outside in, since each split's size comes from the one around it. Both visibility
// flags are applied on every call, so it can be run again at any time. No resize pass is asked for
// here: the palette area's own resize event brings it.
void MainWindowController::layoutBars()
{
    // The menu bar takes the top of the window.
    m_outerSplit->setFrameSize(m_window->size() - QSize(0, m_menuBar ? m_menuBar->sizeHint().height() : 0));
    const BarTargets targets = barTargets(QSizeF(m_outerSplit->size()), styleHasOverlayScrollers());
    // The distance to the high edge is the bar's thickness, so a window resize leaves the bar as
    // thick as it was. A hidden bar has distance 0 and stays hidden.
    m_outerSplit->setResizeRule(KTSplitView::KeepDistanceToHighEdge);
    moveDivider(m_outerSplit, m_sourceBarSlide, m_sourceBarVisible ? targets.sourceBar : m_outerSplit->height(), false);
    m_innerSplit->setFrameSize(m_innerSplit->size());
    // Measured after the outer divider was told to move. If that one is still sliding, only the
    // height is in flux, and the sidebar's target depends on the width alone.
    const BarTargets inner = barTargets(QSizeF(m_innerSplit->size()), styleHasOverlayScrollers());
    m_innerSplit->setResizeRule(KTSplitView::KeepDistanceToHighEdge);
    moveDivider(m_innerSplit, m_sidebarSlide, m_sidebarVisible ? inner.sidebar : inner.sidebarHidden, false);
    m_clipSplit->setFrameSize(m_clipSplit->size());
}

// `running` is the caller's own slot for this split, passed by reference so that the new slide
// replaces the old one there. As a QPointer it turns null when the manager is deleted, and
// eventFilter reads a null m_clipListSlide as no slide under way.
void MainWindowController::moveDivider(KTSplitView* split, QPointer<KTAnimationManager>& running, qreal target,
                                       bool thenResizePass)
{
    if (running)
        running->stopAnimation();
    // One is added to both sides because qFuzzyCompare measures relative to its operands and would
    // not accept a tiny deviation from 0, the position of a closed clip list. A divider already in
    // place starts no slide.
    if (m_disableWindowAnimations || !m_window->isVisible() || qFuzzyCompare(qreal(split->position()) + 1, target + 1)) {
        split->setPosition(float(target));
        // No slide means no finished signal, so the pass is run directly.
        if (thenResizePass)
            windowDidResize();
        return;
    }
    running = new KTAnimationManager(0.25, KTAnimationManager::EaseInOut);
    running->addObjectToAnimate(split, {{QStringLiteral("position"), float(target)}});
    // The end of a slide that is stopped never comes: only an arrival runs the pass.
    if (thenResizePass)
        connect(running.data(), &QAbstractAnimation::finished, this, &MainWindowController::windowDidResize);
    running->startAnimation();
}

// In an area of 1000 x 600, a palette at (900.5, 500.5) sized 200 x 150 reaches 1100.5 and 650.5,
// so it moves to (800, 450). One that lies wholly inside comes back untouched, fraction included.
// One past the left or bottom edge only loses its fraction there: x -50.7 becomes -50.
QRectF MainWindowController::rectAfterResize(const QRectF& rect, const QSizeF& area)
{
    QRectF moved = rect;
    if (!QRectF(QPointF(0, 0), area).contains(rect)) {
        // A palette larger than the area is cut to it: moved alone it would still reach out, its
        // title bar (and the grip to drag it back) out of the user's reach.
        moved.setWidth(std::min(rect.width(), area.width()));
        moved.setHeight(std::min(rect.height(), area.height()));
        // The size was cut first, so area less width cannot be negative: a palette wider than the
        // area ends up at 0 and fills it.
        if (moved.x() + moved.width() > area.width())
            moved.moveLeft(area.width() - moved.width());
        // Also off the top, for the same reason.
        if (moved.y() + moved.height() > area.height())
            moved.moveTop(area.height() - moved.height());
        // Truncation moves a positive origin left or down by less than a point, so what fitted
        // before still fits.
        moved.moveTo(std::trunc(moved.x()), std::trunc(moved.y()));
    }
    return moved;
}

void MainWindowController::windowDidResize()
{
    const QSizeF area = paletteAreaFrame().size();
    // An area without width or height would cut the palettes down to nothing, and they would not
    // grow back later.
    if (area.isEmpty())
        return;
    for (const auto& palette : m_view->palettes()) {
        if (!palette)
            continue;
        // A palette still sliding to its place (a new one, a preset) is judged by where it is going,
        // and keeps sliding there; moving it now would stop it halfway.
        auto sliding = std::dynamic_pointer_cast<OrvanePalette>(palette);
        if (sliding && sliding->boundsAnimation()) {
            const QRectF destination = sliding->animationDestBounds();
            const QRectF moved = rectAfterResize(destination, area);
            // The slide is redirected only when its destination changes; otherwise it runs on
            // undisturbed.
            if (moved != destination)
                sliding->setBoundsRect(moved, true);
            continue;
        }
        const QRectF rect = palette->boundsRect();
        const QRectF moved = rectAfterResize(rect, area);
        if (moved != rect)
            palette->setBoundsRect(moved);
    }
}

bool MainWindowController::clipListVisible() const
{
    // Read from the divider and not from a flag, so a user's drag counts too. While the list
    // slides shut the answer stays true until the divider arrives.
    return m_clipSplit->position() > 0;
}

// Asks moveDivider for the resize pass on arrival, because eventFilter queues none while this
// slide is running.
void MainWindowController::setClipListVisible(bool visible)
{
    const BarTargets targets = barTargets(QSizeF(m_clipSplit->size()), styleHasOverlayScrollers());
    moveDivider(m_clipSplit, m_clipListSlide, visible ? targets.clipList : 0, true);
}

void MainWindowController::showWindow()
{
    m_window->show();
    centerWindowNice(m_window.get());
    // Laid out again once the window is shown and its final size is known. The window is visible
    // by now, so a divider that is out of place slides.
    layoutBars();
}

void MainWindowController::setSourceBarVisible(bool visible)
{
    // The flag is set first because layoutBars takes the target from it.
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

// The source is chosen in order: the one passed in, the source bar's selected one, then the first
// in the list. Null content is allowed and gives an empty frame.
std::shared_ptr<PaletteOutline> MainWindowController::setUpPalette(const QString& title, const QRectF& requested,
                                                                   VideoSource* source,
                                                                   const std::shared_ptr<OrvanePalette>& content)
{
    const QRectF area = paletteAreaFrame();
    // A layout's rectangles are taken as they were saved.
    const QRectF rect = m_recallingLayout ? requested : PalettePlacement::fitRect(requested, area, area);
    // Tested before anything is built, which also makes front() below valid.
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
        // Leaves 10 points at the left, right and bottom and 20 at the top for the title: a frame
        // of 320 x 240 gets content of 300 x 210.
        content->setBoundsRect(QRectF(10, 10, rect.width() - 20, rect.height() - 30));
        frame->addObjectToSubPalettes(content);
    }
    // Bound once the content is inside, since a frame's source covers its content too, as
    // popOutPalette relies on when it lets go.
    m_sources.setSourceForPalette(frame.get(), source);
    m_view->addPalette(frame);
    frame->setSelected(true);
    // The animated move makes this rectangle the slide's destination, and windowDidResize judges
    // the palette by that rather than by its starting corner.
    frame->setBoundsRect(rect, true);
    return frame;
}

void MainWindowController::openPresetPreviewWaveVec()
{
    openPreset(false);
}

void MainWindowController::openPresetGreenscreen()
{
    openPreset(true);
}

void MainWindowController::openPreset(bool greenscreen)
{
    setSourceBarVisible(true);
    const QRectF frame = paletteAreaFrame();
    // setUpPalette places nothing without a source, so at least one is made sure of before the old
    // palettes are closed.
    m_sources.padSourceCountTo(1);
    closeAllPalettes();
    // Both lists are read with the same index and must keep the same order. A skipped kind leaves
    // its place empty instead of shifting the later ones.
    const auto rects = PalettePlacement::presetRects(frame, greenscreen);
    const auto palettes = PaletteTypes::preset(greenscreen);
    for (size_t i = 0; i < palettes.size(); ++i) {
        std::shared_ptr<OrvanePalette> content = PaletteTypes::makeContent(QLatin1String(palettes[i].type));
        if (!content)
            continue; // logged: the kind is not part of this build
        setUpPalette(QCoreApplication::translate("PaletteTypes", palettes[i].title), rects[i], nullptr, content);
    }
}

void MainWindowController::closeAllPalettes()
{
    // Last one first, as the user would see them go.
    const auto palettes = m_view->palettes();
    // Walks a copy, because removals change the view's own list. The copy's shared pointers also
    // keep each palette alive until the sidebar has let go of it.
    for (auto it = palettes.rbegin(); it != palettes.rend(); ++it) {
        if (auto palette = std::dynamic_pointer_cast<OrvanePalette>(*it)) {
            palette->closePalette();
            m_sidebar->hostRemoved(palette.get());
        }
        m_view->removePalette(*it);
    }
}

void MainWindowController::popOutPalette(PaletteNoOutline* frame)
{
    // The caller has only a raw pointer, so the shared one is looked up: without it, removing the
    // palette from the view could destroy it before the new window takes it. A frame that is not
    // in this view is left alone.
    std::shared_ptr<OrvanePalette> kept;
    for (const auto& palette : m_view->palettes())
        if (palette.get() == static_cast<OrvanePaletteInterface*>(frame))
            kept = std::dynamic_pointer_cast<OrvanePalette>(palette);
    if (!kept)
        return;
    // Its place on the screen (y up in the area), less the 19 points of the frame's title bar.
    const QRectF rect = kept->boundsRect();
    // Read in global coordinates with y down, while the palette's rectangle has y up;
    // popOutContentRect is given both to work out the screen place.
    const QPoint areaOrigin = m_paletteArea->mapToGlobal(QPoint(0, 0));
    const QRectF content =
        PalettePlacement::popOutContentRect(rect, QRectF(areaOrigin, QSizeF(m_paletteArea->size())));
    m_sidebar->hostRemoved(kept.get());
    kept->setSelected(false);
    m_view->removePalette(kept);
    // The new window shows a frameless copy that holds the same content. The frame lets go of its
    // source now, content included, and the copy takes it: released later, the frame would unbind
    // the content that lives on in the copy.
    VideoSource* source = m_sources.sourceForPalette(kept.get());
    m_sources.setSourceForPalette(kept.get(), nullptr);
    auto* window = new SinglePaletteWindowController(m_base, m_sources, kept);
    if (source && window->displayedPalette())
        m_sources.setSourceForPalette(window->displayedPalette(), source);
    // Placed before it is shown, so that the window opens where the palette was.
    window->window()->setGeometry(content.toRect());
    window->showWindow();
}

void MainWindowController::setFullscreen(bool fullscreen)
{
    m_window->setFullScreen(fullscreen);
}

std::vector<ActionResponder*> MainWindowController::responderChain()
{
    // These are pointers to parts this controller owns; they are valid only while it lives.
    return {this, m_sourceBar.get(), m_clipActions.get()};
}

VideoSource* MainWindowController::selectedSource() const
{
    return m_sourceBar->selectedSource();
}

// The keys and value forms have to match what setStateFromDict reads. Bars are saved as flags, not
// positions, so they fit a window of another size; the clip list's height is saved in whole
// points, 0 meaning hidden.
QVariantMap MainWindowController::getStateAsDict() const
{
    QVariantMap state;
    state.insert(QStringLiteral("mainViewBounds"), orvane::stringFromRect(paletteAreaFrame()));
    state.insert(QStringLiteral("windowFrame"), orvane::stringFromRect(QRectF(m_window->geometry())));
    state.insert(QStringLiteral("windowFullScreen"), m_window->fullScreen());
    state.insert(QStringLiteral("sourceBarVisible"), m_sourceBarVisible);
    state.insert(QStringLiteral("paletteSettingsVisible"), m_sidebarVisible);
    state.insert(QStringLiteral("clipListSize"), int(m_clipSplit->position()));
    state.insert(QStringLiteral("clipListController"), m_clipList->getStateAsDict());
    state.insert(QStringLiteral("snappingEnabled"), m_view->snappingEnabled());
    state.insert(QStringLiteral("palettes"), PaletteTypes::statesOf(*m_view));
    return state;
}

// Goes from the window to its contents: frame and full screen, bars, clip list, then palettes, so
// that the later steps meet the geometry the earlier ones set. A missing bar, full screen or clip
// list key keeps the present setting, but the old palettes are closed in any case.
void MainWindowController::setStateFromDict(const QVariantMap& state)
{
    m_recallingLayout = true;
    closeAllPalettes();
    const QRectF frame = orvane::rectFromString(state.value(QStringLiteral("windowFrame")).toString());
    if (!frame.isEmpty())
        m_window->setFrame(frame.toRect());
    if (state.contains(QStringLiteral("windowFullScreen")))
        setFullscreen(state.value(QStringLiteral("windowFullScreen")).toBool());
    // The flags are set directly instead of through their setters, so that one layoutBars below
    // serves both.
    if (state.contains(QStringLiteral("sourceBarVisible")))
        m_sourceBarVisible = state.value(QStringLiteral("sourceBarVisible")).toBool();
    if (state.contains(QStringLiteral("paletteSettingsVisible")))
        m_sidebarVisible = state.value(QStringLiteral("paletteSettingsVisible")).toBool();
    layoutBars();
    // The split clamps a position beyond its height; a file's huge number must not wrap first.
    if (state.contains(QStringLiteral("clipListSize")))
        m_clipSplit->setPosition(
            float(std::clamp<qlonglong>(state.value(QStringLiteral("clipListSize")).toLongLong(), 0, 1 << 20)));
    if (state.contains(QStringLiteral("clipListController")))
        m_clipList->setStateFromDict(state.value(QStringLiteral("clipListController")).toMap());
    for (const QVariant& entry : state.value(QStringLiteral("palettes")).toList()) {
        const QVariantMap palette = entry.toMap();
        const QString type = palette.value(QStringLiteral("paletteType")).toString();
        // An unknown kind gives null content, yet its frame is still set up at the saved place.
        std::shared_ptr<OrvanePalette> content = PaletteTypes::makeContent(type);
        if (content)
            content->setStateFromDict(palette.value(QStringLiteral("paletteSettings")).toMap());
        const QRectF bounds = orvane::rectFromString(palette.value(QStringLiteral("bounds")).toString());
        // With no source at all this adds nothing, so the source list has to be filled before a
        // state is applied.
        setUpPalette(PaletteTypes::title(type), bounds, nullptr, content);
    }
    // Ends the exemption from fitting for new palettes only. A resize pass queued during the
    // recall runs later and may still move or cut the recalled ones.
    m_recallingLayout = false;
}

void MainWindowController::resetPeakEnvelopes()
{
    for (const auto& palette : m_view->palettes())
        if (auto frame = std::dynamic_pointer_cast<OrvanePalette>(palette))
            PalettePeaks::resetPeaks(*frame);
}

namespace {

// A new fixed action needs an entry here and a branch in performAction; without the branch it
// would be looked up as an add-palette action and do nothing.
const QStringList& mainWindowActions()
{
    static const QStringList actions{
        QStringLiteral("toggleFullscreen:"),     QStringLiteral("soloPalette:"),
        QStringLiteral("enableSnapping:"),       QStringLiteral("toggleSourcePalette:"),
        QStringLiteral("togglePaletteOptions:"), QStringLiteral("performClose:"),
        QStringLiteral("toggleClipList:"),
    };
    return actions;
}

} // namespace

bool MainWindowController::respondsToAction(const QString& action) const
{
    return mainWindowActions().contains(action) || AddPaletteActions::isAddAction(action);
}

// Changes only what depends on the window's state. For performClose: and the add-palette actions,
// `state` stays as the caller filled it.
void MainWindowController::validateAction(const QString& action, ActionState& state)
{
    if (action == QLatin1String("soloPalette:")) {
        int selected = 0;
        for (const auto& palette : m_view->palettes())
            if (auto frame = std::dynamic_pointer_cast<OrvanePalette>(palette))
                selected += frame->selected() ? 1 : 0;
        // With none or several selected the command is disabled, as it would not be clear which
        // palette to solo.
        state.enabled = selected == 1;
    } else if (action == QLatin1String("enableSnapping:")) {
        state.checked = m_view->snappingEnabled();
    } else if (action == QLatin1String("toggleSourcePalette:")) {
        state.title = m_sourceBarVisible ? tr("Hide Sourcebar") : tr("Show Sourcebar");
    } else if (action == QLatin1String("togglePaletteOptions:")) {
        state.title = m_sidebarVisible ? tr("Hide Palette Settings") : tr("Show Palette Settings");
    } else if (action == QLatin1String("toggleClipList:")) {
        state.title = clipListVisible() ? tr("Hide Clip List") : tr("Show Clip List");
    } else if (action == QLatin1String("toggleFullscreen:")) {
        state.title = m_window->fullScreen() ? tr("Exit Full Screen") : tr("Enter Full Screen");
    }
}

void MainWindowController::performAction(const QString& action, const ActionSender& sender)
{
    if (action == QLatin1String("toggleFullscreen:")) {
        setFullscreen(!m_window->fullScreen());
    } else if (action == QLatin1String("soloPalette:")) {
        for (const auto& palette : m_view->palettes())
            if (auto frame = std::dynamic_pointer_cast<PaletteNoOutline>(palette))
                if (frame->selected())
                    frame->solo();
    } else if (action == QLatin1String("enableSnapping:")) {
        m_view->setSnappingEnabled(!m_view->snappingEnabled());
    } else if (action == QLatin1String("toggleSourcePalette:")) {
        // Remembered before the setter flips the flag, since the source is let go only when
        // hiding.
        const bool hiding = m_sourceBarVisible;
        setSourceBarVisible(!m_sourceBarVisible);
        // A hidden tile cannot be set up: the sidebar lets go of its source.
        if (hiding && m_sourceBar->selectedSource())
            postSelectedObjectChanged(nullptr, m_zone);
    } else if (action == QLatin1String("togglePaletteOptions:")) {
        setSidebarVisible(!m_sidebarVisible);
    } else if (action == QLatin1String("toggleClipList:")) {
        setClipListVisible(!clipListVisible());
    } else if (action == QLatin1String("performClose:")) {
        // The close event comes back through eventFilter, which closes the palettes and reports
        // the window as closed.
        m_window->close();
    } else {
        addPaletteForAction(action, sender);
    }
}

// The size is worked out from the first source's frame, even when the palette ends up on another.
// The content maker may fill in `source` from the menu item's object; if it stays null,
// setUpPalette chooses.
std::shared_ptr<PaletteOutline> MainWindowController::addPaletteForAction(const QString& action,
                                                                          const ActionSender& sender)
{
    const AddPaletteAction* row = AddPaletteActions::find(action);
    if (!row || m_sources.sources().empty())
        return nullptr;
    const QSizeF firstSize = m_sources.sources().front()->videoFrameSize();
    const QSizeF size = AddPaletteActions::paletteSize(*row, firstSize, true);
    const QRectF rect =
        AddPaletteActions::placeInArea(size, sender.tag, m_view->lastCMMLocation(), paletteAreaFrame());
    VideoSource* source = nullptr;
    std::shared_ptr<OrvanePalette> content = AddPaletteActions::makeContent(*row, sender.representedObject, &source);
    if (!content)
        return nullptr; // logged: the kind is not part of this build
    return setUpPalette(tr(row->title), rect, source, content);
}

void MainWindowController::togglePaletteOptions(OrvanePalette*)
{
    // Which palette asked makes no difference: the window has one sidebar for all of them.
    setSidebarVisible(!m_sidebarVisible);
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_paletteArea && event->type() == QEvent::Resize && !m_clipListSlide) {
        // The window's resize reaches the palette area through the bars' splits; the clip list's
        // slide runs the pass when it ends.
        QMetaObject::invokeMethod(this, &MainWindowController::windowDidResize, Qt::QueuedConnection);
    }
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        // A closed main window shows nothing any more: its palettes leave their sources now.
        closeAllPalettes();
        // The destructor removes it again, for a controller that is dropped without its window
        // being closed.
        WindowRegistry::shared().remove(this);
        // This object is still in use after the signal, so a directly connected slot must not
        // delete it on the spot; deleteLater fits.
        emit windowClosed();
    }
    return QObject::eventFilter(watched, event);
}

QMenu* MainWindowController::defaultCMMforVideoView(VideoView*)
{
    // Kept in a member because the caller gets a bare pointer. The next context click replaces the
    // menu and ends that pointer's life.
    m_contextMenu = KTOrvanePaletteController::sharedOrvanePaletteController().getPaletteMenu();
    // The 1 is the non-zero tag that makes addPaletteForAction place the palette at the last
    // context click.
    AppMenus::routePaletteItems(m_contextMenu.get(), 1);
    AppMenus::validateMenu(m_contextMenu.get());
    return m_contextMenu.get();
}
