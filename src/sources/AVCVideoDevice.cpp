/*
 * Drives FireWire cameras and decks over AV/C: it lists them, opens one, hands its frames and
 * sound on, and steers its tape transport. Set-up runs on a thread of its own, takes a device from
 * the shared bus and ends in finishOpen, which records the capture device; stop waits for that
 * thread before it releases the device. Bus messages come in through a gate, close the device on
 * disconnection and re-open it after a bus reset. m_mutex guards the capture device, command
 * interface, current frame and name; preview audio and the receiver have their own mutexes.
 */
#include "sources/AVCVideoDevice.h"

#include "controls/DarkTheme.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "sources/AvcCodecChecks.h"
#include "sources/VideoDeviceClasses.h"

#include <QMetaObject>

namespace {

// Class-wide state: the bus (made once), the channel counter and the devices already connected.
struct ClassState {
    // Held whenever the fields below are used, even while the factory runs, so a factory must not
    // call controller() or setBusFactory().
    std::mutex mutex;
    // Stays true when building the bus failed, so the attempt is not repeated until setBusFactory
    // clears it.
    bool made = false;
    std::shared_ptr<avc::AvcBus> bus;
    std::function<std::shared_ptr<avc::AvcBus>()> factory;
    // The next channel to try. It only grows, up to 63, until setBusFactory puts it back to 0.
    int channelCounter = 0;
};

ClassState& classState()
{
    // A local static is built on the first call, and the language makes that first call safe
    // between threads.
    static ClassState state;
    return state;
}

constexpr int kLastChannel = 62; // 63 is the broadcast channel and means "unconnected" in a plug

// A command is four bytes: control or status, the addressed subunit, the opcode and its operand.
// In an answer the first byte is a response code instead, while the opcode and operand places tell
// the transport state.
constexpr uint8_t kControl = 0x00, kStatus = 0x01, kVcrSubunit = 0x20;
constexpr uint8_t kLoadMedium = 0xC1, kRecord = 0xC2, kPlay = 0xC3, kWind = 0xC4, kTransportState = 0xD0;
constexpr uint8_t kStable = 0x0C, kNotImplemented = 0x08, kInTransition = 0x0B;

// Accepts both 0x6D and 0x7D, which differ only in the bit set here.
bool isPausedState(uint8_t state) { return (state | 0x10) == 0x7D; }

// The texts end in a line break because they close a log line. Bus resets and close requests do
// not get here: handleDeviceMessage deals with them first.
QString messageName(uint32_t message)
{
    switch (message) {
    case 0xE0000010: return "kIOMessageServiceIsTerminated\n";
    case 0xE0000020: return "kIOMessageServiceIsResumed\n";
    case 0xE0000050: return "kIOMessageServiceIsAttemptingOpen\n";
    case 0xE0000060: return "kIOMessageServiceWasClosed\n";
    case 0xE0000070: return "kIOMessageServiceBusyStateChange\n";
    case 0xE0000310: return "kIOMessageSystemWillRestart\n";
    case 0xE00087D0: return "kIOFWMessageServiceIsRequestingClose\n";
    case 0xE00087D1: return "kIOFWMessagePowerStateChanged\n";
    default: return "Unknown Message\n";
    }
}

} // namespace

// Callbacks from the bus's threads reach the device through the gate, which the destructor shuts.
struct AVCVideoDevice::CallbackGate {
    // Held for the whole of a callback, so the destructor waits for one in progress. The mutex is
    // not recursive: handling a message must not destroy the device on the same thread.
    std::mutex mutex;
    // Null once destruction has begun; a callback that comes later then does nothing.
    AVCVideoDevice* device = nullptr;
};

AVCVideoDevice::AVCVideoDevice(QObject* parent) : OVVideoDevice(parent), m_gate(std::make_shared<CallbackGate>())
{
    m_gate->device = this;
    setPreviewQuality(kQualityHigh);
    m_restoreTimer.setSingleShot(true);
    // The attributes are read when the timer fires, so the state restored last is the one that
    // counts.
    connect(&m_restoreTimer, &QTimer::timeout, this, [this] { setupAsyncWithAttributes(m_restoreAttributes); });
}

AVCVideoDevice::~AVCVideoDevice()
{
    {
        // The gate is shut before anything is torn down, so no bus message can start a re-open on
        // a half-destroyed device.
        std::lock_guard lock(m_gate->mutex);
        m_gate->device = nullptr;
    }
    // Named with its class because any derived part is already destroyed here and an override
    // could no longer run.
    AVCVideoDevice::stop();
}

// ---------------------------------------------------------------- class side

void AVCVideoDevice::setBusFactory(std::function<std::shared_ptr<avc::AvcBus>()> factory)
{
    auto& s = classState();
    std::lock_guard lock(s.mutex);
    s.factory = std::move(factory);
    // The next controller() call builds a bus with the new factory. Anyone still holding the old
    // bus keeps it alive through the shared pointer.
    s.made = false;
    s.bus.reset();
    s.channelCounter = 0;
}

// Builds the bus on first use, under the class lock, so two threads cannot build two. Without a
// factory it is the libraw1394 one. Null means there is no bus, and callers have to check for it.
std::shared_ptr<avc::AvcBus> AVCVideoDevice::controller()
{
    auto& s = classState();
    std::lock_guard lock(s.mutex);
    if (!s.made) {
        s.made = true;
        s.bus = s.factory ? s.factory()
                          : avc::createLibRaw1394AvcBus([] { KTLOG(1, "MyAVCDeviceControllerNotification was called"); });
        if (!s.bus)
            KTLOG(1, "error building AVCDeviceController");
    }
    return s.bus;
}

