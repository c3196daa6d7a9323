/*
 * Connects one video device to what consumes its pictures and sound: palettes, recorders, the
 * processing worker and the alert engine. The device delivers through setNewestFrame() and the
 * audio methods, which copy the delegate lists under m_lock and call the delegates after releasing
 * it. Palettes are plain pointers, so fan-outs also hold m_paletteCallGate shared, and removing a
 * palette waits for them. Recorders are shared objects from a process-wide factory; the first good
 * frame triggers the rule that adds a default one. A notification about their state updates the
 * source's flags and locks the device's settings during recording.
 */
#include "sources/VideoSource.h"

#include "controls/GuiThread.h"
#include "controls/SideBarKeys.h"
#include "engine/KTProcessingEngine.h"
#include "engine/ProcessingCenter.h"
#include "foundation/KTLogging.h"
#include "platform/UserDefaults.h"
#include "sources/MovieVideoDevice.h"
#include "sources/lut/KTLutObject.h"
#include "sources/LutFileWatcher.h"

#include <QVariant>

#include <algorithm>

namespace {

// One factory serves all sources of the process. Read or replace it only with hookLock() held, as
// the functions below do; the same goes for the still capture catalogue.
VideoSourceRecorderFactory& recorderFactory()
{
    static VideoSourceRecorderFactory factory;
    return factory;
}

std::mutex& hookLock()
{
    static std::mutex lock;
    return lock;
}

// Keeps the order of arrival, which is the order in which delegates are called. The result tells
// addRecorder() whether anything changed and so whether to signal.
template <typename T>
bool appendOnce(std::vector<T>& list, const T& item)
{
    if (std::find(list.begin(), list.end(), item) != list.end())
        return false;
    list.push_back(item);
    return true;
}

// Removing an item that is not in the list changes nothing.
template <typename T>
void eraseItem(std::vector<T>& list, const T& item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

void postSourceListChanged()
{
    orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(VideoSource::kSourceListChanged));
}

// Whether the calling thread is inside a palette fan-out of some source, so that a palette that
// unbinds itself from inside a call does not wait for its own call to end.
thread_local int t_paletteFanoutDepth = 0;

// Holds the palette gate shared for one fan-out.
class PaletteFanout {
public:
    // The lock is taken before the count goes up, and on the way out the count falls before the
    // member lock is released. A non-zero count therefore means that this thread holds a gate.
    explicit PaletteFanout(std::shared_mutex& gate) : m_lock(gate) { ++t_paletteFanoutDepth; }
    ~PaletteFanout() { --t_paletteFanoutDepth; }

private:
    std::shared_lock<std::shared_mutex> m_lock;
};

} // namespace

namespace {
std::shared_ptr<StillCaptureCatalog>& stillCaptureCatalogHook()
{
    static std::shared_ptr<StillCaptureCatalog> catalog;
    return catalog;
}
} // namespace

std::shared_ptr<StillCaptureCatalog> VideoSource::stillCaptureCatalog()
{
    std::lock_guard lock(hookLock());
    return stillCaptureCatalogHook();
}

// An empty factory is allowed: makeRecorder() then returns null and addNewRecorder() adds nothing.
void VideoSource::setRecorderFactory(VideoSourceRecorderFactory factory)
{
    std::lock_guard lock(hookLock());
    recorderFactory() = std::move(factory);
}

void VideoSource::setStillCaptureCatalog(std::shared_ptr<StillCaptureCatalog> catalog)
{
    std::lock_guard lock(hookLock());
    stillCaptureCatalogHook() = std::move(catalog);
}

// The object's address, as text, is the key of its processing worker, and the two engines are
// looked up by the same pointer. The destructor has to release them all before the address can
// belong to another source.
VideoSource::VideoSource(QObject* parent)
    : QObject(parent)
    , m_sourceKey(QString::asprintf("%p", static_cast<void*>(this)))
    , m_processingEngine(KTProcessingEngine::sharedProcessingEngineForSource(this))
    , m_alertEngine(KTProcessingEngine::sharedAlertEngineForSource(this))
{
}

