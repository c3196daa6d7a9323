/*
 * Receives frames from a host program through shared surfaces and passes them to the source as
 * timed samples. The device registers with the relay server, giving it the name of a listener; a
 * component then connects to that listener and sends frame messages directly. Each message goes
 * through displayFrame, which checks it, copies the pixels out of the surface and hands the result
 * to deliverFrame. Server replies are queued to the device's own thread, while frames are handled
 * on the connection's thread, so the host ID, the component connection and the delegate each have
 * a mutex. The host ID must be set before registration, which does nothing without one.
 */
#include "sources/PeerlineVideoDevice.h"

#include "controls/GuiThread.h"
#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFVideoDescription.h"
#include "platform/ipc/LocalRpc.h"
#include "platform/ipc/PeerlineProtocol.h"
#include "sources/PeerlineFrameRules.h"
#include "sources/PeerlineLoginItem.h"

#include <QMetaObject>
#include <QTimer>

namespace peerline = orvane::ipc::peerline;
using orvane::ipc::IpcDict;
using orvane::ipc::IpcValue;

namespace {

const QString kHostNeedsRestart = QStringLiteral("Host needs restart");

// Builds the item list for a popup in the sidebar. An entry titled "-" is a separator and gets no
// ItemEnabled key.
QVariantList menu(std::initializer_list<std::pair<QString, int64_t>> entries)
{
    QVariantList items;
    for (const auto& [title, tag] : entries) {
        QVariantMap item{{QStringLiteral("ItemName"), title}, {QStringLiteral("ItemTag"), qlonglong(tag)}};
        if (title != QLatin1String("-"))
            item.insert(QStringLiteral("ItemEnabled"), true);
        items << item;
    }
    return items;
}

QVariantList frameSizeMenu()
{
    QVariantList items;
    for (const char* code : {"6480", "6486", "7480", "748a", "7486", "074a", "-", "0705", "075a", "-", "0907", "1207", "-",
             "1210", "1410", "1910", "-", "2010", "2015", "-", "3821", "4021"}) {
        if (code[0] == '-') {
            items << QVariantMap{{QStringLiteral("ItemName"), QStringLiteral("-")}, {QStringLiteral("ItemTag"), 0}};
            continue;
        }
        // Packs the four characters into one number, first character highest: "1910" becomes
        // 0x31393130. The step through uint8_t keeps a negative char from spreading its sign bit
        // over the higher bytes.
        const uint32_t tag = uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16
            | uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
        items << QVariantMap{{QStringLiteral("ItemName"), KTMFVideoDescription::getDisplayNameForFrameFormat(int32_t(tag))},
            {QStringLiteral("ItemTag"), qlonglong(tag)}};
    }
    return items;
}

} // namespace

PeerlineVideoDevice::PeerlineVideoDevice(QObject* parent)
    : OVVideoDevice(parent)
    , m_deviceName(tr("Peerline"))
    , m_selectedVideoFormat(FourCC("2vuy"))
    , m_selectedVideoFrameSize(int32_t(FourCC("1910")))
{
    // The check runs only for devices made on the GUI thread. creationCheck() returns the stored
    // function, and the second pair of parentheses calls it.
    if (gui::isGuiThread() && creationCheck())
        creationCheck()();
}

// One function is shared by all devices. Being a local static, it is made on first use, so
// setCreationCheck works whatever the order of static initialisation. An empty function means no
// check.
std::function<void()>& PeerlineVideoDevice::creationCheck()
{
    static std::function<void()> check;
    return check;
}

void PeerlineVideoDevice::setCreationCheck(std::function<void()> check)
{
    creationCheck() = std::move(check);
}

PeerlineVideoDevice::~PeerlineVideoDevice()
{
    closeConnections();
}

