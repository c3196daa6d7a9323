/*
 * Reads audio from an input on a thread of its own and hands it to a sink in blocks of about 10
 * ms. start() opens the input before the thread exists, and stop() joins the thread before closing
 * the input, so no read overlaps the closing. The sink and the failure handler run on the reading
 * thread and must not call stop(), which would make that thread join itself.
 */
#include "sources/LiveAudioCapture.h"

#include "sources/LiveAudioFormat.h"

#include <algorithm>
#include <cmath>

namespace {

AudioStreamBasicDescription offeredFormat(const AudioInput& input)
{
    AudioStreamBasicDescription format;
    format.mSampleRate = input.sampleRate();
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    format.mChannelsPerFrame = input.channelCount();
    format.mBitsPerChannel = 32;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = input.channelCount() * 4;
    format.mBytesPerPacket = format.mBytesPerFrame;
    return normalizedCaptureFormat(format);
}

} // namespace

// A block is a hundredth of a second, at least one frame: 48000 Hz gives 480 frames, 44100 Hz
// gives 441.
LiveAudioCapture::LiveAudioCapture(std::unique_ptr<AudioInput> input)
    : m_input(std::move(input)), m_format(offeredFormat(*m_input)),
      m_blockFrames(uint32_t(std::max(1.0, std::round(m_input->sampleRate() / 100.0)))),
      m_block(size_t(m_blockFrames) * m_input->channelCount())
{
}

LiveAudioCapture::~LiveAudioCapture()
{
    stop();
}

bool LiveAudioCapture::start(Sink sink, FailureHandler onFailure, std::string* error)
{
    // The thread stays joinable after a read error has ended its loop, so stop() must come before
    // a restart.
    if (m_thread.joinable())
        return true;
    if (!m_input->start(error))
        return false;
    m_sink = std::move(sink);
    m_onFailure = std::move(onFailure);
    m_quit = false;
    m_thread = std::thread([this] { readLoop(); });
    return true;
}

void LiveAudioCapture::stop()
{
    m_quit = true;
    if (m_thread.joinable())
        m_thread.join();
    m_input->stop();
}

void LiveAudioCapture::readLoop()
{
    AudioBufferList buffers;
    buffers.mNumberBuffers = 1;
    buffers.mBuffers[0].mNumberChannels = m_format.mChannelsPerFrame;
    buffers.mBuffers[0].mData = m_block.data();
    while (!m_quit.load()) {
        uint64_t captureMicros = 0;
        std::string error;
        const int64_t frames = m_input->read(m_block.data(), m_blockFrames, &captureMicros, &error);
        if (frames < 0) {
            if (m_onFailure)
                m_onFailure(error);
            return;
        }
        // An empty read is simply tried again, and a block that arrives while stopping is dropped.
        if (frames == 0 || m_quit.load())
            continue;
        // The size follows the frames actually read: 480 frames of 8 bytes make 3840. The next
        // read overwrites m_block, so a sink that needs the samples later must copy them.
        buffers.mBuffers[0].mDataByteSize = uint32_t(frames) * m_format.mBytesPerFrame;
        m_sink(buffers, m_format, captureMicros);
    }
}
