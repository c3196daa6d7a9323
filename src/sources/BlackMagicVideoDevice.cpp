/*
 * Captures video and audio from a DeckLink card and passes them to a source delegate. Setup picks
 * a card by index, loads the settings and calls setupDevice, which configures the input and starts
 * the streams; setters of input settings store a value and run it again. Frames and packets then
 * arrive on the capture thread with the gate's mutex held, are copied, timed and described, and go
 * on to the delegate. That mutex also protects the mode list and the running settings, while
 * separate mutexes cover the last frame, the audio graph and the deck control.
 */
#include "sources/BlackMagicVideoDevice.h"

#include "engine/gl/KTBufferProfiling.h"
#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFAudioDescription.h"
#include "platform/AlertPresenter.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "sources/LiveFrameTiming.h"
#include "sources/VideoDeviceClasses.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstring>
#include <cmath>

namespace {

// These defaults apply when the setup attributes lack the matching key. For the two connections,
// setupDevice may then replace them with what the card itself reports.
constexpr uint32_t kDefaultVideoInput = FourCC("Hi59");
constexpr uint32_t kDefaultVideoFormat = FourCC("2vuy");
constexpr uint32_t kDefaultVideoConnection = 1; // SDI
constexpr uint32_t kDefaultAudioConnection = FourCC("embd");
// Used both to open the audio input and to turn sample counts into microseconds in deliverAudio,
// so the two uses must keep the same rate.
constexpr uint32_t kAudioSampleRate = 48000;
const char* const kDeckStateChanged = "DeckControlStateChanged";
const char* const kUnknownModelName = "Unknown DeckLink";

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// The format must hold exactly one conversion for an unsigned value, such as %08x, because the
// result code is the sole argument.
void logFailure(const char* format, decklink::Result result)
{
    KTLOG(KTLogging::Routine, format, unsigned(result));
}

// Every card the API lists, at most kMaxCards, in its order.
std::vector<std::shared_ptr<decklink::Card>> iterateCards(const std::shared_ptr<decklink::Api>& api)
{
    // A card's position in this vector is its decklinkIndex. DeviceList publishes that number and
    // setupAsyncWithAttributes looks it up in a fresh listing, so both have to go through this
    // function. Without an API or an iterator the list is empty.
    std::vector<std::shared_ptr<decklink::Card>> cards;
    if (!api)
        return cards;
    std::unique_ptr<decklink::Iterator> iterator = api->CreateIteratorInstance();
    if (!iterator)
        return cards;
    while (cards.size() < size_t(BlackMagicVideoDevice::kMaxCards)) {
        std::shared_ptr<decklink::Card> card;
        // A failed call or a null card ends the listing; the cards found so far are kept.
        if (!decklink::succeeded(iterator->Next(&card)) || !card)
            break;
        cards.push_back(std::move(card));
    }
    return cards;
}

// A card whose name can't be read still gets a label, so it keeps its place in the device list and
// can be chosen.
QString modelName(decklink::Card& card)
{
    QString name;
    if (!decklink::succeeded(card.GetModelName(&name)))
        return QString::fromLatin1(kUnknownModelName);
    return name;
}

} // namespace

// The first port listing runs here through the default finder, which asks a temporary deck
// control. The gate's pointer is set without its mutex, since no callback has been made yet that
// could read it.
BlackMagicVideoDevice::BlackMagicVideoDevice(QObject* parent)
    : OVVideoDevice(parent), m_portFinder([] { return OVSerialDeckControl().FindPorts(); })
{
    m_gate->device = this;
    m_deckControl = std::make_unique<OVSerialDeckControl>();
    m_serialPortList = QStringList{QStringLiteral("None")} + m_portFinder();
}

// Order matters: stop() runs before the gate's mutex is taken. Stopping the streams waits for a
// callback in flight, and that callback needs the same mutex, so holding it around stop() could
// deadlock.
BlackMagicVideoDevice::~BlackMagicVideoDevice()
{
    stop();
    // A callback the card may still hold forwards nothing from now on.
    std::lock_guard lock(m_gate->mutex);
    m_gate->device = nullptr;
}

// Replaces the port lookup and lists again at once, with "None" kept as the first entry. The
// finder must be callable, because invoking an empty std::function throws.
void BlackMagicVideoDevice::setSerialPortFinder(std::function<QStringList()> finder)
{
    m_portFinder = std::move(finder);
    m_serialPortList = QStringList{QStringLiteral("None")} + m_portFinder();
    emit serialPortListChanged();
}

// ---- Class side --------------------------------------------------------------------------------

OVVideoDevicePlugin BlackMagicVideoDevice::plugin()
{
    OVVideoDevicePlugin plugin;
    plugin.className = key(kClassName);
    plugin.create = [] { return std::make_unique<BlackMagicVideoDevice>(); };
    plugin.pluginVersion = [] { return int32_t(2); };
    plugin.menuItemString = [] { return QStringLiteral(" "); };
    // Enumerates anew on each call rather than holding on to a list made at registration.
    plugin.DeviceList = [] { return DeviceList(); };
    return plugin;
}

QVariantList BlackMagicVideoDevice::DeviceList()
{
    QVariantList list;
    int index = 0;
    for (const auto& card : iterateCards(decklink::currentApi())) {
        list << QVariantMap{{key(kDeviceNameKey), modelName(*card)},
                            {key(kDeviceClassKey), key(kClassName)},
                            {key(kDeviceEnabledKey), true},
                            {QStringLiteral("decklinkIndex"), index}};
        ++index;
    }
    return list;
}

// The plugin is registered unless the legacy default is set. The rest just logs the API version
// and returns quietly when no API or information object is available.
void BlackMagicVideoDevice::registerDeviceClass()
{
    if (!orvane::UserDefaults::standardUserDefaults().boolForKey(key(kLegacySourceDefault)))
        VideoDeviceClasses::registerPluginDeviceClass(plugin());
    const std::shared_ptr<decklink::Api> api = decklink::currentApi();
    std::unique_ptr<decklink::ApiInformation> information = api ? api->CreateApiInformationInstance() : nullptr;
    if (!information)
        return;
    int64_t version = 0;
    QString versionText;
    if (decklink::succeeded(information->GetInt(decklink::kApiVersion, &version))
        && decklink::succeeded(information->GetString(decklink::kApiVersion, &versionText)))
        KTLOG(KTLogging::Routine, "BMD linked api == %llu, %s", static_cast<unsigned long long>(version),
              qUtf8Printable(versionText));
}

