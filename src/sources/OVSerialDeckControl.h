#pragma once
// Drives a video deck over an RS-422 serial line with the 9-pin deck protocol (38400 baud, 8 data
// bits, odd parity): transport commands, the current timecode and the transport status.
//
// Every message is one block: command 1 (group in the high nibble, data count n in the low one),
// command 2, n data bytes and a checksum, the low 8 bits of the sum of the bytes before it. One
// command and its reply are exchanged under a lock, so threads asking at once never get each
// other's replies. Unread input is dropped before each command: a reply that came too late for the
// previous exchange must not answer the next one.

#include "foundation/KTMFTimeCodeDescription.h"
#include "sources/OVVideoDevice.h"

#include <QString>
#include <QStringList>

#include <termios.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class OVSerialDeckControl {
public:
    // Empty reads of 1 ms each before an exchange gives up, unless told otherwise.
    static constexpr int kReplyRetries = 40;
    // Largest block: 15 data bytes plus the two commands and the checksum.
    static constexpr size_t kMaximumBlock = 18;

    OVSerialDeckControl() = default;
    ~OVSerialDeckControl();
    OVSerialDeckControl(const OVSerialDeckControl&) = delete;
    OVSerialDeckControl& operator=(const OVSerialDeckControl&) = delete;

    // The serial ports of the machine (ttyS ports with a UART, USB and ACM adapters), from sysfs.
    QStringList FindPorts();
    QStringList availablePorts() const { return m_availablePorts; }

    // Closes an open port, then opens `path`; without success no port is open.
    void setPort(const QString& path);
    // How many empty reads of 1 ms an exchange waits for its reply (a slow link, or a test whose
    // simulated deck may be scheduled late).
    void setReplyRetries(int retries) { m_replyRetries = std::max(1, retries); }
    bool hasDeckControl() const;

    void deviceControlPlay();
    void deviceControlStop();
    void deviceControlPause();
    void deviceControlRewind();
    void deviceControlFastForward();
    // Decks have no single-step command here: these send nothing.
    void deviceControlStepForward() {}
    void deviceControlStepBackward() {}

    // The deck's timecode at rate code `rate`; null without a usable reply (no port, no answer, a
    // bad checksum or another reply), so a failed read is never taken for 00:00:00:00.
    KTMFTimeCodeDescription::Ptr getTC(int32_t rate);
    TapeTransportStatus deviceControlTapeTransportStatus();

    // Sends the command bytes with their checksum and answers the reply block, or nothing.
    std::optional<std::vector<uint8_t>> sendCommandAndGetReply(const uint8_t* command, size_t count);

    // The parts of an exchange that need no port.
    static uint8_t checksum(const uint8_t* bytes, size_t count);
    // How a reply stands once `count` bytes are in.
    enum class BlockState { Incomplete, Complete, BadChecksum };
    static BlockState blockState(const uint8_t* bytes, size_t count);
    static KTMFTimeCodeDescription::Ptr timecodeFromReply(const std::optional<std::vector<uint8_t>>& reply, int32_t rate);
    static TapeTransportStatus statusFromReply(const std::optional<std::vector<uint8_t>>& reply);

private:
    std::optional<std::vector<uint8_t>> readOneReply();
    void sendTransport(uint8_t command2);
    // Opens and configures a port, saving its attributes in `saved`; -1 on failure.
    static int OpenSerialPort(const QString& path, termios* saved);
    static void CloseSerialPort(int fileDescriptor, const termios& saved);

    QStringList m_availablePorts;
    int m_fileDescriptor = -1;
    std::atomic<int> m_replyRetries{kReplyRetries};
    std::atomic<bool> m_timecodeFailing{false};
    // The attributes the open port had before we set ours, restored when it closes.
    termios m_savedAttributes{};
    // Held for one command and its reply; also guards the descriptor.
    mutable std::mutex m_readwritelock;
};
