/*
 * Implements the avc interfaces in memory, so that device code can be driven without hardware. A
 * bus lists shared devices; opening one stores a message callback, and register reads,
 * compare-and-swaps and AV/C commands are then answered from the device's fields, while a receiver
 * made from it pushes prepared chunks into its callback from a separate thread. Tests hold the
 * same shared pointers as the code they exercise, so they set fields beforehand and read counters,
 * commands and the last receiver afterwards. Locks are released before message callbacks run,
 * because such a callback may call back into the device or the bus.
 */
#pragma once
// A simulated FireWire bus for the device tests: named AV/C devices with GUIDs and capabilities,
// plug control registers, a VCR subunit that answers the transport-state query with a settable
// response, receivers fed from byte buffers on their own thread, and the events of a real bus:
// unplugging, plugging back and bus resets. Failures can be injected per operation.

#include "sources/firewire/AvcBus.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace avcsim {

// The thread works on this object directly, so the destructor joins it before the members go.
// stop() has to come from a thread other than the one running the callbacks, since a thread cannot
// join itself.
class SimReceiver final : public avc::AvcReceiver {
public:
    // Feeds `chunks` in order on its own thread once started: each chunk is one DV frame, or a
    // batch of 188-byte packets.
    SimReceiver(std::vector<QByteArray> chunks, bool mpeg, avc::DVFrameCallback frames, avc::MPEGPacketsCallback packets,
                avc::MessageCallback messages)
        : chunks_(std::move(chunks)), mpeg_(mpeg), frames_(std::move(frames)), packets_(std::move(packets)),
          messages_(std::move(messages))
    {
    }
    ~SimReceiver() override { stop(); }
    uint32_t start() override
    {
        // Set before the thread exists: set later, the loop could read false and end with nothing
        // delivered. Starting again needs a stop() in between, because assigning to a joinable
        // std::thread terminates the program.
        running_ = true;
        thread_ = std::thread([this] {
            // Sent before the hold below, so a held receiver has still announced its port.
            if (messages_)
                messages_(avc::kReceiverAllocateIsochPort, 0);
            // A null pointer means no hold. running_ is tested too, otherwise stop() would wait
            // for ever on a receiver that is still held.
            while (held && *held && running_)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (const auto& chunk : chunks_) {
                if (!running_)
                    break;
                const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.constData());
                if (mpeg_) {
                    std::vector<const uint8_t*> pointers;
                    // The pointers lead into the chunk, without a copy. A tail shorter than a
                    // packet is left out: 400 bytes give pointers at 0 and 188, and the last 24
                    // bytes are ignored.
                    for (qsizetype at = 0; at + 188 <= chunk.size(); at += 188)
                        pointers.push_back(bytes + at);
                    packets_(pointers.size(), pointers.data());
                } else {
                    frames_(bytes, size_t(chunk.size()));
                }
                // Counted after the callback has returned, so a test that sees n here knows that n
                // chunks were fully handled.
                ++delivered;
                // An isochronous stream arrives at its own rate, never all at once.
                std::this_thread::sleep_for(std::chrono::microseconds(pacingMicroseconds));
            }
            // Also set when stop() cut the loop short; delivered tells whether every chunk went
            // out.
            finished = true;
        });
        return avc::kSuccess;
    }
    void stop() override
    {
        // The flag comes first, or the join would last until the chunks ran out. A repeated call
        // does nothing, which matters because the handle and both destructors may each get here.
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    // Runs the callback on the caller's thread, not on the receiver's.
    void sendMessage(uint32_t message)
    {
        if (messages_)
            messages_(message, 0);
    }

    std::atomic<int> delivered{0};
    std::atomic<bool> finished{false};
    // This and held are read by the thread without a lock, so they are set before start().
    int pacingMicroseconds = 1000;
    std::shared_ptr<std::atomic<bool>> held;

private:
    std::vector<QByteArray> chunks_;
    bool mpeg_;
    avc::DVFrameCallback frames_;
    avc::MPEGPacketsCallback packets_;
    avc::MessageCallback messages_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

class SimDevice final : public avc::AvcDevice {
public:
    SimDevice(uint64_t guid, QByteArray name, QByteArray vendor) : guid_(guid), name_(std::move(name)), vendor_(std::move(vendor)) {}

    // --- test controls
    bool dv = false, mpeg = false;
    uint8_t dvModeByte = 0, mpegModeByte = 0;
    std::atomic<bool> openedElsewhere{false};
    bool hasInterface = true;
    uint32_t oMPR = 0x80FF0001; // one output plug
    // The channel occupies bits 16 to 21, so 0x3F there is 63, and the top bit means on line.
    uint32_t oPCR = 0x803F0000; // on line, no connection, channel 63, rate 0
    // Register addresses whose read fails, leaving the caller's value untouched.
    std::set<uint32_t> failingReads;
    bool failSwap = false;
    bool failOpen = false;
    std::set<int> irmHeld;
    // VCR: the answer to the transport-state query (response, mode, state) or a failing status.
    uint8_t vcrResponse = 0x0C, vcrMode = 0xC3, vcrState = 0x75;
    // Anything but success is returned before a byte of the response is written.
    uint32_t vcrQueryStatus = avc::kSuccess;
    std::vector<QByteArray> commandsSent; // control commands only
    std::vector<QByteArray> receiverChunks;
    int receiverPacingMicroseconds = 1000; // pause after each chunk
    // While set, a started receiver delivers nothing (a test waits for the device's set-up to end).
    std::shared_ptr<std::atomic<bool>> receiverHeld = std::make_shared<std::atomic<bool>>(false);
    // Successful operations only: a refused swap or open is not counted.
    std::atomic<int> swaps{0}, opens{0};

    void sendMessage(uint32_t message)
    {
        avc::MessageCallback callback;
        {
            // The callback is copied under the lock and called outside it. It may well close the
            // device, and closeDevice() takes the same non-recursive mutex.
            std::lock_guard lock(mutex_);
            callback = callback_;
        }
        if (callback)
            callback(message, 0);
    }
    // The receiver made last (set on the device's set-up thread).
    std::shared_ptr<SimReceiver> lastReceiver() const
    {
        std::lock_guard lock(mutex_);
        return lastReceiver_;
    }
    std::vector<QByteArray> commands()
    {
        std::lock_guard lock(mutex_);
        return commandsSent;
    }

    // --- AvcDevice
    uint64_t guid() const override { return guid_; }
    QByteArray deviceName() const override { return name_; }
    QByteArray vendorName() const override { return vendor_; }
    bool hasDVInput() const override { return dv; }
    bool hasDVOutput() const override { return dv; }
    uint8_t dvMode() const override { return dvModeByte; }
    bool hasMPEGOutput() const override { return mpeg; }
    uint8_t mpegMode() const override { return mpegModeByte; }
    void discoverAVCDeviceCapabilities() override {}
    bool isOpened() const override { return opened_ || openedElsewhere; }
    uint32_t openDevice(avc::MessageCallback callback) override
    {
        std::lock_guard lock(mutex_);
        // A device has one owner at a time, here or elsewhere. On refusal the callback already
        // stored stays in place.
        if (opened_ || openedElsewhere || failOpen)
            return avc::kGeneralError;
        opened_ = true;
        ++opens;
        callback_ = std::move(callback);
        return avc::kSuccess;
    }
    void closeDevice() override
    {
        std::lock_guard lock(mutex_);
        opened_ = false;
        // Messages sent to a closed device find no callback and go nowhere.
        callback_ = nullptr;
    }
    void setMessageCallback(avc::MessageCallback callback) override
    {
        std::lock_guard lock(mutex_);
        callback_ = std::move(callback);
    }
    bool hasFireWireInterface() const override { return hasInterface; }
    // Every address other than the output master plug register reads as the one output plug
    // register.
    uint32_t readQuadlet(uint32_t address, uint32_t* value) override
    {
        std::lock_guard lock(mutex_);
        if (failingReads.count(address))
            return avc::kGeneralError;
        *value = address == avc::kOutputMasterPlugRegister ? oMPR : oPCR;
        return avc::kSuccess;
    }
    // The old register value is reported on failure too, so a caller can try again with it. From
    // 0x803F0000, a swap to 0x813F0000 succeeds; repeating it with the old expectation fails and
    // reports 0x813F0000.
    uint32_t compareSwap(uint32_t, uint32_t oldValue, uint32_t newValue, uint32_t* previous) override
    {
        std::lock_guard lock(mutex_);
        *previous = oPCR;
        if (failSwap || oPCR != oldValue)
            return avc::kGeneralError;
        oPCR = newValue;
        ++swaps;
        return avc::kSuccess;
    }
    bool isChannelAvailable(int channel) override { return !irmHeld.count(channel); }
    uint32_t AVCCommand(const uint8_t* command, uint32_t length, uint8_t* response, uint32_t* responseLength) override
    {
        std::lock_guard lock(mutex_);
        // Needs an opening through this object; openedElsewhere alone is not enough, although
        // isOpened() then says true.
        if (!opened_)
            return avc::kNotReady;
        return answer(command, length, response, responseLength);
    }
    // Unlike the device's own AVCCommand(), this path works without opening the device. The
    // interface keeps a plain pointer, so it must not outlive the device.
    std::unique_ptr<avc::AvcCommandInterface> createCommandInterface(avc::MessageCallback) override
    {
        struct Interface : avc::AvcCommandInterface {
            SimDevice* device;
            uint32_t AVCCommand(const uint8_t* c, uint32_t n, uint8_t* r, uint32_t* rn) override
            {
                std::lock_guard lock(device->mutex_);
                return device->answer(c, n, r, rn);
            }
        };
        auto i = std::make_unique<Interface>();
        i->device = this;
        return i;
    }
    std::unique_ptr<avc::AvcReceiver> createDVReceiver(int, avc::DVFrameCallback frames, avc::MessageCallback messages,
                                                       uint32_t, uint32_t) override
    {
        return makeReceiver(false, std::move(frames), nullptr, std::move(messages));
    }
    std::unique_ptr<avc::AvcReceiver> createMPEGReceiver(int, avc::MPEGPacketsCallback packets,
                                                         avc::MessageCallback messages, uint32_t, uint32_t) override
    {
        return makeReceiver(true, nullptr, std::move(packets), std::move(messages));
    }
    bool hasClientPrivateData() const override { return !privateData_.isEmpty(); }
    void setClientPrivateData(QByteArray data) override { privateData_ = std::move(data); }

private:
    // A receiver the test can still reach after the device took ownership of it.
    struct Handle final : avc::AvcReceiver {
        std::shared_ptr<SimReceiver> inner;
        uint32_t start() override { return inner->start(); }
        void stop() override { inner->stop(); }
        // Needed because lastReceiver_ shares the inner receiver: dropping the handle alone would
        // leave its thread running.
        ~Handle() override { inner->stop(); }
    };
    std::unique_ptr<avc::AvcReceiver> makeReceiver(bool isMpeg, avc::DVFrameCallback frames,
                                                   avc::MPEGPacketsCallback packets, avc::MessageCallback messages)
    {
        // Takes a copy of the chunks, so changing receiverChunks later affects the next receiver
        // and not this one.
        auto receiver = std::make_shared<SimReceiver>(receiverChunks, isMpeg, std::move(frames), std::move(packets),
                                                      std::move(messages));
        receiver->pacingMicroseconds = receiverPacingMicroseconds;
        receiver->held = receiverHeld;
        {
            std::lock_guard lock(mutex_);
            lastReceiver_ = receiver;
        }
        auto handle = std::make_unique<Handle>();
        handle->inner = receiver;
        return handle;
    }
    // The caller holds mutex_; locking here as well would deadlock. On entry *responseLength is
    // the room in the response, on return the 4 bytes written.
    uint32_t answer(const uint8_t* command, uint32_t length, uint8_t* response, uint32_t* responseLength)
    {
        if (length < 4 || *responseLength < 4)
            return avc::kBadArgument;
        if (command[0] == 0x01 && command[2] == 0xD0) {
            if (vcrQueryStatus != avc::kSuccess)
                return vcrQueryStatus;
            response[0] = vcrResponse, response[1] = 0x20, response[2] = vcrMode, response[3] = vcrState;
            *responseLength = 4;
            return avc::kSuccess;
        }
        commandsSent.emplace_back(reinterpret_cast<const char*>(command), int(length));
        // The answer echoes the command with its first byte replaced: 00 20 C3 75 comes back as 09
        // 20 C3 75. The length check above makes these four bytes readable and writable.
        std::memcpy(response, command, 4);
        response[0] = 0x09; // accepted
        *responseLength = 4;
        return avc::kSuccess;
    }

    const uint64_t guid_;
    const QByteArray name_, vendor_;
    mutable std::mutex mutex_;
    std::atomic<bool> opened_{false};
    avc::MessageCallback callback_;
    std::shared_ptr<SimReceiver> lastReceiver_;
    QByteArray privateData_;
};

class SimBus final : public avc::AvcBus {
public:
    std::shared_ptr<SimDevice> add(uint64_t guid, const char* name, const char* vendor = "Acme")
    {
        auto d = std::make_shared<SimDevice>(guid, QByteArray(name), QByteArray(vendor));
        std::lock_guard lock(mutex_);
        devices_.push_back(d);
        seen_.push_back(d);
        return d;
    }
    // Unplugging: the device asks to be closed, then leaves the bus.
    void unplug(const std::shared_ptr<SimDevice>& device)
    {
        // Sent while the device is still listed and before the bus lock is taken, so the callback
        // can call devices().
        device->sendMessage(avc::kMessageRequestingClose);
        std::lock_guard lock(mutex_);
        std::erase(devices_, device);
    }
    // The device returns at the end of the list with its registers and settings unchanged. It is
    // already in seen_ from add(), so it is not entered there again.
    void plugBack(const std::shared_ptr<SimDevice>& device)
    {
        std::lock_guard lock(mutex_);
        devices_.push_back(device);
    }
    // A bus reset reaches the callback of every device that was ever on the bus.
    void reset()
    {
        // Works on a copy, so callbacks run without the bus lock and may list, unplug or add
        // devices.
        std::vector<std::shared_ptr<SimDevice>> everyone;
        {
            std::lock_guard lock(mutex_);
            everyone = seen_;
        }
        for (const auto& d : everyone)
            d->sendMessage(avc::kMessageBusReset);
    }
    std::vector<std::shared_ptr<avc::AvcDevice>> devices() override
    {
        std::lock_guard lock(mutex_);
        // A snapshot: later plugging does not alter a list already handed out, and its pointers
        // keep unplugged devices alive.
        return {devices_.begin(), devices_.end()};
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<SimDevice>> devices_;
    std::vector<std::shared_ptr<SimDevice>> seen_;
};

} // namespace avcsim
