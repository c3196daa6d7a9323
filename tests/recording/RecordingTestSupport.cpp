#include "RecordingTestSupport.h"

#include "foundation/FourCC.h"

#include <cstring>

namespace recordingtest {

void FakeClient::setFirstFrame(const KTMFTimeCodeDescription::Ptr& tc, uint64_t)
{
    std::lock_guard guard(lock);
    first = tc;
    ++firstFrames;
}

KTMFTimeCodeDescription::Ptr FakeClient::firstFrameTC() const
{
    std::lock_guard guard(lock);
    return first;
}

void FakeClient::setLastWrittenFrame(const KTMFTimeCodeDescription::Ptr& tc, uint64_t)
{
    std::lock_guard guard(lock);
    last = tc;
}

void FakeClient::writerFailed(const QString&, const QString& error)
{
    std::lock_guard guard(lock);
    failure = error;
}

QString FakeClient::lastTimecode() const
{
    std::lock_guard guard(lock);
    return last ? last->timecodeString() : QString();
}

QString FakeClient::firstTimecode() const
{
    std::lock_guard guard(lock);
    return first ? first->timecodeString() : QString();
}

KTMFVideoDescription::Ptr smallFrameInfo(const KTMFTimeCodeDescription::Ptr& timecode)
{
    auto info = std::make_shared<KTMFVideoDescription>();
    info->setCodec(FourCC("2vuy"));
    info->setWidth(64);
    info->setHeight(48);
    info->setRowBytes(128);
    info->setTimeScale(30000);
    info->setFrameDuration(1001);
    info->setFramerate(29.97f);
    info->setTimecode(timecode);
    return info;
}

KTMFVideoSampleDataRef smallFrame(int number)
{
    QByteArray bytes(64 * 48 * 2, char(0x80));
    std::memcpy(bytes.data(), &number, sizeof number);
    return KTMFVideoSampleData::initWithNSData(bytes);
}

} // namespace recordingtest