// Each entry of DeviceList carries the name and bundle ID under the same keys that
// setupAsyncWithAttributes reads, so an entry chosen from the list can be passed straight to a new
// device.
OVVideoDevicePlugin PeerlineVideoDevice::plugin()
{
    OVVideoDevicePlugin plugin;
    plugin.className = QString::fromLatin1(kClassName);
    plugin.create = [] { return std::make_unique<PeerlineVideoDevice>(); };
    plugin.pluginVersion = [] { return 2; };
    plugin.menuItemString = [] { return QStringLiteral(" "); };
    plugin.DeviceList = [] {
        QVariantList hosts;
        for (const auto& host : PeerlineFrameRules::hosts())
            hosts << QVariantMap{{QString::fromLatin1(kDeviceNameKey), QString::fromUtf8(host.name)},
                {QString::fromLatin1(kDeviceClassKey), QString::fromLatin1(kClassName)},
                {QString::fromLatin1(kDeviceEnabledKey), true},
                {QString::fromLatin1(kBundleIDKey), QString::fromUtf8(host.bundleID)}};
        return hosts;
    };
    return plugin;
}

QString PeerlineVideoDevice::hostBundleID() const
{
    // The string is copied while the lock is held, because displayFrame reads the same member on
    // the component connection's thread.
    std::lock_guard lock(m_hostMutex);
    return QString::fromStdString(m_hostBundleID);
}

void PeerlineVideoDevice::setHostBundleID(const QString& hostId)
{
    std::lock_guard lock(m_hostMutex);
    m_hostBundleID = hostId.toStdString();
}

bool PeerlineVideoDevice::hostSupportsFormatSelection() const
{
    std::lock_guard lock(m_hostMutex);
    return PeerlineFrameRules::hostSupportsFormatSelection(m_hostBundleID);
}

bool PeerlineVideoDevice::hostSupportsFramesizeSelection() const
{
    std::lock_guard lock(m_hostMutex);
    return PeerlineFrameRules::hostSupportsFramesizeSelection(m_hostBundleID);
}

void PeerlineVideoDevice::setupAsyncWithAttributes(const QVariantMap& attributes)
{
    // Name and host are stored before the connection is set up, since registerWithServer reads the
    // host ID and sends it to the server.
    setDeviceName(attributes.value(QString::fromLatin1(kDeviceNameKey)).toString());
    setHostBundleID(attributes.value(QString::fromLatin1(kBundleIDKey)).toString());
    setupConnection();
}

bool PeerlineVideoDevice::isConnectedToServer() const
{
    return m_server && m_server->isOpen();
}

pid_t PeerlineVideoDevice::relayServerPid() const
{
    return isConnectedToServer() ? m_server->peerPid() : 0;
}

void PeerlineVideoDevice::setupConnection()
{
    // Old connections go first, so that a change of host never leaves a component paired for the
    // earlier host in place. The outcome of the registration is not passed on; isConnectedToServer
    // tells it.
    closeConnections();
    registerWithServer();
}

// Connects to the server, asks for the host's default format, opens a listener and sends the
// listener's name with the host ID. The members are assigned only after the registration has been
// sent, so a failed attempt leaves m_server and m_listener untouched, and the callers have emptied
// both beforehand. Connecting may launch the server, which can block the calling thread for some
// seconds.
bool PeerlineVideoDevice::registerWithServer()
{
    const std::string hostId = hostBundleID().toStdString();
    if (hostId.empty())
        return false;
    PeerlineLoginItem::Error error;
    // Server messages arrive on the connection's reader thread; the device needs nothing from the
    // pairing itself (the component connects on its own), only a note in the log.
    auto server = PeerlineLoginItem::connectToServer(
        peerline::peerConnectionProtocol(),
        [](orvane::ipc::RpcConnection&, const orvane::ipc::IpcMessage& message) {
            if (message.selector == peerline::kPeerEstablished)
                KTLOG(KTLogging::Routine, "connection to p2p server endpoint established: %s", message.args[0].string()->c_str());
            else
                KTLOG(KTLogging::Routine, "connection to p2p server endpoint interrupted");
        },
        [this] { QMetaObject::invokeMethod(this, [this] { serverWentAway(); }, Qt::QueuedConnection); }, &error);
    if (!server) {
        KTLOG(KTLogging::Routine, "Failed to connect to login item: %s (%s)", qUtf8Printable(error.failureReason),
            qUtf8Printable(error.description));
        return false;
    }
    server->start();
    // The reply is applied on the main thread, where the sidebar reads the properties. The device
    // closes this connection (joining its reader) before it goes, so the call never outlives it.
    server->call(peerline::kGetDefaultFormat, {IpcValue(hostId)}, [this](const orvane::ipc::IpcArray& args) {
        // A reply without a dictionary changes nothing, and the device keeps its present format
        // settings.
        if (args.empty() || !args[0].dict())
            return;
        IpcDict format = *args[0].dict();
        // The dictionary is captured by value, because the queued call runs after this callback
        // has returned. With the device as its context, Qt discards the call if the device is
        // destroyed first.
        QMetaObject::invokeMethod(this, [this, format] { applyDefaultFormat(format); }, Qt::QueuedConnection);
    });

    std::string reason;
    auto listener = orvane::ipc::RpcEndpoint::create([this](int fd) { componentConnected(fd); }, &reason);
    // The listener has to exist before the message is sent, since the message carries its name.
    // Without a listener the send is skipped, and the log below then gives the reason that
    // creating it left.
    if (!listener || !server->send(peerline::kInitializeFromClient, {IpcValue(listener->name()), IpcValue(hostId)})) {
        KTLOG(KTLogging::Routine, "Failed to query Peerline server: %s",
            listener ? "the registration could not be sent" : reason.c_str());
        server->close();
        return false;
    }
    m_server = std::move(server);
    m_listener = std::move(listener);
    return true;
}