// ---- Set-up ------------------------------------------------------------------------------------

void BlackMagicVideoDevice::setupAsyncWithAttributes(const QVariantMap& attributes)
{
    // setupDevice sees this flag as false during the pass below and so knows it may adopt the
    // card's own values. It also stays false when no card matches, which makes setStateFromDict
    // give up early.
    m_asyncSetupSuccess = false;
    // The old card is let go before the new index is checked, so a bad index leaves the device
    // stopped and without a card.
    if (m_deckLinkDevice)
        stop();
    m_api = decklink::currentApi();
    const auto cards = iterateCards(m_api);
    bool isNumber = false;
    const int index = attributes.value(QStringLiteral("decklinkIndex")).toInt(&isNumber);
    // A missing key makes toInt return 0 and report the failure through isNumber, so index 0 alone
    // doesn't prove a choice. With two cards listed, index 2 is refused.
    if (!isNumber || index < 0 || index >= kMaxCards || size_t(index) >= cards.size()) {
        KTLOG(KTLogging::Routine, "No decklink device at index %d", index);
        return;
    }
    m_decklinkIndex = index;
    m_deckLinkDevice = cards[size_t(index)];
    setDeviceName(modelName(*m_deckLinkDevice));

    auto has = [&](const char* name) { return attributes.contains(key(name)) && attributes.value(key(name)).isValid(); };
    auto unsignedValue = [&](const char* name, uint32_t fallback) {
        return has(name) ? attributes.value(key(name)).toUInt() : fallback;
    };
    // These members are assigned directly, since their setters would each restart the input. The
    // signals follow once the values are in place, and a single setupDevice call then applies them
    // together.
    m_selectedVideoInput = unsignedValue("decklinkInput", kDefaultVideoInput);
    // The recalled flags mark values that came from the caller; for those, setupDevice doesn't
    // take over the card's setting.
    m_recalledVideoConnection = has("decklinkVideoConnection");
    m_selectedVideoConnection = unsignedValue("decklinkVideoConnection", kDefaultVideoConnection);
    if (has("enableAutoformatDetection"))
        m_enableAutoformatDetection = attributes.value(key("enableAutoformatDetection")).toBool();
    m_recalledAudioConnection = has("decklinkAudioConnection");
    m_selectedAudioConnection = unsignedValue("decklinkAudioConnection", kDefaultAudioConnection);
    m_recalledPSF = has("decklinkPnotPSF");
    m_usePnotPSF = m_recalledPSF ? attributes.value(key("decklinkPnotPSF")).toBool() : true;
    m_selectedVideoFormat = unsignedValue("decklinkFormat", kDefaultVideoFormat);
    m_audioChannelCount = unsignedValue("audioChannelCount", 8);
    m_audioBitDepth = 16;
    // The timecode source, port and deck rate go through their setters, which don't restart the
    // input but keep the serial flag, the deck control and the signals in step.
    setSelectedTimecodeSource(unsignedValue("selectedTimecodeSource", kTimecodeNone));
    setSerialPortName(has("serialPortPath") ? attributes.value(key("serialPortPath")).toString() : QStringLiteral("None"));
    if (has("serialPortTCFormat"))
        setDeckControlFrameRate(attributes.value(key("serialPortTCFormat")).toInt());
    emit selectedVideoInputChanged();
    emit selectedVideoConnectionChanged();
    emit enableAutoformatDetectionChanged();
    emit enableFormatSelectionChanged();
    emit selectedAudioConnectionChanged();
    emit usePnotPSFChanged();
    emit selectedVideoFormatChanged();
    emit audioChannelCountChanged();
    emit audioBitDepthChanged();

    // Each setup starts with video and audio on and timecode off; setStateFromDict applies the
    // saved switches afterwards.
    setEnableVideo(true);
    setEnableAudio(true);
    setEnableTimecode(false);
    setupDevice();
    // Means that a card was found and a setup pass was made, whether or not the streams started;
    // m_isSetupAndRunning tells the latter.
    m_asyncSetupSuccess = true;
    // A device set up again under its source: frames of the new input need its modes.
    if (m_sourceDelegate)
        rebuildDisplayModes();
}

// A failure is logged and not reported, so callers go on with their teardown. Call it without
// holding the gate's mutex, because the stop waits for a callback in flight.
void BlackMagicVideoDevice::stopStreams()
{
    if (!m_deckLinkInput)
        return;
    const decklink::Result result = m_deckLinkInput->StopStreams();
    if (!decklink::succeeded(result))
        logFailure("Input StopStreams failed with result %08x\n", result);
}

