/*
 * Presents a movie file as a video device: a MoviePlayer supplies the pictures, an audio player
 * with one insert per sound track supplies the sound, and both are passed on to a source delegate.
 * Opening runs from setupAsyncWithAttributes through openMovieAtPath, which opens the pictures,
 * builds the sound and starts the player thread last. The sound takes its rate and position from
 * the picture player, so the two share one clock. Delegate calls are made with m_delegateMutex
 * held, and the last error or description is kept so that a delegate attached after opening still
 * learns the outcome.
 */
#include "sources/MovieVideoDevice.h"

#include "controls/SideBarKeys.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFAudioDescription.h"

#include <QFileInfo>

#include <cmath>

namespace {

// A function-local static is built on first use, so a chooser can be installed at any point of
// startup. All devices share it, and it is an empty function until setMovieChooser fills it.
MovieVideoDevice::MovieChooser& movieChooser()
{
    static MovieVideoDevice::MovieChooser chooser;
    return chooser;
}

} // namespace

void MovieVideoDevice::setMovieChooser(MovieChooser chooser)
{
    movieChooser() = std::move(chooser);
}

MovieVideoDevice::MovieVideoDevice(QObject* parent)
    : OVVideoDevice(parent),
      m_player([this](const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& info) { deliver(sample, info); })
{
}

// Both players call back into this object, so they are halted here, while the members those
// callbacks use still exist.
MovieVideoDevice::~MovieVideoDevice()
{
    stopSound();
    m_player.stop();
}

OVVideoDevicePlugin MovieVideoDevice::plugin()
{
    OVVideoDevicePlugin plugin;
    plugin.className = QString::fromLatin1(kClassName);
    plugin.create = [] { return std::make_unique<MovieVideoDevice>(); };
    plugin.pluginVersion = [] { return 2; };
    plugin.menuItemString = [] { return QStringLiteral("Movie File…"); };
    // The list is fixed at one enabled entry; which movie it stands for is settled later, in
    // setupAsyncWithAttributes.
    plugin.DeviceList = [] {
        return QVariantList{QVariantMap{{QString::fromLatin1(kDeviceNameKey), QStringLiteral("Movie File…")},
                                        {QString::fromLatin1(kDeviceEnabledKey), true},
                                        {QString::fromLatin1(kDeviceClassKey), QString::fromLatin1(kClassName)}}};
    };
    return plugin;
}

// The text is stored even without a delegate, and setSourceDelegate hands it over once one is
// attached.
void MovieVideoDevice::reportError(const QString& text)
{
    KTLOG(KTLogging::Warning, "movie: %s", qUtf8Printable(text));
    std::lock_guard lock(m_delegateMutex);
    m_errorText = text;
    if (m_sourceDelegate)
        m_sourceDelegate->setErrorDescription(text);
}

bool MovieVideoDevice::openMovieAtPath(const QString& path)
{
    // A failed open returns before the path and device name change, so both still describe the
    // previous movie.
    const QString error = m_player.open(path);
    if (!error.isEmpty()) {
        reportError(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), error));
        return false;
    }
    m_moviePath = path;
    // The file name names the source, so that a saved source has a name to show.
    setDeviceName(QFileInfo(path).fileName());
    // The setter forwards changes alone, so the flag's initial value reaches the player here,
    // before its thread starts.
    m_player.setEnableTimecode(m_enableTimecode);
    {
        std::lock_guard lock(m_delegateMutex);
        m_errorText.clear();
        // The tile and the clip list name the source after its file; the codec and size are in
        // the sidebar's format rows.
        m_descriptionText = QFileInfo(path).completeBaseName();
        if (m_sourceDelegate) {
            m_sourceDelegate->setErrorDescription(m_errorText);
            m_sourceDelegate->setSourceDescription(m_descriptionText);
        }
    }
    emit moviePathChanged();
    // The sound must be set up before updateFormatTexts, which reads its tracks. The player starts
    // last, at rate 0, so the delegate has the description before the first picture arrives.
    startSound(path);
    updateFormatTexts();
    m_player.start();
    return true;
}

