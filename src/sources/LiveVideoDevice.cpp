/*
 * Runs a V4L2 device as a source of pictures and sound. setupAsyncWithAttributes() opens the
 * device from saved settings, a path or a name, then applies sound, deck and format before
 * startCapture() starts the thread. There captureLoop() feeds handleFrame(), which times, records,
 * decodes, stores and delivers pictures; sound arrives in handleAudio() on another thread.
 * m_delegateMutex guards the delegate and the error text, m_deckMutex the deck. Changes to the
 * stream's input or format go through withCaptureStopped(), because the capture thread uses the
 * device, decoder and picture format while it runs.
 */
#include "sources/LiveVideoDevice.h"

#include "controls/SideBarKeys.h"
#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFAudioDescription.h"
#include "foundation/KTStringHelpers.h"
#include "platform/NotificationCenter.h"
#include "sources/LiveCaptureControlsDialog.h"

#include <QCborMap>
#include <QCborValue>
#include <QFileInfo>

#include <linux/videodev2.h>

#include <cerrno>
#include <cmath>
#include <ctime>

namespace {

// Joins seconds and nanoseconds into whole microseconds: 12 s and 345678901 ns give 12345678.
// Sound blocks are stamped on the same clock, so the sync times of pictures and sound can be
// compared.
uint64_t monotonicMicros()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000ull + uint64_t(now.tv_nsec) / 1000ull;
}

// A stable code for a driver name: its first four characters, padded with blanks.
uint32_t driverCode(const QString& driver)
{
    // The blanks are added before the cut, so four characters are there even for an empty driver
    // name.
    const QByteArray name = (driver.toLatin1() + "    ").left(4);
    // The step through uint8_t keeps characters above 127 from spreading their sign bit over the
    // other bytes; "uvc" gives 0x75766320.
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) | (uint32_t(uint8_t(name[2])) << 8)
           | uint32_t(uint8_t(name[3]));
}

// An encoding the driver names itself wins over the colour space. With the default encoding and
// colour space 0 nothing is known, so the switch ends at ColorSpaceUnknown.
int32_t colorSpaceFor(const V4l2Capture::Picture& picture)
{
    uint32_t encoding = picture.ycbcrEncoding;
    if (encoding == V4L2_YCBCR_ENC_DEFAULT) {
        // The colour space's own encoding: HD video 709; SD video, sRGB webcams and JPEG 601.
        if (picture.colorspace == V4L2_COLORSPACE_REC709 || picture.colorspace == V4L2_COLORSPACE_DCI_P3)
            encoding = V4L2_YCBCR_ENC_709;
        else if (picture.colorspace != 0)
            encoding = V4L2_YCBCR_ENC_601;
    }
    switch (encoding) {
    case V4L2_YCBCR_ENC_709:
    case V4L2_YCBCR_ENC_XV709: return KTMFVideoDescription::ColorSpaceRec709;
    case V4L2_YCBCR_ENC_601:
    case V4L2_YCBCR_ENC_XV601: return KTMFVideoDescription::ColorSpaceRec601;
    default: return KTMFVideoDescription::ColorSpaceUnknown;
    }
}

// Plain V4L2_FIELD_INTERLACED does not tell the field order and counts as upper field first here.
// Values not listed, such as V4L2_FIELD_NONE, count as progressive.
int32_t interlacingFor(uint32_t field)
{
    switch (field) {
    case V4L2_FIELD_INTERLACED_BT:
    case V4L2_FIELD_SEQ_BT: return KTMFVideoDescription::LowerFieldFirst;
    case V4L2_FIELD_INTERLACED:
    case V4L2_FIELD_INTERLACED_TB:
    case V4L2_FIELD_SEQ_TB: return KTMFVideoDescription::UpperFieldFirst;
    default: return KTMFVideoDescription::Progressive;
    }
}

// Ratios match within 0.01: 720 x 480 (1.5) and 640 x 480 (1.333) both count as 4:3, and 1920 x
// 1080 as 16:9, while 1920 x 1088 (1.765) falls to AspectOther. Height 0 is sorted out before the
// division.
int32_t aspectFor(uint32_t width, uint32_t height)
{
    if (height == 0)
        return KTMFVideoDescription::AspectOther;
    const double ratio = double(width) / double(height);
    if (std::fabs(ratio - 1.5) < 0.01 || std::fabs(ratio - 4.0 / 3.0) < 0.01)
        return KTMFVideoDescription::Aspect4x3;
    if (std::fabs(ratio - 16.0 / 9.0) < 0.01)
        return KTMFVideoDescription::Aspect16x9;
    return KTMFVideoDescription::AspectOther;
}

const char* const kDeckStateChanged = "DeckControlStateChanged";

std::mutex g_audioInputsMutex;
LiveVideoDevice::AudioInputs g_audioInputs;

// The replacement pair counts only when both functions are set, so devices are not listed by one
// source and opened by another. The result is a copy, which the caller can use without the lock.
LiveVideoDevice::AudioInputs defaultAudioInputs()
{
    std::lock_guard lock(g_audioInputsMutex);
    if (g_audioInputs.devices && g_audioInputs.open)
        return g_audioInputs;
    return {listInputDevices, openDeviceInput};
}

// The sound part of a saved settings blob: whether sound was on, its device and channel count.
struct SavedAudio {
    bool enabled = true;
    QString uid;
    int channels = 0;
};

// A blob that is empty, is no CBOR map or has no audio part gives the defaults: sound on, no
// device id, 0 channels. As 0 matches no channel choice, updateAudioInputList() then makes its own
// pick.
SavedAudio savedAudio(const QByteArray& blob)
{
    SavedAudio saved;
    const QCborMap audio = QCborValue::fromCbor(blob).toMap().value(QStringLiteral("audio")).toMap();
    if (audio.isEmpty())
        return saved;
    saved.enabled = audio.value(QStringLiteral("enabled")).toBool(true);
    saved.uid = audio.value(QStringLiteral("uid")).toString();
    saved.channels = int(audio.value(QStringLiteral("channels")).toInteger());
    return saved;
}

} // namespace

// The sound functions are copied here, so setDefaultAudioInputs() affects only devices made after
// it was called. The single-shot timer runs one delayed set-up for each recall started by
// setStateFromDict().
LiveVideoDevice::LiveVideoDevice(QObject* parent)
    : OVVideoDevice(parent), m_backend(currentV4l2Backend()), m_hostClock(monotonicMicros),
      m_portFinder([] { return OVSerialDeckControl().FindPorts(); }),
      m_audioInputs(defaultAudioInputs()), m_audioDescriptionBlocks(std::make_shared<KTRecycledBlocks>()),
      m_descriptionBlocks(std::make_shared<KTRecycledBlocks>())
{
    m_recallTimer.setSingleShot(true);
    connect(&m_recallTimer, &QTimer::timeout, this, [this] { setupAsyncWithAttributes(m_recallAttributes); });
}

void LiveVideoDevice::setDefaultAudioInputs(AudioInputs inputs)
{
    std::lock_guard lock(g_audioInputsMutex);
    g_audioInputs = std::move(inputs);
}