// What feeds the source ends first: the observer, the LUT watching and the device. Then the
// recorders lose their pointer to this object, and the textures go last, after the worker and the
// engines.
VideoSource::~VideoSource()
{
    KTLOG(1, "video source dealloc'd");
    if (m_recorderStateObserver)
        orvane::NotificationCenter::defaultCenter().removeObserver(m_recorderStateObserver);
    stopWatchingLUT();
    if (m_videoDevice) {
        m_videoDevice->stop();
        m_videoDevice->setSourceDelegate(nullptr);
    }
    for (const auto& recorder : m_recorderDelegates)
        recorder->setSource(nullptr);
    // The device delivers no more: drop the frame waiting for this source's worker and end the
    // worker, then the engines, which are keyed by this address (a later source at the same
    // address starts afresh).
    ProcessingCenter::defaultCenter().destroyWorkerThreadForSourceKey(m_sourceKey);
    KTProcessingEngine::releaseEnginesForSource(this);
    // m_pictureLock is taken before m_lock here. Code that needs both must keep this order, or two
    // threads could wait for each other.
    std::lock_guard picture(m_pictureLock);
    m_swizzler.reset();
    m_preswizzleTexture.reset();
    std::lock_guard lock(m_lock);
    m_textureItem.reset();
}

// ---- Device ------------------------------------------------------------------------------------

void VideoSource::setVideoDevice(std::unique_ptr<OVVideoDevice> device)
{
    // Back to the state before the first picture, so that the new device's first good frame runs
    // the default recorder rule again.
    setFinishedInit(false);
    removeAllParameters();

    // The old device is stopped and loses its delegate before it is destroyed, so it is not left
    // calling this source while it goes away.
    if (m_videoDevice) {
        m_videoDevice->stop();
        m_videoDevice->setSourceDelegate(nullptr);
        m_videoDevice.reset();
    }
    setSourceDescription(QString());
    // A leftover error would make setNewestFrame() turn away the new device's frames, since it
    // checks m_hasError.
    setErrorDescription(QString());

    m_videoDevice = std::move(device);
    // A null device is allowed and leaves the source without one; the list change is still posted
    // below.
    if (m_videoDevice) {
        m_videoDevice->setSourceDelegate(this);
        registerOwnParameters();
        m_videoDevice->setCanAlterDeviceSettings(true);
    }
    // The first call sets up the observer, and later device changes keep it until the destructor
    // removes it.
    if (!m_recorderStateObserver) {
        m_recorderStateObserver = orvane::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kRecorderChangedState), this,
            [this](const orvane::Notification&) { updateRecorderStatus(); }, this);
    }
    postSourceListChanged();
}

// Needs both the device's own answer and its type: a controllable device that reports no deck
// control gives null, and so does one that reports it without being an OVControllableDevice.
OVControllableDevice* VideoSource::deckControlDevice() const
{
    if (!m_videoDevice || !m_videoDevice->hasDeckControl())
        return nullptr;
    return dynamic_cast<OVControllableDevice*>(m_videoDevice.get());
}

bool VideoSource::hasDeckControl() const
{
    return m_videoDevice && m_videoDevice->hasDeckControl();
}

QSizeF VideoSource::videoFrameSize() const
{
    return m_videoDevice ? m_videoDevice->videoFrameSize() : QSizeF(0, 0);
}

// Goes by the type alone and does not ask hasDeckControl(). Without a device, or with one of
// another type, the answer is TapeUnknown.
TapeTransportStatus VideoSource::deviceControlTapeTransportStatus() const
{
    const auto* deck = m_videoDevice ? dynamic_cast<const OVControllableDevice*>(m_videoDevice.get()) : nullptr;
    return deck ? deck->deviceControlTapeTransportStatus() : TapeUnknown;
}

// The recorders lose their source but stay in the list; removeAllRecorders() is what takes them
// out.
void VideoSource::stop()
{
    KTLOG(1, "video device stopped");
    if (m_videoDevice)
        m_videoDevice->stop();
    for (const auto& recorder : recorderDelegates())
        recorder->setSource(nullptr);
}

