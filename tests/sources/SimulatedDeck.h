#pragma once
// A deck on the master side of a pseudo-terminal: the code under test opens the slave path, and a
// thread here reads each command block and answers what `answer` says, when the test lets it.

#include <pty.h>
#include <poll.h>
#include <unistd.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace decktest {

using Bytes = std::vector<uint8_t>;

// A block with its checksum appended.
inline Bytes block(Bytes bytes)
{
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    bytes.push_back(uint8_t(sum));
    return bytes;
}

class SimulatedDeck {
public:
    struct Reply {
        Bytes bytes; // empty: stay silent
        // Called before answering: a test holds a reply back until it is ready.
        std::function<void()> holdUntil;
    };
    using Answer = std::function<Reply(const Bytes& command)>;

    explicit SimulatedDeck(Answer answer) : m_answer(std::move(answer))
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0)
            m_path = QString::fromLocal8Bit(name);
        m_thread = std::thread([this] { serve(); });
    }
    ~SimulatedDeck()
    {
        m_quit = true;
        m_thread.join();
        ::close(m_master);
        ::close(m_slave);
    }

    QString path() const { return m_path; }
    // The slave side as the test holds it, to look at its terminal attributes.
    int slave() const { return m_slave; }

    std::vector<Bytes> commands()
    {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }
    // Waits until `count` answers (silent ones included) have been given.
    bool waitForAnswers(size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_answers >= count; });
    }

private:
    void serve()
    {
        Bytes pending;
        while (!m_quit) {
            pollfd fd{m_master, POLLIN, 0};
            if (::poll(&fd, 1, 10) <= 0 || !(fd.revents & POLLIN))
                continue;
            uint8_t buffer[256];
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got <= 0)
                continue;
            pending.insert(pending.end(), buffer, buffer + got);
            while (pending.size() >= 2 && pending.size() >= size_t(pending[0] & 15) + 3) {
                const size_t length = size_t(pending[0] & 15) + 3;
                const Bytes command(pending.begin(), pending.begin() + ptrdiff_t(length));
                pending.erase(pending.begin(), pending.begin() + ptrdiff_t(length));
                {
                    std::lock_guard lock(m_mutex);
                    m_commands.push_back(command);
                }
                const Reply reply = m_answer(command);
                if (reply.holdUntil)
                    reply.holdUntil();
                if (!reply.bytes.empty())
                    [[maybe_unused]] const ssize_t put = ::write(m_master, reply.bytes.data(), reply.bytes.size());
                std::lock_guard lock(m_mutex);
                ++m_answers;
                m_changed.notify_all();
            }
        }
    }

    Answer m_answer;
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::atomic<bool> m_quit{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Bytes> m_commands;
    size_t m_answers = 0;
    std::thread m_thread;
};

} // namespace decktest