// Describes each device on the bus as a map for the device menu, with the class that should handle
// it and, where it cannot be used, the reason. Listing also has a side effect: a device met for
// the first time is opened briefly to give it a point-to-point connection.
QVariantList AVCVideoDevice::DeviceList()
{
    const auto bus = controller();
    if (!bus) {
        KTLOG(1, "Could not find AVCDeviceController");
        return {};
    }
    QVariantList list;
    for (const auto& device : bus->devices()) {
        QVariantMap entry;
        const QString name = QString::fromUtf8(device->deviceName());
        const QString vendor = QString::fromUtf8(device->vendorName());
        entry.insert(kDeviceNameKey, name.isEmpty() ? tr("Unknown %1 Camera").arg(vendor) : name);
        entry.insert("VendorName", vendor);
        entry.insert("GUID", QVariant::fromValue<quint64>(device->guid()));
        entry.insert("refCon", QVariant::fromValue(std::shared_ptr<avc::AvcDevice>(device)));
        // The private data serves as a "seen" mark. It is set even when opening fails, so later
        // listings do not try the connection again, and a device already open is left alone and
        // unmarked.
        if (!device->isOpened() && !device->hasClientPrivateData()) {
            if (device->openDevice(nullptr) == avc::kSuccess) {
                setDeviceToP2PConnection(*device);
                device->closeDevice();
            }
            device->setClientPrivateData(QByteArray(8, 0));
        }
        device->discoverAVCDeviceCapabilities();
        // Asked after the brief open above has ended, so that one does not make the device look
        // busy.
        const bool opened = device->isOpened();
        const QString openedCaution =
            opened ? KTCautionString() + tr("This device is already opened by Orvane or another application.") : QString();
        if (device->hasMPEGOutput()) { // an MPEG-capable device is an HDV device, even when it does DV too
            QString errors = openedCaution;
            const bool video = AvcCodecChecks::supportsHDVCodec(device->mpegMode(), &errors);
            if (!video)
                errors += "\n\n";
            const bool audio = AvcCodecChecks::supportsMpegAudio(&errors);
            entry.insert(kDeviceClassKey, QStringLiteral("MPEGAVCVideoDevice"));
            // HDV needs both a video and an audio codec; the DV branch below asks for the video
            // codec alone. An open device is listed but disabled, with the caution in its details.
            entry.insert(kDeviceEnabledKey, video && audio && !opened);
            entry.insert(kDeviceErrorDetailsKey, errors);
        } else if (device->hasDVInput() || device->hasDVOutput()) {
            QString errors = openedCaution;
            const bool video = AvcCodecChecks::supportsDVCProCodec(device->dvMode(), &errors);
            entry.insert(kDeviceClassKey, QStringLiteral("DVAVCVideoDevice"));
            entry.insert(kDeviceEnabledKey, video && !opened);
            entry.insert(kDeviceErrorDetailsKey, errors);
        }
        // A device with neither MPEG nor DV plugs is still listed, but without class, enabled and
        // error entries.
        list.append(entry);
    }
    return list;
}