// Both threads call into this object, so they have to end before its members go; destroying a
// std::thread that is still joinable would terminate the program.
LiveVideoDevice::~LiveVideoDevice()
{
    stop();
}

OVVideoDevicePlugin LiveVideoDevice::plugin()
{
    OVVideoDevicePlugin plugin;
    plugin.className = QString::fromLatin1(kClassName);
    plugin.create = [] { return std::make_unique<LiveVideoDevice>(); };
    plugin.pluginVersion = [] { return 2; };
    plugin.menuItemString = [] { return QStringLiteral("Live Capture"); };
    plugin.DeviceList = [] { return DeviceList(currentV4l2Backend()); };
    return plugin;
}

// Opens each node to find out what it is. A node that opens is listed with its inputs, one that
// fails but names its driver is left out, and one that fails without naming a driver is listed as
// disabled.
QVariantList LiveVideoDevice::DeviceList(const std::shared_ptr<V4l2Backend>& backend)
{
    QVariantList list;
    for (const QString& path : backend->deviceNodes()) {
        V4l2Capture capture(backend);
        const QString error = capture.open(path);
        const V4l2Capture::Identity& identity = capture.identity();
        if (!error.isEmpty() && !identity.driver.isEmpty())
            continue; // answers, but captures nothing (metadata and output nodes)
        QVariantMap entry;
        const QString name = identity.card.isEmpty() ? QFileInfo(path).fileName() : identity.card;
        entry.insert(QString::fromLatin1(kDeviceNameKey), name);
        entry.insert(QStringLiteral("deviceName"), name);
        entry.insert(QStringLiteral("cType"), driverCode(identity.driver));
        entry.insert(QString::fromLatin1(kDeviceClassKey), QString::fromLatin1(kClassName));
        entry.insert(QString::fromLatin1(kDevicePathKey), path);
        // The entry stays visible with the general unavailable text, so the user sees that the
        // node is there though it cannot be chosen.
        if (!error.isEmpty()) {
            entry.insert(QString::fromLatin1(kDeviceEnabledKey), false);
            entry.insert(QString::fromLatin1(kDeviceErrorDetailsKey), QString::fromLatin1(kUnavailableText));
            list << entry;
            continue;
        }
        bool countable = false;
        QVariantList inputs;
        for (const V4l2Capture::Input& input : capture.inputs(&countable))
            inputs << QVariantMap{{QString::fromLatin1(kDeviceNameKey), input.name},
                                  {QStringLiteral("deviceName"), name},
                                  {QStringLiteral("inputNumber"), int(input.index)}};
        // When the inputs cannot be counted, a disabled "None" is added to the list;
        // updateInputList() uses the same word.
        if (!countable)
            inputs << QVariantMap{{QString::fromLatin1(kDeviceNameKey), QStringLiteral("None")},
                                  {QString::fromLatin1(kDeviceEnabledKey), false}};
        entry.insert(QStringLiteral("Inputs"), inputs);
        entry.insert(QString::fromLatin1(kDeviceEnabledKey), true);
        list << entry;
    }
    return list;
}

// ---- Set-up and stop ---------------------------------------------------------------------------

void LiveVideoDevice::reportError(const QString& text)
{
    KTLOG(KTLogging::Warning, "live capture: %s", qUtf8Printable(text));
    // The text is kept under the delegate's lock, so a delegate set after the failure still gets
    // it from setSourceDelegate(). captureLoop() reports from its own thread, so callers must not
    // hold this lock.
    std::lock_guard lock(m_delegateMutex);
    m_errorText = text;
    if (m_sourceDelegate)
        m_sourceDelegate->setErrorDescription(text);
}

// Stops everything first, so a set-up can be repeated on a running device. Sound, deck and
// compressor are settled before startCapture(), so the stream starts once and already in the
// wanted format.
void LiveVideoDevice::setupAsyncWithAttributes(const QVariantMap& attributes)
{
    m_recallTimer.stop();
    stop();
    if (!openDevice(attributes))
        return;
    // Attributes without saved settings give an enabled SavedAudio, so a newly chosen device
    // starts with sound from the first device found.
    const SavedAudio audio = savedAudio(attributes.value(QStringLiteral("opaqueSettings")).toByteArray());
    if (audio.enabled)
        setUpAudio(audio.uid, audio.channels);
    // The mere presence of a port path turns timecode on; setStateFromDict() passes the key only
    // when timecode is enabled. The saved rate is set after setEnableTimecode(), which may pick a
    // rate of its own, so the saved one wins.
    if (attributes.contains(QStringLiteral("serialPortPath"))) {
        setEnableTimecode(true);
        m_serialPorts = m_portFinder();
        if (attributes.contains(QStringLiteral("serialPortTCFormat")))
            setDeckControlFrameRate(attributes.value(QStringLiteral("serialPortTCFormat")).toInt());
        setSerialPortName(attributes.value(QStringLiteral("serialPortPath")).toString());
        emit listsChanged();
    }
    if (attributes.contains(QStringLiteral("compressorType")))
        setCompressorType(attributes.value(QStringLiteral("compressorType")).toUInt());
    startCapture();
}

// Looks for the device in a fixed order: the saved settings, then a given path, then the first
// listed device with the given name, or the first of all when there is no name. Saved settings
// that cannot be restored are logged and the search goes on.
bool LiveVideoDevice::openDevice(const QVariantMap& attributes)
{
    m_capture = std::make_unique<V4l2Capture>(m_backend);
    QString error;
    const QByteArray blob = attributes.value(QStringLiteral("opaqueSettings")).toByteArray();
    if (!blob.isEmpty()) {
        error = restoreSettings(blob);
        if (error.isEmpty()) {
            m_enableVideo = true;
            return true;
        }
        KTLOG(KTLogging::Warning, "live capture settings not restored (%s): opening by device name",
              qUtf8Printable(error));
    }
    QString path = attributes.value(QString::fromLatin1(kDevicePathKey)).toString();
    const QString name = attributes.value(QStringLiteral("deviceName")).toString();
    if (path.isEmpty()) {
        for (const QVariant& entry : DeviceList(m_backend)) {
            const QVariantMap device = entry.toMap();
            if (name.isEmpty() || device.value(QStringLiteral("deviceName")).toString() == name) {
                path = device.value(QString::fromLatin1(kDevicePathKey)).toString();
                break;
            }
        }
    }
    if (path.isEmpty()) {
        reportError(name.isEmpty() ? QStringLiteral("No capture device is connected")
                                   : QStringLiteral("The capture device \"%1\" is not connected").arg(name));
        return false;
    }
    error = m_capture->open(path);
    if (!error.isEmpty()) {
        // The decision rests on the word "busy" in the error text, here and in startCapture(). If
        // V4l2Capture words that error differently, the user sees the raw text instead of the
        // general one.
        reportError(error.contains(QLatin1String("busy")) ? QString::fromLatin1(kUnavailableText) : error);
        m_capture.reset();
        return false;
    }
    KTLOG(KTLogging::Routine, "setting up vdig with name:%s inputnum:%i", qUtf8Printable(m_capture->identity().card),
          attributes.value(QStringLiteral("inputNumber")).toInt());
    if (attributes.contains(QStringLiteral("inputNumber")))
        m_capture->selectInput(attributes.value(QStringLiteral("inputNumber")).toUInt());
    setDeviceName(m_capture->identity().card);
    m_enableVideo = true;
    // The lists and the picture are read after the input was chosen, because switching a V4L2
    // input can change the formats on offer.
    updateInputList();
    updateCompressorList();
    readPicture();
    return true;
}