void PeerlineVideoDevice::closeConnections()
{
    // The order matters: the server connection is closed and the listener dropped before the
    // component is taken out, so that neither brings in a new one afterwards. The component is
    // moved out under the lock but closed outside it, as closing waits for its reader thread.
    if (m_server)
        m_server->close();
    m_listener.reset();
    std::unique_ptr<orvane::ipc::RpcConnection> component;
    {
        std::lock_guard lock(m_componentMutex);
        component = std::move(m_component);
    }
    if (component)
        component->close();
    m_server.reset();
}

// The server went away (it crashed or was killed). A paired component goes on sending directly,
// but a later pairing needs both sides registered again: this side starts the server again and
// registers anew (the component re-registers on its own). A few tries, a second apart.
void PeerlineVideoDevice::serverWentAway()
{
    // Nothing is done while retries are already under way, or when m_server is empty because the
    // device closed the connection itself.
    if (m_reconnectTries > 0 || !m_server)
        return;
    KTLOG(KTLogging::Routine, "the relay server went away; registering again");
    // Five tries in all: the first on the next turn of the event loop, the other four a second
    // apart.
    m_reconnectTries = 5;
    QTimer::singleShot(0, this, [this] { retryRegistration(); });
}

void PeerlineVideoDevice::retryRegistration()
{
    if (m_reconnectTries <= 0)
        return;
    // Counted down before the attempt, so the fifth failure leaves 0 and sets no further timer. A
    // success also puts it back to 0, which lets serverWentAway start a new round later.
    --m_reconnectTries;
    if (m_server)
        m_server->close();
    m_listener.reset(); // the component's own connection stays: frames keep arriving
    m_server.reset();
    if (registerWithServer()) {
        m_reconnectTries = 0;
        return;
    }
    if (m_reconnectTries > 0)
        QTimer::singleShot(1000, this, [this] { retryRegistration(); });
}

void PeerlineVideoDevice::applyDefaultFormat(const IpcDict& format)
{
    // Gives nullopt for a key that is missing or holds no integer, so a partial dictionary updates
    // only the settings it names.
    auto integer = [&](const char* key) -> std::optional<int64_t> {
        auto it = format.find(key);
        if (it == format.end() || !it->second.integer())
            return std::nullopt;
        return *it->second.integer();
    };
    // Stored as they come, without sending them back to the server.
    if (auto value = integer(peerline::kVideoFormat)) {
        m_selectedVideoFormat = uint32_t(*value);
        emit selectedVideoFormatChanged();
    }
    if (auto value = integer(peerline::kVideoFrameSize)) {
        m_selectedVideoFrameSize = int32_t(*value);
        emit selectedVideoFrameSizeChanged();
    }
    if (auto value = integer(peerline::kVideoFrameRate)) {
        m_deckControlFrameRate = int32_t(*value);
        emit deckControlFrameRateChanged();
    }
    if (auto value = integer(peerline::kVideoColorSpace)) {
        m_selectedColorSpace = int32_t(*value);
        emit selectedColorSpaceChanged();
    }
}