// Connects the device's output plug 0 to a free isochronous channel by editing its plug control
// register, unless a connection exists already. Failures are logged, not returned, so callers go
// on either way.
void AVCVideoDevice::setDeviceToP2PConnection(avc::AvcDevice& device)
{
    // The channel is taken first, whatever happens below; channels the bus's resource manager
    // holds are passed over, and past 62 no connection is made.
    int channel;
    {
        auto& s = classState();
        std::lock_guard lock(s.mutex);
        // With channels 0 and 1 held elsewhere, a counter at 0 moves on to 2, this device takes 2
        // and the next search starts at 3. After 62 is taken the counter rests at 63, which the
        // check below turns away.
        while (s.channelCounter <= kLastChannel && !device.isChannelAvailable(s.channelCounter))
            ++s.channelCounter;
        channel = s.channelCounter;
        if (s.channelCounter <= kLastChannel)
            ++s.channelCounter;
    }
    if (channel > kLastChannel) {
        KTLOG(8, "no isochronous channel left for a point-to-point connection (%i used)", kLastChannel + 1);
        return;
    }
    uint32_t mpr = 0, pcr = 0;
    if (!device.hasFireWireInterface() || device.readQuadlet(avc::kOutputMasterPlugRegister, &mpr) != avc::kSuccess) {
        KTLOG(1, "could not open device to set p2p connection");
        return;
    }
    uint32_t plugs = 0, p2pCount = 0, priorChannel = 0, rate = 0;
    if (device.readQuadlet(avc::kOutputPlugControlRegister0, &pcr) != avc::kSuccess) {
        KTLOG(1, "error reading device output plugs");
    } else {
        // The master register's low five bits count the output plugs. In the plug register, bits
        // 24-29 count point-to-point connections, bits 16-21 hold the channel and bits 14-15 the
        // rate.
        plugs = mpr & 0x1F;
        p2pCount = (pcr >> 24) & 0x3F;
        priorChannel = (pcr >> 16) & 0x3F;
        rate = (pcr >> 14) & 3;
        KTLOG(1, "numOutputPCRs = %i, p2pcount = %i, priorchannel = %i, rate = %i", int(plugs), int(p2pCount),
              int(priorChannel), int(rate));
    }
    // If the plug register could not be read, the count is still 0 and a connection is attempted.
    const bool alreadyConnected = p2pCount != 0 && priorChannel != 63;
    if (!alreadyConnected) {
        if (plugs != 1)
            KTLOG(1, "Device already has multiple output plugs established");
        KTLOG(1, "plug = %i, channel = %i, rate = %i", 0, channel, int(rate));
        uint32_t old = 0;
        // Read afresh because the compare-swap below needs the register's present value to compare
        // against.
        const uint32_t status = device.readQuadlet(avc::kOutputPlugControlRegister0, &old);
        if (status != avc::kSuccess) {
            KTLOG(1, "Error 0x%08X reading output plug %d", status, 0);
            return;
        }
        // The count has six bits; adding one to 63 would carry into bit 30, outside the field.
        if (((old >> 24) & 0x3F) == 63) {
            KTLOG(1, "Error: output plug %d already at maximum connection count", 0);
            return;
        }
        // The mask clears channel and rate, both are filled in, and the last term adds one
        // connection. With old 0x803F4000, channel 5 and rate 1, the cleared value 0x80000000
        // becomes 0x81054000.
        const uint32_t value = ((old & ~0x003FC000u) | (uint32_t(channel) << 16) | (rate << 14)) + 0x01000000u;
        uint32_t previous = 0;
        // A compare-swap writes only while the register still holds the old value, so a change
        // made meanwhile by another node on the bus is not overwritten.
        const uint32_t swapped = device.compareSwap(avc::kOutputPlugControlRegister0, old, value, &previous);
        if (swapped != avc::kSuccess) {
            KTLOG(1, "Error trying to connect to output plug %d: 0x%08X\n\n", 0, swapped);
            return;
        }
        KTLOG(1, "Compare-swap to output plug %d successful. OldVal=0x%08X NewVal=0x%08X\n\n", 0, old, value);
    }
    if (device.readQuadlet(avc::kOutputMasterPlugRegister, &mpr) != avc::kSuccess)
        return;
    // Reads the result back; differences are only logged. A connection that existed before keeps
    // its own channel, so the channel message can appear for it too.
    if (device.readQuadlet(avc::kOutputPlugControlRegister0, &pcr) != avc::kSuccess) {
        KTLOG(1, "Couldn't read set values");
        return;
    }
    if (((pcr >> 24) & 0x3F) == 0)
        KTLOG(10, "no p2p connection made");
    if (int((pcr >> 16) & 0x3F) != channel)
        KTLOG(10, "channel didn't get properly set");
    if (((pcr >> 14) & 3) != rate)
        KTLOG(10, "rate didn't get properly set");
}

void AVCVideoDevice::registerDeviceClass()
{
    OVVideoDevicePlugin plugin;
    plugin.className = QStringLiteral("AVCVideoDevice");
    // The device is made without a parent; whoever calls create owns it through the unique
    // pointer.
    plugin.create = [] { return std::make_unique<AVCVideoDevice>(); };
    plugin.pluginVersion = [] { return int32_t(2); };
    plugin.menuItemString = [] { return tr("FireWire"); };
    plugin.DeviceList = [] { return DeviceList(); };
    VideoDeviceClasses::registerDeviceClass(plugin);
}

// ---------------------------------------------------------------- set-up, stop, messages

void AVCVideoDevice::setupAsyncWithAttributes(const QVariantMap& attributes)
{
    // Assigning to a thread that is still joinable would end the program, so an earlier set-up is
    // waited for. The caller blocks for that time.
    if (m_setupThread.joinable())
        m_setupThread.join();
    // The attributes are captured by copy because the thread can outlive the caller's map.
    m_setupThread = std::thread([this, attributes] { setupDevice(attributes); });
}

void AVCVideoDevice::reportError(const QString& text)
{
    // Reached from the set-up thread and the bus's thread as well, so the delegate must accept the
    // text from any of them.
    if (m_sourceDelegate)
        m_sourceDelegate->setErrorDescription(text);
}

avc::MessageCallback AVCVideoDevice::messageCallback()
{
    // The callback shares ownership of the gate and not of the device, so it can still lock the
    // gate after the device is gone.
    return [gate = m_gate](uint32_t message, uint32_t) {
        std::lock_guard lock(gate->mutex);
        if (gate->device)
            gate->device->handleDeviceMessage(message);
    };
}

