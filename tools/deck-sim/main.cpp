// A simulated RS-422 deck on a pseudo-terminal, for trying serial deck control without a deck.
// It prints the terminal's path (give it to a live source's "Port", or to
// `orvane-source-probe --deck`), then answers the 9-pin commands: play, stop, rewind and fast
// forward move its transport and its timecode (29.97 frames a second, x10 while winding); time
// sense and status sense are answered from them. It can misbehave on purpose.
//
//   orvane-deck-sim [--start 01:00:00:00] [--late ms] [--wrong] [--local] [--silent]
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QStringList>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// The signal handlers only set this flag, and volatile sig_atomic_t is a type a handler may write
// portably. The loop in main reads it on each turn and does the closing itself.
volatile std::sig_atomic_t gQuit = 0;

using Bytes = std::vector<uint8_t>;

// Appends the low 8 bits of the sum of the bytes: {0x10, 0x01} becomes {0x10, 0x01, 0x11}. With
// `wrong` set the last byte is one higher, here 0x12, so it cannot match the sum.
Bytes withChecksum(Bytes bytes, bool wrong)
{
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    bytes.push_back(uint8_t(sum + (wrong ? 1 : 0)));
    return bytes;
}

// Packs two decimal digits into one byte, tens in the high four bits: 29 gives 0x29. The value
// must be 0 to 99, which the remainders taken in main ensure.
uint8_t bcd(int value)
{
    return uint8_t((value / 10) << 4 | (value % 10));
}

// Keeps the timecode as a frame count and brings it up to date only when set() or frame() is
// called, so no timer or thread is needed.
class Deck {
public:
    enum class Transport { Stopped, Playing, Rewinding, Forwarding };

    explicit Deck(int64_t startFrame) : m_frame(startFrame), m_since(std::chrono::steady_clock::now()) {}