void VideoSource::registerOwnParameters()
{
    // The rows reach this object through names held in strings, so renaming a property or the LUT
    // action means changing the string here as well. The LUT row's GroupName repeats the check box
    // row's title; change the two together.
    const QVariant self = QVariant::fromValue<QObject*>(this);
    registerParameterOfType(QStringLiteral("CheckBoxGroupItem"),
                            {{SideBarItemNameKey, QStringLiteral("Preview Adjustments")},
                             {SideBarItemBindObject, self},
                             {SideBarItemValueBinding, QStringLiteral("enableAdjust")}});
    registerParameterOfType(QStringLiteral("PathFieldItem"),
                            {{SideBarItemNameKey, QStringLiteral("LUT")},
                             {SideBarItemBindObject, self},
                             {SideBarItemValueBinding, QStringLiteral("LUTPathString")},
                             {SideBarItemPathSetButtonTarget, self},
                             {SideBarItemPathSetButtonAction, QByteArrayLiteral("selectLUTFile")},
                             {GroupName, QStringLiteral("Preview Adjustments")}});
}

void VideoSource::registerParameterOfType(const QString& type, const QVariantMap& attributes)
{
    SideBarHost::registerParameterOfType(type, attributes);
}

// ---- Texts -------------------------------------------------------------------------------------

QString VideoSource::errorDescription() const
{
    std::lock_guard lock(m_textLock);
    return m_errorDescription;
}

// Null and empty strings compare equal in Qt, so isNull() is compared too and a change from one to
// the other is still announced. The signal goes out after the lock is released, because a directly
// connected slot that reads errorDescription() would otherwise block on m_textLock. m_hasError
// mirrors the text so that the frame path can test it without that lock.
void VideoSource::setErrorDescription(const QString& text)
{
    {
        std::lock_guard lock(m_textLock);
        if (m_errorDescription == text && m_errorDescription.isNull() == text.isNull())
            return;
        m_errorDescription = text;
        m_hasError.store(!text.isEmpty());
    }
    emit errorDescriptionChanged(text);
}

// A description that was never set, or was cleared to null, reads as an empty but non-null string.
QString VideoSource::sourceDescription() const
{
    std::lock_guard lock(m_textLock);
    return m_sourceDescription.isNull() ? QStringLiteral("") : m_sourceDescription;
}

// Unlike in setErrorDescription(), going from null to empty is no change here. Both announcements
// wait until m_textLock is free, so that listeners can read the text.
void VideoSource::setSourceDescription(const QString& text)
{
    {
        std::lock_guard lock(m_textLock);
        if (m_sourceDescription == text)
            return;
        m_sourceDescription = text;
    }
    emit sourceDescriptionChanged(text);
    postSourceListChanged();
}

// ---- The frame road ----------------------------------------------------------------------------

std::vector<VideoSourcePalette*>& VideoSource::snapshotPalettes(std::vector<VideoSourcePalette*>& into) const
{
    // assign() reuses the memory of the caller's list, and returning that list lets the call stand
    // in a loop head.
    std::lock_guard lock(m_lock);
    into.assign(m_paletteDelegates.begin(), m_paletteDelegates.end());
    return into;
}

// Copying the shared pointers keeps each recorder alive through the calls that follow, even if it
// is removed meanwhile. That is why recorders need no gate as palettes do.
std::vector<std::shared_ptr<VideoSourceRecorder>>& VideoSource::snapshotRecorders(
    std::vector<std::shared_ptr<VideoSourceRecorder>>& into) const
{
    std::lock_guard lock(m_lock);
    into.assign(m_recorderDelegates.begin(), m_recorderDelegates.end());
    return into;
}