// Packs what restoreSettings() and savedAudio() read back. It needs the open device: stop() drops
// m_capture, so a state taken after that holds no device settings.
QByteArray LiveVideoDevice::opaqueSettings() const
{
    if (!m_capture)
        return {};
    QCborMap map;
    map.insert(QStringLiteral("version"), kSettingsVersion);
    map.insert(QStringLiteral("path"), m_capture->path());
    map.insert(QStringLiteral("card"), m_capture->identity().card);
    map.insert(QStringLiteral("busInfo"), m_capture->identity().busInfo);
    map.insert(QStringLiteral("input"), m_selectedInput);
    map.insert(QStringLiteral("pixelFormat"), qint64(m_picture.pixelFormat));
    map.insert(QStringLiteral("width"), qint64(m_picture.width));
    map.insert(QStringLiteral("height"), qint64(m_picture.height));
    QCborMap controls;
    // Controls still at their default are left out, which keeps the blob small and makes
    // restoreSettings() write only the changed ones.
    for (const V4l2Capture::Control& control : m_capture->controls())
        if (control.value != control.defaultValue)
            controls.insert(qint64(control.id), control.value);
    map.insert(QStringLiteral("controls"), controls);
    QCborMap audio;
    audio.insert(QStringLiteral("enabled"), m_enableAudio);
    // The device id and the channel count are stored instead of list positions, since the lists
    // are built anew at each set-up and may come out in another order.
    if (m_selectedAudioDevice >= 0)
        audio.insert(QStringLiteral("uid"), QString::fromStdString(m_audioDevices[size_t(m_selectedAudioDevice)].uid));
    if (m_selectedAudioInput >= 0)
        audio.insert(QStringLiteral("channels"), qint64(m_audioChannelChoices[size_t(m_selectedAudioInput)]));
    map.insert(QStringLiteral("audio"), audio);
    return map.toCborValue().toCbor();
}

// Returns an empty string on success, else a reason, upon which openDevice() goes on by path or
// name. Only an unreadable blob, another settings version or a device that is not found or does
// not open counts as failure; a format or control that is refused is logged and the rest is still
// applied.
QString LiveVideoDevice::restoreSettings(const QByteArray& blob)
{
    QCborParserError parseError;
    const QCborValue value = QCborValue::fromCbor(blob, &parseError);
    if (parseError.error != QCborError::NoError || !value.isMap())
        return QStringLiteral("not our settings");
    const QCborMap map = value.toMap();
    if (map.value(QStringLiteral("version")).toInteger() != kSettingsVersion)
        return QStringLiteral("settings of another version");
    const QString card = map.value(QStringLiteral("card")).toString();
    const QString busInfo = map.value(QStringLiteral("busInfo")).toString();
    // The node that has the same card on the same bus; node numbers change between boots.
    QString path;
    for (const QVariant& entry : DeviceList(m_backend)) {
        const QVariantMap device = entry.toMap();
        const QString candidate = device.value(QString::fromLatin1(kDevicePathKey)).toString();
        // The listed entries carry no bus, so each candidate is opened once more to compare both
        // values. Two cameras of the same model share the card name and differ only in the bus.
        V4l2Capture probe(m_backend);
        if (probe.open(candidate).isEmpty() && probe.identity().card == card && probe.identity().busInfo == busInfo) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty())
        return QStringLiteral("the device \"%1\" is not connected").arg(card);
    QString error = m_capture->open(path);
    if (!error.isEmpty())
        return error;
    // A missing or negative input leaves the device's own choice. The input goes before format and
    // controls because a V4L2 input switch can have side effects on both.
    const qint64 input = map.value(QStringLiteral("input")).toInteger(-1);
    if (input >= 0)
        m_capture->selectInput(uint32_t(input));
    const auto pixelFormat = uint32_t(map.value(QStringLiteral("pixelFormat")).toInteger());
    const auto width = uint32_t(map.value(QStringLiteral("width")).toInteger());
    const auto height = uint32_t(map.value(QStringLiteral("height")).toInteger());
    // An absent format reads as 0 and leaves the format the device already has.
    if (pixelFormat != 0) {
        error = m_capture->setPicture(pixelFormat, width, height);
        if (!error.isEmpty())
            KTLOG(KTLogging::Warning, "saved capture format not restored: %s", qUtf8Printable(error));
    }
    const QCborMap controls = map.value(QStringLiteral("controls")).toMap();
    for (auto it = controls.constBegin(); it != controls.constEnd(); ++it) {
        error = m_capture->setControl(uint32_t(it.key().toInteger()), int32_t(it.value().toInteger()));
        if (!error.isEmpty())
            KTLOG(KTLogging::Warning, "saved control not restored: %s", qUtf8Printable(error));
    }
    setDeviceName(m_capture->identity().card);
    updateInputList();
    updateCompressorList();
    readPicture();
    return {};
}

void LiveVideoDevice::readPicture()
{
    if (!m_capture)
        return;
    const QString error = m_capture->currentPicture(&m_picture);
    if (!error.isEmpty())
        KTLOG(KTLogging::Warning, "%s", qUtf8Printable(error));
    uint32_t numerator = 0;
    uint32_t denominator = 0;
    // One frame lasts 100 units of this scale. An interval of 1001/30000 s gives (3000000 + 500) /
    // 1001 = 2997 in whole numbers, and 3000 stands in when the driver tells no interval.
    m_timing.setTimeScale(m_capture->frameInterval(&numerator, &denominator)
                              ? LiveFrameTiming::timeScaleForInterval(numerator, denominator)
                              : 3000);
}

// Sound is started first and on its own, so it runs even when pictures are switched off; the
// result speaks only of the pictures. The thread counts as present until it is joined, so after a
// capture error stopCapture() must run before a new start can succeed.
bool LiveVideoDevice::startCapture()
{
    startAudio();
    if (!m_capture || !m_enableVideo || m_thread.joinable())
        return false;
    readPicture();
    QString error = m_decoder.configure(fourccForV4l2(m_picture.pixelFormat), int(m_picture.width),
                                        int(m_picture.height), int(m_picture.bytesPerLine));
    // The decoder is configured before streaming begins, so a format it cannot take is reported
    // without starting the stream.
    if (error.isEmpty())
        error = m_capture->startStreaming();
    if (!error.isEmpty()) {
        reportError(error.contains(QLatin1String("busy")) ? QString::fromLatin1(kUnavailableText) : error);
        m_capture->stopStreaming();
        return false;
    }
    {
        // A successful start takes back the earlier error, both at the delegate and in the stored
        // text, so a delegate set later does not hear of it. The dropped-frame state starts
        // afresh, too.
        std::lock_guard lock(m_delegateMutex);
        if (!m_errorText.isEmpty() && m_sourceDelegate)
            m_sourceDelegate->setErrorDescription(QString());
        m_errorText.clear();
        if (m_sourceDelegate)
            m_sourceDelegate->resetDroppedFrame();
    }
    // Both resets come before the thread is made, as the thread uses them at once: frame numbers
    // begin at 1 again with no memory of the last stream, and a flag left set by stopCapture()
    // would end the loop immediately. The time scale survives restart().
    m_timing.restart();
    m_quit = false;
    m_thread = std::thread([this] { captureLoop(); });
    return true;
}