// Rebuilds the input from the current members: a fresh input and callback, then connections, PsF
// flag, detection, formats and finally the streams. A required step that fails logs and returns
// with m_isSetupAndRunning still false, so the flag becomes true only after StartStreams
// succeeded.
void BlackMagicVideoDevice::setupDevice()
{
    if (m_isSetupAndRunning) {
        stopStreams();
        m_isSetupAndRunning = false;
    }
    if (!m_deckLinkDevice) {
        KTLOG(KTLogging::Routine, "No decklink device");
        return;
    }
    m_deckLinkInput.reset();
    decklink::Result result = m_deckLinkDevice->QueryInput(&m_deckLinkInput);
    if (!decklink::succeeded(result) || !m_deckLinkInput) {
        m_deckLinkInput.reset();
        logFailure("QueryInterface (input) failed with result %08x\n", result);
        return;
    }
    // The input takes its own reference; ours goes at the end of this block either way.
    auto* callback = new BlackMagicInputCallback(m_gate);
    result = m_deckLinkInput->SetCallback(callback);
    callback->Release();
    if (!decklink::succeeded(result)) {
        logFailure("SetCallback failed with result %08x\n", result);
        return;
    }

    std::shared_ptr<decklink::Configuration> configuration;
    result = m_deckLinkInput->QueryConfiguration(&configuration);
    if (!decklink::succeeded(result) || !configuration) {
        logFailure("QueryInterface (config) failed with result %08x\n", result);
        return;
    }
    // True during the pass made by setupAsyncWithAttributes. Only then may the card's current
    // values replace the defaults; in later passes, started by a setter, the card still holds the
    // old value and reading it back would undo the change.
    const bool firstConfiguration = !m_asyncSetupSuccess;
    bool cardPsf = false;
    const decklink::Result psfResult = configuration->GetFlag(decklink::kConfigUse1080pNotPsF, &cardPsf);
    if (decklink::succeeded(psfResult) && !m_recalledPSF && firstConfiguration && cardPsf != m_usePnotPSF) {
        m_usePnotPSF = cardPsf;
        emit usePnotPSFChanged();
    }
    int64_t cardValue = 0;
    // With the default 1 and a card that reports 2, the member becomes 2 and is written back
    // below. A recalled 1 stays and is written to the card instead.
    if (!m_recalledVideoConnection && firstConfiguration
        && decklink::succeeded(configuration->GetInt(decklink::kConfigVideoInputConnection, &cardValue))
        && uint32_t(cardValue) != m_selectedVideoConnection) {
        m_selectedVideoConnection = uint32_t(cardValue);
        emit selectedVideoConnectionChanged();
    }
    result = configuration->SetInt(decklink::kConfigVideoInputConnection, m_selectedVideoConnection);
    if (!decklink::succeeded(result)) {
        logFailure("SetInt (config, video connnection) failed with result %08x\n", result);
        return;
    }
    if (!m_recalledAudioConnection && firstConfiguration
        && decklink::succeeded(configuration->GetInt(decklink::kConfigAudioInputConnection, &cardValue))
        && uint32_t(cardValue) != m_selectedAudioConnection) {
        m_selectedAudioConnection = uint32_t(cardValue);
        emit selectedAudioConnectionChanged();
    }
    result = configuration->SetInt(decklink::kConfigAudioInputConnection, m_selectedAudioConnection);
    if (!decklink::succeeded(result)) {
        logFailure("SetInt (config, audio connnection) failed with result %08x\n", result);
        return;
    }
    // A card without the setting answers "not implemented" and is left alone.
    if (psfResult != decklink::kNotImplemented) {
        // A read that failed for another reason still leads to this write, and a failure here ends
        // the setup.
        result = configuration->SetFlag(decklink::kConfigUse1080pNotPsF, m_usePnotPSF);
        if (!decklink::succeeded(result)) {
            logFailure("SetFlag (config, psf) failed with result %08x\n", result);
            return;
        }
    }
    configuration.reset();

    std::shared_ptr<decklink::Attributes> attributes;
    result = m_deckLinkInput->QueryAttributes(&attributes);
    if (!decklink::succeeded(result) || !attributes) {
        logFailure("QueryInterface (attribs) failed with result %08x\n", result);
        return;
    }
    bool detects = false;
    result = attributes->GetFlag(decklink::kAttrSupportsInputFormatDetection, &detects);
    if (!decklink::succeeded(result)) {
        logFailure("GetFlag (attribs) failed with result %08x\n", result);
        return;
    }
    attributes.reset();
    KTLOG(KTLogging::Routine, "supportsAutoDetect == %s", detects ? "true" : "false");
    // Has to be up to date before the flags below are built from it.
    setSupportsAutoDetect(detects);

    // Detection is requested only when the card supports it and the user setting is on; otherwise
    // flags is 0.
    const uint32_t flags = m_supportsAutoDetect && m_enableAutoformatDetection ? decklink::kEnableFormatDetection : 0;
    result = m_deckLinkInput->EnableVideoInput(m_selectedVideoInput, m_selectedVideoFormat, flags);
    if (!decklink::succeeded(result)) {
        logFailure("EnableVideoInput failed with result %08x\n", result);
        return;
    }
    result = m_deckLinkInput->EnableAudioInput(kAudioSampleRate, m_audioBitDepth, m_audioChannelCount);
    if (!decklink::succeeded(result)) {
        logFailure("EnableAudioInput failed with result %08x\n", result);
        return;
    }
    {
        // Nothing runs on the capture thread now: the streams are stopped.
        std::lock_guard lock(m_gate->mutex);
        // deliverFrame and deliverAudio read these copies, not the selected values. A setter
        // changes the selected value while the old streams still run, and packets arriving then
        // must be measured by the layout the input was opened with.
        m_runningVideoInput = m_selectedVideoInput;
        m_runningChannelCount = m_audioChannelCount;
        m_runningBitDepth = m_audioBitDepth;
        // The next frame builds a new description from its own size and pixel format, and audio
        // must not continue from a time taken before the restart.
        m_imageDescription.reset();
        m_haveAudioAnchor = false;
    }
    result = m_deckLinkInput->StartStreams();
    if (!decklink::succeeded(result)) {
        logFailure("Input StartStreams failed with result %08x\n", result);
        return;
    }
    m_isSetupAndRunning = true;
}

// Releases the card and what was kept from its stream, and may be called again when already
// stopped. The streams end first so that no late callback refills the last frame or the audio
// graph after they are cleared.
void BlackMagicVideoDevice::stop()
{
    stopStreams();
    if (m_deckLinkInput) {
        // The callback forwards nothing once the streams stopped; the input lets it go here.
        m_deckLinkInput->SetCallback(nullptr);
        m_deckLinkInput.reset();
    }
    m_deckLinkDevice.reset();
    m_isSetupAndRunning = false;
    {
        // This mutex is released before the audio graph's is taken, so the two are not held
        // together and no lock order arises between them.
        std::lock_guard lock(m_frameMutex);
        m_lastSample.reset();
        m_lastInfo.reset();
    }
    std::lock_guard lock(m_audioGraphMutex);
    m_audioGraph.reset();
    // Clearing the flag makes the next packet build a graph and announce its format even if the
    // format is the same as before.
    m_audioAnnounced = false;
}

