// The AV/C services over the Linux FireWire stack: libraw1394 for register access and isochronous
// reception, librom1394 for configuration ROMs (GUID, names, AV/C units), libavc1394 for command
// transactions and libiec61883 for DV packets and MPEG-2 transport-stream packets. DV frames are
// assembled here from DIF blocks (libiec61883's own frame assembler knows only DV25).
//
// Each device and each receiver has its own raw1394 handle, since a handle is not thread-safe;
// receivers iterate their handle on a thread of their own until stopped. Which program has a
// device open cannot be asked of the kernel: isOpened() reports this program's own opens.
#include "sources/firewire/AvcBus.h"

#include "foundation/KTLogging.h"
#include "sources/firewire/DifFrameAssembler.h"

#include <libavc1394/avc1394.h>
#include <libavc1394/rom1394.h>
#include <libiec61883/iec61883.h>
#include <libraw1394/csr.h>
#include <libraw1394/raw1394.h>

#include <arpa/inet.h>
#include <poll.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace avc {
namespace {

// The value is widened before the shift, since shifting a 16-bit value by 32 as an int is
// undefined. 0xF0000904 becomes 0xFFFFF0000904.
constexpr uint64_t registerAddress(uint32_t low) { return (uint64_t(kRegisterSpaceHigh) << 32) | low; }

raw1394handle_t openHandle(int port)
{
    raw1394handle_t handle = raw1394_new_handle();
    if (!handle)
        return nullptr;
    if (raw1394_set_port(handle, port) < 0) {
        raw1394_destroy_handle(handle);
        return nullptr;
    }
    return handle;
}

// Iterates one handle on its own thread; the poll timeout bounds how long stop() waits.
class HandleLoop {
public:
    // The handle is borrowed: its owner must call stop() before destroying it. start() may run
    // again only after stop(), because assigning to a thread that is still joinable ends the
    // program.
    explicit HandleLoop(raw1394handle_t handle) : handle_(handle) {}
    ~HandleLoop() { stop(); }
    void start()
    {
        // Set before the thread exists, or the new thread could read false and leave at once.
        running_ = true;
        thread_ = std::thread([this] {
            pollfd fd{raw1394_get_fd(handle_), POLLIN, 0};
            while (running_) {
                // The wait ends after 100 ms without data, so running_ is looked at again even on
                // a silent bus. An iterate error ends the thread, which stays joinable until
                // stop().
                if (poll(&fd, 1, 100) > 0 && raw1394_loop_iterate(handle_) < 0)
                    break;
            }
        });
    }
    // Joins the loop thread, so it must not be called from a callback that the loop runs: a thread
    // cannot join itself. A second call finds nothing to join.
    void stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }

private:
    raw1394handle_t handle_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

class DVReceiver final : public AvcReceiver {
public:
    // Takes over the handle, which the destructor destroys even when the library's receiver could
    // not be made. The library is given `this`, so the object must stay at one address.
    DVReceiver(raw1394handle_t handle, int channel, DVFrameCallback frames, MessageCallback messages)
        : handle_(handle), channel_(channel), messages_(std::move(messages)),
          assembler_([frames = std::move(frames)](const uint8_t* f, size_t n) { frames(f, n); }), loop_(handle)
    {
        dv_ = iec61883_dv_recv_init(handle_, &DVReceiver::received, this);
    }
    ~DVReceiver() override
    {
        stop();
        if (dv_)
            iec61883_dv_close(dv_);
        raw1394_destroy_handle(handle_);
    }
    // start() passes dv_ on unchecked, so a receiver that is not valid must be dropped, not
    // started.
    bool valid() const { return dv_ != nullptr; }
    uint32_t start() override
    {
        if (iec61883_dv_recv_start(dv_, channel_) < 0)
            return kGeneralError;
        // Sent on the caller's thread before the loop starts, so it comes ahead of anything the
        // loop thread reports.
        if (messages_)
            messages_(kReceiverAllocateIsochPort, 0);
        loop_.start();
        return kSuccess;
    }
    void stop() override
    {
        // The loop thread is joined first, so the handle has a single user when the stream is
        // stopped. The exchange keeps the destructor's second call from stopping the stream again.
        loop_.stop();
        if (dv_ && started_.exchange(false))
            iec61883_dv_recv_stop(dv_);
    }

private:
    static int received(unsigned char* data, int length, unsigned int dropped, void* self)
    {
        auto* receiver = static_cast<DVReceiver*>(self);
        receiver->started_ = true;
        // Lost packets leave a gap in the frame in hand, so it is discarded before the new data is
        // added; blocks are then ignored until the next frame start.
        if (dropped) {
            receiver->assembler_.discard();
            if (receiver->messages_)
                receiver->messages_(kReceiverDCLOverrun, dropped);
        }
        if (length > 0)
            receiver->assembler_.addBlocks(data, size_t(length));
        return 0;
    }

