// Asking a deck for its timecode over a pseudo-terminal through OVSerialDeckControl::getTC,
// beside the anchor: a bare write of the same command and a blocking read of the same reply on a raw
// descriptor of the same terminal, answered by the same responder thread. Reports "vs_anchor"
// (target: at most 1.5 x) and the load average.

#include "sources/OVSerialDeckControl.h"
#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Answers every 4-byte time-sense block with a 7-byte time block.
class Responder {
public:
    Responder()
    {
        char name[256] = {};
        openpty(&m_master, &m_slave, name, nullptr, nullptr);
        m_path = QString::fromLocal8Bit(name);
        m_thread = std::thread([this] { serve(); });
    }
    ~Responder()
    {
        m_quit = true;
        m_thread.join();
        close(m_master);
        close(m_slave);
    }
    QString path() const { return m_path; }

private:
    void serve()
    {
        static const uint8_t reply[] = {0x74, 0x04, 0x12, 0x34, 0x56, 0x01, uint8_t(0x74 + 0x04 + 0x12 + 0x34 + 0x56 + 0x01)};
        size_t pending = 0;
        while (!m_quit) {
            pollfd entry{m_master, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0)
                continue;
            uint8_t buffer[64];
            const ssize_t count = read(m_master, buffer, sizeof buffer);
            if (count <= 0)
                continue;
            pending += size_t(count);
            for (; pending >= 4; pending -= 4)
                if (write(m_master, reply, sizeof reply) < 0)
                    return;
        }
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

void BM_DeckTimecodeOverPty(benchmark::State& state)
{
    Responder responder;
    OVSerialDeckControl deck;
    deck.setReplyRetries(1000);
    deck.setPort(responder.path());

    const int raw = open(responder.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    termios attributes{};
    tcgetattr(raw, &attributes);
    cfmakeraw(&attributes);
    tcsetattr(raw, TCSANOW, &attributes);
    static const uint8_t command[] = {0x61, 0x0C, 0x03, 0x70};

    double ours = 0;
    double anchor = 0;
    for (auto _ : state) {
        auto started = Clock::now();
        auto timecode = deck.getTC(5);
        benchmark::DoNotOptimize(timecode.get());
        ours += std::chrono::duration<double>(Clock::now() - started).count();

        started = Clock::now();
        if (write(raw, command, sizeof command) < 0)
            break;
        uint8_t reply[7];
        size_t got = 0;
        while (got < sizeof reply) {
            pollfd entry{raw, POLLIN, 0};
            poll(&entry, 1, 1000);
            const ssize_t count = read(raw, reply + got, sizeof reply - got);
            if (count <= 0)
                break;
            got += size_t(count);
        }
        benchmark::DoNotOptimize(reply);
        anchor += std::chrono::duration<double>(Clock::now() - started).count();
    }
    close(raw);
    state.counters["vs_anchor"] = ours / anchor;
}
BENCHMARK(BM_DeckTimecodeOverPty)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

ORVANE_BENCHMARK_MAIN();