// ---- Delegate, display modes and sidebar -------------------------------------------------------

OVVideoDeviceDelegate* BlackMagicVideoDevice::sourceDelegate() const
{
    return m_sourceDelegate;
}

void BlackMagicVideoDevice::setSourceDelegate(OVVideoDeviceDelegate* delegate)
{
    if (delegate == m_sourceDelegate)
        return;
    {
        // Taking the mutex waits for a callback in flight, so the capture thread is done with the
        // old delegate once this block ends. The block must close before rebuildDisplayModes,
        // which locks the same non-recursive mutex.
        std::lock_guard lock(m_gate->mutex);
        m_sourceDelegate = delegate;
    }
    if (!delegate)
        return;
    // A new delegate is told the name right away, because setDeviceName reports only later
    // changes.
    delegate->setSourceDescription(m_deviceName);
    rebuildDisplayModes();
    registerSidebarParameters();
}

// Builds the list in a local vector and moves it in under the gate's mutex at the end, so the
// capture thread waits for a move and not for the card's enumeration. Without an input, or if the
// iterator can't be had, the list becomes empty.
void BlackMagicVideoDevice::rebuildDisplayModes()
{
    std::vector<DisplayModeRecord> modes;
    if (m_deckLinkInput) {
        std::unique_ptr<decklink::DisplayModeIterator> iterator;
        const decklink::Result result = m_deckLinkInput->GetDisplayModeIterator(&iterator);
        if (!decklink::succeeded(result) || !iterator) {
            logFailure("Could not obtain the video output display mode iterator - result = %08x\n", result);
        } else {
            std::shared_ptr<decklink::DisplayMode> mode;
            while (decklink::succeeded(iterator->Next(&mode)) && mode) {
                QString name;
                // A mode whose name can't be read is left out of the list; the name itself isn't
                // stored.
                if (decklink::succeeded(mode->GetName(&name))) {
                    DisplayModeRecord record;
                    record.fourCC = mode->GetDisplayMode();
                    mode->GetFrameRate(&record.frameRateDuration, &record.frameRateScale);
                    record.fieldDominance = mode->GetFieldDominance();
                    modes.push_back(record);
                }
                mode.reset();
            }
        }
    }
    std::lock_guard lock(m_gate->mutex);
    m_displayModeArray = std::move(modes);
}

// Returns 0 for a mode that isn't in the list. Time scale divided by frame duration is the frame
// rate, so 30000 and 1001 mean about 29.97 frames per second.
int64_t BlackMagicVideoDevice::getTimeScaleForDisplayMode(uint32_t code) const
{
    for (const DisplayModeRecord& record : m_displayModeArray)
        if (record.fourCC == code)
            return record.frameRateScale;
    return 0;
}

int64_t BlackMagicVideoDevice::getFrameDurationForDisplayMode(uint32_t code) const
{
    for (const DisplayModeRecord& record : m_displayModeArray)
        if (record.fourCC == code)
            return record.frameRateDuration;
    return 0;
}

uint32_t BlackMagicVideoDevice::getFieldDominanceForDisplayMode(uint32_t code) const
{
    for (const DisplayModeRecord& record : m_displayModeArray)
        if (record.fourCC == code)
            return record.fieldDominance;
    return 0;
}

// Asks about the mode with kDefaultVideoFormat, whatever pixel format is selected. Without an
// input the answer is false.
bool BlackMagicVideoDevice::supportsVideoMode(uint32_t displayMode) const
{
    if (!m_deckLinkInput)
        return false;
    int32_t support = decklink::kModeNotSupported;
    // Supported only with a conversion counts as not supported.
    return decklink::succeeded(m_deckLinkInput->DoesSupportVideoMode(displayMode, kDefaultVideoFormat, 0, &support))
           && support == decklink::kModeSupported;
}

bool BlackMagicVideoDevice::supportsVideoConnection(uint32_t connection) const
{
    if (!m_deckLinkInput)
        return false;
    std::shared_ptr<decklink::Attributes> attributes;
    if (!decklink::succeeded(m_deckLinkInput->QueryAttributes(&attributes)) || !attributes)
        return false;
    int64_t connections = 0;
    // The card answers with a bit mask. If connections is 5, a connection of 4 shares a bit with
    // it and gives true, while 2 gives false.
    return decklink::succeeded(attributes->GetInt(decklink::kAttrVideoInputConnections, &connections))
           && (uint64_t(connections) & connection) != 0;
}

// ---- Capture thread ----------------------------------------------------------------------------

int32_t BlackMagicVideoDevice::interlacingForFieldDominance(uint32_t dominance)
{
    // Dominance values without a case of their own are treated as upper field first.
    switch (dominance) {
    case decklink::kLowerFieldFirst: return KTMFVideoDescription::LowerFieldFirst;
    case decklink::kProgressiveFrame: return KTMFVideoDescription::Progressive;
    case decklink::kProgressiveSegmentedFrame: return KTMFVideoDescription::ProgressiveSegmentedFrame;
    default: return KTMFVideoDescription::UpperFieldFirst;
    }
}

int32_t BlackMagicVideoDevice::colorSpaceForHeight(int32_t height)
{
    // The limit lies between SD and HD heights: 486 and 576 lines give Rec. 601, 720 and 1080
    // lines give Rec. 709.
    return height < 601 ? KTMFVideoDescription::ColorSpaceRec601 : KTMFVideoDescription::ColorSpaceRec709;
}

int32_t BlackMagicVideoDevice::aspectForSize(int32_t width, int32_t height)
{
    if (height <= 0)
        return KTMFVideoDescription::AspectOther;
    // The differences are signed, so each test is an upper bound and their order matters. 720x486
    // gives 1.48 and passes the first; 1920x1080 gives 1.778, fails the first and passes the
    // second; 2048x1080 gives 1.896 and ends as AspectOther.
    const float ratio = float(width) / float(height);
    if (ratio - 1.5f < 0.01f)
        return KTMFVideoDescription::Aspect4x3;
    if (ratio - 1.7777778f < 0.01f)
        return KTMFVideoDescription::Aspect16x9;
    return KTMFVideoDescription::AspectOther;
}