// Runs on the set-up thread. With a GUID exactly that device is wanted, and a missing or busy one
// is an error; without one the first device not yet open is taken. Success goes on to finishOpen
// and then the audio.
void AVCVideoDevice::setupDevice(const QVariantMap& attributes)
{
    const auto bus = controller();
    if (!bus) {
        reportError(QStringLiteral("Could not initialize firewire controller"));
        return;
    }
    const auto devices = bus->devices();
    std::shared_ptr<avc::AvcDevice> chosen;
    if (attributes.contains("GUID")) {
        const quint64 guid = attributes.value("GUID").toULongLong();
        for (const auto& d : devices)
            if (d->guid() == guid)
                chosen = d;
        if (!chosen) {
            reportError(QStringLiteral("The requested device cannot be found"));
            return;
        }
        // The order matters: a device that is open already is refused without a second attempt to
        // open it.
        if (chosen->isOpened() || chosen->openDevice(messageCallback()) != avc::kSuccess) {
            reportError(QStringLiteral("The requested device is already in use"));
            return;
        }
        openDevice(chosen);
    } else {
        for (const auto& d : devices) {
            if (!d->isOpened()) {
                chosen = d;
                break;
            }
        }
        // The tests stop at the first failure, so openDevice runs only on a device the bus has
        // opened.
        if (!chosen || chosen->openDevice(messageCallback()) != avc::kSuccess || openDevice(chosen) != 0) {
            // Closes the device again if opening it here succeeded but no capture device was
            // recorded, so it does not stay blocked for others.
            if (chosen && chosen->isOpened() && !captureDevice())
                chosen->closeDevice();
            reportError(QStringLiteral("Could not find device"));
            return;
        }
    }
    finishOpen(chosen);
    setupAudioPipeline();
    // The value is unchanged, so no signal goes out; the call is there to pass the volume to a
    // preview sink that now exists.
    setPreviewVolume(m_previewVolume);
}

void AVCVideoDevice::joinSetupThread()
{
    // A thread that joins itself would deadlock, so a stop coming from the set-up itself skips the
    // wait.
    if (m_setupThread.joinable() && m_setupThread.get_id() != std::this_thread::get_id())
        m_setupThread.join();
}

// Common end of a first set-up and of a re-open after a bus reset. It runs on the set-up thread or
// the bus's thread.
void AVCVideoDevice::finishOpen(const std::shared_ptr<avc::AvcDevice>& device)
{
    device->setMessageCallback(messageCallback());
    {
        std::lock_guard lock(m_mutex);
        // A capture device recorded earlier, for instance while openDevice ran, is kept.
        if (!m_captureDevice)
            m_captureDevice = device;
    }
    const QString name = QString::fromUtf8(device->deviceName());
    // Queued so that the name, its signal and the delegate's update are handled on the thread this
    // object lives in. Qt drops the call if the object is destroyed first.
    QMetaObject::invokeMethod(this, [this, name] { setDeviceName(name); }, Qt::QueuedConnection);
}

int32_t AVCVideoDevice::openDevice(const std::shared_ptr<avc::AvcDevice>&)
{
    // This class has no stream of its own to open and reports failure, which the branch of
    // setupDevice without a GUID turns into "Could not find device".
    return kParameterError;
}

void AVCVideoDevice::stop()
{
    KTLOG(1, "stopping avc device");
    // Order matters: the timer first, so no new set-up starts; then the set-up thread, so none
    // records a device later; then streaming, before the device under it is closed.
    m_restoreTimer.stop();
    joinSetupThread();
    stopStreaming();
    std::shared_ptr<avc::AvcDevice> device;
    {
        std::lock_guard lock(m_mutex);
        // Moved out under the lock and closed after it, since a message handler needs the same
        // lock to look up the capture device. A second stop finds null here and closes nothing.
        device = std::move(m_captureDevice);
        m_commandInterface.reset();
    }
    if (device) {
        // Removed before closing, so the close does not report back to this object as a
        // disconnection.
        device->setMessageCallback(nullptr);
        device->closeDevice();
    }
    destroyDecompressionSession();
    closePreviewAudio();
}

void AVCVideoDevice::openPreviewAudio(const AudioStreamBasicDescription& format)
{
    // The sink is made and given its volume before the lock is taken, so the streaming thread
    // waits only for the swap. If none could be made, the swap still retires the old one.
    auto sink = makePreviewAudioSink(format);
    if (sink)
        sink->setPreviewVolume(m_previewVolume);
    {
        std::lock_guard lock(m_previewAudioMutex);
        std::swap(m_previewAudio, sink);
    }
    // The old graph stops its output here, outside the lock the streaming thread plays through.
}

void AVCVideoDevice::closePreviewAudio()
{
    std::unique_ptr<PreviewAudioSink> sink;
    {
        std::lock_guard lock(m_previewAudioMutex);
        // As in openPreviewAudio, the old sink is destroyed after the lock is released.
        std::swap(m_previewAudio, sink);
    }
}

void AVCVideoDevice::playPreviewAudio(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                      uint64_t syncTime)
{
    // The lock is held while the samples are handed over, so the sink cannot be swapped out and
    // destroyed in the middle of a call. Without a sink the samples are dropped.
    std::lock_guard lock(m_previewAudioMutex);
    if (m_previewAudio)
        m_previewAudio->newAudioSamples(buffers, format, syncTime);
}

// Takes ownership of the receiver until stopReceiver moves it out.
void AVCVideoDevice::holdReceiver(std::unique_ptr<avc::AvcReceiver> receiver)
{
    std::lock_guard lock(m_receiverMutex);
    m_receiver = std::move(receiver);
}

void AVCVideoDevice::stopReceiver()
{
    std::unique_ptr<avc::AvcReceiver> receiver;
    {
        std::lock_guard lock(m_receiverMutex);
        // Taking the receiver out under the lock means that of two stops at once only one gets it.
        // It is stopped outside the lock, so holdReceiver need not wait for that.
        receiver = std::move(m_receiver);
    }
    if (receiver)
        receiver->stop();
}