void VideoSource::setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                                 const std::shared_ptr<KTMFVideoDescription>& metaData)
{
    // A call without a description is ignored altogether, while a description without a picture
    // counts as a lost frame.
    if (!metaData)
        return;
    if (!sample || KTMFVideoSampleData::isNilSample(sample)) {
        warnOfDroppedFrame(metaData);
        return;
    }
    // Comes before the error check, so the first real picture marks the source as running even
    // while an error stands.
    if (!m_finishedInit.load())
        setFinishedInit(true);
    // Frames that arrive under a standing error go no further and are not counted as lost.
    if (m_hasError.load())
        return;

    {
        std::lock_guard lock(m_lock);
        // Any format change has the swizzler rebuilt. The engines recompile only when the codec
        // changes or no description was there before, so a new size with the same codec leaves
        // them as they are.
        if (!metaData->isEqualVideoFormat(m_videoMetaData.get())) {
            KTLOG(1, "we've got a new frame format/size , time to rebuild some stuff");
            m_swizzlerNeedsRebuild.store(true);
            if (!m_videoMetaData || m_videoMetaData->codec() != metaData->codec()) {
                m_processingEngine->triggerRecompile();
                m_alertEngine->triggerRecompile();
            }
            m_videoMetaData = metaData;
        }
    }

    // Reused per thread: the road allocates nothing once the lists have their size.
    thread_local std::vector<VideoSourcePalette*> palettes;
    // A device may hand the same description again (a paused movie re-sends its picture) while a
    // worker still reads it from the frame before: tag it once, never write it while it is shared.
    if (metaData->source() != this)
        metaData->setSource(this);
    {
        // Data palettes hear of the frame before pushFrame() gives it to the worker. The gate is
        // held for this block only, so removing a palette need not wait through the processing
        // that follows.
        PaletteFanout fanout(m_paletteCallGate);
        for (VideoSourcePalette* palette : snapshotPalettes(palettes)) {
            if (palette->isDataPalette())
                palette->newSourceFormat(sample, metaData);
        }
    }
    ProcessingCenter::defaultCenter().pushFrame(sample, metaData, m_sourceKey, m_processingEngine);
    {
        // Taken over for each frame, not only on a format change, so videoMetaData() answers with
        // the latest frame's description, timecode included.
        std::lock_guard lock(m_lock);
        m_videoMetaData = metaData;
    }

    // The alert engine works on this thread, and the sample stays locked for exactly as long as it
    // runs.
    sample->lockSampleData();
    m_alertEngine->runOneFrame(*sample, *metaData);
    sample->unlockSampleData();

    // This gate is held to the end of the method. The list is read afresh because palettes may
    // have come or gone during the processing above.
    PaletteFanout fanout(m_paletteCallGate);
    snapshotPalettes(palettes);
    // loadSample() runs at most once per frame however many palettes there are, and only if one
    // that takes frames is on screen. It comes before the calls below, which also go to palettes
    // that are hidden.
    const bool anyVisible = std::any_of(palettes.begin(), palettes.end(), [](VideoSourcePalette* palette) {
        return palette->answersSourceHasNewFrame() && palette->isOnScreen();
    });
    if (anyVisible)
        loadSample(sample, metaData);
    for (VideoSourcePalette* palette : palettes) {
        if (palette->answersSourceHasNewFrame())
            palette->sourceHasNewFrame(this, metaData);
        if (palette->answersSourceHasNewTC())
            palette->sourceHasNewTC(metaData->timecode());
    }
    // Keeps the memory for the next frame but no pointers to palettes that may be gone by then.
    palettes.clear();
}

std::shared_ptr<KTMFVideoDescription> VideoSource::videoMetaData() const
{
    std::lock_guard lock(m_lock);
    return m_videoMetaData;
}

// ---- Dropped frames and the default recorder ---------------------------------------------------

void VideoSource::setDroppedFrameCount(int count)
{
    // exchange() returns the old count, so setting the same number again sends no signal.
    if (m_droppedFrameCount.exchange(count) != count)
        emit droppedFrameCountChanged(count);
}

// fetch_add() returns the count before the addition, so after 4 lost frames the signal carries 5.
// Two losses at the same moment get different numbers.
void VideoSource::warnOfDroppedFrame(const std::shared_ptr<KTMFVideoDescription>& lostFrame)
{
    // The source counts each lost frame once; its recorders count it for their clips.
    emit droppedFrameCountChanged(m_droppedFrameCount.fetch_add(1) + 1);
    thread_local std::vector<std::shared_ptr<VideoSourceRecorder>> recorders;
    for (const auto& recorder : snapshotRecorders(recorders))
        recorder->incrementDroppedFrameCount(lostFrame);
    // Gives up the shared pointers, which would otherwise keep removed recorders alive in this
    // thread's list.
    recorders.clear();
}

