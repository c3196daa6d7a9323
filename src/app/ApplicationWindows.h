#pragma once
// Makes and keeps the shell's windows: main windows and source chooser windows stay for the run
// (closed ones too, until a layout load drops them); single-palette windows own themselves.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class GLContext;
class KTVideoSourceController;
class MainWindowController;
class OrvanePalette;
class SinglePaletteWindowController;
class SourceChooserWindowController;

class ApplicationWindows {
public:
    // `base` answers the shared base context (null without OpenGL, as in tests).
    ApplicationWindows(std::function<GLContext*()> base, KTVideoSourceController& sources);
    ~ApplicationWindows();

    KTVideoSourceController& sources() const { return m_sources; }

    MainWindowController* newMainWindow();
    SourceChooserWindowController* newSourceChooserWindow();
    // Owns itself while its window is open.
    SinglePaletteWindowController* newSinglePaletteWindow(std::shared_ptr<OrvanePalette> palette = nullptr);

    // Closes and forgets every source chooser window (a layout load makes its own); they are deleted
    // when control returns to the event loop.
    void dropSourceChooserWindows();

    std::vector<MainWindowController*> mainWindows() const;

private:
    std::function<GLContext*()> m_base;
    KTVideoSourceController& m_sources;
    std::vector<std::unique_ptr<MainWindowController>> m_mainWindows;
    std::vector<std::unique_ptr<SourceChooserWindowController>> m_sourceChoosers;
    std::vector<QPointer<QObject>> m_droppedChoosers; // dropped, deletion pending
};
