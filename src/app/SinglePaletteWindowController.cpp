/*
 * Runs a window that shows a palette filling an OpenGL view, with a settings sidebar on the right
 * that opens by moving the split's divider. Palettes arrive from the constructor or from
 * setStateFromDict, and both go through addPalette, which puts them in the view and points the
 * sidebar at them. The event filter refits divider and palette on a resize and starts the teardown
 * on a close. The controller deletes itself after its window closes, so a pointer to it must not
 * be kept beyond that.
 */
#include "app/SinglePaletteWindowController.h"

#include "app/AppMenus.h"
#include "app/MainWindowController.h"
#include "app/PalettePeaks.h"
#include "app/PaletteTypes.h"
#include "app/WindowRegistry.h"
#include "controls/KTAnimationManager.h"
#include "controls/KTDarkScrollView.h"
#include "controls/KTDarkWindow.h"
#include "controls/KTSplitView.h"
#include "controls/SidebarPresenter.h"
#include "controls/UniqueId.h"
#include "engine/gl/VideoView.h"
#include "foundation/KTLogging.h"
#include "palettes/PaletteNoOutline.h"
#include "palettes/PaletteOutline.h"
#include "platform/RectText.h"
#include "sources/KTVideoSourceController.h"

#include <QApplication>
#include <QEvent>
#include <QMenuBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

bool overlayScrollers()
{
    return QApplication::style() && QApplication::style()->styleHint(QStyle::SH_ScrollBar_Transient) != 0;
}

} // namespace

SinglePaletteWindowController::SinglePaletteWindowController(GLContext* base, KTVideoSourceController& sources,
                                                             std::shared_ptr<OrvanePalette> palette)
    : m_sources(sources), m_zone(nextUniqueId()), m_window(std::make_unique<FullScreenWindow>()),
      m_view(std::make_unique<VideoView>())
{
    m_view->setSelectionZoneHash(m_zone);
    // A failed context is logged and construction goes on; with no base context the setup is
    // skipped.
    if (base && !m_view->setupSharingContext(base))
        KTLOG(KTLogging::Error, "palette window: no OpenGL context");
    PaletteWindowController::registerForView(m_view.get(), this);
    m_viewArea = QWidget::createWindowContainer(m_view.get());
    m_sidebarScroll = new KTDarkScrollView;
    m_sidebar = std::make_unique<SidebarPresenter>(m_zone, m_sidebarScroll);
    m_split = new KTSplitView(false, m_sidebarScroll, m_viewArea);
    m_split->setResizeRule(KTSplitView::KeepDistanceToHighEdge);
    m_split->setCollapseDirection(1);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);
    m_menuBar = AppMenus::install(m_window.get());
    m_window->resize(640, 480);
    m_window->installEventFilter(this);
    // The divider fades out over its last points as the sidebar closes.
    connect(m_split, &KTSplitView::positionChanged, this, [this] {
        // The width left for the sidebar, used directly as the opacity. With a split of 640 and a
        // divider of 1, position 400 leaves 239, clamped to 1; position 638.5 leaves 0.5; a closed
        // sidebar at 640 gives -1, clamped to 0.
        const qreal width = m_split->width() - m_split->position() - m_split->divider()->width();
        m_split->divider()->setOpacity(std::clamp<qreal>(width, 0, 1));
    });
    m_view->installEventFilter(this);
    setSideBarVisible(false);
    m_disableWindowAnimations = false;
    WindowRegistry::shared().add(this);

    if (palette) {
        // A titled frame is replaced by its frameless copy; a frameless one is shown as it is.
        std::shared_ptr<PaletteNoOutline> frameless;
        if (auto outline = std::dynamic_pointer_cast<PaletteOutline>(palette))
            frameless = outline->copyAsPaletteNoOutline();
        else
            frameless = std::dynamic_pointer_cast<PaletteNoOutline>(palette);
        // A palette of neither kind leaves the window without one, as a null argument does;
        // setStateFromDict can still fill it.
        if (frameless)
            addPalette(frameless);
    }
}