void AVCVideoDevice::joinStreamingThread(std::thread& thread)
{
    // A stop that comes from a bus callback on that very thread leaves it to end by itself.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

std::shared_ptr<avc::AvcDevice> AVCVideoDevice::captureDevice() const
{
    std::lock_guard lock(m_mutex);
    return m_captureDevice;
}

// Called through the gate on the bus's thread, with the gate's mutex held. Only a bus reset and a
// close request cause action; other messages are logged.
void AVCVideoDevice::handleDeviceMessage(uint32_t message)
{
    const auto device = captureDevice();
    const QByteArray name = device ? device->deviceName() : QByteArray();
    if (message == avc::kMessageBusReset) {
        KTLOG(1, "MyAVCDeviceMessageNotification:  Device: %s  Message: \n Bus reset from device: %s, %p\n",
              name.constData(), name.constData(), static_cast<void*>(this));
        busWasResetError();
    } else if (message == avc::kMessageRequestingClose) {
        KTLOG(1, "MyAVCDeviceMessageNotification:  Device: %s  Message: \n  Closing Disconnected Device: %s\n",
              name.constData(), name.constData());
        deviceDisconnectedError();
    } else {
        KTLOG(1, "MyAVCDeviceMessageNotification:  Device: %s  Message: %s", name.constData(),
              qUtf8Printable(messageName(message)));
    }
}

void AVCVideoDevice::deviceDisconnectedError()
{
    // Keeps a reference of its own, since m_captureDevice is cleared below while the device is
    // still to be closed and listened to.
    const auto device = captureDevice();
    if (device)
        m_disconnectedGuid = device->guid();
    // The message arrives on the bus's thread; stopping there is what the bus expects of us.
    stopStreaming();
    {
        // The command interface belongs to the device that went away; clearing it makes the next
        // tape command create a new one.
        std::lock_guard lock(m_mutex);
        m_captureDevice.reset();
        m_commandInterface.reset();
    }
    if (device) {
        device->closeDevice();
        // Still listening on the closed device: the bus reset that follows its return re-opens it.
        device->setMessageCallback(messageCallback());
    }
    destroyDecompressionSession();
    reportError(QStringLiteral("Device has been disconnected"));
}

// Brings back the device that was disconnected, if the bus shows it again. A reset without a
// previous disconnection does nothing.
void AVCVideoDevice::busWasResetError()
{
    // 0 means no device is awaited. The GUID is used because it stays the same when the bus lists
    // the returned device as a new object.
    const uint64_t guid = m_disconnectedGuid;
    if (guid == 0)
        return;
    const auto bus = controller();
    if (!bus) {
        reportError(QStringLiteral("Could not initialize firewire controller"));
        return;
    }
    // If the device is not back yet, the loop ends without a match and the GUID stays, so a later
    // reset looks again.
    for (const auto& device : bus->devices()) {
        if (device->guid() != guid)
            continue;
        if (device->isOpened() || device->openDevice(messageCallback()) != avc::kSuccess)
            return; // the next reset tries again
        // Cleared on re-open, so a later reset does not open the open device again.
        m_disconnectedGuid = 0;
        openDevice(device);
        reportError(QString());
        finishOpen(device);
        return;
    }
}

// ---------------------------------------------------------------- source side

void AVCVideoDevice::setSourceDelegate(OVVideoDeviceDelegate* delegate)
{
    // Returning early for the same delegate keeps its sidebar rows from being registered twice. A
    // null delegate just detaches.
    if (delegate == m_sourceDelegate)
        return;
    m_sourceDelegate = delegate;
    if (delegate) {
        setupAudioPipeline();
        registerSidebarParameters();
    }
}

void AVCVideoDevice::registerSidebarParameters()
{
    const QVariant self = QVariant::fromValue<QObject*>(this);
    const QString canAlter = QStringLiteral("canAlterDeviceSettings");
    // Builds the entries the rows have in common. A null group marks a row that heads a group
    // itself; the others name the group they belong to.
    auto parameter = [&](const char* label, const char* group, const char* value, const QVariant& enabledBy) {
        QVariantMap a{{"SideBarItemNameKey", tr(label)}, {"SideBarItemBindObject", self},
                      {"SideBarItemEnabledBinding", enabledBy}, {"SideBarItemValueBinding", QString::fromLatin1(value)}};
        if (group)
            a.insert("GroupName", QString::fromLatin1(group));
        return a;
    };
    const QStringList videoAndAlter{QStringLiteral("enableVideo"), canAlter};
    auto* s = m_sourceDelegate;
    s->registerParameterOfType("CheckBoxGroupItem", parameter("Video", nullptr, "enableVideo", canAlter));
    s->registerParameterOfType("TextFieldItem", parameter("Device", "Video", "deviceName", videoAndAlter));
    QVariantMap level = parameter("Preview Level", "Video", "", videoAndAlter);
    // A popup is bound through the tag of its chosen item, so the value binding is replaced:
    // choosing "Medium" sets previewQuality to 512.
    level.remove("SideBarItemValueBinding");
    level.insert("SideBarItemTagBinding", QStringLiteral("previewQuality"));
    QVariantList items;
    for (const auto& [title, tag] : {std::pair{"Maximum", 1023}, {"High", 768}, {"Medium", 512}, {"Low", 256}})
        items << QVariantMap{{"ItemName", tr(title)}, {"ItemTag", tag}};
    level.insert("SideBarItemMenuItems", items);
    s->registerParameterOfType("PopupItem", level);
    s->registerParameterOfType("CheckBoxItem", parameter("I-Frame Only", "Video", "onlyDecodeIFrames", videoAndAlter));
    s->registerParameterOfType("CheckBoxItem", parameter("Dupe Removal", "Video", "removeDuplicateFrames", videoAndAlter));
    s->registerParameterOfType("CheckBoxGroupItem", parameter("Audio", nullptr, "enableAudio", canAlter));
    // Depends on enableAudio alone, so the volume can be changed even while the other device
    // settings are locked.
    QVariantMap volume = parameter("Preview", "Audio", "previewVolume", QStringLiteral("enableAudio"));
    volume.insert("SideBarItemMinValue", 0.0);
    volume.insert("SideBarItemMaxValue", 1.0);
    s->registerParameterOfType("SliderItem", volume);
    s->registerParameterOfType("CheckBoxGroupItem", parameter("Timecode", nullptr, "enableTimecode", canAlter));
}

// Either pointer may be null when only the other part is wanted. The result is true even before
// the first frame, when both parts are null, so callers have to check what they get.
bool AVCVideoDevice::getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>* sample,
                                     std::shared_ptr<KTMFVideoDescription>* metaData) const
{
    std::lock_guard lock(m_mutex);
    if (sample)
        *sample = m_texture;
    if (metaData)
        *metaData = m_displayFrameInfo;
    return true;
}