// Builds one insert per track, each reporting back to this device. A sound error is logged and not
// returned, so the movie still opens for its pictures.
void MovieVideoDevice::startSound(const QString& path)
{
    stopSound();
    const QString error = m_audio.open(path);
    if (!error.isEmpty())
        KTLOG(KTLogging::Warning, "movie sound of %s not played: %s", qUtf8Printable(path), qUtf8Printable(error));
    const auto& tracks = m_audio.tracks();
    for (size_t index = 0; index < tracks.size(); ++index) {
        auto insert = std::make_unique<ACInsertManager>(&m_audio);
        insert->setOutputDescription(floatNonInterleavedFormat(tracks[index].sampleRate, tracks[index].channelCount));
        // The user data is the track's index among the inserts, which the source sees as the track index.
        insert->setInsertSampleDelegate(this, reinterpret_cast<void*>(index));
        insert->insertDestinationChangedFrom({}, MovieAudioDestination::trackAt(int32_t(index)));
        insert->createInsertProcessor();
        const uint32_t channels = tracks[index].channelCount;
        if (insert->insertCanDoInputChannels(channels, channels)) {
            // The channel count is added to the base tag, so a stereo track asks for
            // kDiscreteInOrderLayoutTag + 2.
            insert->setInsertInputLayout(ACInsertProcessor::kDiscreteInOrderLayoutTag + channels);
            insert->setInsertOutputLayout(ACInsertProcessor::kDiscreteInOrderLayoutTag + channels);
        } else {
            KTLOG(KTLogging::Warning, "error setting channel layouts");
        }
        insert->setPreviewVolume(m_previewVolume);
        m_trackInserts.push_back(std::move(insert));
    }
    // Set before the audio starts, so that markTrack sees the full number of tracks without
    // touching the vector from a callback.
    m_insertCount = uint32_t(m_trackInserts.size());
    KTLOG(KTLogging::Routine, "track counts: %i", int(m_trackInserts.size()));
    if (m_trackInserts.empty())
        return;
    // The sound has no position of its own to keep in step: it asks the picture player for rate
    // and time through these two callbacks.
    m_audio.start({[this] { return m_player.rate(); }, [this] { return m_player.currentTime().seconds(); }});
}

// The audio player stops before its inserts are detached and destroyed, because they were created
// with a pointer to it. With no sound set up the loop does nothing, so startSound can call this
// first every time.
void MovieVideoDevice::stopSound()
{
    m_audio.stop();
    for (auto& insert : m_trackInserts)
        insert->attachDetachInsert(false);
    m_trackInserts.clear();
    m_insertCount = 0;
}

// Turns the insert's user data back into the track index. With two tracks the second one is marked
// as index 1 of 2; a lone track stays unmarked.
void MovieVideoDevice::markTrack(KTMFAudioDescription& description, void* userData) const
{
    const uint32_t count = m_insertCount.load();
    if (count > 1) {
        description.setTotalTrackCount(count);
        description.setTrackIndex(uint32_t(reinterpret_cast<uintptr_t>(userData)));
    }
}

// The description passed in is ignored: the delegate gets a fresh one that carries just the track
// marks.
void MovieVideoDevice::setAudioFormatASBD(const AudioStreamBasicDescription& format,
                                          const std::shared_ptr<KTMFAudioDescription>&, void* userData)
{
    auto description = std::make_shared<KTMFAudioDescription>();
    markTrack(*description, userData);
    std::lock_guard lock(m_delegateMutex);
    if (m_sourceDelegate)
        m_sourceDelegate->setAudioFormatASBD(format, description);
}

void MovieVideoDevice::setNewAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                       const std::shared_ptr<KTMFAudioDescription>& metaData, void* userData)
{
    // The marks are written into the caller's own description, before the delegate sees it.
    // Without a description the sound still reaches the delegate but is not saved, since the sync
    // time comes from there.
    if (metaData)
        markTrack(*metaData, userData);
    std::lock_guard lock(m_delegateMutex);
    if (!m_sourceDelegate)
        return;
    m_sourceDelegate->setNewAudioData(buffers, format, metaData);
    // The movie's sound goes to a recording of this source as well, on the pictures' clock.
    if (metaData)
        m_sourceDelegate->saveaudioToFile(buffers, format, metaData->syncTime());
}

void MovieVideoDevice::setPreviewVolume(float volume)
{
    // NaN would pass through clamp unchanged and never compare equal to the stored volume, so it
    // is turned away first.
    if (std::isnan(volume))
        return;
    volume = std::clamp(volume, 0.f, 1.f);
    if (volume == m_previewVolume)
        return;
    // Kept as well as applied, because startSound gives this value to the inserts of the next
    // movie.
    m_previewVolume = volume;
    for (auto& insert : m_trackInserts)
        insert->setPreviewVolume(volume);
    emit previewVolumeChanged(volume);
}

