#pragma once
// The FireWire AV/C services the FireWire devices use, as an interface: the bus's AV/C devices
// with their names, GUIDs and stream capabilities, opening and closing a device, AV/C command
// transactions, quadlet reads and compare-swap on the device's plug control registers, and the DV
// and MPEG-2 receivers. LibRaw1394AvcBus implements it over libraw1394, librom1394, libavc1394 and
// libiec61883; the tests drive the devices through a simulated bus.
//
// Values are in host order: an implementation converts the bus's big-endian quadlets. Status codes
// keep the platform's numbers, since the devices compare and log them.

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace avc {

// Status codes (0 = success).
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kGeneralError = 0xE00002BC;
constexpr uint32_t kBadArgument = 0xE00002C2;
constexpr uint32_t kNotReady = 0xE00002D8;

// Device messages.
constexpr uint32_t kMessageDeviceGone = 0xE0000010;       // a command interface's device went away
constexpr uint32_t kMessageBusReset = 0xE0000020;         // the bus was reset
constexpr uint32_t kMessageRequestingClose = 0xE0000100;  // the device asks to be closed (unplugged)
constexpr uint32_t kMessageServiceIsRequestingClose = 0xE00087D0;
constexpr uint32_t kMessagePowerStateChanged = 0xE00087D1;

// Receiver messages.
constexpr uint32_t kReceiverAllocateIsochPort = 0;
constexpr uint32_t kReceiverReleaseIsochPort = 1;
constexpr uint32_t kReceiverDCLOverrun = 2;
constexpr uint32_t kReceiverReceivedBadPacket = 4;

// Plug control registers (IEC 61883-1), in the device's register space at 0xFFFF'xxxxxxxx.
constexpr uint16_t kRegisterSpaceHigh = 0xFFFF;
constexpr uint32_t kOutputMasterPlugRegister = 0xF0000900;
constexpr uint32_t kOutputPlugControlRegister0 = 0xF0000904;

using MessageCallback = std::function<void(uint32_t message, uint32_t argument)>;
// One whole DV frame (DIF sequences of every channel) and its length.
using DVFrameCallback = std::function<void(const uint8_t* frame, size_t length)>;
// A batch of 188-byte transport-stream packets, in order.
using MPEGPacketsCallback = std::function<void(size_t count, const uint8_t* const* packets)>;

// A running isochronous reception. Destroying it stops it first; it makes no more callbacks after
// stop() returns.
class AvcReceiver {
public:
    virtual ~AvcReceiver() = default;
    virtual uint32_t start() = 0;
    virtual void stop() = 0;
};

// A command channel to a device that is not opened.
class AvcCommandInterface {
public:
    virtual ~AvcCommandInterface() = default;
    virtual uint32_t AVCCommand(const uint8_t* command, uint32_t length, uint8_t* response, uint32_t* responseLength) = 0;
};

class AvcDevice {
public:
    virtual ~AvcDevice() = default;

    virtual uint64_t guid() const = 0;
    virtual QByteArray deviceName() const = 0;
    virtual QByteArray vendorName() const = 0;
    // Stream capabilities as discovered: either DV flag marks a DV device.
    virtual bool hasDVInput() const = 0;
    virtual bool hasDVOutput() const = 0;
    virtual uint8_t dvMode() const = 0;
    virtual bool hasMPEGOutput() const = 0;
    virtual uint8_t mpegMode() const = 0;
    virtual void discoverAVCDeviceCapabilities() = 0;

    // Open by this program or another.
    virtual bool isOpened() const = 0;
    // Opens the device for this program; messages (bus reset, close request) go to the callback,
    // which may be empty. Answers kSuccess or a failure status.
    virtual uint32_t openDevice(MessageCallback callback) = 0;
    virtual void closeDevice() = 0;
    // Replaces the callback of an opened device.
    virtual void setMessageCallback(MessageCallback callback) = 0;

    // The device's register space: false when the device has no FireWire interface to reach it.
    virtual bool hasFireWireInterface() const = 0;
    virtual uint32_t readQuadlet(uint32_t addressLow, uint32_t* value) = 0;
    // Writes `newValue` only when the register holds `oldValue`; `previous` gets what it held.
    virtual uint32_t compareSwap(uint32_t addressLow, uint32_t oldValue, uint32_t newValue, uint32_t* previous) = 0;
    // Whether the bus's isochronous resource manager lets a connection take this channel.
    virtual bool isChannelAvailable(int channel) = 0;

    // An AV/C transaction on an opened device; the response length goes in as the buffer's size.
    virtual uint32_t AVCCommand(const uint8_t* command, uint32_t length, uint8_t* response, uint32_t* responseLength) = 0;
    // A command channel for a device that is not opened; nullptr when it cannot be activated.
    virtual std::unique_ptr<AvcCommandInterface> createCommandInterface(MessageCallback callback) = 0;

    // Receivers on output plug `plug`; nullptr when none can be made. Callbacks run on the
    // receiver's own thread.
    virtual std::unique_ptr<AvcReceiver> createDVReceiver(int plug, DVFrameCallback frames, MessageCallback messages,
                                                          uint32_t cyclesPerSegment, uint32_t segments) = 0;
    virtual std::unique_ptr<AvcReceiver> createMPEGReceiver(int plug, MPEGPacketsCallback packets,
                                                            MessageCallback messages, uint32_t cyclesPerSegment,
                                                            uint32_t segments) = 0;

    // A mark this program leaves on a device for the rest of the run (set after its connection).
    virtual bool hasClientPrivateData() const = 0;
    virtual void setClientPrivateData(QByteArray data) = 0;
};

// The bus: its AV/C devices, in a stable order.
class AvcBus {
public:
    virtual ~AvcBus() = default;
    virtual std::vector<std::shared_ptr<AvcDevice>> devices() = 0;
};

// The bus of this machine over libraw1394 and friends; nullptr when there is no FireWire
// controller or the kernel's interface cannot be opened (the device list is then empty).
std::shared_ptr<AvcBus> createLibRaw1394AvcBus(std::function<void()> devicesChanged);

} // namespace avc
