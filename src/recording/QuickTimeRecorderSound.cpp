// The movie writer's sound: tracks made at a recording's first frame, MPEG audio through the
// converter, each run of audio lined up with the video, each buffer of a list to its own track.

#include "recording/QuickTimeRecorder.h"

#include "recording/movie/SoundDescriptionBuilder.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFAudioDescription.h"

#include <cstdlib>

namespace {

constexpr uint64_t kNewRunJump = 1000001;        // microseconds, on the low 32 bits
constexpr int64_t kLongestSilence = 3000000;     // audio frames

bool isMPEG(uint32_t format)
{
    return format == kAudioFormatMPEGLayer2 || format == FourCC("mpeg");
}

bool isOnePacketPerBuffer(uint32_t format)
{
    return isMPEG(format) || format == kAudioFormatAC3;
}

// Mono, stereo, or the channels in order.
uint32_t layoutTagForChannels(uint32_t channels)
{
    if (channels == 1)
        return kAudioChannelLayoutTag_Mono;
    if (channels == 2)
        return kAudioChannelLayoutTag_Stereo;
    return kAudioChannelLayoutTag_DiscreteInOrder | channels;
}

} // namespace

bool QuickTimeRecorder::addSoundTrack(size_t index, const AudioStreamBasicDescription& format)
{
    if (m_soundTrackList.size() < index + 1)
        m_soundTrackList.resize(index + 1);
    auto track = std::make_shared<KTAtomMovieAudioTrack>(m_outputMovie.get());
    const auto rate = uint32_t(format.mSampleRate);
    track->setTimeScale(int32_t(rate));
    // A track whose format cannot be described would have no sample description: leave it out.
    if (!track->setSampleDescriptionAudio(format, layoutTagForChannels(format.mChannelsPerFrame))) {
        KTLOG(1, "sound description failed for audio track %i", int(index));
        return false;
    }
    // One-second chunks; a format without a fixed packet size (AC-3) cannot be chunked by bytes.
    if (format.mBytesPerPacket > 0)
        track->enforceChunkSize(format.mBytesPerPacket * rate, rate);
    m_outputMovie->addMovieTrack(track);
    m_soundTrackList[index] = std::move(track);
    return true;
}

void QuickTimeRecorder::setupAudioTrackList(const AudioStreamBasicDescription& format, uint32_t bufferCount)
{
    m_soundTracksMade = true;
    if (!m_client->recordAudio() || bufferCount == 0 || !m_outputMovie)
        return;
    const uint32_t channels = format.mChannelsPerFrame;
    if (isMPEG(format.mFormatID)) {
        // Made from the converter's first output, at the rate and channels it really delivers.
        KTLOG(1, "formatting audio for converter output");
    } else if (bufferCount == 1) {
        KTLOG(1, channels == 2 ? "formatting audio case2" : "formatting audio case3");
        addSoundTrack(0, format);
    } else {
        KTLOG(1, "formatting audio case4 (%i channels/ %i channelsperframe)", int(bufferCount), int(channels));
        AudioStreamBasicDescription mono = format;
        mono.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
        mono.mChannelsPerFrame = 1;
        for (uint32_t i = 0; i < bufferCount; ++i) {
            KTLOG(1, "formatting audio %i", int(i));
            addSoundTrack(i, mono);
        }
    }
}

bool QuickTimeRecorder::writeAudioToMovie(const RecordingSample& record)
{
    const AudioStreamBasicDescription& format = record.audioFormat;
    if (isMPEG(format.mFormatID)) {
        if (!m_mpegToPCMAudioConverter) {
            m_mpegToPCMAudioConverter = std::make_unique<KTMFAudioConverter>();
            m_mpegToPCMAudioConverter->setDelegate(this);
            m_convertedMetaData = std::make_shared<KTMFAudioDescription>();
        }
        // The converted audio comes back on this thread, before convertAudio returns, through
        // convertedAudioOutput: one description serves every record.
        m_convertedMetaData->setSyncTime(record.syncTime);
        m_mpegToPCMAudioConverter->convertAudio(record.audio, format, m_convertedMetaData);
        return !m_failed;
    }
    return writeAudioBuffers(record.audio, format, record.syncTime);
}

