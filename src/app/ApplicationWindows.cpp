#include "app/ApplicationWindows.h"

#include "app/MainWindowController.h"
#include "app/SinglePaletteWindowController.h"
#include "app/SourceChooserWindowController.h"
#include "app/WindowRegistry.h"

#include <QWidget>

ApplicationWindows::ApplicationWindows(std::function<GLContext*()> base, KTVideoSourceController& sources)
    : m_base(std::move(base)), m_sources(sources)
{
}

ApplicationWindows::~ApplicationWindows()
{
    // Dropped ones whose deferred deletion the event loop never reached.
    for (const QPointer<QObject>& dropped : m_droppedChoosers)
        delete dropped.data();
    m_sourceChoosers.clear();
    m_mainWindows.clear();
}

MainWindowController* ApplicationWindows::newMainWindow()
{
    m_mainWindows.push_back(std::make_unique<MainWindowController>(m_base ? m_base() : nullptr, m_sources));
    MainWindowController* window = m_mainWindows.back().get();
    // A closed main window is dropped once the close has been handled.
    QObject::connect(window, &MainWindowController::windowClosed, window, [this, window] {
        for (auto it = m_mainWindows.begin(); it != m_mainWindows.end(); ++it)
            if (it->get() == window) {
                it->release()->deleteLater();
                m_mainWindows.erase(it);
                return;
            }
    }, Qt::QueuedConnection);
    return window;
}

SourceChooserWindowController* ApplicationWindows::newSourceChooserWindow()
{
    m_sourceChoosers.push_back(std::make_unique<SourceChooserWindowController>(m_base ? m_base() : nullptr, m_sources));
    return m_sourceChoosers.back().get();
}

SinglePaletteWindowController* ApplicationWindows::newSinglePaletteWindow(std::shared_ptr<OrvanePalette> palette)
{
    return new SinglePaletteWindowController(m_base ? m_base() : nullptr, m_sources, std::move(palette));
}

void ApplicationWindows::dropSourceChooserWindows()
{
    // Deleted once control is back in the event loop: the layout load may run from a menu item of
    // one of these windows, whose handler goes on using the item after the load.
    std::erase_if(m_droppedChoosers, [](const QPointer<QObject>& dropped) { return dropped.isNull(); });
    for (auto& chooser : m_sourceChoosers) {
        chooser->window()->close();
        WindowRegistry::shared().remove(chooser.get()); // no longer one of the run's windows
        m_droppedChoosers.emplace_back(chooser.get());
        chooser.release()->deleteLater();
    }
    m_sourceChoosers.clear();
}

std::vector<MainWindowController*> ApplicationWindows::mainWindows() const
{
    std::vector<MainWindowController*> out;
    for (const auto& window : m_mainWindows)
        out.push_back(window.get());
    return out;
}