void AVCVideoDevice::setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                                    const std::shared_ptr<KTMFVideoDescription>& metaData)
{
    {
        // Both parts change under one lock, so getCurrentFrame cannot pair a picture with another
        // frame's description. The delegate is told after the lock is released and may call back
        // into this object.
        std::lock_guard lock(m_mutex);
        m_texture = sample;
        m_displayFrameInfo = metaData;
    }
    if (m_sourceDelegate)
        m_sourceDelegate->setNewestFrame(sample, metaData);
}

std::shared_ptr<KTMFVideoDescription> AVCVideoDevice::generateVideoFrameDescriptorForNextFrame()
{
    auto info = std::make_shared<KTMFVideoDescription>();
    info->setFrameNumber(++m_frameNumber);
    return info;
}

void AVCVideoDevice::errorReceivingFrame()
{
    // Errors up to frame number 100 pass silently, so trouble while a stream starts gives no
    // warning; from 101 on the delegate is told.
    if (m_frameNumber > 100 && m_sourceDelegate)
        m_sourceDelegate->warnOfDroppedFrame(getNativeFormat());
}

void AVCVideoDevice::setNativeFrameInfo(std::shared_ptr<KTMFVideoDescription> info)
{
    std::lock_guard lock(m_mutex);
    m_nativeFrameInfo = std::move(info);
}

std::shared_ptr<KTMFVideoDescription> AVCVideoDevice::getNativeFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_nativeFrameInfo;
}

std::shared_ptr<KTMFVideoDescription> AVCVideoDevice::getDisplayFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_displayFrameInfo;
}

int32_t AVCVideoDevice::shouldBeRecording() const
{
    // The status is asked from the deck on the spot, so the call takes a full transaction. Three
    // answers are possible: 1 while recording, 0 otherwise, -1 if the deck gives no usable state.
    // A recording on pause gives 0.
    const auto status = deviceControlTapeTransportStatus();
    if (status == TapeNotImplemented || status == TapeUnknown)
        return -1;
    return status == TapeRecording ? 1 : 0;
}

bool AVCVideoDevice::hasDeckControl() const
{
    const auto status = deviceControlTapeTransportStatus();
    // A deck changing state answers TapeUnknown, so this can be false for a moment on a deck that
    // does have control.
    return status != TapeNoMedium && status != TapeNotImplemented && status != TapeUnknown;
}

// ---------------------------------------------------------------- settings and state

void AVCVideoDevice::setEnableAudio(bool value)
{
    // Returning on an equal value keeps a control bound in both directions from triggering itself
    // again. The next three setters do the same.
    if (value == m_enableAudio)
        return;
    m_enableAudio = value;
    emit enableAudioChanged(value);
}

void AVCVideoDevice::setEnableVideo(bool value)
{
    if (value == m_enableVideo)
        return;
    m_enableVideo = value;
    emit enableVideoChanged(value);
}

void AVCVideoDevice::setEnableTimecode(bool value)
{
    if (value == m_enableTimecode)
        return;
    m_enableTimecode = value;
    emit enableTimecodeChanged(value);
}

void AVCVideoDevice::setCanAlterDeviceSettings(bool value)
{
    if (value == m_canAlterDeviceSettings)
        return;
    m_canAlterDeviceSettings = value;
    emit canAlterDeviceSettingsChanged(value);
}

QString AVCVideoDevice::deviceName() const
{
    std::lock_guard lock(m_mutex);
    return m_deviceName;
}

void AVCVideoDevice::setDeviceName(const QString& name)
{
    {
        // The lock ends before the delegate and the signal, because a receiver that reads
        // deviceName() takes the same mutex.
        std::lock_guard lock(m_mutex);
        if (name == m_deviceName)
            return;
        m_deviceName = name;
    }
    if (m_sourceDelegate)
        m_sourceDelegate->setSourceDescription(name);
    emit deviceNameChanged(name);
}

void AVCVideoDevice::setOnlyDecodeIFrames(bool value)
{
    if (value == m_onlyDecodeIFrames)
        return;
    m_onlyDecodeIFrames = value;
    emit onlyDecodeIFramesChanged(value);
}