SinglePaletteWindowController::~SinglePaletteWindowController()
{
    KTLOG(KTLogging::Routine, "win controller dealloced");
    WindowRegistry::shared().remove(this);
    PaletteWindowController::unregisterView(m_view.get());
    for (const auto& palette : m_view->palettes())
        m_view->removePalette(palette);
    // The presenter was given the scroll view, which belongs to the window's widgets, so it goes
    // before the window.
    m_sidebar.reset();
    // The container made by createWindowContainer owns the view. Taking the view out first leaves
    // its deletion to m_view alone; otherwise destroying the window would delete it and m_view
    // would delete it again.
    m_view->setParent(nullptr);
    m_window.reset();
}

void SinglePaletteWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    setSideBarVisible(m_sideBarVisible);
}

void SinglePaletteWindowController::addPalette(const std::shared_ptr<PaletteNoOutline>& palette)
{
    if (!palette)
        return;
    m_window->setWindowTitle(palette->paletteName());
    m_displayed = palette;
    // A palette already in the view keeps its bounds and locks; only the title and m_displayed
    // have changed by then.
    for (const auto& shown : m_view->palettes())
        if (shown == palette)
            return;
    const QSizeF size = m_viewArea->size();
    palette->setBoundsRect(QRectF(QPointF(0, 0), size));
    palette->setOpacity(1.0f);
    m_view->addPalette(palette);
    palette->setLocksToBottom(true);
    palette->setLocksToLeft(true);
    palette->setLocksToRight(true);
    palette->setLocksToTop(true);
    palette->setSelected(true);
    setUpSideBar();
}

void SinglePaletteWindowController::setUpSideBar()
{
    m_sidebar->setHost(m_displayed.get());
}

void SinglePaletteWindowController::setSideBarVisible(bool visible)
{
    m_sideBarVisible = visible;
    m_split->setFrameSize(m_split->size());
    const qreal width = m_split->width();
    const int sidebar = overlayScrollers() ? MainWindowController::kOverlaySidebarWidth
                                           : MainWindowController::kSidebarWidth;
    // The position is measured from the left, so a hidden sidebar puts the divider at the full
    // width.
    const float target = float(visible ? width - sidebar : width);
    // A slide still running would go on moving the divider away from the new target.
    if (m_sideBarSlide)
        m_sideBarSlide->stopAnimation();
    // Jumps when animation is off, the window is hidden or the divider is already there.
    // m_sideBarVisible has changed before any slide starts, so the menu title does not wait for
    // its end.
    if (m_disableWindowAnimations || !m_window->isVisible() || m_split->position() == target) {
        m_split->setPosition(target);
        return;
    }
    m_sideBarSlide = KTAnimationManager::animateObject(m_split, {{QStringLiteral("position"), target}}, 0.25);
}

void SinglePaletteWindowController::togglePaletteOptions(OrvanePalette*)
{
    setSideBarVisible(!m_sideBarVisible);
}

void SinglePaletteWindowController::setFullscreen(bool fullscreen)
{
    m_window->setFullScreen(fullscreen);
}

QVariantMap SinglePaletteWindowController::getStateAsDict() const
{
    QVariantMap state;
    state.insert(QStringLiteral("windowFrame"), orvane::stringFromRect(QRectF(m_window->geometry())));
    state.insert(QStringLiteral("palettes"), PaletteTypes::statesOf(*m_view));
    return state;
}

void SinglePaletteWindowController::setStateFromDict(const QVariantMap& state)
{
    const QRectF frame = orvane::rectFromString(state.value(QStringLiteral("windowFrame")).toString());
    if (!frame.isEmpty())
        m_window->setFrame(frame.toRect());
    m_split->setFrameSize(splitSize());
    for (const QVariant& entry : state.value(QStringLiteral("palettes")).toList()) {
        const QVariantMap palette = entry.toMap();
        const QString type = palette.value(QStringLiteral("paletteType")).toString();
        std::shared_ptr<OrvanePalette> content = PaletteTypes::makeContent(type);
        if (!content)
            continue; // logged: not a type this build makes
        content->setStateFromDict(palette.value(QStringLiteral("paletteSettings")).toMap());
        const QSizeF size = m_viewArea->size();
        // A margin of 10 on each side: a 640 by 480 view area gives content of 620 by 460 at (10,
        // 10).
        content->setBoundsRect(QRectF(10, 10, size.width() - 20, size.height() - 20));
        content->setOpacity(1.0f);
        auto frameless = std::make_shared<PaletteNoOutline>();
        frameless->setPaletteName(PaletteTypes::title(type));
        frameless->setBoundsRect(QRectF(QPointF(0, 0), size));
        frameless->addObjectToSubPalettes(content);
        // The first source is the starting choice; with no sources the palette is added with none
        // set here.
        if (!m_sources.sources().empty())
            m_sources.setSourceForPalette(frameless.get(), m_sources.sources().front().get());
        addPalette(frameless);
        frameless->setSelected(true);
    }
}