    raw1394handle_t handle_;
    int channel_;
    MessageCallback messages_;
    DifFrameAssembler assembler_;
    HandleLoop loop_;
    iec61883_dv_t dv_ = nullptr;
    std::atomic<bool> started_{false};
};

// Shares DVReceiver's threading and handle ownership, but the packets need no assembling: they go
// from the library's buffer straight to packets_, which must hold a callable because it is called
// unchecked.
class MPEGReceiver final : public AvcReceiver {
public:
    MPEGReceiver(raw1394handle_t handle, int channel, MPEGPacketsCallback packets, MessageCallback messages)
        : handle_(handle), channel_(channel), packets_(std::move(packets)), messages_(std::move(messages)), loop_(handle)
    {
        mpeg_ = iec61883_mpeg2_recv_init(handle_, &MPEGReceiver::received, this);
    }
    ~MPEGReceiver() override
    {
        stop();
        if (mpeg_)
            iec61883_mpeg2_close(mpeg_);
        raw1394_destroy_handle(handle_);
    }
    bool valid() const { return mpeg_ != nullptr; }
    uint32_t start() override
    {
        if (iec61883_mpeg2_recv_start(mpeg_, channel_) < 0)
            return kGeneralError;
        loop_.start();
        return kSuccess;
    }
    void stop() override
    {
        loop_.stop();
        if (mpeg_)
            iec61883_mpeg2_recv_stop(mpeg_);
    }

private:
    static int received(unsigned char* data, int length, unsigned int dropped, void* self)
    {
        auto* receiver = static_cast<MPEGReceiver*>(self);
        if (dropped && receiver->messages_)
            receiver->messages_(kReceiverDCLOverrun, dropped);
        // Only whole packets count, and they go out in batches of at most 8, the size of the
        // pointer array: twenty packets make calls of 8, 8 and 4. The pointers refer into `data`;
        // nothing is copied.
        const size_t count = size_t(length) / IEC61883_MPEG2_TSP_SIZE;
        const uint8_t* pointers[8];
        for (size_t done = 0; done < count;) {
            const size_t batch = std::min<size_t>(8, count - done);
            for (size_t i = 0; i < batch; ++i)
                pointers[i] = data + (done + i) * IEC61883_MPEG2_TSP_SIZE;
            receiver->packets_(batch, pointers);
            done += batch;
        }
        return 0;
    }

