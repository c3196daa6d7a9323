#pragma once
// The source bar of a main window: a video view holding one tile per source, laid out by index,
// with the colour strip of its slot underneath. It rebuilds on the GUI thread whenever the source
// list changes, whichever thread announced it, and its tiles select in the window's zone.

#include "app/ActionRouter.h"
#include "engine/gl/VideoViewDelegates.h"

#include <QObject>

#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

class GLContext;
class KTVideoSourceController;
class QMenu;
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

    QWidget* widget() const { return m_container; }
    VideoView* view() const { return m_view.get(); }
    // The selected tile's source, or null.
    VideoSource* selectedSource() const;
    const std::vector<std::shared_ptr<SourcePalette>>& tiles() const { return m_tiles; }

    // Matches the tiles to the source controller's list.
    void rebuild();

    // The bar's own commands: remove the selected source, save its settings. Recording and still
    // commands are offered by the recording subsystem when it registers them with the router.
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
    KTVideoSourceController& m_sources;
    std::unique_ptr<VideoView> m_view;
    QWidget* m_container = nullptr;
    std::vector<std::shared_ptr<SourcePalette>> m_tiles;
    std::vector<std::shared_ptr<SourceViewSlot>> m_slots;
    std::unique_ptr<QMenu> m_contextMenu;
};
