#pragma once
// The start-up steps, run one after the other on the main thread. A step gets a `Finish` callback
// and may call it at once or later (a step that waits for an outside party returns and is finished
// by a callback or a notification); the next step starts only once the previous one has finished.
// There is no time-out: a step that never finishes holds the rest of the chain.
//
// The chain starts from the running event loop (start() queues the first step), so a step that
// ends the application does so inside the loop, where QCoreApplication::exit() is not lost.

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class StartupChain : public QObject {
    Q_OBJECT
public:
    // Calling it more than once has no further effect; it may be called from any thread.
    using Finish = std::function<void()>;
    using Body = std::function<void(Finish)>;

    explicit StartupChain(const QString& name, QObject* parent = nullptr);

    QString name() const { return m_name; }
    // Steps are added before start(); each depends on the one added before it.
    void addStep(const QString& stepName, Body body);
    // Queues the first step on the event loop.
    void start();

    // The index of the step running or waiting, or -1 before the start; stepCount() once all ran.
    int currentStep() const { return m_current; }
    int stepCount() const { return int(m_steps.size()); }
    bool isFinished() const { return m_current == stepCount(); }
    QString stepName(int index) const { return m_steps.at(size_t(index)).name; }

Q_SIGNALS:
    void stepStarted(int index, const QString& stepName);
    void finished();

private:
    struct Step {
        QString name;
        Body body;
    };
    void runStep(int index);
    void stepFinished(int index);

    QString m_name;
    std::vector<Step> m_steps;
    int m_current = -1;
    bool m_started = false;
};