// Raises the source's count only. Going through warnOfDroppedFrame() would make its recorders
// count the frame as well.
void VideoSource::countFrameLostByRecorder()
{
    emit droppedFrameCountChanged(m_droppedFrameCount.fetch_add(1) + 1);
}

void VideoSource::resetDroppedFrame()
{
    setDroppedFrameCount(0);
}

// exchange() lets one caller through for each change, so two threads that report the first frame
// together do not queue the recorder rule twice. A change in either direction also restarts the
// count of lost frames.
void VideoSource::setFinishedInit(bool value)
{
    if (m_finishedInit.exchange(value) == value)
        return;
    setDroppedFrameCount(0);
    emit finishedInitChanged(value);
    if (value) {
        // Recorders own sidebar rows and observe the device, so they are made on the main thread;
        // from a device thread the rule runs there as soon as the main loop gets to it.
        QPointer<VideoSource> self(this);
        // The source may be destroyed before the main loop gets here; the QPointer is then null
        // and nothing is done.
        gui::runOnGui([self] {
            if (self)
                self->applyDefaultRecorderRule();
        });
    }
}

// With the setting off, this also removes recorders that are already there. With it on, a recorder
// is added only if the source has none.
void VideoSource::applyDefaultRecorderRule()
{
    setHasRecorder(orvane::UserDefaults::standardUserDefaults().boolForKey(QString::fromLatin1(kEnableDefaultRecorderKey)));
}

bool VideoSource::hasRecorder() const
{
    std::lock_guard lock(m_lock);
    return !m_recorderDelegates.empty();
}

// Asking for a recorder can still leave the source without one, since addNewRecorder() needs a
// recordable device and a factory that delivers.
void VideoSource::setHasRecorder(bool value)
{
    if (value == hasRecorder())
        return;
    if (value)
        addNewRecorder();
    else
        removeAllRecorders();
}

// The list is emptied under the lock and the recorders are told after its release, so one that
// calls back into this source does not block. updateRecorderStatus() then finds no recorders,
// which clears both flags and opens the device's settings if they were locked.
void VideoSource::removeAllRecorders()
{
    std::vector<std::shared_ptr<VideoSourceRecorder>> removed;
    {
        std::lock_guard lock(m_lock);
        removed.swap(m_recorderDelegates);
    }
    for (const auto& recorder : removed)
        recorder->setSource(nullptr);
    emit hasRecorderChanged(false);
    updateRecorderStatus();
}

// The factory is copied out and runs without hookLock(), so it may itself use the functions that
// take that lock.
std::shared_ptr<VideoSourceRecorder> VideoSource::makeRecorder()
{
    VideoSourceRecorderFactory factory;
    {
        std::lock_guard lock(hookLock());
        factory = recorderFactory();
    }
    return factory ? factory() : nullptr;
}

// The recorder gets its file extension and source before it joins the list, so a thread delivering
// frames cannot reach it half set up. The list change is posted even when no recorder was made.
void VideoSource::addNewRecorder()
{
    if (m_videoDevice && m_videoDevice->isRecordable()) {
        if (auto recorder = makeRecorder()) {
            recorder->setFileExtension(QStringLiteral("mov"));
            recorder->setSource(this);
            addRecorder(std::move(recorder));
        }
    }
    postSourceListChanged();
}

// Does not set the recorder's source; a caller that brings its own recorder has to do so. Null and
// a recorder already in the list are ignored without a signal.
void VideoSource::addRecorder(std::shared_ptr<VideoSourceRecorder> recorder)
{
    if (!recorder)
        return;
    bool added;
    {
        std::lock_guard lock(m_lock);
        added = appendOnce(m_recorderDelegates, recorder);
    }
    if (added)
        emit hasRecorderChanged(true);
}

// Unlike removeAllRecorders(), this hands the recorders over without clearing their source, so the
// caller has to give them a new one or clear it. An empty list sends no signal.
std::vector<std::shared_ptr<VideoSourceRecorder>> VideoSource::takeRecorders()
{
    std::vector<std::shared_ptr<VideoSourceRecorder>> taken;
    {
        std::lock_guard lock(m_lock);
        taken.swap(m_recorderDelegates);
    }
    if (!taken.empty()) {
        emit hasRecorderChanged(false);
        updateRecorderStatus();
    }
    return taken;
}

