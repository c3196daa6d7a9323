/*
 * Puts a source bar in a top-level window and connects it to the application's window list,
 * command routing and saved layouts. One zone id, drawn at construction, goes to the bar, so tile
 * selection is announced under this window's own id. Commands reach the controller first and then
 * the bar, while a tile's settings request opens or closes a single floating panel. Construction
 * goes from window to bar to grip to registrations, and teardown must undo the registrations while
 * the bar's view still exists.
 */
#include "app/SourceChooserWindowController.h"

#include "app/AppMenus.h"
#include "app/SourceBar.h"
#include "app/WindowRegistry.h"
#include "controls/KTDarkWindow.h"
#include "controls/KTSidebarFloater.h"
#include "controls/SideBarHost.h"
#include "palettes/OpenGLResizeCornerGrip.h"
#include "palettes/OrvanePalette.h"
#include "controls/UniqueId.h"
#include "engine/gl/VideoView.h"
#include "platform/RectText.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The corner grip of the window: a press hands the resize to the window system, as a press on the
// frame's own corner would.
class SourceWindowResizeGrip : public OpenGLResizeCornerGrip {
public:
    explicit SourceWindowResizeGrip(QWidget* window) : m_window(window) {}

    std::shared_ptr<OrvanePaletteInterface> trapMouseDown(const QPointF&) override
    {
        // windowHandle() is null until the widget has a native window, so a press before then does
        // nothing.
        if (m_window && m_window->windowHandle())
            m_window->windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
        return nullptr;
    }
    using OpenGLResizeCornerGrip::trapMouseDown;

private:
    // Guarded because the grip is shared with the view and may outlive the window; it then reads
    // as null.
    QPointer<QWidget> m_window;
};

constexpr qreal kGripSize = 25;

} // namespace

SourceChooserWindowController::SourceChooserWindowController(GLContext* base, KTVideoSourceController& sources,
                                                             QObject* parent)
    : QObject(parent), m_zone(nextUniqueId()), m_window(std::make_unique<KTDarkWindow>())
{
    m_window->setWindowTitle(tr("Sources"));
    m_sourceBar = std::make_unique<SourceBar>(sources, base, m_zone);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sourceBar->widget());
    AppMenus::install(m_window.get());
    m_window->resize(980, 182);
    m_grip = std::make_shared<SourceWindowResizeGrip>(m_window.get());
    // Placed after the resize so the width is final: 980 - 25 puts the grip at x 955 to 980, with
    // y 0 as the bottom edge.
    m_grip->setBoundsRect(QRectF(m_window->width() - kGripSize, 0, kGripSize, kGripSize));
    m_sourceBar->view()->addPalette(m_grip);
    PaletteWindowController::registerForView(m_sourceBar->view(), this);
    WindowRegistry::shared().add(this);
}

SourceChooserWindowController::~SourceChooserWindowController()
{
    WindowRegistry::shared().remove(this);
    delete m_floater.data();
    PaletteWindowController::unregisterView(m_sourceBar->view());
    m_sourceBar->view()->removePalette(m_grip);
    // The bar deletes its holder widget, which the layout made a child of the window. Destroying
    // the window first would delete that widget twice.
    m_sourceBar.reset();
    m_window.reset();
}

void SourceChooserWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
}

std::vector<ActionResponder*> SourceChooserWindowController::responderChain()
{
    return {this, m_sourceBar.get()};
}

VideoSource* SourceChooserWindowController::selectedSource() const
{
    return m_sourceBar->selectedSource();
}

QVariantMap SourceChooserWindowController::getStateAsDict() const
{
    return {{QStringLiteral("windowFrame"), orvane::stringFromRect(QRectF(m_window->geometry()))}};
}

void SourceChooserWindowController::setStateFromDict(const QVariantMap& state)
{
    const QRectF frame = orvane::rectFromString(state.value(QStringLiteral("windowFrame")).toString());
    // A frame without positive width and height is ignored, leaving the current geometry.
    if (!frame.isEmpty())
        m_window->setGeometry(frame.toRect());
}

bool SourceChooserWindowController::respondsToAction(const QString& action) const
{
    return action == QLatin1String("performClose:");
}

void SourceChooserWindowController::performAction(const QString&, const ActionSender&)
{
    m_window->close();
}

void SourceChooserWindowController::showPaletteSettingsFloater(OrvanePalette* palette)
{
    if (m_floater) {
        m_floater->close();
        // Deleting clears the guarded pointer, so the next request opens a panel again.
        delete m_floater.data();
        return;
    }
    auto* host = dynamic_cast<SideBarHost*>(palette);
    if (!host)
        return;
    // The middle of the tile's right edge, in the window's y-up points.
    const QRectF bounds = palette->boundsRect();
    // Bounds of x 10, y 7, width 300, height 160 give the point (310, 87).
    const QPointF point(bounds.x() + bounds.width(), bounds.y() + bounds.height() * 0.5);
    auto* floater = new KTSidebarFloater(host->parameterSideBarControlsForDisplaySession(0), point, m_window.get(), 2, 1.0);
    floater->applyOwnersStyle();
    floater->show();
    m_floater = floater;
}

KTSidebarFloater* SourceChooserWindowController::paletteSettingsFloater() const
{
    // The downcast holds because only showPaletteSettingsFloater assigns this pointer.
    return static_cast<KTSidebarFloater*>(m_floater.data());
}