void QuickTimeRecorder::convertedAudioOutput(const AudioBufferList& buffers, const AudioStreamBasicDescription& asbd,
                                             const KTMFAudioDescription::Ptr& metaData)
{
    if (m_failed || !m_client->recordAudio())
        return;
    if (!m_convertedTrackMade && m_outputMovie) {
        m_convertedTrackMade = true;
        addSoundTrack(0, asbd);
    }
    writeAudioBuffers(buffers, asbd, metaData ? metaData->syncTime() : 0);
}

bool QuickTimeRecorder::writeAudioBuffers(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                                          uint64_t syncTime)
{
    const uint32_t count = std::min(buffers.mNumberBuffers, kAudioBufferListCapacity);
    if (count == 0 || buffers.mBuffers[0].mDataByteSize == 0) {
        KTLOG(1, "len of buffer is zero, skipping");
        return true;
    }
    const uint32_t length = buffers.mBuffers[0].mDataByteSize;
    const double rate = format.mSampleRate;
    const uint32_t bytesPerPacket = format.mBytesPerPacket;
    const uint32_t framesPerPacket = std::max<uint32_t>(format.mFramesPerPacket, 1);
    if (rate < 1)
        return true;

    // A jump of more than a second (either way) starts a new run of audio.
    if (m_lastAudioFrameDts != 0
        && std::llabs(int64_t(uint32_t(syncTime)) - int64_t(uint32_t(m_lastAudioFrameDts))) >= int64_t(kNewRunJump)) {
        m_firstAudioFrameDts = 0;
        m_lastAudioFrameDts = 0;
    }
    uint64_t skip = 0;
    if (m_firstAudioFrameDts == 0) {
        if (m_firstVideoFrameDts == 0)
            return true;
        // A run lines up with where the track's audio ends: the first video frame plus what was
        // written since (for the first run, the first video frame itself).
        const double expected = double(m_firstVideoFrameDts) + double(m_audioFramesWritten) * 1e6 / rate;
        const auto offset = int64_t((double(syncTime) - expected) * rate / 1e6);
        m_firstAudioFrameDts = syncTime;
        if (offset > 0 && offset <= kLongestSilence && bytesPerPacket > 0) {
            const size_t silence = size_t(uint64_t(offset) * bytesPerPacket / framesPerPacket);
            if (m_silence.size() < silence)
                m_silence.assign(silence, 0);
            for (size_t i = 0; i < count; ++i) {
                if (i >= m_soundTrackList.size() || !m_soundTrackList[i])
                    continue;
                if (!m_soundTrackList[i]->writeSamples(m_silence.data(), uint32_t(silence), 1, 0, uint32_t(offset),
                                                       0)) {
                    fail(QStringLiteral("could not write sound"));
                    return false;
                }
            }
            m_audioFramesWritten += uint64_t(offset);
        } else if (offset < 0) {
            skip = uint64_t(-offset) * bytesPerPacket / framesPerPacket;
            if (skip >= length) {
                m_firstAudioFrameDts = 0; // the next buffer opens the run again
                return true;
            }
        }
    }
    m_lastAudioFrameDts = syncTime;

    for (size_t i = 0; i < count; ++i) {
        if (i >= m_soundTrackList.size() || !m_soundTrackList[i]) {
            KTLOG(1, "can't find audio track %i", int(i));
            return true;
        }
        const AudioBuffer& buffer = buffers.mBuffers[i];
        if (buffer.mDataByteSize <= skip)
            continue;
        const uint32_t bytes = buffer.mDataByteSize - uint32_t(skip);
        const uint32_t frames = isOnePacketPerBuffer(format.mFormatID) || bytesPerPacket == 0
                                    ? framesPerPacket
                                    : bytes / bytesPerPacket * framesPerPacket;
        if (!m_soundTrackList[i]->writeSamples(static_cast<const uint8_t*>(buffer.mData) + skip, bytes, 1, 0, frames,
                                               0)) {
            fail(QStringLiteral("could not write sound"));
            return false;
        }
        if (i == 0)
            m_audioFramesWritten += frames;
    }
    return true;
}