// Sends all four settings even when one has changed, together with the host ID they belong to.
// Without an open connection the change stays local, and the default format received after a later
// registration can replace it.
void PeerlineVideoDevice::syncFormatSettingsToPeerlineServer()
{
    if (!m_server || !m_server->isOpen())
        return;
    const IpcDict format = {
        {peerline::kVideoFormat, IpcValue(uint32_t(m_selectedVideoFormat))},
        {peerline::kVideoFrameSize, IpcValue(int64_t(m_selectedVideoFrameSize))},
        {peerline::kVideoFrameRate, IpcValue(int64_t(m_deckControlFrameRate))},
        {peerline::kVideoColorSpace, IpcValue(int64_t(m_selectedColorSpace))},
    };
    if (!m_server->send(peerline::kSetDefaultFormat, {IpcValue(format), IpcValue(hostBundleID().toStdString())}))
        KTLOG(KTLogging::Routine, "Failed to query Peerline server: the format could not be sent");
}

void PeerlineVideoDevice::setSelectedVideoFormat(uint value)
{
    // An unchanged value stops here, which spares the server a message and keeps a two-way binding
    // from going round in circles. The other setters do the same.
    if (value == m_selectedVideoFormat)
        return;
    m_selectedVideoFormat = value;
    emit selectedVideoFormatChanged();
    syncFormatSettingsToPeerlineServer();
}

void PeerlineVideoDevice::setSelectedVideoFrameSize(int value)
{
    if (value == m_selectedVideoFrameSize)
        return;
    m_selectedVideoFrameSize = value;
    emit selectedVideoFrameSizeChanged();
    syncFormatSettingsToPeerlineServer();
}

void PeerlineVideoDevice::setSelectedColorSpace(int value)
{
    if (value == m_selectedColorSpace)
        return;
    m_selectedColorSpace = value;
    emit selectedColorSpaceChanged();
    syncFormatSettingsToPeerlineServer();
}

void PeerlineVideoDevice::setDeckControlFrameRate(int value)
{
    if (value == m_deckControlFrameRate)
        return;
    m_deckControlFrameRate = value;
    emit deckControlFrameRateChanged();
    syncFormatSettingsToPeerlineServer();
}

// Runs on the listener's accept thread. One component connection at a time: the one before is
// closed (its reader joined) before the new one starts, so frames never overlap.
void PeerlineVideoDevice::componentConnected(int fd)
{
    auto connection = std::make_unique<orvane::ipc::RpcConnection>(fd, peerline::clientProtocol(),
        [this](orvane::ipc::RpcConnection&, const orvane::ipc::IpcMessage& message) {
            // Argument 1 is read as an integer and argument 2 as a dictionary without a test, so
            // clientProtocol() must accept only messages of that shape.
            displayFrame(uint32_t(*message.args[1].integer()), *message.args[2].dict());
        });
    std::lock_guard lock(m_componentMutex);
    if (m_component)
        m_component->close();
    m_component = std::move(connection);
    // Started only once it is stored, so closeConnections can find and close any connection whose
    // reader is running.
    m_component->start();
}

