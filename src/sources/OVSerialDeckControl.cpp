/*
 * Runs a tape deck through a tty, one command and one reply at a time. Transport, timecode and
 * status requests all go through sendCommandAndGetReply, which frames the bytes, writes them and
 * has readOneReply collect input until blockState calls the block complete or bad. The static
 * decoders then turn a reply, or its absence, into a timecode or a status. An exchange needs a
 * port opened by setPort and blocks its caller until the reply is in or the retries run out. One
 * mutex covers both the port and the exchange.
 */
#include "sources/OVSerialDeckControl.h"

#include "foundation/KTLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// First bytes of the two replies decoded here. The low nibble is the data count, so a time reply
// has 4 data bytes and 7 in all, and a status reply 2 and 5; the size checks below rest on this.
constexpr uint8_t kTimeData = 0x74;
constexpr uint8_t kStatusData = 0x72;

// Two decimal digits, one per nibble: 0x59 gives 5 * 10 + 9 = 59.
int bcd(uint8_t byte)
{
    return ((byte >> 4) & 15) * 10 + (byte & 15);
}

} // namespace

OVSerialDeckControl::~OVSerialDeckControl()
{
    std::lock_guard lock(m_readwritelock);
    if (m_fileDescriptor >= 0)
        CloseSerialPort(m_fileDescriptor, m_savedAttributes);
    m_fileDescriptor = -1;
}

QStringList OVSerialDeckControl::FindPorts()
{
    QStringList ports;
    const QDir ttys(QStringLiteral("/sys/class/tty"));
    for (const QString& name : ttys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        // Only ttys backed by a device: consoles and virtual terminals have no device link.
        if (!QFileInfo::exists(ttys.filePath(name + QStringLiteral("/device"))))
            continue;
        const QString node = QStringLiteral("/dev/") + name;
        if (name.startsWith(QStringLiteral("ttyS"))) {
            // Legacy ttyS entries exist for ports without a UART behind them.
            const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (fd < 0)
                continue;
            serial_struct info{};
            const bool real = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
            ::close(fd);
            if (!real)
                continue;
        }
        ports << node;
    }
    m_availablePorts = ports;
    return m_availablePorts;
}

void OVSerialDeckControl::setPort(const QString& path)
{
    // Held across closing and opening, so no exchange runs on a port that is half switched. The
    // old port must close first, as opening overwrites the attributes it is restored from.
    std::lock_guard lock(m_readwritelock);
    if (m_fileDescriptor >= 0) {
        KTLOG(KTLogging::Routine, "closing existing port");
        CloseSerialPort(m_fileDescriptor, m_savedAttributes);
        m_fileDescriptor = -1;
    }
    KTLOG(KTLogging::Routine, "opening %s", qUtf8Printable(path));
    m_fileDescriptor = OpenSerialPort(path, &m_savedAttributes);
}

bool OVSerialDeckControl::hasDeckControl() const
{
    std::lock_guard lock(m_readwritelock);
    return m_fileDescriptor >= 0;
}

int OVSerialDeckControl::OpenSerialPort(const QString& path, termios* saved)
{
    const QByteArray name = path.toUtf8();
    // O_NONBLOCK keeps the open from waiting for a carrier and makes an empty read return at once,
    // which the retry count in readOneReply depends on. O_NOCTTY keeps the line from becoming the
    // process's controlling terminal.
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        KTLOG(KTLogging::Routine, "Error opening serial port %s - %s(%d).", name.constData(), std::strerror(errno), errno);
        return -1;
    }
    if (::tcgetattr(fd, saved) != 0) {
        KTLOG(KTLogging::Routine, "Error getting tty attributes %s - %s(%d).", name.constData(), std::strerror(errno),
              errno);
        ::close(fd);
        return -1;
    }
    termios options = *saved;
    ::cfmakeraw(&options);
    options.c_cc[VMIN] = 1;
    options.c_cc[VTIME] = 10;
    ::cfsetispeed(&options, B38400);
    ::cfsetospeed(&options, B38400);
    // Has to come after cfmakeraw, which switches parity off. PARODD only selects the kind of
    // parity; PARENB turns it on.
    options.c_cflag |= CS8 | PARENB | PARODD;
    KTLOG(KTLogging::Routine, "Input baud rate changed to %d", 38400);
    KTLOG(KTLogging::Routine, "Output baud rate changed to %d", 38400);
    if (::tcsetattr(fd, TCSANOW, &options) != 0) {
        KTLOG(KTLogging::Routine, "Error setting tty attributes %s - %s(%d).", name.constData(), std::strerror(errno),
              errno);
        ::close(fd);
        return -1;
    }
    // Low read latency matters for per-frame timecodes, but pseudo-terminals and many USB adapters
    // refuse it: the port works without it, so a refusal is only logged.
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        // Added to the flags just read, so the driver's other settings stay as they were.
        serial.flags |= ASYNC_LOW_LATENCY;
        if (::ioctl(fd, TIOCSSERIAL, &serial) != 0)
            KTLOG(KTLogging::Routine, "Error setting read latency %s - %s(%d).", name.constData(), std::strerror(errno),
                  errno);
    } else {
        KTLOG(KTLogging::Routine, "Error setting read latency %s - %s(%d).", name.constData(), std::strerror(errno), errno);
    }
    KTLOG(KTLogging::Routine, "sucessfully opened serial port");
    return fd;
}

