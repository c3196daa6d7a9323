#pragma once
// The source chooser window: a source bar in a window of its own, resizable. Closing the window
// ends nothing: the controller and its tiles stay (and stay listed) until the application ends or a
// layout load drops closed ones.

#include "app/ShellWindow.h"

#include <QObject>

#include <memory>

class GLContext;
class KTVideoSourceController;
class SourceBar;

class SourceChooserWindowController : public QObject, public ShellWindow {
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

private:
    quint32 m_zone;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<SourceBar> m_sourceBar;
};