// Takes one frame message from surface to sample. The cheap tests come first: the host, the
// surface, the attributes and the chosen format are all checked before a pixel is copied, and a
// frame that fails one of them goes no further.
void PeerlineVideoDevice::displayFrame(uint32_t surfaceID, const IpcDict& attributes)
{
    {
        std::lock_guard lock(m_hostMutex);
        if (!PeerlineFrameRules::isFromHost(attributes, m_hostBundleID))
            return; // another host's frame
    }
    std::string error;
    const orvane::ipc::SurfaceMapping* surface = m_surfaces.lookup(surfaceID, &error);
    if (!surface)
        return; // no such surface (any more)
    const size_t allocationSize = surface->allocationSize();
    QString why;
    const auto frame = PeerlineFrameRules::readFrame(attributes, allocationSize, &why);
    if (!frame) {
        logDroppedFrame(why);
        return;
    }
    // Set before the format check, so videoFrameSize also reports the size of a frame that is then
    // refused.
    m_boundsWidth = frame->width;
    m_boundsHeight = frame->height;
    const PeerlineFrameRules::Settings settings{m_selectedVideoFormat, m_selectedVideoFrameSize, m_selectedColorSpace};
    bool passes;
    {
        // The host lock is taken a second time instead of being held since the first test, so that
        // looking up the surface and reading the attributes do not hold up a thread that sets the
        // host.
        std::lock_guard lock(m_hostMutex);
        passes = PeerlineFrameRules::passesFormatCheck(*frame, settings, m_hostBundleID);
    }
    if (!passes) {
        // The frame is well formed but differs from what the sidebar chose, so the source shows a
        // message in place of dropping it silently. The next matching frame clears the message.
        setHostNeedsRestart(true);
        return;
    }
    setHostNeedsRestart(false);
    // Forgetting the reason after a good frame lets the same fault be logged again if it comes
    // back.
    m_lastDropReason.clear();

    // Made before the surface is locked, which keeps the allocation and the setters out of the
    // time the host may have to wait.
    const auto info = describeFrame(*frame, allocationSize);
    // The write count is optional: without an integer under this key the refill test is skipped
    // and the copy is always made.
    auto written = attributes.find(peerline::kSurfaceWriteCount);
    const int64_t* expectedWrite = written != attributes.end() ? written->second.integer() : nullptr;
    // The surface's lock is held for the copy alone: the host waits for it before it writes its
    // next frame into this surface, so it must never wait for the displays and recorders as well.
    KTMFVideoSampleDataRef sample;
    surface->read([&](const uint8_t* pixels, size_t, uint32_t writeCount) {
        // Refilled since this message was sent: the frame is gone, and the message that names the
        // newer one follows. Showing it now would show the newer frame twice, or out of turn.
        if (expectedWrite && uint32_t(*expectedWrite) != writeCount)
            return;
        // One copy, from the surface rows into the pooled buffer's pitch, flipped there when asked.
        sample = m_videoSampleSource.videoSampleDataForRows(pixels, size_t(frame->rowBytes), size_t(frame->height), *info,
            frame->flipped);
    });
    // The sample stays null when the surface was refilled, so such a frame is not delivered and
    // uses up no frame number.
    if (sample)
        deliverFrame(sample, info);
}

std::shared_ptr<KTMFVideoDescription> PeerlineVideoDevice::describeFrame(const PeerlineFrameRules::RelayedFrame& frame,
    size_t allocationSize)
{
    // A new description for every frame (one handed out is never changed), in recycled memory.
    auto info = std::allocate_shared<KTMFVideoDescription>(KTRecyclingAllocator<KTMFVideoDescription>(m_descriptionBlocks));
    info->setWidth(frame.describedWidth);
    info->setHeight(frame.describedHeight);
    info->setCodec(frame.codec);
    info->setRowBytes(frame.rowBytes);
    info->setTimeScale(PeerlineFrameRules::kTimeScale);
    info->setFrameDuration(PeerlineFrameRules::kFrameDuration);
    info->setFramerate(29.97f);
    info->setDisplayOffsetTime(0);
    info->setColorSpace(frame.colorSpace);
    // An aspect of 0 means that no class fitted the frame's shape, and the description then keeps
    // its own default.
    if (frame.aspect)
        info->setDisplayAspectRatio(frame.aspect);
    if (!m_imageDescription) {
        m_imageDescription = std::make_shared<KTMFImageDescription>();
        m_imageDescription->cType = frame.codec;
        m_imageDescription->width = int16_t(frame.describedWidth);
        m_imageDescription->height = int16_t(frame.describedHeight);
        m_imageDescription->dataSize = int32_t(allocationSize);
    }
    info->setImageDescriptionH(m_imageDescription);
    return info;
}