// Ends streaming only after the join, because the loop may still be inside takeFrame(). Do not
// call it on the capture thread or with m_delegateMutex held: handleFrame() waits for that mutex,
// and the join would wait for handleFrame(). With nothing running it has nothing to join and
// returns.
void LiveVideoDevice::stopCapture()
{
    if (m_audio)
        m_audio->stop();
    m_quit = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_capture)
        m_capture->stopStreaming();
}

template <typename Change>
void LiveVideoDevice::withCaptureStopped(Change change)
{
    // A thread that ended by itself after an error is still joinable, so a settings change also
    // gives a failed capture a new start. stopCapture() halts the sound as well, and
    // startCapture() brings it back.
    const bool wasCapturing = m_thread.joinable();
    stopCapture();
    change();
    if (wasCapturing)
        startCapture();
}

void LiveVideoDevice::stop()
{
    // A recalled source removed before its delayed set-up must not open the device afterwards.
    m_recallTimer.stop();
    // The threads end first, so nothing uses the device or stores another picture once those are
    // dropped.
    stopCapture();
    closeAudio();
    m_capture.reset();
    m_newestFrame.clear();
}

// ---- Capture thread ----------------------------------------------------------------------------

void LiveVideoDevice::captureLoop()
{
    // The quit flag is read only between calls of takeFrame(), so this wait has to stay short for
    // stopCapture() to return soon.
    constexpr int kPollMs = 100;
    while (!m_quit.load()) {
        const int result = m_capture->takeFrame(kPollMs, [this](const V4l2Capture::Frame& frame) { handleFrame(frame); });
        // A negative result ends the thread for good; zero or more goes on to the next turn. A new
        // start then needs stopCapture() first.
        if (result < 0) {
            reportError(V4l2Capture::errorText("Capture stopped", result));
            return;
        }
    }
}

// Takes one captured buffer through timing, recording, decoding and delivery, all on the capture
// thread. The description made first stays with the captured bytes; a decoded picture gets one of
// its own.
void LiveVideoDevice::handleFrame(const V4l2Capture::Frame& frame)
{
    // With time scale 3000 the lead is 100000000 / 3000 = 33333 microseconds, so a frame handled
    // at 5000000 gets the sync time 4966667. A driver timestamp of 2000000 becomes the time value
    // 6000, and one of 2033333 becomes 6100, which gives the duration 100.
    const LiveFrameTiming::Frame timing = m_timing.next(m_hostClock(), frame.timestampMicros, frame.sequence);
    auto info = std::allocate_shared<KTMFVideoDescription>(KTRecyclingAllocator<KTMFVideoDescription>(m_descriptionBlocks));
    info->setFrameNumber(timing.frameNumber);
    info->setCodec(fourccForV4l2(m_picture.pixelFormat));
    info->setWidth(int32_t(m_picture.width));
    info->setHeight(int32_t(m_picture.height));
    info->setTimeScale(m_timing.timeScale());
    info->setFrameDuration(timing.duration);
    info->setSyncTime(timing.syncTime);
    info->setColorSpace(colorSpaceFor(m_picture));
    info->setInterlacingStyle(interlacingFor(m_picture.field));
    info->setDisplayAspectRatio(aspectFor(m_picture.width, m_picture.height));
    // Read before m_delegateMutex is taken, so the deck's lock and the delegate's lock are not
    // held together.
    info->setTimecode(currentTimeCode());

    OVVideoDeviceDelegate* delegate = nullptr;
    // Held until the function returns, decoding included. setSourceDelegate() therefore waits for
    // the current picture, and once it has returned the old delegate gets no more calls from here.
    // Delegate methods called below must not come back for this lock.
    std::unique_lock lock(m_delegateMutex);
    delegate = m_sourceDelegate;
    // One warning for each lost frame: sequence number 205 right after 202 gives two.
    // LiveFrameTiming reports none during the first 100 frames.
    for (uint32_t lost = 0; delegate && lost < timing.droppedToReport; ++lost)
        delegate->warnOfDroppedFrame(info);
    // Without a timestamp the frame is neither recorded nor shown, and the flush keeps the
    // pictures after it from building on what the decoder held.
    if (timing.withoutTime) {
        m_decoder.reset();
        return;
    }
    // The captured bytes, as recorders store them: compressed pictures as they came, packed ones
    // as the pooled picture made of them (the same rows, copied once).
    if (m_decoder.decodes()) {
        // The compressed bytes are offered to the recorder before decoding, so a picture that the
        // decoder rejects or holds back is not lost to the recording.
        const KTMFVideoSampleDataRef native = KTMFVideoSampleData::initWithPtr(frame.data, frame.bytesUsed, true);
        if (delegate && native)
            delegate->saveVideoToFile(native, info, timing.syncTime);
    }

    int64_t displayOffset = 0;
    // The frame number serves as the decoder's timestamp, from which the display offset is worked
    // out. On null nothing is stored, so the newest picture before it stays current.
    auto buffer = m_decoder.picture(frame.data, frame.bytesUsed, int64_t(timing.frameNumber), &displayOffset);
    if (!buffer)
        return;
    // Pass-through pictures go on with the same description. Decoded ones need a second, since the
    // first has already gone to the recorder with the compressed codec, and setting the new codec
    // on it would relabel the recorded data.
    KTMFVideoDescription::Ptr shown = info;
    if (m_decoder.decodes()) {
        // The decoded picture is described as what it now is.
        shown = std::allocate_shared<KTMFVideoDescription>(KTRecyclingAllocator<KTMFVideoDescription>(m_descriptionBlocks));
        shown->setFrameNumber(timing.frameNumber);
        shown->setWidth(info->width());
        shown->setHeight(info->height());
        shown->setTimeScale(info->timeScale());
        shown->setFrameDuration(info->frameDuration());
        shown->setSyncTime(info->syncTime());
        shown->setColorSpace(info->colorSpace());
        shown->setInterlacingStyle(info->interlacingStyle());
        shown->setDisplayAspectRatio(info->displayAspectRatio());
        shown->setTimecode(info->timecode());
        // Frames become time-scale units: an offset of -2 frames is stored as -200.
        shown->setDisplayOffsetTime(displayOffset * LiveFrameTiming::kNominalDuration);
    }
    shown->setCodec(m_decoder.outputFormat());
    // The row length is read here because the next statement moves the buffer into the sample and
    // leaves the pointer empty.
    shown->setRowBytes(int32_t(buffer->bytesPerRow()));
    const KTMFVideoSampleDataRef picture = KTMFVideoSampleData::initWithCVPixelBufferRef(std::move(buffer));
    // Stored whether or not there is a delegate, so getCurrentFrame() and getNativeFormat() work
    // without one.
    m_newestFrame.store(picture, shown);
    // Compressed captures were offered to the recorder above as raw bytes; packed ones are offered
    // here, so each shown picture reaches saveVideoToFile() once.
    if (delegate && !m_decoder.decodes())
        delegate->saveVideoToFile(picture, shown, timing.syncTime);
    if (delegate) {
        delegate->setNewestFrame(picture, shown);
        delegate->saveDecompedVideoToFile(picture, shown, timing.syncTime);
    }
}