// Runs with the gate's mutex held by the callback for the whole call. Slow work here holds up
// main-thread code that waits for the gate, and nothing called from here may lock the gate again.
void BlackMagicVideoDevice::videoInputFrameArrived(decklink::VideoInputFrame* frame, decklink::AudioInputPacket* packet)
{
    uint32_t available = 0;
    KTBufferProfiling* profiling = KTBufferProfiling::sharedBufferProfiling();
    if (profiling && m_deckLinkInput && decklink::succeeded(m_deckLinkInput->GetAvailableVideoFrameCount(&available)))
        profiling->updateBuffer(this, QStringLiteral("DeckLink input frames"), int(available));

    // The frame's stream time also places the audio of the same callback, with or without video.
    bool haveFrameTime = false;
    uint64_t frameTime = 0;
    if (frame) {
        int64_t time = 0;
        int64_t duration = 0;
        // The scale of 1000000 asks for microseconds, the unit of the sync times. After a failed
        // call or a negative time, the audio of this callback runs on from its earlier anchor.
        if (decklink::succeeded(frame->GetStreamTime(&time, &duration, 1000000)) && time >= 0) {
            frameTime = uint64_t(time);
            haveFrameTime = true;
        }
    }
    // Sync time 0 marks an empty track in the recorders' buffers: the first frame gets 1.
    const uint64_t syncTime = std::max<uint64_t>(frameTime, 1);
    // Both switches are atomics read in each callback, so turning one off takes effect with the
    // next callback and needs no restart of the input.
    if (frame && m_enableVideo.load())
        deliverFrame(frame, syncTime);
    if (packet && m_enableAudio.load())
        deliverAudio(packet, haveFrameTime, syncTime);
}

// Returns null when no source is selected or the source has nothing to give; deliverFrame decides
// what replaces it. Source and rate are read once at the top, so a change on another thread can't
// alter them halfway through.
KTMFTimeCodeDescription::Ptr BlackMagicVideoDevice::timecodeForFrame(decklink::VideoInputFrame* frame)
{
    const uint32_t source = m_selectedTimecodeSource.load();
    const int32_t rate = m_deckControlFrameRate.load();
    if (source == kTimecodeNone)
        return nullptr;
    if (source == kTimecodeSerial) {
        // The check and the read share one lock, so the deck control can't be swapped between
        // them.
        std::lock_guard lock(m_deckMutex);
        return m_deckControl && m_deckControl->hasDeckControl() ? m_deckControl->getTC(rate) : nullptr;
    }
    std::shared_ptr<decklink::Timecode> timecode;
    if (!decklink::succeeded(frame->GetTimecode(source, &timecode)) || !timecode)
        return nullptr;
    uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    if (!decklink::succeeded(timecode->GetComponents(&hours, &minutes, &seconds, &frames)))
        return nullptr;
    auto description = KTMFTimeCodeDescription::timecodeWithHours(hours, minutes, seconds, frames, rate);
    // Bit 0 of the flags marks drop-frame counting.
    description->setDropframe((timecode->GetFlags() & 1u) != 0);
    return description;
}

void BlackMagicVideoDevice::deliverFrame(decklink::VideoInputFrame* frame, uint64_t syncTime)
{
    void* bytes = nullptr;
    const int32_t width = frame->GetWidth();
    const int32_t height = frame->GetHeight();
    const int32_t rowBytes = frame->GetRowBytes();
    // Row bytes and height are cast to size_t for the copy below, where a negative number would
    // turn into a huge one.
    if (!decklink::succeeded(frame->GetBytes(&bytes)) || !bytes || width <= 0 || height <= 0 || rowBytes <= 0)
        return;
    const uint32_t pixelFormat = frame->GetPixelFormat();

    // allocate_shared puts the description and its reference count in one block, obtained through
    // m_descriptionBlocks, so a frame costs a single allocation for both.
    auto info = std::allocate_shared<KTMFVideoDescription>(KTRecyclingAllocator<KTMFVideoDescription>(m_descriptionBlocks));
    info->setWidth(width);
    info->setHeight(height);
    info->setRowBytes(rowBytes);
    info->setCodec(pixelFormat);
    info->setSyncTime(syncTime);
    info->setPts(int64_t(syncTime));
    info->setDts(int64_t(syncTime));
    // If the running mode isn't in the list, this record keeps its initial values. The search uses
    // m_runningVideoInput, because m_selectedVideoInput may already name the next mode.
    DisplayModeRecord mode;
    for (const DisplayModeRecord& record : m_displayModeArray)
        if (record.fourCC == m_runningVideoInput) {
            mode = record;
            break;
        }
    info->setTimeScale(int32_t(mode.frameRateScale));
    info->setFrameDuration(mode.frameRateDuration);
    info->setInterlacingStyle(interlacingForFieldDominance(mode.fieldDominance));
    // The rate is time scale over duration: 60000 / 1001 gives about 59.94. The test avoids a
    // division by zero when the duration is 0.
    info->setFramerate(mode.frameRateDuration > 0 ? float(mode.frameRateScale) / float(mode.frameRateDuration) : 0.f);
    // setupDevice leaves the counter alone, so the numbers run on across a restart of the input.
    info->setFrameNumber(m_framecount++);
    info->setDisplayOffsetTime(0);
    // Made from the first frame after a start and shared by the frames that follow; setupDevice
    // drops it so that a new size is picked up. For 1080 rows of 3840 bytes, dataSize is 4147200.
    if (!m_imageDescription) {
        m_imageDescription = std::make_shared<KTMFImageDescription>();
        m_imageDescription->cType = pixelFormat;
        m_imageDescription->width = int16_t(width);
        m_imageDescription->height = int16_t(height);
        m_imageDescription->dataSize = height * rowBytes;
    }
    info->setImageDescriptionH(m_imageDescription);
    info->setColorSpace(colorSpaceForHeight(height));
    info->setDisplayAspectRatio(aspectForSize(width, height));
    KTMFTimeCodeDescription::Ptr timecode = timecodeForFrame(frame);
    // With timecode on, a frame that brought none gets frame 0 at the deck rate, so the
    // description carries a timecode either way. With it off, the one just read is discarded.
    if (m_enableTimecode.load())
        info->setTimecode(timecode ? std::move(timecode)
                                   : KTMFTimeCodeDescription::timecodeWithFrames(0, m_deckControlFrameRate.load()));

    // One copy, row by row into the pool's own pitch: the card's buffer is not kept past the
    // callback, and a card pitch other than the pool's does not shear the picture.
    auto sample = m_videoSampleSource.videoSampleDataForRows(static_cast<const uint8_t*>(bytes), size_t(rowBytes),
                                                            size_t(height), *info, false);
    {
        // Sample and description are stored under one lock, so getCurrentFrame can't pair a
        // picture with another frame's description.
        std::lock_guard lock(m_frameMutex);
        m_lastSample = sample;
        m_lastInfo = info;
        m_videoFrameSize = QSizeF(width, height);
    }
    // m_frameMutex is free again here, so a delegate may call getCurrentFrame from these methods.
    // It must not call setSourceDelegate or rebuildDisplayModes on this thread, which already
    // holds the gate's mutex.
    if (OVVideoDeviceDelegate* delegate = delegateOnCaptureThread()) {
        delegate->setNewestFrame(sample, info);
        delegate->saveVideoToFile(sample, info, syncTime);
        delegate->saveDecompedVideoToFile(sample, info, syncTime);
    }
}

