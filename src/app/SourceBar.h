#pragma once
// The source bar of a main window: a video view holding one tile per source, laid out by index,
// with the colour strip of its slot underneath. It rebuilds on the GUI thread whenever the source
// list changes, whichever thread announced it, and its tiles select in the window's zone.

#include "app/ActionRouter.h"
#include "engine/gl/VideoViewDelegates.h"

#include <QObject>
#include <QPointer>

#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

class GLContext;
class KTVideoSourceController;
class OrvanePalette;
class OVVideoDevice;
class QMenu;
class QScrollBar;
class QWidget;
class SourcePalette;
class SourceViewSlot;
class VideoSource;
class VideoView;

class SourceBar : public QObject, public ActionResponder, public VideoViewDragDelegate, public VideoViewCMMDelegate {
    Q_OBJECT
public:
    static constexpr int kHeight = 182;

    SourceBar(KTVideoSourceController& sources, GLContext* base, quint32 zone, QObject* parent = nullptr);
    ~SourceBar() override;

    // The bar as placed in a window: the view, with a scroll bar under it while the tiles do not
    // fit (the wheel over the tiles scrolls them too).
    QWidget* widget() const;
    VideoView* view() const { return m_view.get(); }
    // The selected tile's source, or null.
    VideoSource* selectedSource() const;
    // The tiles in the order of the source list.
    const std::vector<std::shared_ptr<SourcePalette>>& tiles() const { return m_tiles; }

    // Matches the tiles to the source controller's list. Each tile stays with its own source; a
    // new source gets a tile with its picture, audio meter and control overlay, selected and
    // announced in the bar's zone; a source that left takes its tile along. Tiles and slots are
    // then laid out by list index.
    void rebuild();

    // The bar's own commands: remove the selected source, save its settings. The recording and
    // still commands work from every window and are registered at start-up (SourceCommands).
    bool respondsToAction(const QString& action) const override;
    void validateAction(const QString& action, ActionState& state) override;
    void performAction(const QString& action, const ActionSender& sender) override;

    // The dropped files that are movies (local files whose type by name is a video type), in order.
    static QStringList moviePaths(const QList<QUrl>& urls);
    // Movie files dropped from elsewhere become movie sources; a drag from the bar itself, one
    // holding no movie, or a build without the movie device adds nothing.
    Qt::DropAction draggingEntered(QDragEnterEvent* info, VideoView* view) override;
    void draggingExited(VideoView*) override {}
    bool prepareForDragOperation(QDropEvent*, VideoView*) override { return true; }
    bool performDragOperation(QDropEvent* info, VideoView* view) override;
    void concludeDragOperation(QDropEvent*, VideoView*) override {}
    // The empty area's menu: "Hide SourceBar", then the source controller's items.
    QMenu* defaultCMMforVideoView(VideoView* view) override;

private:
    struct Tile {
        QPointer<VideoSource> source;
        const VideoSource* key = nullptr; // identity only, never followed
        std::shared_ptr<SourcePalette> palette;
        std::shared_ptr<OrvanePalette> hud;
        const OVVideoDevice* hudDevice = nullptr; // the device the overlay was made for
    };
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tiles and slots at their index, moved by the scroll offset.
    void layoutTiles();
    void updateScrollRange();
    std::vector<Tile>::iterator findEntry(const VideoSource* source);
    void makeTile(VideoSource* source);
    void deleteTile(Tile& entry);
    std::shared_ptr<OrvanePalette> makeHUD(VideoSource* source);

    KTVideoSourceController& m_sources;
    std::unique_ptr<VideoView> m_view;
    QWidget* m_container = nullptr;
    QWidget* m_holder = nullptr;
    QScrollBar* m_scrollBar = nullptr;
    int m_scrollOffset = 0;
    std::vector<Tile> m_entries;
    std::vector<std::shared_ptr<SourcePalette>> m_tiles;
    std::vector<std::shared_ptr<SourceViewSlot>> m_slots;
    std::unique_ptr<QMenu> m_contextMenu;
};