// Called from both the picture and the sound thread, hence the lock around the deck and the atomic
// rate. Without a working deck the result is frame 0 at the chosen rate, so descriptions carry a
// timecode in either case.
KTMFTimeCodeDescription::Ptr LiveVideoDevice::currentTimeCode()
{
    std::lock_guard lock(m_deckMutex);
    if (m_deck && m_deck->hasDeckControl())
        return m_deck->getTC(m_deckControlFrameRate.load());
    return KTMFTimeCodeDescription::timecodeWithFrames(0, m_deckControlFrameRate.load());
}

// ---- Delegate and frames -----------------------------------------------------------------------

OVVideoDeviceDelegate* LiveVideoDevice::sourceDelegate() const
{
    std::lock_guard lock(m_delegateMutex);
    return m_sourceDelegate;
}

// Brings a new delegate up to date under the lock: device name, a pending error, the sidebar items
// and the sound format, all of which may have been settled before it came. Null only detaches the
// old one. Setting the same delegate again does nothing, so the sidebar items are not registered
// twice.
void LiveVideoDevice::setSourceDelegate(OVVideoDeviceDelegate* delegate)
{
    std::lock_guard lock(m_delegateMutex);
    if (delegate == m_sourceDelegate)
        return;
    m_sourceDelegate = delegate;
    if (!delegate)
        return;
    delegate->setSourceDescription(m_deviceName);
    if (!m_errorText.isEmpty())
        delegate->setErrorDescription(m_errorText);
    registerSidebarParameters();
    if (m_audio)
        delegate->setAudioFormatASBD(m_audio->format(), nullptr);
}

bool LiveVideoDevice::getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>* sample,
                                      std::shared_ptr<KTMFVideoDescription>* metaData) const
{
    return m_newestFrame.get(sample, metaData);
}

// This is the description of the picture as shown: for Motion JPEG or H.264 captures it names the
// decoded '2vuy' picture, not the compressed format, because handleFrame() stores the second
// description.
std::shared_ptr<KTMFVideoDescription> LiveVideoDevice::getNativeFormat() const
{
    return m_newestFrame.description();
}

// ---- Settings ----------------------------------------------------------------------------------

void LiveVideoDevice::updateInputList()
{
    m_inputNames.clear();
    bool countable = false;
    m_inputs = m_capture ? m_capture->inputs(&countable) : std::vector<V4l2Capture::Input>{};
    for (const V4l2Capture::Input& input : m_inputs)
        m_inputNames << input.name;
    // A device that cannot count its inputs shows a single "None", and position 0 is selected
    // below to match it.
    if (!countable)
        m_inputNames = {QStringLiteral("None")};
    // A node with one input has nothing to choose.
    m_enableInputSelection = m_inputs.size() > 1;
    m_selectedInput = m_capture ? m_capture->currentInput() : -1;
    if (!countable)
        m_selectedInput = 0;
    emit listsChanged();
    emit selectionsChanged();
}

void LiveVideoDevice::setSelectedVideoInputIndex(int index)
{
    // The bound is m_inputs, not the names shown, so the "None" put in for an empty input list
    // cannot be selected.
    if (index == m_selectedInput || index < 0 || size_t(index) >= m_inputs.size())
        return;
    withCaptureStopped([&] {
        // The list position is turned into the driver's own input number, as the two need not
        // agree.
        const QString error = m_capture ? m_capture->selectInput(m_inputs[size_t(index)].index) : QString();
        if (!error.isEmpty())
            KTLOG(KTLogging::Warning, "error setting channel device: %s", qUtf8Printable(error));
        m_selectedInput = index;
    });
    emit selectionsChanged();
}

void LiveVideoDevice::updateCompressorList()
{
    m_compressors.clear();
    if (m_capture) {
        for (const V4l2Capture::Format& format : m_capture->formats())
            m_compressors.push_back({format.description, format.pixelFormat});
        V4l2Capture::Picture current;
        if (m_capture->currentPicture(&current).isEmpty()) {
            // The last entry of the current type is the one selected.
            for (size_t i = 0; i < m_compressors.size(); ++i)
                if (m_compressors[i].v4l2Format == current.pixelFormat)
                    m_selectedCompressor = int(i);
        }
    }
    emit listsChanged();
    emit selectionsChanged();
}

QVariantList LiveVideoDevice::compressorList() const
{
    QVariantList names;
    for (const Compressor& compressor : m_compressors)
        names << compressor.name;
    return names;
}

// Gives 0 when nothing is selected or the selection lies beyond the present list, which can be
// shorter than the one it was made in.
uint32_t LiveVideoDevice::compressorType() const
{
    return m_selectedCompressor >= 0 && size_t(m_selectedCompressor) < m_compressors.size()
               ? fourccForV4l2(m_compressors[size_t(m_selectedCompressor)].v4l2Format)
               : 0;
}

void LiveVideoDevice::setSelectedCompressorIndex(int index)
{
    if (index < 0 || size_t(index) >= m_compressors.size())
        return;
    m_selectedCompressor = index;
    const uint32_t wanted = m_compressors[size_t(index)].v4l2Format;
    V4l2Capture::Picture current;
    // If the device already delivers this format, only the selection changes and the running
    // stream is not interrupted. Without a device there is nothing to set, either.
    if (!m_capture || (m_capture->currentPicture(&current).isEmpty() && current.pixelFormat == wanted)) {
        emit selectionsChanged();
        return;
    }
    withCaptureStopped([&] {
        KTLOG(KTLogging::Routine, "changing compression to %s (%s) from %s",
              qUtf8Printable(m_compressors[size_t(index)].name), qUtf8Printable(StringFromFourCC(fourccForV4l2(wanted))),
              qUtf8Printable(StringFromFourCC(fourccForV4l2(current.pixelFormat))));
        const QString error = m_capture->setPicture(wanted, 0, 0);
        if (!error.isEmpty())
            KTLOG(KTLogging::Warning, "error with the capture format: %s", qUtf8Printable(error));
        // The driver may settle on another size or rate with the new format, so picture and time
        // scale are read back.
        readPicture();
    });
    emit selectionsChanged();
}

void LiveVideoDevice::setCompressorType(uint32_t fourcc)
{
    const uint32_t wanted = v4l2ForFourcc(fourcc);
    // Searches from the end, so among entries of the same type it picks the last, the same one
    // that updateCompressorList() selects. setSelectedCompressorIndex() then does the change.
    for (size_t i = m_compressors.size(); i-- > 0;) {
        if (m_compressors[i].v4l2Format == wanted) {
            setSelectedCompressorIndex(int(i));
            return;
        }
    }
    KTLOG(KTLogging::Warning, "the capture device has no format %s", qUtf8Printable(StringFromFourCC(fourcc)));
}