    raw1394handle_t handle_;
    int channel_;
    MPEGPacketsCallback packets_;
    MessageCallback messages_;
    HandleLoop loop_;
    iec61883_mpeg2_t mpeg_ = nullptr;
};

// Has a handle of its own, so its transactions neither need the device opened nor wait for its
// mutex. The node number stays the one given at creation; RawDevice::setNode() does not reach it.
class CommandInterface final : public AvcCommandInterface {
public:
    CommandInterface(raw1394handle_t handle, nodeid_t node) : handle_(handle), node_(node) {}
    ~CommandInterface() override { raw1394_destroy_handle(handle_); }
    uint32_t AVCCommand(const uint8_t* command, uint32_t length, uint8_t* response, uint32_t* responseLength) override;

private:
    raw1394handle_t handle_;
    nodeid_t node_;
};

// On entry *responseLength is the room in `response`, on success the number of bytes written; a
// longer answer is cut to fit. On failure both are left alone. The caller must keep other threads
// off the handle meanwhile.
uint32_t transaction(raw1394handle_t handle, nodeid_t node, const uint8_t* command, uint32_t length, uint8_t* response,
                     uint32_t* responseLength)
{
    if (length == 0 || length > 512 || !response || !responseLength)
        return kBadArgument;
    // The library takes host-order quadlets, so the bytes are copied in and then swapped: 01 FF 18
    // 00 becomes 0x01FF1800. The zeroed array pads a last part quadlet, 5 bytes being sent as 2
    // quadlets.
    quadlet_t request[128] = {};
    std::memcpy(request, command, length);
    for (auto& q : request)
        q = ntohl(q);
    unsigned int answered = 0;
    quadlet_t* reply = avc1394_transaction_block2(handle, node, request, int((length + 3) / 4), &answered, 2);
    if (!reply)
        return kGeneralError;
    const uint32_t bytes = std::min<uint32_t>(*responseLength, answered * 4);
    // Unpacks each quadlet from its top byte down: byte 5 is reply[1] >> 16. The copy must be done
    // before the block is closed, since the reply belongs to the library.
    for (uint32_t i = 0; i < bytes; ++i)
        response[i] = uint8_t(reply[i / 4] >> (24 - 8 * (i % 4)));
    *responseLength = bytes;
    avc1394_transaction_block_close(handle);
    return kSuccess;
}

uint32_t CommandInterface::AVCCommand(const uint8_t* command, uint32_t length, uint8_t* response, uint32_t* responseLength)
{
    return transaction(handle_, node_, command, length, response, responseLength);
}

// mutex_ keeps the device's one handle to a single thread at a time and guards changes to opened_
// and callback_. It is not recursive, so code holding it must not call a method that locks it.
// handle_ is null when the port could not be opened, so bus access checks it first.
class RawDevice final : public AvcDevice {
public:
    RawDevice(int port, nodeid_t node, uint64_t guid, QByteArray name, QByteArray vendor)
        : port_(port), node_(node), guid_(guid), name_(std::move(name)), vendor_(std::move(vendor)),
          handle_(openHandle(port))
    {
    }
    ~RawDevice() override
    {
        if (handle_)
            raw1394_destroy_handle(handle_);
    }

    uint64_t guid() const override { return guid_; }
    QByteArray deviceName() const override { return name_; }
    QByteArray vendorName() const override { return vendor_; }
    bool hasDVInput() const override { return false; }
    bool hasDVOutput() const override { return dv_; }
    uint8_t dvMode() const override { return dvMode_; }
    bool hasMPEGOutput() const override { return mpeg_; }
    uint8_t mpegMode() const override { return mpegMode_; }