std::vector<std::shared_ptr<VideoSourceRecorder>> VideoSource::recorderDelegates() const
{
    std::lock_guard lock(m_lock);
    return m_recorderDelegates;
}

// Works on the copy from recorderDelegates(), so a recorder that is slow to start does not hold
// m_lock, which the frame path needs.
void VideoSource::startRecord()
{
    for (const auto& recorder : recorderDelegates())
        recorder->startRecording();
}

void VideoSource::stopRecord()
{
    for (const auto& recorder : recorderDelegates())
        recorder->stopRecording();
}

void VideoSource::setNewAlert(const std::shared_ptr<AlertItem>& alert)
{
    for (const auto& recorder : recorderDelegates())
        recorder->addAlert(alert);
}

// One recorder is enough to set a flag: if one is recording and another is locked to the camera,
// both flags become true. With no recorders both become false.
void VideoSource::updateRecorderStatus()
{
    bool recording = false;
    bool locked = false;
    for (const auto& recorder : recorderDelegates()) {
        recording = recording || recorder->isRecording();
        locked = locked || recorder->lockToCameraRecord();
    }
    setIsBeingRecorded(recording);
    setIsRecorderLockedToCamera(locked);
}

// The device's settings are locked as recording begins and opened again as it ends. A repeated
// value returns early and does not touch the device.
void VideoSource::setIsBeingRecorded(bool value)
{
    if (m_isBeingRecorded.exchange(value) == value)
        return;
    if (m_videoDevice)
        m_videoDevice->setCanAlterDeviceSettings(!value);
    emit isBeingRecordedChanged(value);
}

void VideoSource::setIsRecorderLockedToCamera(bool value)
{
    if (m_isRecorderLockedToCamera.exchange(value) != value)
        emit isRecorderLockedToCameraChanged(value);
}

// ---- Recording hand-off ------------------------------------------------------------------------

void VideoSource::handToRecorders(bool decompressed, const std::shared_ptr<KTMFVideoSampleData>& sample,
                                  const std::shared_ptr<KTMFVideoDescription>& frameInfo, uint64_t syncTime)
{
    // Each recorder takes one of two roads: decompressed frames if preferUncompressedFormat() says
    // so for the device's formats, the others if not. When a frame comes by both save calls and
    // the formats stay the same, a recorder therefore buffers it once.
    thread_local std::vector<std::shared_ptr<VideoSourceRecorder>> recorders;
    if (snapshotRecorders(recorders).empty() || !m_videoDevice)
        return;
    const auto display = m_videoDevice->getDisplayFormat();
    const auto native = m_videoDevice->getNativeFormat();
    for (const auto& recorder : recorders) {
        if (recorder->writerTakesFrames() && recorder->preferUncompressedFormat(display, native) == decompressed)
            recorder->bufferFrame(sample, frameInfo, syncTime);
    }
    recorders.clear();
}

void VideoSource::saveVideoToFile(const std::shared_ptr<KTMFVideoSampleData>& sample,
                                  const std::shared_ptr<KTMFVideoDescription>& frameInfo, uint64_t syncTime)
{
    handToRecorders(false, sample, frameInfo, syncTime);
}

void VideoSource::saveDecompedVideoToFile(const std::shared_ptr<KTMFVideoSampleData>& sample,
                                          const std::shared_ptr<KTMFVideoDescription>& frameInfo, uint64_t syncTime)
{
    handToRecorders(true, sample, frameInfo, syncTime);
}

// Sound has no choice between two roads as pictures have: each recorder whose writer takes audio
// gets the buffers.
void VideoSource::saveaudioToFile(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                  uint64_t syncTime)
{
    thread_local std::vector<std::shared_ptr<VideoSourceRecorder>> recorders;
    for (const auto& recorder : snapshotRecorders(recorders)) {
        if (recorder->writerTakesAudio())
            recorder->bufferAudio(buffers, format, syncTime);
    }
    recorders.clear();
}

// ---- Audio -------------------------------------------------------------------------------------

