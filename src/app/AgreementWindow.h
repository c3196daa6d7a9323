#pragma once
// The agreement window the start-up chain shows until the user has agreed to the agreement that
// ships with this version: the page ":/pages/eula.html", "Agree" and "Disagree". Agreeing stores
// the shipped version under "EulaVersion" and posts "UserDidAgreeToEULA"; disagreeing, or closing
// the window without agreeing, quits.

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

namespace orvane {
class UserDefaults;
}

class AgreementWindow : public QObject {
    Q_OBJECT
public:
    // The agreement version this build ships (the application info's "EulaVersion").
    static constexpr int kShippedEulaVersion = 1;

    // `quit` ends the application (disagreeing); the defaults must outlive the window.
    AgreementWindow(orvane::UserDefaults& defaults, std::function<void()> quit, QObject* parent = nullptr);
    ~AgreementWindow() override;

    // The stored "EulaVersion" is below the shipped one.
    bool needsToShowEULA() const;
    // Shows the window when needed; otherwise nothing.
    void showEula();
    void agree();
    void disagree();
    QWidget* window() const { return m_window.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    orvane::UserDefaults& m_defaults;
    std::function<void()> m_quit;
    std::unique_ptr<QWidget> m_window;
    bool m_agreed = false;
};