    // Output plug 0's signal format (AV/C OUTPUT PLUG SIGNAL FORMAT, status): FMT 0x80 is DV, 0xA0
    // MPEG-2 TS; the first FDF byte is the mode.
    void discoverAVCDeviceCapabilities() override
    {
        const uint8_t command[8] = {0x01, 0xFF, 0x18, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
        uint8_t response[512];
        uint32_t length = sizeof response;
        std::lock_guard lock(mutex_);
        // The code below reads up to response[5], hence at least 6 bytes. On any failure the
        // capabilities found earlier stay as they were.
        if (!handle_ || transaction(handle_, node_, command, 8, response, &length) != kSuccess || length < 6 ||
            response[0] != 0x0C)
            return;
        dv_ = response[4] == 0x80;
        mpeg_ = response[4] == 0xA0;
        (dv_ ? dvMode_ : mpegMode_) = response[5];
    }

    bool isOpened() const override { return opened_; }
    // Opening only records state here and sends nothing to the device. A second open fails until
    // closeDevice().
    uint32_t openDevice(MessageCallback callback) override
    {
        std::lock_guard lock(mutex_);
        if (opened_ || !handle_)
            return kGeneralError;
        opened_ = true;
        callback_ = std::move(callback);
        return kSuccess;
    }
    void closeDevice() override
    {
        std::lock_guard lock(mutex_);
        opened_ = false;
        callback_ = nullptr;
    }
    void setMessageCallback(MessageCallback callback) override
    {
        std::lock_guard lock(mutex_);
        callback_ = std::move(callback);
    }

    bool hasFireWireInterface() const override { return handle_ != nullptr; }
    // 0xFFC0 puts the local bus number above the 6-bit node number, so node 2 is addressed as
    // 0xFFC2. *value is written only on success.
    uint32_t readQuadlet(uint32_t addressLow, uint32_t* value) override
    {
        std::lock_guard lock(mutex_);
        quadlet_t q = 0;
        if (!handle_ || raw1394_read(handle_, nodeid_t(0xFFC0 | node_), registerAddress(addressLow), 4, &q) < 0)
            return kGeneralError;
        *value = ntohl(q);
        return kSuccess;
    }
    // Fails in two ways: a failed bus transaction leaves *previous alone, while a register that
    // held something else reports it there. With 5 in the register and an oldValue of 4, *previous
    // becomes 5 and nothing is written.
    uint32_t compareSwap(uint32_t addressLow, uint32_t oldValue, uint32_t newValue, uint32_t* previous) override
    {
        std::lock_guard lock(mutex_);
        quadlet_t result = 0;
        if (!handle_ || raw1394_lock(handle_, nodeid_t(0xFFC0 | node_), registerAddress(addressLow),
                                     RAW1394_EXTCODE_COMPARE_SWAP, htonl(newValue), htonl(oldValue), &result) < 0)
            return kGeneralError;
        *previous = ntohl(result);
        return *previous == oldValue ? kSuccess : kGeneralError;
    }
    // The IRM's CHANNELS_AVAILABLE registers: a set bit (channel 0 in the top bit of the high
    // register) is a free channel.
    bool isChannelAvailable(int channel) override
    {
        // Channel 64 would pick a bit of another channel, and -1 would shift by 32, which is
        // undefined.
        if (channel < 0 || channel > 63)
            return false;
        std::lock_guard lock(mutex_);
        if (!handle_)
            return false;
        const nodeid_t irm = raw1394_get_irm_id(handle_);
        const uint64_t address = CSR_REGISTER_BASE + (channel < 32 ? CSR_CHANNELS_AVAILABLE_HI : CSR_CHANNELS_AVAILABLE_LO);
        quadlet_t q = 0;
        if (raw1394_read(handle_, irm, address, 4, &q) < 0)
            return true; // no IRM answer: nothing is known to hold it
        // Channel 33 is in the low register, at bit 31 - 1 = 30.
        return (ntohl(q) >> (31 - (channel % 32))) & 1;
    }

    uint32_t AVCCommand(const uint8_t* command, uint32_t length, uint8_t* response, uint32_t* responseLength) override
    {
        std::lock_guard lock(mutex_);
        if (!opened_ || !handle_)
            return kNotReady;
        return transaction(handle_, node_, command, length, response, responseLength);
    }
    std::unique_ptr<AvcCommandInterface> createCommandInterface(MessageCallback) override
    {
        raw1394handle_t handle = openHandle(port_);
        return handle ? std::make_unique<CommandInterface>(handle, node_) : nullptr;
    }

    std::unique_ptr<AvcReceiver> createDVReceiver(int plug, DVFrameCallback frames, MessageCallback messages, uint32_t,
                                                  uint32_t) override
    {
        raw1394handle_t handle = openHandle(port_);
        if (!handle)
            return nullptr;
        // The channel is read from the plug register once, here, so the plug's connection must be
        // set up before the receiver is made. The receiver's own handle lets its thread iterate
        // without this device's mutex.
        auto receiver = std::make_unique<DVReceiver>(handle, channelOfPlug(plug), std::move(frames), std::move(messages));
        // A receiver that is not valid is destroyed on return, and its destructor frees the
        // handle.
        return receiver->valid() ? std::move(receiver) : nullptr;
    }
    std::unique_ptr<AvcReceiver> createMPEGReceiver(int plug, MPEGPacketsCallback packets, MessageCallback messages,
                                                    uint32_t, uint32_t) override
    {
        raw1394handle_t handle = openHandle(port_);
        if (!handle)
            return nullptr;
        auto receiver = std::make_unique<MPEGReceiver>(handle, channelOfPlug(plug), std::move(packets), std::move(messages));
        return receiver->valid() ? std::move(receiver) : nullptr;
    }

    bool hasClientPrivateData() const override { return !privateData_.isEmpty(); }
    void setClientPrivateData(QByteArray data) override { privateData_ = std::move(data); }

    // The callback is copied under the lock but called after its release, so it may itself call
    // closeDevice() or setMessageCallback() without a deadlock.
    void deliverMessage(uint32_t message)
    {
        MessageCallback callback;
        {
            std::lock_guard lock(mutex_);
            callback = callback_;
        }
        if (callback)
            callback(message, 0);
    }
    void setNode(nodeid_t node) { node_ = node; }

private:
    // The channel the plug's point-to-point connection uses (oPCR bits 21-16).
    int channelOfPlug(int plug)
    {
        // readQuadlet() locks mutex_, so the caller must not hold it. The registers are 4 bytes
        // apart, which puts plug 2 at 0xF000090C. A value of 0x01050000 gives channel 5; a failed
        // read gives 63.
        uint32_t pcr = 0;
        if (readQuadlet(kOutputPlugControlRegister0 + 4 * uint32_t(plug), &pcr) != kSuccess)
            return 63;
        return int((pcr >> 16) & 63);
    }

    const int port_;
    nodeid_t node_;
    const uint64_t guid_;
    const QByteArray name_, vendor_;
    raw1394handle_t handle_;
    mutable std::mutex mutex_;
    bool opened_ = false;
    MessageCallback callback_;
    bool dv_ = false, mpeg_ = false;
    uint8_t dvMode_ = 0, mpegMode_ = 0;
    QByteArray privateData_;
};

// Devices are kept by GUID because a bus reset can change node numbers but not the GUID. One that
// leaves the bus stays in known_ but is absent from the returned list.
class RawBus final : public AvcBus {
public:
    RawBus(raw1394handle_t handle, std::function<void()> changed) : handle_(handle), changed_(std::move(changed)) {}
    ~RawBus() override { raw1394_destroy_handle(handle_); }