void OVSerialDeckControl::CloseSerialPort(int fileDescriptor, const termios& saved)
{
    if (::tcsetattr(fileDescriptor, TCSANOW, &saved) != 0)
        KTLOG(KTLogging::Routine, "Error resetting tty attributes - %s(%d).", std::strerror(errno), errno);
    ::close(fileDescriptor);
}

// For the timecode request 0x61 0x0C 0x03 the sum is 0x70, which is sent as the fourth byte.
uint8_t OVSerialDeckControl::checksum(const uint8_t* bytes, size_t count)
{
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return uint8_t(sum & 0xff);
}

// The first byte tells the length: 0x74 means n = 4, so 7 bytes are needed, and the sum of the
// first 6 must equal bytes[6]. Bytes past the block are ignored.
OVSerialDeckControl::BlockState OVSerialDeckControl::blockState(const uint8_t* bytes, size_t count)
{
    if (count < 2)
        return BlockState::Incomplete;
    const size_t n = bytes[0] & 15;
    if (count < n + 3)
        return BlockState::Incomplete;
    return checksum(bytes, n + 2) == bytes[n + 2] ? BlockState::Complete : BlockState::BadChecksum;
}

std::optional<std::vector<uint8_t>> OVSerialDeckControl::readOneReply()
{
    uint8_t buffer[255];
    size_t received = 0;
    int retries = 0;
    const int maximumRetries = m_replyRetries.load();
    // Only reads that bring nothing count, and arriving bytes do not reset the count, so the
    // retries are a budget for the whole reply: about 40 ms of waiting by default.
    while (retries < maximumRetries) {
        const ssize_t got = ::read(m_fileDescriptor, buffer + received, sizeof buffer - received);
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                KTLOG(KTLogging::Routine, "Error reading from serial - %s(%d).", std::strerror(errno), errno);
                return std::nullopt;
            }
            ++retries;
            // Up to 1 ms for the next bytes, waking as soon as they come: a reply is read when it
            // arrives, not at the next whole millisecond.
            pollfd waiting{m_fileDescriptor, POLLIN, 0};
            ::poll(&waiting, 1, 1);
            continue;
        }
        if (got == 0) {
            KTLOG(KTLogging::Routine, "Nothing read.");
            ++retries;
            // A plain sleep, since poll may return immediately at end of file and the retries
            // would be used up in no time.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        received += size_t(got);
        switch (blockState(buffer, received)) {
        case BlockState::Incomplete:
            // A block is at most 18 bytes, so a full buffer has been decided before this; the
            // check keeps read from being asked for zero bytes.
            if (received == sizeof buffer)
                return std::nullopt;
            break;
        case BlockState::Complete:
            // Cut to the block's own length, dropping whatever came in behind it.
            return std::vector<uint8_t>(buffer, buffer + (buffer[0] & 15) + 3);
        case BlockState::BadChecksum:
            KTLOG(KTLogging::Routine, "bad command: parity did not match");
            return std::nullopt;
        }
    }
    KTLOG(KTLogging::Routine, "timedout reading serial port");
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> OVSerialDeckControl::sendCommandAndGetReply(const uint8_t* command, size_t count)
{
    // One byte must stay free for the checksum, so a command has at most 17 bytes.
    if (count == 0 || count >= kMaximumBlock)
        return std::nullopt;
    uint8_t block[kMaximumBlock];
    std::memcpy(block, command, count);
    block[count] = checksum(command, count);

    // Kept until the reply is read. The mutex is not recursive, so nothing called from here on may
    // lock it again, hasDeckControl included.
    std::lock_guard lock(m_readwritelock);
    if (m_fileDescriptor < 0)
        return std::nullopt;
    // Whatever is still unread belongs to an exchange that already gave up.
    ::tcflush(m_fileDescriptor, TCIFLUSH);
    size_t written = 0;
    // A write may take only part of the block; the next one continues at `written`.
    while (written < count + 1) {
        const ssize_t put = ::write(m_fileDescriptor, block + written, count + 1 - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return std::nullopt;
        written += size_t(put);
    }
    // Waits until the bytes have left, so that sending does not eat into the retries for the
    // reply.
    if (::tcdrain(m_fileDescriptor) != 0)
        KTLOG(KTLogging::Routine, "Error waiting for drain - %s(%d).", std::strerror(errno), errno);
    return readOneReply();
}

void OVSerialDeckControl::sendTransport(uint8_t command2)
{
    // The low nibble of 0x20 is 0, so no data follows: play goes out as 0x20 0x01 0x21.
    const uint8_t command[] = {0x20, command2};
    sendCommandAndGetReply(command, sizeof command); // the acknowledgement tells nothing more
}

void OVSerialDeckControl::deviceControlPlay()
{
    sendTransport(0x01);
}

void OVSerialDeckControl::deviceControlStop()
{
    sendTransport(0x00);
}

void OVSerialDeckControl::deviceControlPause()
{
    // The same command as stop; the deck sees no difference between the two.
    sendTransport(0x00);
}

void OVSerialDeckControl::deviceControlRewind()
{
    sendTransport(0x20);
}

void OVSerialDeckControl::deviceControlFastForward()
{
    sendTransport(0x10);
}

KTMFTimeCodeDescription::Ptr OVSerialDeckControl::timecodeFromReply(const std::optional<std::vector<uint8_t>>& reply,
                                                                    int32_t rate)
{
    // No reply, or not a time reply: the deck's position is unknown, which a timecode of zero would
    // hide behind a plausible value.
    if (!reply || reply->size() < 7 || (*reply)[0] != kTimeData)
        return nullptr;
    const auto& r = *reply;
    // Only two bits of the tens digit count, so the top two bits of the byte are masked off: 0x55
    // gives 15 frames, as 0x15 does.
    const int32_t frames = ((r[2] >> 4) & 3) * 10 + (r[2] & 15);
    // The data runs from frames up to hours: 0x15 0x30 0x12 0x01 in r[2] to r[5] is 1 h, 12 min,
    // 30 s and 15 frames.
    return KTMFTimeCodeDescription::timecodeWithHours(bcd(r[5]), bcd(r[4]), bcd(r[3]), frames, rate);
}

TapeTransportStatus OVSerialDeckControl::statusFromReply(const std::optional<std::vector<uint8_t>>& reply)
{
    if (!reply || reply->size() < 5 || (*reply)[0] != kStatusData)
        return TapeUnknown;
    // Data starts at index 2, behind the two command bytes. Several bits may be set together and
    // the first match wins, so the order of the tests matters: byte1 = 0x03 is recording, not
    // playing, and 0x81 is playing, as the pause bit is tested last.
    const uint8_t byte0 = (*reply)[2];
    const uint8_t byte1 = (*reply)[3];
    if (byte0 & 0x20)
        return TapeNoMedium;
    if (byte0 & 0x01)
        return TapeUnknown; // local mode: the deck ignores us
    if (byte1 & 0x20)
        return TapeStopped;
    if (byte1 & 0x10)
        return TapeOtherWind;
    if (byte1 & 0x08)
        return TapeRewind;
    if (byte1 & 0x04)
        return TapeFastForward;
    if (byte1 & 0x02)
        return TapeRecording;
    if (byte1 & 0x01)
        return TapePlaying;
    if (byte1 & 0x80)
        return TapeForwardPause;
    return TapeUnknown;
}

KTMFTimeCodeDescription::Ptr OVSerialDeckControl::getTC(int32_t rate)
{
    const uint8_t command[] = {0x61, 0x0C, 0x03};
    KTMFTimeCodeDescription::Ptr timecode = timecodeFromReply(sendCommandAndGetReply(command, sizeof command), rate);
    // Said once when the deck stops answering and once when it answers again, not every frame.
    const bool failing = !timecode && hasDeckControl();
    // The exchange returns the previous state in one step, so of several threads seeing the same
    // change only one logs it.
    if (m_timecodeFailing.exchange(failing) != failing)
        KTLOG(failing ? KTLogging::Warning : KTLogging::Routine,
              failing ? "deck timecode unreadable: frames go without timecode" : "deck timecode readable again");
    return timecode;
}

TapeTransportStatus OVSerialDeckControl::deviceControlTapeTransportStatus()
{
    const uint8_t command[] = {0x61, 0x20, 0x02};
    return statusFromReply(sendCommandAndGetReply(command, sizeof command));
}