// Numbers and times the frame once it is taken, and hands it to the source.
void PeerlineVideoDevice::deliverFrame(const KTMFVideoSampleDataRef& sample, const std::shared_ptr<KTMFVideoDescription>& info)
{
    // Only delivered frames are counted, so dropped ones leave no gap in numbers or times. Frame 1
    // gets sync time 33333 and frame 30 gets 1000000.
    const uint64_t frameNumber = m_framecount++;
    info->setFrameNumber(frameNumber);
    const uint64_t syncTime = PeerlineFrameRules::syncTimeForFrame(frameNumber);
    info->setSyncTime(syncTime);
    info->setPts(int64_t(syncTime));
    info->setDts(int64_t(syncTime));

    // Stored before the delegate is looked at, so getCurrentFrame has the newest frame even when
    // no source is attached.
    m_newestFrame.store(sample, info);
    // Held through all three calls, so a thread that replaces the delegate waits until this frame
    // is handed over, and the old delegate gets no frame after that.
    std::lock_guard lock(m_delegateMutex);
    if (m_sourceDelegate) {
        m_sourceDelegate->setNewestFrame(sample, info);
        m_sourceDelegate->saveVideoToFile(sample, info, syncTime);
        m_sourceDelegate->saveDecompedVideoToFile(sample, info, syncTime);
    }
}

// The message is set and cleared on changes only, not for every frame.
void PeerlineVideoDevice::setHostNeedsRestart(bool needsRestart)
{
    // Compared first because displayFrame calls this for every frame that reaches the format
    // check.
    if (needsRestart == m_hostNeedsRestart)
        return;
    m_hostNeedsRestart = needsRestart;
    std::lock_guard lock(m_delegateMutex);
    if (m_sourceDelegate)
        m_sourceDelegate->setErrorDescription(needsRestart ? kHostNeedsRestart : QString());
}

void PeerlineVideoDevice::logDroppedFrame(const QString& why)
{
    if (why == m_lastDropReason)
        return; // once per reason, not once per frame
    m_lastDropReason = why;
    KTLOG(KTLogging::Warning, "relay: dropped %s", qUtf8Printable(why));
}

OVVideoDeviceDelegate* PeerlineVideoDevice::sourceDelegate() const
{
    std::lock_guard lock(m_delegateMutex);
    return m_sourceDelegate;
}

void PeerlineVideoDevice::setSourceDelegate(OVVideoDeviceDelegate* delegate)
{
    {
        // The lock covers the swap alone. registerSidebarParameters calls sourceDelegate(), which
        // takes the same mutex, so the calls below have to come after it is released.
        std::lock_guard lock(m_delegateMutex);
        if (delegate == m_sourceDelegate)
            return;
        m_sourceDelegate = delegate;
    }
    if (!delegate)
        return;
    // A new delegate is told the name here, because setDeviceName reports only later changes.
    delegate->setSourceDescription(m_deviceName);
    registerSidebarParameters();
}

