#pragma once
// A main window: the source bar on top, the palette area (a video view of framed palettes) with
// the sidebar of the selected object's settings on its right and the shared clip list below it
// (hidden at first; its divider can be dragged). The window's never-reused selection zone is
// shared by the palette area, the source bar and the sidebar, so a selection made here is shown
// here only.

#include "app/ClipListActions.h"
#include "app/FullScreenWindow.h"
#include "app/ShellWindow.h"
#include "engine/gl/VideoViewDelegates.h"
#include "palettes/PaletteWindowController.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <memory>

class GLContext;
class KTAnimationManager;
class KTDarkScrollView;
class ClipListViewController;
class KTSplitView;
class KTVideoSourceController;
class OrvanePalette;
class PaletteOutline;
class QMenu;
class QWidget;
class SidebarPresenter;
class SourceBar;
class VideoSource;
class VideoView;

class MainWindowController : public QObject,
                             public ShellWindow,
                             public PaletteWindowController,
                             public VideoViewCMMDelegate {
    Q_OBJECT
public:
    // The divider positions (y up, from the bottom or the left) that show each bar.
    struct BarTargets {
        qreal sourceBar;   // stacked split: height less the bar
        qreal sidebar;     // side-by-side split: width less the sidebar
        qreal sidebarHidden;
        qreal clipList;    // the clip list's height when shown
    };
    // `overlayScrollers`: the style's scroll bars float over the content (a narrower sidebar).
    static BarTargets barTargets(const QSizeF& splitSize, bool overlayScrollers);
    static constexpr int kSidebarWidth = 288;
    static constexpr int kOverlaySidebarWidth = 272;

    MainWindowController(GLContext* base, KTVideoSourceController& sources, QObject* parent = nullptr);
    ~MainWindowController() override;

    QWidget* window() const override { return m_window.get(); }
    VideoView* paletteView() const { return m_view.get(); }
    QWidget* paletteArea() const { return m_paletteArea; }
    SourceBar* sourceBar() const { return m_sourceBar.get(); }
    SidebarPresenter* sidebar() const { return m_sidebar.get(); }
    quint32 selectionZone() const { return m_zone; }

    // Centres the window on its screen and shows it.
    void showWindow();
    void setSourceBarVisible(bool visible);
    void setSidebarVisible(bool visible);
    bool isSidebarVisible() const { return m_sidebarVisible; }
    // The clip list pane: shown at half the area's height, at most 300 points; its height is the
    // clip list split's position.
    ClipListViewController* clipListController() const { return m_clipList; }
    KTSplitView* clipListSplit() const { return m_clipSplit; }
    bool clipListVisible() const;
    void setClipListVisible(bool visible);

    // The palette area's frame in view points (origin zero).
    QRectF paletteAreaFrame() const;
    // The resize pass, after the window resizes and when the clip list has slid in or out: every
    // palette reaching out of the area is cut to the area's size where it is larger, moves left to
    // end at the right edge and down to end at the top where it reaches past them, and its origin
    // loses its fraction.
    void windowDidResize();
    // Where the resize pass puts a palette of `rect` in an area of `area` (origin zero, y up).
    static QRectF rectAfterResize(const QRectF& rect, const QSizeF& area);
    // While true (the window's own set-up), bar changes jump to their end; otherwise they slide
    // over 0.25 s.
    void setDisableWindowAnimations(bool disable) { m_disableWindowAnimations = disable; }

    // Places a framed palette titled `title` at `rect` (fitted into the area), on `source` or the
    // source bar's selected source or the first source, selects it and slides it in from just
    // outside the lower left corner. Nothing happens when there is no source at all. Answers the
    // frame, or null.
    std::shared_ptr<PaletteOutline> setUpPalette(const QString& title, const QRectF& rect, VideoSource* source,
                                                 const std::shared_ptr<OrvanePalette>& content);

    // Replaces the area's palettes by the preview, waveform and vectorscope (the standard preset)
    // or the greenscreen row. Kinds this build does not have are skipped (logged).
    void openPresetPreviewWaveVec();
    void openPresetGreenscreen();

    // The add-palette actions (AddPaletteActions): sized, placed and bound as the action says.
    // `tag` non-zero: at the palette area's last context click.
    std::shared_ptr<PaletteOutline> addPaletteForAction(const QString& action, const ActionSender& sender);

    FullScreenWindow& fullScreenWindow() { return *m_window; }
    bool recallingLayout() const { return m_recallingLayout; }

    // ShellWindow
    ShellWindowKind windowKind() const override { return ShellWindowKind::Main; }
    std::vector<ActionResponder*> responderChain() override;
    VideoSource* selectedSource() const override;
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;
    void resetPeakEnvelopes() override;
    bool respondsToAction(const QString& action) const override;
    void validateAction(const QString& action, ActionState& state) override;
    void performAction(const QString& action, const ActionSender& sender) override;

    // PaletteWindowController
    bool isSinglePaletteWindow() const override { return false; }
    void popOutPalette(PaletteNoOutline* frame) override;
    void setFullscreen(bool fullscreen) override;
    bool isShowingPaletteSettingFloater() const override { return false; }
    void togglePaletteOptions(OrvanePalette* palette) override;

    // The palette area's menu for empty space: the add-palette items, placing at the click.
    QMenu* defaultCMMforVideoView(VideoView* view) override;

signals:
    // The window was closed: its palettes are closed and the owner may drop the controller.
    void windowClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openPreset(bool greenscreen);
    void layoutBars();
    void closeAllPalettes();
    // Moves a split's divider to `target`: at once while animations are off or the window is
    // hidden, else over 0.25 s (ease in and out), replacing a slide still running on that split.
    // `thenResizePass`: the resize pass runs when the divider arrives.
    void moveDivider(KTSplitView* split, QPointer<KTAnimationManager>& running, qreal target, bool thenResizePass);

    KTVideoSourceController& m_sources;
    quint32 m_zone;
    GLContext* m_base;
    std::unique_ptr<FullScreenWindow> m_window;
    std::unique_ptr<VideoView> m_view;
    QWidget* m_paletteArea = nullptr;
    std::unique_ptr<SourceBar> m_sourceBar;
    std::unique_ptr<ClipListActions> m_clipActions;
    KTDarkScrollView* m_sidebarScroll = nullptr;
    std::unique_ptr<SidebarPresenter> m_sidebar;
    KTSplitView* m_outerSplit = nullptr;
    KTSplitView* m_innerSplit = nullptr;
    KTSplitView* m_clipSplit = nullptr;
    ClipListViewController* m_clipList = nullptr; // owned by the split
    bool m_sourceBarVisible = true;
    bool m_sidebarVisible = true;
    bool m_recallingLayout = false;
    bool m_disableWindowAnimations = true;
    QPointer<KTAnimationManager> m_sourceBarSlide;
    QPointer<KTAnimationManager> m_sidebarSlide;
    QPointer<KTAnimationManager> m_clipListSlide;
    QWidget* m_menuBar = nullptr;
    std::unique_ptr<QMenu> m_contextMenu;
};