void LiveVideoDevice::setMPreviewQuality(int quality)
{
    if (quality == m_previewQuality)
        return;
    m_previewQuality = quality;
    // The decoder starts afresh with the next picture.
    withCaptureStopped([] {});
    emit selectionsChanged();
}

void LiveVideoDevice::setPreviewVolume(float volume)
{
    // std::clamp would let NaN through, because comparisons with it are false.
    if (std::isnan(volume))
        return;
    m_previewVolume = std::clamp(volume, 0.f, 1.f);
    // The value is kept in m_previewVolume as well, so openAudio() can give it to a sink made
    // later.
    if (m_previewSink)
        m_previewSink->setPreviewVolume(m_previewVolume);
    emit selectionsChanged();
}

QVariantList LiveVideoDevice::serialPortList() const
{
    QVariantList ports{QStringLiteral("None")};
    for (const QString& port : m_serialPorts)
        ports << port;
    return ports;
}

void LiveVideoDevice::setSerialPortName(const QString& name)
{
    // An empty name and "None" mean the same, so both are stored as "None", the first entry of
    // serialPortList().
    const QString wanted = name.isEmpty() ? QStringLiteral("None") : name;
    if (wanted == m_serialPortName)
        return;
    m_serialPortName = wanted;
    {
        std::lock_guard lock(m_deckMutex);
        if (wanted == QLatin1String("None")) {
            m_deck.reset();
        } else {
            // An existing deck object is kept and only given the new port; "None" drops it, and
            // currentTimeCode() then falls back to frame 0.
            if (!m_deck)
                m_deck = std::make_unique<OVSerialDeckControl>();
            m_deck->setPort(wanted);
        }
    }
    // Posted after the deck's lock is released, so an observer can ask hasDeckControl(), which
    // takes that lock.
    orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(kDeckStateChanged));
    emit selectionsChanged();
}

void LiveVideoDevice::setDeckControlFrameRate(int rate)
{
    // Codes run from 1 (60) to 8 (23.98), as in the sidebar's Format menu; values outside are
    // ignored.
    if (rate < 1 || rate > 8 || rate == m_deckControlFrameRate)
        return;
    m_deckControlFrameRate = rate;
    emit selectionsChanged();
}

// The lock is needed in this and the following deck methods because the capture threads read the
// timecode from the same deck object, and setSerialPortName() may delete it.
bool LiveVideoDevice::hasDeckControl() const
{
    std::lock_guard lock(m_deckMutex);
    return m_deck && m_deck->hasDeckControl();
}

void LiveVideoDevice::deviceControlPlay()
{
    std::lock_guard lock(m_deckMutex);
    if (m_deck)
        m_deck->deviceControlPlay();
}

void LiveVideoDevice::deviceControlStop()
{
    std::lock_guard lock(m_deckMutex);
    if (m_deck)
        m_deck->deviceControlStop();
}

void LiveVideoDevice::deviceControlRewind()
{
    std::lock_guard lock(m_deckMutex);
    if (m_deck)
        m_deck->deviceControlRewind();
}

void LiveVideoDevice::deviceControlFastForward()
{
    std::lock_guard lock(m_deckMutex);
    if (m_deck)
        m_deck->deviceControlFastForward();
}

void LiveVideoDevice::deviceControlPause()
{
    std::lock_guard lock(m_deckMutex);
    if (m_deck)
        m_deck->deviceControlPause();
}

TapeTransportStatus LiveVideoDevice::deviceControlTapeTransportStatus() const
{
    std::lock_guard lock(m_deckMutex);
    // Without a deck the state is TapeUnknown; the transport commands above simply do nothing in
    // that case.
    return m_deck ? m_deck->deviceControlTapeTransportStatus() : TapeUnknown;
}

// closeAudio() clears m_enableAudio, and only a successful openAudio() sets it again. The signal
// therefore carries the state reached, not the one asked for, and a check box bound to it goes
// back when no sound device opens.
void LiveVideoDevice::setEnableAudio(bool value)
{
    if (value == m_enableAudio)
        return;
    closeAudio();
    if (value && m_capture && setUpAudio(QString(), 0))
        startAudio();
    emit enableAudioChanged(m_enableAudio);
}

void LiveVideoDevice::setEnableVideo(bool value)
{
    if (value == m_enableVideo)
        return;
    m_enableVideo = value;
    if (value)
        startCapture();
    else
        stopCapture();
    emit enableVideoChanged(value);
}

void LiveVideoDevice::setEnableTimecode(bool value)
{
    // Done before the check for an unchanged value, so switching on again also refreshes the rate.
    // A picture with time scale 2500 selects code 6 (25); a scale without a code of its own leaves
    // the current rate.
    if (value) {
        if (const KTMFVideoDescription::Ptr newest = m_newestFrame.description())
            m_deckControlFrameRate = LiveFrameTiming::rateCodeForTimeScale(newest->timeScale(), m_deckControlFrameRate.load());
    }
    if (value == m_enableTimecode)
        return;
    m_enableTimecode = value;
    orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(kDeckStateChanged));
    emit enableTimecodeChanged(value);
}

// Every sidebar item registered by this device is also bound to this property, so clearing it
// disables them all together.
void LiveVideoDevice::setCanAlterDeviceSettings(bool value)
{
    if (value == m_canAlterDeviceSettings)
        return;
    m_canAlterDeviceSettings = value;
    emit canAlterDeviceSettingsChanged(value);
}

void LiveVideoDevice::setDeviceName(const QString& name)
{
    if (name == m_deviceName)
        return;
    m_deviceName = name;
    {
        std::lock_guard lock(m_delegateMutex);
        if (m_sourceDelegate)
            m_sourceDelegate->setSourceDescription(name);
    }
    // Emitted outside the lock, so a slot may call sourceDelegate(), which takes it.
    emit deviceNameChanged(name);
}

// ---- State -------------------------------------------------------------------------------------

QVariantMap LiveVideoDevice::getStateAsDict() const
{
    QVariantMap state{{QStringLiteral("enableTimecode"), m_enableTimecode},
                      {QStringLiteral("previewLevel"), m_previewQuality}};
    const QByteArray settings = opaqueSettings();
    if (!settings.isEmpty())
        state.insert(QStringLiteral("opaqueSettings"), settings);
    if (m_enableTimecode) {
        state.insert(QStringLiteral("serialPortPath"), m_serialPortName);
        state.insert(QStringLiteral("serialPortTCFormat"), m_deckControlFrameRate.load());
    }
    if (!m_compressors.empty())
        state.insert(QStringLiteral("compressorType"), compressorType());
    return state;
}

void LiveVideoDevice::setStateFromDict(const QVariantMap& state)
{
    if (state.contains(QStringLiteral("previewLevel")))
        m_previewQuality = state.value(QStringLiteral("previewLevel")).toInt();
    // Comes before the keys are gathered, because the result decides whether the serial port is
    // recalled. A state without this key turns timecode off.
    setEnableTimecode(state.value(QStringLiteral("enableTimecode")).toBool());
    // Cleared first, so nothing of an earlier recall gets mixed into this one. Starting the timer
    // again below also replaces a recall that is still waiting.
    m_recallAttributes.clear();
    QStringList keys{QStringLiteral("opaqueSettings"), QStringLiteral("compressorType")};
    if (m_enableTimecode)
        keys << QStringLiteral("serialPortPath") << QStringLiteral("serialPortTCFormat");
    for (const QString& key : keys)
        if (state.contains(key))
            m_recallAttributes.insert(key, state.value(key));
    // Later, so the controller can give the device its source first; stop() cancels it.
    m_recallTimer.start(kRecallDelay);
}

