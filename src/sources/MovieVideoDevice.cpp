#include "sources/MovieVideoDevice.h"

#include "foundation/KTLogging.h"

#include <QFileInfo>

namespace {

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

MovieVideoDevice::~MovieVideoDevice()
{
    m_player.stop();
}

OVVideoDevicePlugin MovieVideoDevice::plugin()
{
    OVVideoDevicePlugin plugin;
    plugin.className = QString::fromLatin1(kClassName);
    plugin.create = [] { return std::make_unique<MovieVideoDevice>(); };
    plugin.pluginVersion = [] { return 2; };
    plugin.menuItemString = [] { return QStringLiteral("Movie File…"); };
    plugin.DeviceList = [] {
        return QVariantList{QVariantMap{{QString::fromLatin1(kDeviceNameKey), QStringLiteral("Movie File…")},
                                        {QString::fromLatin1(kDeviceEnabledKey), true},
                                        {QString::fromLatin1(kDeviceClassKey), QString::fromLatin1(kClassName)}}};
    };
    return plugin;
}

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
    const QString error = m_player.open(path);
    if (!error.isEmpty()) {
        reportError(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), error));
        return false;
    }
    m_moviePath = path;
    // The file name names the source, so that a saved source has a name to show.
    setDeviceName(QFileInfo(path).fileName());
    m_player.setEnableTimecode(m_enableTimecode);
    {
        std::lock_guard lock(m_delegateMutex);
        m_errorText.clear();
        m_descriptionText =
            QStringLiteral("%1, %2 x %3").arg(m_player.codecName()).arg(m_player.width()).arg(m_player.height());
        if (m_sourceDelegate) {
            m_sourceDelegate->setErrorDescription(m_errorText);
            m_sourceDelegate->setSourceDescription(m_descriptionText);
        }
    }
    emit moviePathChanged();
    m_player.start();
    return true;
}

void MovieVideoDevice::setupAsyncWithAttributes(const QVariantMap& attributes)
{
    QString path = attributes.value(QString::fromLatin1(kMoviePathAttribute)).toString();
    if (path.isEmpty())
        path = attributes.value(QString::fromLatin1(kMoviePathKey)).toString();
    if (path.isEmpty() && movieChooser())
        path = movieChooser()();
    if (path.isEmpty())
        return; // cancelled: nothing opens
    openMovieAtPath(path);
}

void MovieVideoDevice::stop()
{
    m_player.stop();
    std::lock_guard lock(m_frameMutex);
    m_lastSample.reset();
    m_lastInfo.reset();
}

OVVideoDeviceDelegate* MovieVideoDevice::sourceDelegate() const
{
    std::lock_guard lock(m_delegateMutex);
    return m_sourceDelegate;
}

void MovieVideoDevice::setSourceDelegate(OVVideoDeviceDelegate* delegate)
{
    std::lock_guard lock(m_delegateMutex);
    m_sourceDelegate = delegate;
    // Sources are usually given the device after it opened its movie: tell them how that went.
    if (m_sourceDelegate && !m_errorText.isEmpty())
        m_sourceDelegate->setErrorDescription(m_errorText);
    else if (m_sourceDelegate && !m_descriptionText.isEmpty())
        m_sourceDelegate->setSourceDescription(m_descriptionText);
}

void MovieVideoDevice::deliver(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& info)
{
    {
        std::lock_guard lock(m_frameMutex);
        m_lastSample = sample;
        m_lastInfo = info;
    }
    std::lock_guard lock(m_delegateMutex);
    if (m_sourceDelegate)
        m_sourceDelegate->setNewestFrame(sample, info);
}

bool MovieVideoDevice::getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>* sample,
                                       std::shared_ptr<KTMFVideoDescription>* metaData) const
{
    std::lock_guard lock(m_frameMutex);
    if (!m_lastSample)
        return false;
    if (sample)
        *sample = m_lastSample;
    if (metaData)
        *metaData = m_lastInfo;
    return true;
}

std::shared_ptr<KTMFVideoDescription> MovieVideoDevice::getNativeFormat() const
{
    std::lock_guard lock(m_frameMutex);
    return m_lastInfo;
}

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

void MovieVideoDevice::setStateFromDict(const QVariantMap& state)
{
    setLoopMovie(state.value(QString::fromLatin1(kLoopMovieKey)).toBool());
    setupAsyncWithAttributes(state);
}

TapeTransportStatus MovieVideoDevice::deviceControlTapeTransportStatus() const
{
    return transportStatusForRate(m_player.rate());
}

TapeTransportStatus MovieVideoDevice::transportStatusForRate(float rate)
{
    if (rate == 0.f)
        return TapeStopped;
    if (rate <= -2.f)
        return TapeRewind;
    if (rate >= 2.5f)
        return TapeFastForward;
    if (rate < 0.f)
        return TapeReversePlay;
    return TapePlaying;
}