void AVCVideoDevice::setRemoveDuplicateFrames(bool value)
{
    if (value == m_removeDuplicateFrames)
        return;
    m_removeDuplicateFrames = value;
    emit removeDuplicateFramesChanged(value);
}

void AVCVideoDevice::setPreviewQuality(uint32_t quality)
{
    if (quality == m_previewQuality)
        return;
    // The quality first: a decoder the streaming thread makes after the drop then has the new one.
    m_previewQuality = quality;
    destroyDecompressionSession();
    emit previewQualityChanged(int(quality));
}

void AVCVideoDevice::setPreviewVolume(float value)
{
    // Only the signal depends on a change. The sink gets the value in any case, which setupDevice
    // relies on for a sink made after the volume was set.
    if (value != m_previewVolume) {
        m_previewVolume = value;
        emit previewVolumeChanged(value);
    }
    std::lock_guard lock(m_previewAudioMutex);
    if (m_previewAudio)
        m_previewAudio->setPreviewVolume(value);
}

QVariantMap AVCVideoDevice::getStateAsDict() const
{
    const auto device = captureDevice();
    QVariantMap state;
    // 0 stands for "no device open", and setStateFromDict reads it that way.
    state.insert("GUID", device ? QVariant::fromValue<quint64>(device->guid()) : QVariant(0));
    state.insert("onlyDecodeIFrames", m_onlyDecodeIFrames.load());
    state.insert("removeDuplicateFrames", m_removeDuplicateFrames.load());
    state.insert("previewLevel", QVariant::fromValue<uint>(m_previewQuality.load()));
    return state;
}

void AVCVideoDevice::setStateFromDict(const QVariantMap& state)
{
    // The quality is saved under the name "previewLevel", unlike the property it restores.
    if (state.contains("previewLevel"))
        setPreviewQuality(uint32_t(state.value("previewLevel").toInt()));
    // Cleared so that a GUID from an earlier restore does not survive into this one.
    m_restoreAttributes.clear();
    // A saved 0 means no device was open: open the first free one, as without a GUID.
    if (state.contains("GUID") && state.value("GUID").toULongLong() != 0)
        m_restoreAttributes.insert("GUID", QVariant::fromValue<quint64>(state.value("GUID").toULongLong()));
    // Opens the device two seconds later, even if the state names none. Starting a running timer
    // begins the wait anew, so several restores in quick succession lead to one set-up.
    m_restoreTimer.start(2000);
    if (state.contains("onlyDecodeIFrames"))
        setOnlyDecodeIFrames(state.value("onlyDecodeIFrames").toBool());
    if (state.contains("removeDuplicateFrames"))
        setRemoveDuplicateFrames(state.value("removeDuplicateFrames").toBool());
}

// ---------------------------------------------------------------- AV/C commands

uint32_t AVCVideoDevice::DoAVCTransactionCommand(const uint8_t* command, uint32_t length, uint8_t* response,
                                                 uint32_t* responseLength) const
{
    // Sends one AV/C command by whichever path is available: through the device if it is open,
    // otherwise through a separate command interface. That is how tape control works on a device
    // that is not open. The caller sets responseLength to the size of its buffer.
    const auto device = captureDevice();
    if (!device)
        return avc::kGeneralError;
    if (device->isOpened())
        return device->AVCCommand(command, length, response, responseLength);
    // Held through the command itself, so the interface is created once and commands over it run
    // one after another.
    std::lock_guard lock(m_mutex);
    if (!m_commandInterface) {
        KTLOG(1, "Creating AVCDeviceCommandInterface.\n\n");
        // This callback captures nothing and only logs, so it needs no gate.
        m_commandInterface = device->createCommandInterface([](uint32_t message, uint32_t) {
            if (message == avc::kMessageBusReset)
                KTLOG(1, "device bus has been reset?: %s", "command interface");
            else if (message == avc::kMessageDeviceGone)
                KTLOG(1, "device has gone away: %s", "command interface");
        });
        if (!m_commandInterface) {
            KTLOG(1, "Error: Couldn't activate AVCDevice command interface");
            return avc::kGeneralError;
        }
    }
    return m_commandInterface->AVCCommand(command, length, response, responseLength);
}

void AVCVideoDevice::sendVcrCommand(uint8_t opcode, uint8_t operand) const
{
    // Play, for example, goes out as 00 20 C3 75.
    const uint8_t command[4] = {kControl, kVcrSubunit, opcode, operand};
    uint8_t response[512];
    uint32_t length = sizeof response;
    const uint32_t status = DoAVCTransactionCommand(command, 4, response, &length);
    // Only a failed transaction is logged; what the deck answered in the response bytes is not
    // looked at.
    if (status != avc::kSuccess)
        KTLOG(1, "AVCCommand returned error: 0x%08X\n\n", status);
}

// Asks for the transport state. The buffer must hold 512 bytes, and only when the result is true
// are its first four bytes an answer that may be read.
bool AVCVideoDevice::queryTransportState(uint8_t* response, uint32_t* status) const
{
    const uint8_t command[4] = {kStatus, kVcrSubunit, kTransportState, 0x7F};
    uint32_t length = 512;
    *status = DoAVCTransactionCommand(command, 4, response, &length);
    if (*status == avc::kSuccess && length < 4) // too short to say anything: treat as a failure
        *status = avc::kGeneralError;
    return *status == avc::kSuccess;
}