// ---- Sidebar -----------------------------------------------------------------------------------

void LiveVideoDevice::registerSidebarParameters()
{
    const QVariant self = QVariant::fromValue<QObject*>(this);
    const QString canAlter = QStringLiteral("canAlterDeviceSettings");
    // Adds the parts common to all items: label, bound object, group and the enabling properties,
    // to which canAlterDeviceSettings is always added. A single property goes in as a string and
    // several as a list. The extra attributes are merged last.
    auto item = [&](const char* kind, const char* label, QStringList enabled, const char* group, QVariantMap extra) {
        QVariantMap attributes{{QString::fromLatin1(SideBarItemNameKey), tr(label)},
                               {QString::fromLatin1(SideBarItemBindObject), self}};
        enabled << canAlter;
        attributes.insert(QString::fromLatin1(SideBarItemEnabledBinding),
                          enabled.size() == 1 ? QVariant(enabled.first()) : QVariant(enabled));
        if (group)
            attributes.insert(QString::fromLatin1(GroupName), QString::fromLatin1(group));
        attributes.insert(extra);
        m_sourceDelegate->registerParameterOfType(QString::fromLatin1(kind), attributes);
    };
    auto key = [](const char* name, const char* value) { return QVariantMap{{QString::fromLatin1(name), QString::fromLatin1(value)}}; };
    // Ties a pop-up to a property with its entries and one with its selection. The selection is a
    // list position unless another key is given; the serial port uses the object binding, as its
    // property is the port name itself.
    auto lists = [](const char* contents, const char* selection, const char* selectionKey = SideBarItemIndexBinding) {
        return QVariantMap{{QString::fromLatin1(SideBarItemContentsBinding), QString::fromLatin1(contents)},
                           {QString::fromLatin1(selectionKey), QString::fromLatin1(selection)}};
    };
    auto menu = [](std::initializer_list<std::pair<const char*, int>> entries) {
        QVariantList items;
        for (const auto& [name, tag] : entries)
            items << QVariantMap{{QString::fromLatin1(ItemName), QString::fromLatin1(name)}, {QString::fromLatin1(ItemTag), tag}};
        return items;
    };
    const QString video = QStringLiteral("enableVideo");
    const QString audio = QStringLiteral("enableAudio");
    const QString timecode = QStringLiteral("enableTimecode");

    item("CheckBoxGroupItem", "Video", {}, nullptr, key(SideBarItemValueBinding, "enableVideo"));
    item("TextFieldItem", "Device", {video}, "Video", key(SideBarItemValueBinding, "deviceName"));
    item("PopupItem", "Input", {video, QStringLiteral("enableInputSelectionPopup")}, "Video",
         lists("inputList", "selectedVideoInputIndex"));
    item("PopupItem", "Compressor", {video}, "Video", lists("compressorList", "selectedCompressorIndex"));
    // The menu is bound by tag, so the property holds 256 to 1023 and not the row number.
    QVariantMap level = key(SideBarItemTagBinding, "mPreviewQuality");
    level.insert(QString::fromLatin1(SideBarItemMenuItems), menu({{"Maximum", 1023}, {"High", 768}, {"Medium", 512}, {"Low", 256}}));
    item("PopupItem", "Preview Level", {video}, "Video", level);
    item("ButtonItem", "Advanced", {video}, "Video",
         {{QString::fromLatin1(SideBarItemPathSetButtonTarget), self},
          {QString::fromLatin1(SideBarItemPathSetButtonAction), QStringLiteral("showAdvancedSettings")}});
    item("CheckBoxGroupItem", "Audio", {}, nullptr, key(SideBarItemValueBinding, "enableAudio"));
    item("PopupItem", "Device", {audio}, "Audio", lists("audioDeviceList", "selectedAudioDeviceIndex"));
    item("PopupItem", "Input", {audio}, "Audio", lists("audioInputList", "selectedAudioInputIndex"));
    QVariantMap preview = key(SideBarItemValueBinding, "previewVolume");
    preview.insert(QString::fromLatin1(SideBarItemMinValue), 0.0);
    preview.insert(QString::fromLatin1(SideBarItemMaxValue), 1.0);
    item("SliderItem", "Preview", {audio}, "Audio", preview);
    item("CheckBoxGroupItem", "Timecode", {}, nullptr, key(SideBarItemValueBinding, "enableTimecode"));
    item("PopupItem", "Port", {timecode}, "Timecode", lists("serialPortList", "serialPortName", SideBarItemObjectBinding));
    // The tags are the deck rate codes accepted by setDeckControlFrameRate(), so choosing "25"
    // sets 6.
    QVariantMap format = key(SideBarItemTagBinding, "deckControlFrameRate");
    format.insert(QString::fromLatin1(SideBarItemMenuItems),
                  menu({{"23.98", 8}, {"24", 7}, {"25", 6}, {"29.97", 5}, {"30", 4}, {"50", 3}, {"59.94", 2}, {"60", 1}}));
    item("PopupItem", "Format", {timecode}, "Timecode", format);
}

std::vector<V4l2Capture::Control> LiveVideoDevice::controls() const
{
    return m_capture ? m_capture->controls() : std::vector<V4l2Capture::Control>{};
}

// Goes straight to the open device without stopping the capture, so a change made in the settings
// dialog can be seen at once.
void LiveVideoDevice::setControlValue(uint32_t id, int32_t value)
{
    const QString error = m_capture ? m_capture->setControl(id, value) : QStringLiteral("No device is open");
    if (!error.isEmpty())
        KTLOG(KTLogging::Warning, "%s", qUtf8Printable(error));
}

// The dialog blocks here while the capture threads keep running. Afterwards the stream is stopped
// once, the lists are read again, and startCapture() sets up the decoder for whatever picture
// format is now in force.
void LiveVideoDevice::showAdvancedSettings()
{
    LiveCaptureControlsDialog dialog(m_deviceName, controls(),
                                     [this](uint32_t id, int32_t value) { setControlValue(id, value); });
    dialog.exec();
    // Some controls change the picture format the driver delivers.
    withCaptureStopped([this] {
        updateCompressorList();
        updateInputList();
    });
}

// ---- Sound -------------------------------------------------------------------------------------

bool LiveVideoDevice::setUpAudio(const QString& savedUid, int savedChannels)
{
    std::string error;
    m_audioDevices = m_audioInputs.devices ? m_audioInputs.devices(&error) : std::vector<AudioInputDeviceInfo>{};
    m_selectedAudioDevice = m_audioDevices.empty() ? -1 : 0;
    for (size_t i = 0; i < m_audioDevices.size(); ++i)
        if (QString::fromStdString(m_audioDevices[i].uid) == savedUid)
            m_selectedAudioDevice = int(i);
    updateAudioInputList(savedChannels);
    if (m_audioDevices.empty()) {
        KTLOG(KTLogging::Routine, "error toggeling audio enabled: %s", error.c_str());
        m_enableAudio = false;
        return false;
    }
    return openAudio();
}

