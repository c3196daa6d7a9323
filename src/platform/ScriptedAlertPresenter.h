#pragma once
// An alert presenter that answers from a script and records what it was asked, for tests and for
// runs without a person (command-line tools). When the script is used up it answers `fallback`.

#include "platform/AlertPresenter.h"

#include <QList>

#include <deque>
#include <mutex>

namespace orvane {

class ScriptedAlertPresenter : public AlertPresenter {
public:
    explicit ScriptedAlertPresenter(int fallback = 0) : m_fallback(fallback) {}

    // Queues the answers (button indexes) of the next alerts, in order.
    void script(std::initializer_list<int> answers)
    {
        std::lock_guard lock(m_mutex);
        m_answers.insert(m_answers.end(), answers);
    }

    int runModal(const AlertRequest& request) override
    {
        std::lock_guard lock(m_mutex);
        m_shown.append(request);
        if (m_answers.empty())
            return m_fallback;
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    void beep() override
    {
        std::lock_guard lock(m_mutex);
        ++m_beeps;
    }

    QList<AlertRequest> shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }
    int beeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_beeps;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<int> m_answers;
    QList<AlertRequest> m_shown;
    int m_beeps = 0;
    int m_fallback;
};

} // namespace orvane