void BlackMagicVideoDevice::deliverAudio(decklink::AudioInputPacket* packet, bool anchored, uint64_t frameTime)
{
    const int32_t count = packet->GetSampleFrameCount();
    void* bytes = nullptr;
    if (count <= 0 || !decklink::succeeded(packet->GetBytes(&bytes)) || !bytes)
        return;
    // 8 channels at 16 bits make 16 bytes per sample frame, so a packet of 1600 sample frames
    // takes 25600 bytes.
    const uint32_t bytesPerFrame = m_runningChannelCount * (m_runningBitDepth / 8);
    const size_t size = size_t(count) * bytesPerFrame;
    // Reused: grows only when a longer packet comes.
    if (m_audioCopy.size() < size)
        m_audioCopy.resize(size);
    // The buffer list below points into m_audioCopy, and the next packet overwrites that memory. A
    // receiver that needs the samples after its call returns must make its own copy.
    std::memcpy(m_audioCopy.data(), bytes, size);

    // A packet with a frame takes the frame's time; one without continues from the packets before
    // it at 48 kHz (sync time 0 would be refused by the recorders).
    if (anchored || !m_haveAudioAnchor) {
        // When no frame time has been seen since the start, the count begins at 1.
        m_audioAnchorTime = anchored ? frameTime : 1;
        m_audioSamplesSinceAnchor = 0;
        m_haveAudioAnchor = true;
    }
    // Counting samples from the anchor keeps rounding errors from adding up. Packets of 1600
    // samples start 0, 33333, 66666 and 100000 microseconds after it, while adding a rounded 33333
    // each time would put the last at 99999.
    const uint64_t syncTime = m_audioAnchorTime + m_audioSamplesSinceAnchor * 1000000 / kAudioSampleRate;
    // Added after the time is computed, because syncTime marks the start of this packet and not
    // its end.
    m_audioSamplesSinceAnchor += uint64_t(count);

    // The samples are interleaved: one buffer holds all channels, a format packet is a single
    // sample frame, and bytes per packet therefore equal bytes per frame.
    AudioStreamBasicDescription format;
    format.mSampleRate = kAudioSampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = bytesPerFrame;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = bytesPerFrame;
    format.mChannelsPerFrame = m_runningChannelCount;
    format.mBitsPerChannel = m_runningBitDepth;
    AudioBufferList buffers;
    buffers.mNumberBuffers = 1;
    buffers.mBuffers[0].mNumberChannels = m_runningChannelCount;
    buffers.mBuffers[0].mDataByteSize = uint32_t(size);
    buffers.mBuffers[0].mData = m_audioCopy.data();
    newAudioSamples(buffers, format, syncTime);
}

// Monitoring comes first and works without a delegate. The graph's mutex is released before the
// delegate is called, so a slow delegate doesn't hold up a volume change on the main thread.
void BlackMagicVideoDevice::newAudioSamples(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                            uint64_t syncTime)
{
    OVVideoDeviceDelegate* delegate = delegateOnCaptureThread();
    bool announce = false;
    {
        std::lock_guard lock(m_audioGraphMutex);
        // A new channel count or depth makes a new monitoring graph and is announced again.
        if (!m_audioAnnounced || !(format == m_announcedAudioFormat)) {
            m_audioGraph = makePreviewAudioSink(format);
            // The volume is read with the mutex held, and setPreviewVolume stores its value before
            // locking. A change made at the same moment is therefore either read here or applied
            // to the finished graph. A null sink isn't retried until the format changes or stop()
            // clears the announcement.
            if (m_audioGraph)
                m_audioGraph->setPreviewVolume(m_previewVolume.load());
            m_announcedAudioFormat = format;
            m_audioAnnounced = true;
            announce = true;
        }
        if (m_audioGraph)
            m_audioGraph->newAudioSamples(buffers, format, syncTime);
    }
    if (!delegate)
        return;
    // The format goes out ahead of the first samples that use it.
    if (announce)
        delegate->setAudioFormatASBD(format, nullptr);
    auto audioInfo = std::allocate_shared<KTMFAudioDescription>(
        KTRecyclingAllocator<KTMFAudioDescription>(m_audioDescriptionBlocks));
    audioInfo->setSyncTime(syncTime);
    delegate->setNewAudioData(buffers, format, audioInfo);
    delegate->saveaudioToFile(buffers, format, syncTime);
}