// Offers 1 up to the device's channel count, limited by kMaxAudioChannels, so position i stands
// for i + 1 channels. With four choices the start is position 1, stereo; with one it is min(2, 1)
// - 1 = 0, mono; a saved count of 4 then moves it to position 3. With no device the selection is
// -1.
void LiveVideoDevice::updateAudioInputList(int wantedChannels)
{
    m_audioChannelChoices.clear();
    if (m_selectedAudioDevice >= 0) {
        const uint32_t most = std::min(m_audioDevices[size_t(m_selectedAudioDevice)].maxChannels, kMaxAudioChannels);
        for (uint32_t channels = 1; channels <= most; ++channels)
            m_audioChannelChoices.push_back(channels);
    }
    // Stereo unless the saved count (or only mono) is there.
    m_selectedAudioInput = m_audioChannelChoices.empty() ? -1 : int(std::min<size_t>(2, m_audioChannelChoices.size())) - 1;
    for (size_t i = 0; i < m_audioChannelChoices.size(); ++i)
        if (int(m_audioChannelChoices[i]) == wantedChannels)
            m_selectedAudioInput = int(i);
    emit listsChanged();
    emit selectionsChanged();
}

// Opens the selected device and channel count but leaves the start to startAudio(), so sink and
// delegate know the format before the first block arrives. On failure sound stays closed and
// m_enableAudio false.
bool LiveVideoDevice::openAudio()
{
    closeAudio();
    if (m_selectedAudioDevice < 0 || m_selectedAudioInput < 0 || !m_audioInputs.open) {
        m_enableAudio = false;
        return false;
    }
    const AudioInputDeviceInfo& device = m_audioDevices[size_t(m_selectedAudioDevice)];
    const uint32_t channels = m_audioChannelChoices[size_t(m_selectedAudioInput)];
    // A device that reports no usable rate is opened at 48000 Hz.
    const double rate = device.defaultSampleRate > 0 ? device.defaultSampleRate : 48000.0;
    std::string error;
    std::unique_ptr<AudioInput> input = m_audioInputs.open(device.uid, channels, rate, &error);
    if (!input) {
        KTLOG(KTLogging::Warning, "error toggeling audio enabled: %s", error.c_str());
        m_enableAudio = false;
        return false;
    }
    m_audio = std::make_unique<LiveAudioCapture>(std::move(input));
    // The sink is made from the format the capture delivers, not the one asked for. It may be
    // null, and sound is then captured without being played. handleAudio() reads this pointer
    // without a lock, so it may change only while the sound thread is not running.
    m_previewSink = makePreviewAudioSink(m_audio->format());
    if (m_previewSink)
        m_previewSink->setPreviewVolume(m_previewVolume);
    m_enableAudio = true;
    std::lock_guard lock(m_delegateMutex);
    if (m_sourceDelegate)
        m_sourceDelegate->setAudioFormatASBD(m_audio->format(), nullptr);
    return true;
}

// Does nothing without open sound or when it already runs, so startCapture() can call it each
// time. A failure is only logged and does not keep the pictures from starting.
void LiveVideoDevice::startAudio()
{
    if (!m_audio || m_audio->isRunning())
        return;
    std::string error;
    const bool started = m_audio->start(
        [this](const AudioBufferList& buffers, const AudioStreamBasicDescription& format, uint64_t captureMicros) {
            handleAudio(buffers, format, captureMicros);
        },
        [](const std::string& reason) { KTLOG(KTLogging::Warning, "sound capture stopped: %s", reason.c_str()); },
        &error);
    if (!started)
        KTLOG(KTLogging::Warning, "sound capture did not start: %s", error.c_str());
}

void LiveVideoDevice::closeAudio()
{
    // The capture thread ends before the sink it plays through goes.
    m_audio.reset();
    m_previewSink.reset();
    // The flag follows the real state; callers that reopen sound get it set again by openAudio().
    m_enableAudio = false;
}

// Runs on the sound thread for each block. The capture time becomes the sync time, on the same
// clock as the pictures.
void LiveVideoDevice::handleAudio(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                  uint64_t captureMicros)
{
    auto info = std::allocate_shared<KTMFAudioDescription>(KTRecyclingAllocator<KTMFAudioDescription>(m_audioDescriptionBlocks));
    info->setSyncTime(captureMicros);
    info->setTimecode(currentTimeCode());
    // Played before the delegate's lock is taken, so preview does not wait for a picture being
    // decoded under it, and works without a delegate.
    if (m_previewSink)
        m_previewSink->newAudioSamples(buffers, format, captureMicros);
    std::lock_guard lock(m_delegateMutex);
    if (!m_sourceDelegate)
        return;
    m_sourceDelegate->setNewAudioData(buffers, format, info);
    m_sourceDelegate->saveaudioToFile(buffers, format, captureMicros);
}

QVariantList LiveVideoDevice::audioDeviceList() const
{
    QVariantList names;
    for (const AudioInputDeviceInfo& device : m_audioDevices)
        names << QString::fromStdString(device.name);
    return names;
}

// The labels follow m_audioChannelChoices one for one, so a row in the pop-up is also the index
// that setSelectedAudioInputIndex() expects.
QVariantList LiveVideoDevice::audioInputList() const
{
    QVariantList names;
    for (uint32_t channels : m_audioChannelChoices)
        names << (channels == 1 ? tr("Mono") : channels == 2 ? tr("Stereo") : tr("%1 channels").arg(channels));
    return names;
}

// Without open sound the format is all zeros, which callers can tell by its sample rate of 0.
AudioStreamBasicDescription LiveVideoDevice::audioFormat() const
{
    return m_audio ? m_audio->format() : AudioStreamBasicDescription{};
}

// Runs the change while sound is closed, so no thread uses the old selection. Whether it ran is
// noted first, because closeAudio() drops the object that knows, and sound that was only open is
// not started. The signals come last, as opening may fail and leave sound off.
template <typename Change>
void LiveVideoDevice::reopenAudio(Change change)
{
    const bool wasRunning = m_audio && m_audio->isRunning();
    closeAudio();
    change();
    if (openAudio() && wasRunning)
        startAudio();
    emit enableAudioChanged(m_enableAudio);
    emit selectionsChanged();
}

void LiveVideoDevice::setSelectedAudioDeviceIndex(int index)
{
    if (index == m_selectedAudioDevice || index < 0 || size_t(index) >= m_audioDevices.size())
        return;
    reopenAudio([&] {
        m_selectedAudioDevice = index;
        // The new device may offer other channel counts, so the choices are rebuilt; 0 asks for no
        // particular count and gives stereo where it is available.
        updateAudioInputList(0);
    });
}

void LiveVideoDevice::setSelectedAudioInputIndex(int index)
{
    if (index == m_selectedAudioInput || index < 0 || size_t(index) >= m_audioChannelChoices.size())
        return;
    // Only the channel count changes, so the device list and the choices stay, and the same device
    // is opened again.
    reopenAudio([&] { m_selectedAudioInput = index; });
}