// Describes the device's controls to the delegate, each bound by property name to this object.
// "Video" is registered first, as the others name it as their group. The host's abilities are read
// once, here, so the host ID has to be set before the delegate for the format controls to appear.
void PeerlineVideoDevice::registerSidebarParameters()
{
    const QVariant self = QVariant::fromValue<QObject*>(this);
    const QString canAlter = QStringLiteral("canAlterDeviceSettings");
    // Fills in what every control shares. The enabled binding is a plain string for one property
    // and a list for several; a null group name makes a top-level item.
    auto parameter = [&](const char* label, const char* groupName, QStringList enabled) {
        QVariantMap attributes{{QStringLiteral("SideBarItemNameKey"), tr(label)}, {QStringLiteral("SideBarItemBindObject"), self},
            {QStringLiteral("SideBarItemEnabledBinding"), enabled.size() == 1 ? QVariant(enabled[0]) : QVariant(enabled)}};
        if (groupName)
            attributes.insert(QStringLiteral("GroupName"), QString::fromLatin1(groupName));
        return attributes;
    };
    OVVideoDeviceDelegate* delegate = sourceDelegate();

    QVariantMap video = parameter("Video", nullptr, {canAlter});
    video.insert(QStringLiteral("SideBarItemValueBinding"), QStringLiteral("enableVideo"));
    delegate->registerParameterOfType(QStringLiteral("CheckBoxGroupItem"), video);

    QVariantMap device = parameter("Device", "Video", {QStringLiteral("enableVideo"), canAlter});
    device.insert(QStringLiteral("SideBarItemValueBinding"), QStringLiteral("deviceName"));
    delegate->registerParameterOfType(QStringLiteral("TextFieldItem"), device);

    if (hostSupportsFormatSelection()) {
        QVariantMap format = parameter("Format", "Video", {canAlter});
        // A popup binds the tag of the chosen item, not its title. These tags are the values
        // passesFormatCheck compares with the frame's codec.
        format.insert(QStringLiteral("SideBarItemTagBinding"), QStringLiteral("selectedVideoFormat"));
        format.insert(QStringLiteral("SideBarItemMenuItems"),
            menu({{QStringLiteral("YCbCr 8bit"), FourCC("2vuy")}, {QStringLiteral("YCbCr 10bit"), FourCC("v210")},
                {QStringLiteral("RGB 8bit"), 32}, {QStringLiteral("RGB 10bit"), FourCC("R10k")}}));
        delegate->registerParameterOfType(QStringLiteral("PopupItem"), format);

        QVariantMap colorSpace = parameter("Colorspace", "Video", {canAlter});
        colorSpace.insert(QStringLiteral("SideBarItemTagBinding"), QStringLiteral("selectedColorSpace"));
        colorSpace.insert(QStringLiteral("SideBarItemMenuItems"), menu({{QStringLiteral("Rec709"), 2}, {QStringLiteral("CCIR601"), 1}}));
        delegate->registerParameterOfType(QStringLiteral("PopupItem"), colorSpace);
    }
    if (hostSupportsFramesizeSelection()) {
        QVariantMap frameSize = parameter("Frame Size", "Video", {QStringLiteral("enableVideo"), canAlter});
        frameSize.insert(QStringLiteral("SideBarItemTagBinding"), QStringLiteral("selectedVideoFrameSize"));
        frameSize.insert(QStringLiteral("SideBarItemMenuItems"), frameSizeMenu());
        delegate->registerParameterOfType(QStringLiteral("PopupItem"), frameSize);
    }
}

bool PeerlineVideoDevice::getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>* sample,
    std::shared_ptr<KTMFVideoDescription>* metaData) const
{
    return m_newestFrame.get(sample, metaData);
}

std::shared_ptr<KTMFVideoDescription> PeerlineVideoDevice::getNativeFormat() const
{
    return m_newestFrame.description();
}

// Gives the size as the attributes state it, so a width of 1 is reported as 1 although the frame's
// description says 2.
QSizeF PeerlineVideoDevice::videoFrameSize() const
{
    return QSizeF(m_boundsWidth, m_boundsHeight);
}

void PeerlineVideoDevice::setEnableVideo(bool value)
{
    if (value == m_enableVideo)
        return;
    // Stores the flag and announces it to the bindings; displayFrame does not consult it.
    m_enableVideo = value;
    emit enableVideoChanged(value);
}

void PeerlineVideoDevice::setCanAlterDeviceSettings(bool value)
{
    if (value == m_canAlterDeviceSettings)
        return;
    m_canAlterDeviceSettings = value;
    emit canAlterDeviceSettingsChanged(value);
}

void PeerlineVideoDevice::setDeviceName(const QString& name)
{
    if (name == m_deviceName)
        return;
    m_deviceName = name;
    emit deviceNameChanged(name);
    // The pointer is fetched under the lock and used after its release. It is null until a source
    // attaches, and setSourceDelegate passes the name on then.
    if (auto* delegate = sourceDelegate())
        delegate->setSourceDescription(name);
}

// Saves the name and the host only. The format settings are not part of the state; they come from
// the server's default for the host after registration.
QVariantMap PeerlineVideoDevice::getStateAsDict() const
{
    return {{QStringLiteral("deviceName"), m_deviceName}, {QStringLiteral("bundleID"), hostBundleID()}};
}

// A recalled relay source connects at once, as one made from the menus does: otherwise it would
// show nothing until made again.
void PeerlineVideoDevice::setStateFromDict(const QVariantMap& state)
{
    // A key that is missing leaves the present value alone. Both values are restored before the
    // connection is set up, because the registration uses the host ID.
    if (state.contains(QStringLiteral("deviceName")))
        setDeviceName(state.value(QStringLiteral("deviceName")).toString());
    if (state.contains(QStringLiteral("bundleID")))
        setHostBundleID(state.value(QStringLiteral("bundleID")).toString());
    setupConnection();
}