// Called with the gate's mutex held, so it just queues the work. Because this object is the
// context of the queued call, Qt drops the call if the device is destroyed first.
void BlackMagicVideoDevice::videoInputFormatChanged(uint32_t newDisplayMode, uint32_t)
{
    // Reconfiguring stops the streams, which waits for this very callback: the main thread does it.
    QMetaObject::invokeMethod(
        this, [this, newDisplayMode] { handleFormatChangeOnMainThread(newDisplayMode); }, Qt::QueuedConnection);
}

void BlackMagicVideoDevice::handleFormatChangeOnMainThread(uint32_t newDisplayMode)
{
    if (m_sourceDelegate && m_sourceDelegate->isBeingRecorded()) {
        // Recording ends before the input restarts, so it isn't handed frames of the new mode.
        m_sourceDelegate->stopRecord();
        // Shown later, so neither capture nor the restart below waits for the user.
        QMetaObject::invokeMethod(
            this,
            [] {
                orvane::AlertRequest alert;
                alert.messageText = tr(kFormatChangedTitle);
                alert.informativeText = tr(kFormatChangedMessage);
                alert.buttons = {tr("OK")};
                orvane::AlertPresenter::current()->runModal(alert);
            },
            Qt::QueuedConnection);
    }
    // Restarts the input in the new mode (which also drops the cached image description).
    setSelectedVideoInput(newDisplayMode);
}

// ---- Frames on demand --------------------------------------------------------------------------

bool BlackMagicVideoDevice::getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>* sample,
                                            std::shared_ptr<KTMFVideoDescription>* metaData) const
{
    // Returns true even before the first frame or after stop(), when both results are null, so
    // callers have to test the pointers. Either argument may be null if it isn't wanted.
    std::lock_guard lock(m_frameMutex);
    if (sample)
        *sample = m_lastSample;
    if (metaData)
        *metaData = m_lastInfo;
    return true;
}

// stop() doesn't clear the size, so it still tells that of the last frame after capture has ended.
QSizeF BlackMagicVideoDevice::videoFrameSize() const
{
    std::lock_guard lock(m_frameMutex);
    return m_videoFrameSize;
}

// Null until a frame has arrived since the last stop(). The object is shared with the delegate, so
// treat it as read-only.
std::shared_ptr<KTMFVideoDescription> BlackMagicVideoDevice::getNativeFormat() const
{
    std::lock_guard lock(m_frameMutex);
    return m_lastInfo;
}

// ---- Settings ----------------------------------------------------------------------------------

void BlackMagicVideoDevice::setEnableVideo(bool value)
{
    // exchange stores the new value and returns the old one in a single step, so the signal goes
    // out only for a real change.
    if (m_enableVideo.exchange(value) != value)
        emit enableVideoChanged(value);
}

void BlackMagicVideoDevice::setEnableAudio(bool value)
{
    if (m_enableAudio.exchange(value) != value)
        emit enableAudioChanged(value);
}

void BlackMagicVideoDevice::setEnableTimecode(bool value)
{
    // The deck rate is matched to the running video before the switch turns on, so the first frame
    // stamped afterwards already uses it. Without a frame to go by, the rate stays as it is.
    if (value) {
        const KTMFVideoDescription::Ptr native = getNativeFormat();
        if (native)
            setDeckControlFrameRate(LiveFrameTiming::rateCodeForTimeScale(native->timeScale(), m_deckControlFrameRate.load()));
    }
    if (m_enableTimecode.exchange(value) != value)
        emit enableTimecodeChanged(value);
}

void BlackMagicVideoDevice::setCanAlterDeviceSettings(bool value)
{
    if (value == m_canAlterDeviceSettings)
        return;
    m_canAlterDeviceSettings = value;
    emit canAlterDeviceSettingsChanged(value);
    emit enableFormatSelectionChanged();
}

void BlackMagicVideoDevice::setDeviceName(const QString& name)
{
    if (name == m_deviceName)
        return;
    m_deviceName = name;
    if (m_sourceDelegate)
        m_sourceDelegate->setSourceDescription(name);
    emit deviceNameChanged(name);
}

void BlackMagicVideoDevice::setPreviewVolume(float volume)
{
    // NaN has to be caught first: comparisons with it are false, so std::clamp would let it
    // through to the graph.
    if (std::isnan(volume))
        return;
    volume = std::clamp(volume, 0.f, 1.f);
    m_previewVolume.store(volume);
    {
        std::lock_guard lock(m_audioGraphMutex);
        if (m_audioGraph)
            m_audioGraph->setPreviewVolume(volume);
    }
    emit previewVolumeChanged();
}

void BlackMagicVideoDevice::setDeckControlFrameRate(int rate)
{
    // Codes outside 1 to 8 are ignored and the previous one stays. A saved value that can't be
    // read as a number arrives as 0 and so changes nothing.
    if (rate < 1 || rate > 8 || rate == m_deckControlFrameRate.load())
        return;
    m_deckControlFrameRate.store(rate);
    emit deckControlFrameRateChanged();
}

// The setting reaches the card as a flag of EnableVideoInput, so a change needs a full setup pass.
void BlackMagicVideoDevice::setEnableAutoformatDetection(bool value)
{
    if (value == m_enableAutoformatDetection)
        return;
    m_enableAutoformatDetection = value;
    emit enableAutoformatDetectionChanged();
    emit enableFormatSelectionChanged();
    setupDevice();
}

// Called by setupDevice in the middle of a pass, so unlike the setters around it, it must not
// start another one.
void BlackMagicVideoDevice::setSupportsAutoDetect(bool value)
{
    if (value == m_supportsAutoDetect)
        return;
    m_supportsAutoDetect = value;
    emit supportsAutoDetectChanged();
}

// Also the way a detected format change is applied. Without the early return, a repeated report of
// the current mode would stop and restart the streams. The value is stored before setupDevice
// runs, because that reads the member.
void BlackMagicVideoDevice::setSelectedVideoInput(uint code)
{
    if (code == m_selectedVideoInput)
        return;
    m_selectedVideoInput = code;
    emit selectedVideoInputChanged();
    setupDevice();
}

void BlackMagicVideoDevice::setSelectedVideoFormat(uint code)
{
    if (code == m_selectedVideoFormat)
        return;
    m_selectedVideoFormat = code;
    emit selectedVideoFormatChanged();
    setupDevice();
}