    void set(Transport transport)
    {
        // The time passed so far must be counted at the old speed before the transport changes;
        // otherwise two seconds of play followed by a stop would be lost.
        advance();
        m_transport = transport;
    }
    int64_t frame()
    {
        advance();
        return m_frame;
    }
    Transport transport() const { return m_transport; }

private:
    // Moves the timecode on by the time passed at the transport's speed.
    void advance()
    {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - m_since).count();
        const double speed = m_transport == Transport::Playing      ? 1.0
                             : m_transport == Transport::Forwarding ? 10.0
                             : m_transport == Transport::Rewinding  ? -10.0
                                                                    : 0.0;
        const auto frames = int64_t(seconds * speed * 30000.0 / 1001.0);
        if (frames != 0) {
            // Winding back ends at frame 0 rather than going negative: frame 100 less 299 gives 0.
            // There is no upper limit here; the hours are wrapped at 24 when the timecode is sent.
            m_frame = std::max<int64_t>(0, m_frame + frames);
            m_since = now;
        } else if (speed == 0.0) {
            // A stopped deck keeps moving its reference time, so the pause is not counted once it
            // plays. A moving deck that has not yet gained a whole frame leaves m_since alone, so
            // quick successive queries still add up to a frame.
            m_since = now;
        }
    }

    int64_t m_frame;
    std::chrono::steady_clock::time_point m_since;
    Transport m_transport = Transport::Stopped;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A simulated serial deck on a pseudo-terminal."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("start"), QStringLiteral("Starting timecode."), QStringLiteral("hh:mm:ss:ff"), QStringLiteral("01:00:00:00")});
    parser.addOption({QStringLiteral("late"), QStringLiteral("Answer this many milliseconds late."), QStringLiteral("ms"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("wrong"), QStringLiteral("Answer with bad checksums.")});
    parser.addOption({QStringLiteral("local"), QStringLiteral("Report local mode (the deck ignores remote commands).")});
    parser.addOption({QStringLiteral("silent"), QStringLiteral("Never answer.")});
    parser.process(app);

    const QStringList start = parser.value(QStringLiteral("start")).split(QLatin1Char(':'));
    if (start.size() != 4) {
        std::fprintf(stderr, "the start timecode is hh:mm:ss:ff\n");
        return 2;
    }
    // Counts 30 frame numbers to the second with none dropped, matching the divisions in the time
    // sense reply: 01:00:00:00 becomes frame 108000.
    Deck deck(((start[0].toLongLong() * 60 + start[1].toLongLong()) * 60 + start[2].toLongLong()) * 30
              + start[3].toLongLong());
    const auto late = std::chrono::milliseconds(parser.value(QStringLiteral("late")).toInt());
    const bool wrong = parser.isSet(QStringLiteral("wrong"));
    const bool local = parser.isSet(QStringLiteral("local"));
    const bool silent = parser.isSet(QStringLiteral("silent"));

    int master = -1;
    int slave = -1;
    char name[256] = {};
    // The slave end stays open until exit as well. On Linux, reading the master fails once the
    // last slave handle is closed, so this lets clients come and go.
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    std::printf("%s\n", name);
    // Output to a pipe is held in a buffer, so without the flush a script waiting for the path
    // would not see it.
    std::fflush(stdout);
    std::signal(SIGINT, [](int) { gQuit = 1; });
    std::signal(SIGTERM, [](int) { gQuit = 1; });

    Bytes received;
    while (!gQuit) {
        pollfd entry{master, POLLIN, 0};
        // The timeout makes the loop look at gQuit at least every 200 ms when idle. An interrupted
        // poll returns -1 and takes the same way back.
        if (::poll(&entry, 1, 200) <= 0)
            continue;
        uint8_t chunk[64];
        const ssize_t count = ::read(master, chunk, sizeof chunk);
        if (count <= 0)
            continue;
        received.insert(received.end(), chunk, chunk + count);
        // A read may end inside a command or hold several. The low four bits of the first byte
        // count the data bytes; two command bytes and a checksum make the other 3, so 0x61 needs 4
        // bytes and 0x20 needs 3.
        while (!received.empty() && received.size() >= size_t(received[0] & 15) + 3) {
            const size_t length = size_t(received[0] & 15) + 3;
            const Bytes command(received.begin(), received.begin() + long(length));
            received.erase(received.begin(), received.begin() + long(length));
            Bytes reply;
            if (command[0] == 0x20) {
                switch (command[1]) {
                case 0x01: deck.set(Deck::Transport::Playing); break;
                case 0x00: deck.set(Deck::Transport::Stopped); break;
                case 0x20: deck.set(Deck::Transport::Rewinding); break;
                case 0x10: deck.set(Deck::Transport::Forwarding); break;
                default: break;
                }
                reply = {0x10, 0x01};
            } else if (command[0] == 0x61 && command[1] == 0x0C) {
                const int64_t frame = deck.frame();
                // Sent as frames, seconds, minutes, hours: frame 108045 gives 15, 01, 00, 01. The
                // 4 in 0x74 is the number of data bytes.
                reply = {0x74, 0x04, bcd(int(frame % 30)), bcd(int(frame / 30 % 60)), bcd(int(frame / 1800 % 60)),
                         bcd(int(frame / 108000 % 24))};
            } else if (command[0] == 0x61 && command[1] == 0x20) {
                uint8_t status = 0;
                switch (deck.transport()) {
                case Deck::Transport::Stopped: status = 0x20; break;
                case Deck::Transport::Playing: status = 0x01; break;
                case Deck::Transport::Rewinding: status = 0x08; break;
                case Deck::Transport::Forwarding: status = 0x04; break;
                }
                reply = {0x72, 0x20, uint8_t(local ? 0x01 : 0x00), status};
            } else {
                reply = {0x11, 0x12, 0x00}; // NAK: unknown command
            }
            // Tested after the command was carried out, so a silent deck still changes its
            // transport.
            if (silent)
                continue;
            // The sleep holds up the whole loop, so commands queued together are each delayed in
            // turn.
            if (late.count() > 0)
                std::this_thread::sleep_for(late);
            const Bytes block = withChecksum(reply, wrong);
            if (::write(master, block.data(), block.size()) < 0)
                std::perror("write");
        }
    }
    ::close(slave);
    ::close(master);
    return 0;
}