void MovieVideoDevice::setEnableAudio(bool value)
{
    if (value == m_enableAudio)
        return;
    m_enableAudio = value;
    emit enableAudioChanged(value);
}

// Needs both the pictures and the sound to be opened already. It also sets enableAudio from
// whether there is sound, replacing any value set before.
void MovieVideoDevice::updateFormatTexts()
{
    m_videoFormat.clear();
    if (m_player.isOpen()) {
        const QString name = m_player.codecName().isEmpty() ? QStringLiteral("Unknown") : m_player.codecName();
        // Time units per second divided by units per frame: 30000 / 1001 is shown as 29.97. A
        // missing scale or duration gives 0.00 instead of a division by zero.
        const double fps = m_player.frameDuration() > 0 && m_player.timeScale() > 0
                               ? double(m_player.timeScale()) / double(m_player.frameDuration())
                               : 0.0;
        m_videoFormat = QStringLiteral("%1 (%2 x %3)\n").arg(name).arg(m_player.width()).arg(m_player.height())
                        + QString::asprintf("%0.2f fps \n ", fps);
    }
    m_audioFormat.clear();
    for (const MovieAudioPlayer::TrackInfo& track : m_audio.tracks())
        m_audioFormat += QStringLiteral("%1, %2, ").arg(track.codecName, track.layoutName)
                         + QString::asprintf("%.0f Hz\n", track.sampleRate);
    setEnableAudio(hasAudio());
    emit formatTextsChanged();
}

// Called by setSourceDelegate with m_delegateMutex held and a delegate set; it must not take the
// lock itself.
void MovieVideoDevice::registerSidebarParameters()
{
    const QVariant self = QVariant::fromValue<QObject*>(this);
    auto item = [&](const char* kind, const char* label, const char* valueKey, QVariantMap extra = {}) {
        QVariantMap attributes{{QString::fromLatin1(SideBarItemNameKey), tr(label)},
                               {QString::fromLatin1(SideBarItemBindObject), self}};
        if (valueKey)
            attributes.insert(QString::fromLatin1(SideBarItemValueBinding), QString::fromLatin1(valueKey));
        // Inserted last, so a key in extra replaces the same key among the common attributes.
        attributes.insert(extra);
        m_sourceDelegate->registerParameterOfType(QString::fromLatin1(kind), attributes);
    };
    item("GroupItem", "Movie", nullptr);
    // The path field's button chooses nothing: another movie is opened as a new source.
    item("PathFieldItem", "Path", kMoviePathKey,
         {{QString::fromLatin1(SideBarItemPathSetButtonTarget), self},
          {QString::fromLatin1(SideBarItemPathSetButtonAction), QStringLiteral("chooseNewMovie")}});
    item("GroupItem", "Video", nullptr);
    item("CheckBoxItem", "Loop", kLoopMovieKey);
    item("TextItem", "", "videoFormat");
    item("GroupItem", "Audio", nullptr);
    item("SliderItem", "Preview", "previewVolume",
         {{QString::fromLatin1(SideBarItemEnabledBinding), QStringLiteral("enableAudio")},
          {QString::fromLatin1(SideBarItemMinValue), 0.0},
          {QString::fromLatin1(SideBarItemMaxValue), 1.0}});
    item("TextItem", "", "audioFormat");
}

// The path is looked for under the attribute key, then under the key getStateAsDict writes, and
// then asked of the chooser. Despite the name, the open happens before this returns.
void MovieVideoDevice::setupAsyncWithAttributes(const QVariantMap& attributes)
{
    QString path = attributes.value(QString::fromLatin1(kMoviePathAttribute)).toString();
    if (path.isEmpty())
        path = attributes.value(QString::fromLatin1(kMoviePathKey)).toString();
    if (path.isEmpty() && movieChooser())
        path = movieChooser()();
    if (path.isEmpty())
        return; // cancelled: nothing opens
    // Set before the open and left set when it fails; a cancelled choice never gets here.
    m_openAttempted = true;
    openMovieAtPath(path);
}

void MovieVideoDevice::stop()
{
    stopSound();
    m_player.stop();
    // Cleared after the player thread has been joined, or a last picture could be stored again
    // behind it.
    m_newestFrame.clear();
}

OVVideoDeviceDelegate* MovieVideoDevice::sourceDelegate() const
{
    std::lock_guard lock(m_delegateMutex);
    return m_sourceDelegate;
}