void BlackMagicVideoDevice::setSelectedVideoConnection(uint connection)
{
    if (connection == m_selectedVideoConnection)
        return;
    m_selectedVideoConnection = connection;
    emit selectedVideoConnectionChanged();
    setupDevice();
}

void BlackMagicVideoDevice::setSelectedAudioConnection(uint connection)
{
    if (connection == m_selectedAudioConnection)
        return;
    m_selectedAudioConnection = connection;
    emit selectedAudioConnectionChanged();
    setupDevice();
}

// On a card that answers "not implemented", the value is kept and signalled but not sent to the
// card.
void BlackMagicVideoDevice::setUsePnotPSF(bool value)
{
    if (value == m_usePnotPSF)
        return;
    m_usePnotPSF = value;
    emit usePnotPSFChanged();
    setupDevice();
}

void BlackMagicVideoDevice::setAudioChannelCount(uint count)
{
    if (count == m_audioChannelCount)
        return;
    m_audioChannelCount = count;
    emit audioChannelCountChanged();
    // The next packet, in the new format, makes a new monitoring graph and announces its format.
    setupDevice();
}

// deliverAudio divides the depth by 8 to get the bytes of one sample, so 16 gives 2 and 32 gives
// 4. A setup from attributes puts the depth back to 16.
void BlackMagicVideoDevice::setAudioBitDepth(uint bits)
{
    if (bits == m_audioBitDepth)
        return;
    m_audioBitDepth = bits;
    emit audioBitDepthChanged();
    setupDevice();
}

void BlackMagicVideoDevice::setSelectedTimecodeSource(uint source)
{
    if (source != m_selectedTimecodeSource.load()) {
        m_selectedTimecodeSource.store(source);
        emit selectedTimecodeSourceChanged();
    }
    // Runs even when the source is unchanged, so that the serial flag can't drift away from the
    // source.
    setEnableSerialPort(source == kTimecodeSerial);
}

// Changes the flag and signals it; the port itself is chosen in setSerialPortName.
void BlackMagicVideoDevice::setEnableSerialPort(bool value)
{
    if (value == m_enableSerialPort)
        return;
    m_enableSerialPort = value;
    emit enableSerialPortChanged();
}

void BlackMagicVideoDevice::setSerialPortName(const QString& name)
{
    // An empty name and "None" mean the same, so going from one to the other changes nothing and
    // sends no signal.
    const QString wanted = name.isEmpty() ? QStringLiteral("None") : name;
    if (wanted == m_serialPortName)
        return;
    m_serialPortName = wanted;
    {
        std::lock_guard lock(m_deckMutex);
        // "None" closes the port (a fresh deck control) rather than opening a file of that name.
        if (wanted == QLatin1String("None"))
            m_deckControl = std::make_unique<OVSerialDeckControl>();
        else
            m_deckControl->setPort(wanted);
    }
    // Posted with m_deckMutex free, so an observer that leads back to code taking that mutex
    // doesn't block itself.
    orvane::NotificationCenter::defaultCenter().post(key(kDeckStateChanged));
    emit serialPortNameChanged();
}

// ---- State -------------------------------------------------------------------------------------

QVariantMap BlackMagicVideoDevice::getStateAsDict() const
{
    // The keys match those read by setupAsyncWithAttributes and setStateFromDict, so rename them
    // in both places. As the connections and the PsF flag are always written, a restore counts
    // them as recalled and doesn't adopt the card's values. The bit depth is absent because setup
    // fixes it at 16.
    QVariantMap state{{QStringLiteral("decklinkIndex"), m_decklinkIndex},
                      {QStringLiteral("decklinkInput"), m_selectedVideoInput},
                      {QStringLiteral("decklinkVideoConnection"), m_selectedVideoConnection},
                      {QStringLiteral("decklinkAudioConnection"), m_selectedAudioConnection},
                      {QStringLiteral("decklinkFormat"), m_selectedVideoFormat},
                      {QStringLiteral("deviceName"), m_deviceName},
                      {QStringLiteral("enableVideo"), enableVideo()},
                      {QStringLiteral("enableAudio"), enableAudio()},
                      {QStringLiteral("enableTimecode"), enableTimecode()},
                      {QStringLiteral("audioChannelCount"), m_audioChannelCount},
                      {QStringLiteral("decklinkPnotPSF"), m_usePnotPSF},
                      {QStringLiteral("enableAutoformatDetection"), m_enableAutoformatDetection},
                      {QStringLiteral("audioLevel"), previewVolume()}};
    // With timecode off these keys are left out. A restore then falls back to no source and the
    // port "None", and leaves the deck rate unchanged.
    if (enableTimecode()) {
        state.insert(QStringLiteral("selectedTimecodeSource"), selectedTimecodeSource());
        state.insert(QStringLiteral("serialPortPath"), m_serialPortName);
        state.insert(QStringLiteral("serialPortTCFormat"), deckControlFrameRate());
    }
    return state;
}

// The order is fixed: setup turns video and audio on and timecode off and names the device after
// the card's model, so the saved values must come afterwards to win. A missing key leaves things
// as they are after setup.
void BlackMagicVideoDevice::setStateFromDict(const QVariantMap& state)
{
    setupAsyncWithAttributes(state);
    // When no card sits at the saved index, the saved switches, name and volume are not applied.
    if (!m_asyncSetupSuccess)
        return;
    if (state.contains(QStringLiteral("enableVideo")))
        setEnableVideo(state.value(QStringLiteral("enableVideo")).toBool());
    if (state.contains(QStringLiteral("enableAudio")))
        setEnableAudio(state.value(QStringLiteral("enableAudio")).toBool());
    if (state.contains(QStringLiteral("enableTimecode")))
        setEnableTimecode(state.value(QStringLiteral("enableTimecode")).toBool());
    if (state.contains(QStringLiteral("deviceName")))
        setDeviceName(state.value(QStringLiteral("deviceName")).toString());
    if (state.contains(QStringLiteral("audioLevel")))
        setPreviewVolume(state.value(QStringLiteral("audioLevel")).toFloat());
}