AudioStreamBasicDescription VideoSource::sourceasbd() const
{
    std::lock_guard lock(m_lock);
    return m_sourceasbd;
}

// The format is stored as well as sent on, so that addPaletteToDelegates() can give it to palettes
// that join later.
void VideoSource::setAudioFormatASBD(const AudioStreamBasicDescription& format,
                                     const std::shared_ptr<KTMFAudioDescription>& metaData)
{
    {
        std::lock_guard lock(m_lock);
        m_sourceasbd = format;
    }
    thread_local std::vector<VideoSourcePalette*> palettes;
    PaletteFanout fanout(m_paletteCallGate);
    for (VideoSourcePalette* palette : snapshotPalettes(palettes)) {
        if (palette->answersNewAudioFormat())
            palette->newAudioFormatASBD(format, metaData);
    }
    palettes.clear();
}

// Passes on the format given with the buffers and leaves the stored one alone; only
// setAudioFormatASBD() changes that.
void VideoSource::setNewAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                  const std::shared_ptr<KTMFAudioDescription>& metaData)
{
    thread_local std::vector<VideoSourcePalette*> palettes;
    PaletteFanout fanout(m_paletteCallGate);
    for (VideoSourcePalette* palette : snapshotPalettes(palettes)) {
        if (palette->answersSourceHasAudioData())
            palette->sourceHasAudioData(buffers, format, metaData);
    }
    palettes.clear();
}

// ---- Palettes and monitors ---------------------------------------------------------------------

void VideoSource::addPaletteToDelegates(VideoSourcePalette* palette)
{
    if (!palette)
        return;
    // A palette that joins after the sound began has missed the format, so it gets the stored one
    // before it enters the list, with null in place of the description. A sample rate of 0 is
    // taken to mean that no format is known yet.
    const AudioStreamBasicDescription format = sourceasbd();
    if (m_videoDevice && format.mSampleRate != 0 && palette->answersNewAudioFormat())
        palette->newAudioFormatASBD(format, nullptr);
    {
        std::lock_guard lock(m_lock);
        // The list holds plain pointers and does not own them, so a palette must be removed before
        // it is destroyed. One added twice is listed, and called, once.
        appendOnce(m_paletteDelegates, palette);
    }
    // A paused movie sends its picture only now and then: the new palette gets it at once.
    if (auto* movie = dynamic_cast<MovieVideoDevice*>(m_videoDevice.get()))
        movie->forceOutOneFrame();
}

// Once this returns outside a fan-out, no fan-out of this source still uses the palette. Taking
// the gate exclusively waits for the running ones; inside a fan-out this thread holds the gate
// shared itself and would block forever, so the wait is skipped.
void VideoSource::removePaletteFromDelegates(VideoSourcePalette* palette)
{
    {
        // The palette leaves the list before the wait, so snapshots taken from now on no longer
        // contain it. m_lock is released first, because a running fan-out may need it to finish.
        std::lock_guard lock(m_lock);
        eraseItem(m_paletteDelegates, palette);
    }
    // Wait for fan-outs on other threads that may still hold the palette in their snapshot.
    if (t_paletteFanoutDepth == 0)
        std::unique_lock wait(m_paletteCallGate);
}

std::vector<VideoSourcePalette*> VideoSource::paletteDelegates() const
{
    std::lock_guard lock(m_lock);
    return m_paletteDelegates;
}

// Monitors are plain pointers too, so whoever adds one must remove it before destroying it. Null
// is ignored, and a second adding changes nothing.
void VideoSource::addAlertMonitorToDelegates(VideoSourceAlertMonitor* monitor)
{
    if (!monitor)
        return;
    std::lock_guard lock(m_lock);
    appendOnce(m_alertMonitorDelegates, monitor);
}

void VideoSource::removeAlertMonitorFromDelegates(VideoSourceAlertMonitor* monitor)
{
    std::lock_guard lock(m_lock);
    eraseItem(m_alertMonitorDelegates, monitor);
}

// Returns a copy, so the caller can go through it while others add or remove monitors.
std::vector<VideoSourceAlertMonitor*> VideoSource::alertMonitorDelegates() const
{
    std::lock_guard lock(m_lock);
    return m_alertMonitorDelegates;
}