// Taking the lock waits for a callback in progress, so the old delegate gets no more calls from
// this device once this returns. Setting the same delegate again returns early, which keeps the
// sidebar items from being registered twice.
void MovieVideoDevice::setSourceDelegate(OVVideoDeviceDelegate* delegate)
{
    std::lock_guard lock(m_delegateMutex);
    if (delegate == m_sourceDelegate)
        return;
    m_sourceDelegate = delegate;
    if (m_sourceDelegate)
        registerSidebarParameters();
    // Sources are usually given the device after it opened its movie: tell them how that went.
    if (m_sourceDelegate && !m_errorText.isEmpty())
        m_sourceDelegate->setErrorDescription(m_errorText);
    else if (m_sourceDelegate && !m_descriptionText.isEmpty())
        m_sourceDelegate->setSourceDescription(m_descriptionText);
}

// Runs on the player thread, also for the pictures re-sent while paused. The frame is stored
// before the delegate is consulted, so getCurrentFrame works with no delegate attached.
void MovieVideoDevice::deliver(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& info)
{
    m_newestFrame.store(sample, info);
    std::lock_guard lock(m_delegateMutex);
    if (m_sourceDelegate)
        m_sourceDelegate->setNewestFrame(sample, info);
}

bool MovieVideoDevice::getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>* sample,
                                       std::shared_ptr<KTMFVideoDescription>* metaData) const
{
    return m_newestFrame.get(sample, metaData);
}

std::shared_ptr<KTMFVideoDescription> MovieVideoDevice::getNativeFormat() const
{
    return m_newestFrame.description();
}

// The player holds the one copy of this flag, so there is no second value to keep in step.
void MovieVideoDevice::setLoopMovie(bool loop)
{
    if (loop == m_player.looping())
        return;
    m_player.setLooping(loop);
    emit loopMovieChanged();
}

void MovieVideoDevice::setEnableTimecode(bool value)
{
    if (value == m_enableTimecode)
        return;
    m_enableTimecode = value;
    m_player.setEnableTimecode(value);
    emit enableTimecodeChanged(value);
}

void MovieVideoDevice::setCanAlterDeviceSettings(bool value)
{
    if (value == m_canAlterDeviceSettings)
        return;
    m_canAlterDeviceSettings = value;
    emit canAlterDeviceSettingsChanged(value);
}

void MovieVideoDevice::setDeviceName(const QString& name)
{
    if (name == m_deviceName)
        return;
    m_deviceName = name;
    emit deviceNameChanged(name);
}

QVariantMap MovieVideoDevice::getStateAsDict() const
{
    return {{QString::fromLatin1(kMoviePathKey), m_moviePath}, {QString::fromLatin1(kLoopMovieKey), loopMovie()}};
}

// Looping is set first, so it already applies when the movie starts; a missing key reads as false.
// A state without a path falls through to the chooser.
void MovieVideoDevice::setStateFromDict(const QVariantMap& state)
{
    setLoopMovie(state.value(QString::fromLatin1(kLoopMovieKey)).toBool());
    setupAsyncWithAttributes(state);
}

// The pointer is aliased onto an empty shared_ptr, so it owns nothing and its copies never delete
// m_player. A weak_ptr made from it would count as expired at once, so it cannot be used to watch
// the player's lifetime.
std::shared_ptr<OrvanePaletteInterface> MovieVideoDevice::hudPalette(VideoSource* source)
{
    const MovieHUDPaletteFactory& factory = movieHUDPaletteFactory();
    if (!factory)
        return nullptr;
    // The player lives as long as this device; the HUD watches it and drops it when it goes.
    return factory(std::shared_ptr<MoviePlayback>(std::shared_ptr<MoviePlayback>(), &m_player), source);
}

TapeTransportStatus MovieVideoDevice::deviceControlTapeTransportStatus() const
{
    return transportStatusForRate(m_player.rate());
}

// The wind rates are matched exactly, so 2, 0.5 and -1 all come out as TapePlaying, and just -3
// and 3 as winding.
TapeTransportStatus MovieVideoDevice::transportStatusForRate(float rate)
{
    // The HUD's play button pauses on "play" and plays on anything else, so every moving rate but
    // the two wind rates counts as play.
    if (rate == -3.f)
        return TapeRewind;
    if (rate == 3.f)
        return TapeFastForward;
    if (rate == 0.f)
        return TapeStopped;
    return TapePlaying;
}
