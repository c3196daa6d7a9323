#pragma once
// A window showing one frameless palette that fills its video view, with a settings sidebar that
// slides in from the right and a full-screen mode. Made by a pop-out, by adding a palette while no
// main window is key, or by a layout. It owns itself while open: closing the window closes the
// palette (unbinding it from its source) and deletes the controller.

#include "app/FullScreenWindow.h"
#include "app/ShellWindow.h"
#include "palettes/PaletteWindowController.h"

#include <QObject>
#include <QRect>

#include <QPointer>

#include <memory>

class GLContext;
class KTDarkScrollView;
class KTAnimationManager;
class KTSplitView;
class KTVideoSourceController;
class OrvanePalette;
class SidebarPresenter;
class VideoView;

class SinglePaletteWindowController : public QObject, public ShellWindow, public PaletteWindowController {
    Q_OBJECT
public:
    // `palette`: shown as it is when frameless, else its frameless copy; null for a layout restore.
    SinglePaletteWindowController(GLContext* base, KTVideoSourceController& sources,
                                  std::shared_ptr<OrvanePalette> palette = nullptr);
    ~SinglePaletteWindowController() override;

    VideoView* previewView() const { return m_view.get(); }
    PaletteNoOutline* displayedPalette() const { return m_displayed.get(); }
    SidebarPresenter* sidebar() const { return m_sidebar.get(); }
    FullScreenWindow& fullScreenWindow() { return *m_window; }

    void showWindow();
    // Titles the window, makes the palette fill the view, selects it and shows its settings in the
    // sidebar (setUpSideBar).
    void addPalette(const std::shared_ptr<PaletteNoOutline>& palette);
    // The sidebar lists the displayed palette's settings (empty without one).
    void setUpSideBar();
    bool sideBarVisible() const { return m_sideBarVisible; }
    // Slides the sidebar in or out over 0.25 s (at once while the window is hidden or during its own
    // set-up); the divider fades out over its last points as the sidebar closes.
    void setSideBarVisible(bool visible);

    // ShellWindow
    ShellWindowKind windowKind() const override { return ShellWindowKind::SinglePalette; }
    QWidget* window() const override { return m_window.get(); }
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;
    void resetPeakEnvelopes() override;
    bool respondsToAction(const QString& action) const override;
    void validateAction(const QString& action, ActionState& state) override;
    void performAction(const QString& action, const ActionSender& sender) override;

    // PaletteWindowController
    bool isSinglePaletteWindow() const override { return true; }
    void popOutPalette(PaletteNoOutline*) override {}
    void setFullscreen(bool fullscreen) override;
    bool isShowingPaletteSettingFloater() const override { return m_sideBarVisible; }
    void togglePaletteOptions(OrvanePalette* palette) override;

    // Closes the palette and deletes the controller later (the window's close does this too).
    void windowWillClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KTVideoSourceController& m_sources;
    quint32 m_zone;
    std::unique_ptr<FullScreenWindow> m_window;
    std::unique_ptr<VideoView> m_view;
    QWidget* m_viewArea = nullptr;
    KTDarkScrollView* m_sidebarScroll = nullptr;
    std::unique_ptr<SidebarPresenter> m_sidebar;
    KTSplitView* m_split = nullptr;
    std::shared_ptr<PaletteNoOutline> m_displayed;
    bool m_sideBarVisible = false;
    bool m_disableWindowAnimations = true;
    QPointer<KTAnimationManager> m_sideBarSlide;
    bool m_closed = false;
    QWidget* m_menuBar = nullptr;

    QSize splitSize() const;
};
