#pragma once
// The source chooser window: a source bar in a window of its own, resizable (also from the grip in
// its lower right corner). Closing the window
// ends nothing: the controller and its tiles stay (and stay listed) until the application ends or a
// layout load drops closed ones.

#include "app/ShellWindow.h"
#include "palettes/PaletteWindowController.h"

#include <QObject>
#include <QPointer>

#include <memory>

class GLContext;
class KTSidebarFloater;
class OpenGLResizeCornerGrip;
class KTVideoSourceController;
class SourceBar;

class SourceChooserWindowController : public QObject, public ShellWindow, public PaletteWindowController {
    Q_OBJECT
public:
    SourceChooserWindowController(GLContext* base, KTVideoSourceController& sources, QObject* parent = nullptr);
    ~SourceChooserWindowController() override;

    SourceBar* sourceBar() const { return m_sourceBar.get(); }
    void showWindow();

    ShellWindowKind windowKind() const override { return ShellWindowKind::SourceChooser; }
    QWidget* window() const override { return m_window.get(); }
    std::vector<ActionResponder*> responderChain() override;
    VideoSource* selectedSource() const override;
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;
    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, const ActionSender& sender) override;

    // A tile's "Show Source Settings": its settings in a floating panel beside it; a second request
    // (for any tile) only closes the open panel.
    void showPaletteSettingsFloater(OrvanePalette* palette);
    KTSidebarFloater* paletteSettingsFloater() const;
    // The resize mark in the bar's lower right corner; pressing it resizes the window.
    OpenGLResizeCornerGrip* resizeGrip() const { return m_grip.get(); }

    // PaletteWindowController (the bar's view; the tiles ask it)
    bool isSinglePaletteWindow() const override { return true; }
    void popOutPalette(PaletteNoOutline*) override {}
    void setFullscreen(bool) override {}
    bool isShowingPaletteSettingFloater() const override { return paletteSettingsFloater() != nullptr; }
    void togglePaletteOptions(OrvanePalette* palette) override { showPaletteSettingsFloater(palette); }

private:
    quint32 m_zone;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<SourceBar> m_sourceBar;
    QPointer<QWidget> m_floater; // a KTSidebarFloater
    std::shared_ptr<OpenGLResizeCornerGrip> m_grip;
};
