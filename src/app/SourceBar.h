#pragma once
// The source bar of a main window: a video view holding one tile per source, laid out by index,
// with the colour strip of its slot underneath. It rebuilds on the GUI thread whenever the source
// list changes, whichever thread announced it, and its tiles select in the window's zone.

#include "app/ActionRouter.h"

#include <QObject>

#include <memory>
#include <vector>

class GLContext;
class KTVideoSourceController;
class QWidget;
class SourcePalette;
class SourceViewSlot;
class VideoSource;
class VideoView;

class SourceBar : public QObject, public ActionResponder {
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

private:
    KTVideoSourceController& m_sources;
    std::unique_ptr<VideoView> m_view;
    QWidget* m_container = nullptr;
    std::vector<std::shared_ptr<SourcePalette>> m_tiles;
    std::vector<std::shared_ptr<SourceViewSlot>> m_slots;
};