    // Every AV/C node on port 0, by GUID; a device seen before keeps its object (and its mark).
    std::vector<std::shared_ptr<AvcDevice>> devices() override
    {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<AvcDevice>> out;
        const int count = raw1394_get_nodecount(handle_);
        // The mask leaves the node number alone, 0xFFC1 becoming 1, for comparison with the loop
        // index.
        const nodeid_t local = raw1394_get_local_id(handle_) & 0x3F;
        for (int node = 0; node < count; ++node) {
            if (node == local)
                continue;
            rom1394_directory directory{};
            if (rom1394_get_directory(handle_, nodeid_t(node), &directory) < 0)
                continue;
            const bool isAvc = rom1394_get_node_type(&directory) == ROM1394_NODE_TYPE_AVC;
            // The label and vendor text are copied here because freeing the directory releases its
            // strings.
            const QByteArray label(directory.label ? directory.label : "");
            QByteArray vendor;
            if (directory.nr_textual_leafs > 0 && directory.textual_leafs[0])
                vendor = directory.textual_leafs[0];
            rom1394_free_directory(&directory);
            if (!isAvc)
                continue;
            const uint64_t guid = rom1394_get_guid(handle_, nodeid_t(node));
            // A GUID not seen before gets a null pointer from operator[], filled just below. A
            // known device takes its current node number but keeps the names it was made with.
            auto& device = known_[guid];
            if (!device)
                device = std::make_shared<RawDevice>(0, nodeid_t(node), guid, label, vendor);
            else
                device->setNode(nodeid_t(node));
            out.push_back(device);
        }
        return out;
    }

private:
    raw1394handle_t handle_;
    std::function<void()> changed_;
    std::mutex mutex_;
    std::map<uint64_t, std::shared_ptr<RawDevice>> known_;
};

} // namespace

std::shared_ptr<AvcBus> createLibRaw1394AvcBus(std::function<void()> devicesChanged)
{
    raw1394handle_t handle = raw1394_new_handle();
    if (!handle) {
        KTLOG(1, "FireWire: no raw1394 interface (%s)", strerror(errno));
        return nullptr;
    }
    // With no room given for port entries the call only counts the ports, and a negative error is
    // also below 1. The handle must be destroyed on this path; on success RawBus owns it.
    if (raw1394_get_port_info(handle, nullptr, 0) < 1 || raw1394_set_port(handle, 0) < 0) {
        KTLOG(1, "FireWire: no FireWire controller");
        raw1394_destroy_handle(handle);
        return nullptr;
    }
    return std::make_shared<RawBus>(handle, std::move(devicesChanged));
}

} // namespace avc