void SinglePaletteWindowController::resetPeakEnvelopes()
{
    if (m_displayed)
        PalettePeaks::resetPeaks(*m_displayed);
}

bool SinglePaletteWindowController::respondsToAction(const QString& action) const
{
    static const QStringList actions{QStringLiteral("togglePaletteOptions:"), QStringLiteral("toggleFullscreen:"),
                                     QStringLiteral("soloPalette:"), QStringLiteral("performClose:")};
    return actions.contains(action);
}

void SinglePaletteWindowController::validateAction(const QString& action, ActionState& state)
{
    if (action == QLatin1String("togglePaletteOptions:"))
        state.title = m_sideBarVisible ? tr("Hide Palette Settings") : tr("Show Palette Settings");
    else if (action == QLatin1String("toggleFullscreen:"))
        state.title = m_window->fullScreen() ? tr("Exit Full Screen") : tr("Enter Full Screen");
}

// In this window soloPalette: does the same as toggleFullscreen:, since there is one palette to
// show. Names not listed fall through without effect.
void SinglePaletteWindowController::performAction(const QString& action, const ActionSender&)
{
    if (action == QLatin1String("togglePaletteOptions:"))
        togglePaletteOptions(nullptr);
    else if (action == QLatin1String("toggleFullscreen:") || action == QLatin1String("soloPalette:"))
        setFullscreen(!m_window->fullScreen());
    else if (action == QLatin1String("performClose:"))
        m_window->close();
}

bool SinglePaletteWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get()) {
        if (event->type() == QEvent::Close)
            windowWillClose();
        else if (event->type() == QEvent::Resize) {
            // A resize puts the divider where it belongs at once.
            m_split->setFrameSize(splitSize());
            // Saved and put back, so the divider jumps during the resize without changing whether
            // later toggles slide.
            const bool animations = m_disableWindowAnimations;
            m_disableWindowAnimations = true;
            setSideBarVisible(m_sideBarVisible);
            m_disableWindowAnimations = animations;
        }
    } else if (watched == m_view.get() && event->type() == QEvent::Resize) {
        // The view moves its palettes by the change of its size; the one palette is then set to fill
        // it exactly, whatever size it was given before the view was first laid out.
        QMetaObject::invokeMethod(this, [this] {
            // Queued, so it runs after the view has handled the resize. Both tests are made then,
            // since a close in between clears m_displayed; a call still waiting when the
            // controller is deleted is dropped.
            if (m_displayed && !m_view->viewSize().isEmpty())
                m_displayed->setBoundsRect(QRectF(QPointF(0, 0), m_view->viewSize()));
        }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void SinglePaletteWindowController::windowWillClose()
{
    if (m_closed)
        return;
    // A second close event can arrive before the deferred deletion; the flag keeps the teardown to
    // one run.
    m_closed = true;
    // Gone from the window list at once, so a layout saved before the deletion does not keep it.
    WindowRegistry::shared().remove(this);
    if (m_displayed) {
        m_displayed->closePalette();
        m_view->removePalette(m_displayed);
        // Told while the palette is still held, as the sidebar was given a raw pointer to it;
        // m_displayed is released last.
        m_sidebar->hostRemoved(m_displayed.get());
        m_displayed.reset();
    }
    // Deferred because this runs inside an event of m_window, which the destructor destroys.
    deleteLater();
}

QSize SinglePaletteWindowController::splitSize() const
{
    // Taken from the window and the menu bar's hint, so it does not depend on the layout having
    // sized the split: 640 by 480 with a bar 22 high gives 640 by 458.
    return m_window->size() - QSize(0, m_menuBar ? m_menuBar->sizeHint().height() : 0);
}