void AVCVideoDevice::deviceControlPlay() { sendVcrCommand(kPlay, 0x75); }
// Stopping is an operand of the wind opcode; transportStatusForResponse reads the same 0x60 back
// as TapeStopped.
void AVCVideoDevice::deviceControlStop() { sendVcrCommand(kWind, 0x60); }

void AVCVideoDevice::deviceControlPause()
{
    uint8_t response[512] = {};
    uint32_t status = 0;
    const bool ok = queryTransportState(response, &status);
    if (!ok)
        KTLOG(1, "AVCCommand returned error: 0x%08X\n\n", status);
    // A recording must be paused with the record opcode: the answer 0C 20 C2 75 leads to C2 7D. In
    // any other state, and also when the query failed, the play opcode's pause is sent.
    if (ok && response[0] == kStable && response[2] == kRecord)
        sendVcrCommand(kRecord, 0x7D);
    else
        sendVcrCommand(kPlay, 0x7D);
}

void AVCVideoDevice::deviceControlFastForward()
{
    uint8_t response[512] = {};
    uint32_t status = 0;
    // Without a stable answer nothing is sent, as the right command depends on what the tape is
    // doing.
    if (!queryTransportState(response, &status) || response[0] != kStable)
        return;
    // A wound or stopped tape starts winding forward. A playing one goes to 0x3F, the fast end of
    // the forward range, and a paused one steps a single frame with 0x30. While recording neither
    // branch applies, so the recording is not disturbed.
    if (response[2] == kWind)
        sendVcrCommand(kWind, 0x75);
    else if (response[2] == kPlay)
        sendVcrCommand(kPlay, isPausedState(response[3]) ? 0x30 : 0x3F);
}

void AVCVideoDevice::deviceControlRewind()
{
    uint8_t response[512] = {};
    uint32_t status = 0;
    if (!queryTransportState(response, &status) || response[0] != kStable)
        return;
    // Mirrors deviceControlFastForward with the reverse operands: 0x65 winds back, 0x4F is fast
    // reverse play and 0x40 steps one frame back.
    if (response[2] == kWind)
        sendVcrCommand(kWind, 0x65);
    else if (response[2] == kPlay)
        sendVcrCommand(kPlay, isPausedState(response[3]) ? 0x40 : 0x4F);
}

TapeTransportStatus AVCVideoDevice::deviceControlTapeTransportStatus() const
{
    // The query is made here and not through queryTransportState, so that status and length reach
    // the decoder as they came.
    uint8_t response[512] = {};
    uint32_t status = 0;
    uint32_t length = 512;
    const uint8_t command[4] = {kStatus, kVcrSubunit, kTransportState, 0x7F};
    status = DoAVCTransactionCommand(command, 4, response, &length);
    return transportStatusForResponse(status, response, length);
}

// Decodes an answer without touching the device. Example: 0C 20 C3 38 is stable, play, 0x38, and
// gives TapePlaying. The length is checked before the bytes are read, so r needs four valid bytes
// only on success.
TapeTransportStatus AVCVideoDevice::transportStatusForResponse(uint32_t status, const uint8_t* r, uint32_t length)
{
    if (status != avc::kSuccess || length < 4)
        return TapeNotImplemented;
    // The deck is between two states, so the opcode and operand say nothing final yet.
    if (r[0] == kInTransition)
        return TapeUnknown;
    if (r[0] == kNotImplemented || r[0] != kStable)
        return TapeNotImplemented;
    const uint8_t state = r[3];
    switch (r[2]) {
    case kLoadMedium:
        return TapeNoMedium;
    case kRecord:
        // Only 0x7D is a pause; each other operand of the record opcode counts as recording.
        return state == 0x7D ? TapeRecordPause : TapeRecording;
    case kPlay:
        // The forward speeds run from 0x31 to 0x3F around normal play at 0x38, slower below and
        // faster above. The reverse speeds repeat this from 0x41 to 0x4F around 0x48, and the
        // codes just before each range, 0x30 and 0x40, are single steps.
        if (state == 0x30) return TapeNextFrame;
        if (state >= 0x31 && state <= 0x37) return TapeSlowForward;
        if (state == 0x38) return TapePlaying;
        if (state >= 0x39 && state <= 0x3F) return TapeFastForward;
        if (state == 0x40) return TapePreviousFrame;
        if (state >= 0x41 && state <= 0x47) return TapeSlowReverse;
        if (state == 0x48) return TapeReversePlay;
        if (state >= 0x49 && state <= 0x4F) return TapeFastReverse;
        if (state == 0x65) return TapeReversePlay;
        if (state == 0x6D) return TapeNotImplemented;
        if (state == 0x75) return TapePlaying;
        if (state == 0x7D) return TapeForwardPause;
        // An operand not listed above is logged and still counts as playing, because the opcode
        // already says so.
        KTLOG(1, "Play (0x%02X)", state);
        return TapePlaying;
    case kWind:
        if (state == 0x30 || state == 0x31 || state == 0x60) return TapeStopped;
        if (state == 0x45 || state == 0x65) return TapeRewind;
        if (state == 0x75) return TapeFastForward;
        // Some other wind operand: the tape is neither known to stand still nor known to run in
        // one direction.
        return TapeOtherWind;
    default:
        return TapeUnknown;
    }
}
