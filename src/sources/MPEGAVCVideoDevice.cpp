/*
 * Carries a transport stream from a FireWire receiver to the source, with two threads of its own
 * in between. The receiver's callback copies packets into a ring; the demux thread takes them out
 * and feeds the demuxer, which calls back with video and audio. Compressed video goes to the
 * recorder and to the decoder, whose pictures enter a paced buffer that the delivery thread
 * empties into the base class. openDevice() starts both threads before it creates the receiver,
 * and stopStreaming() ends the receiver before the threads, so no stage hands data to one that is
 * gone.
 */
#include "sources/MPEGAVCVideoDevice.h"

#include "foundation/KTLogging.h"
#include "foundation/KTMFAudioDescription.h"
#include "foundation/KTMFFrameReorderer.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTRecycledBlocks.h"
#include "sources/AvcCodecChecks.h"
#include "sources/VideoDeviceClasses.h"
#include "sources/mpegts/Mp2FrameHeader.h"

#include <chrono>

namespace {

// Steady clock, so a change of the system time can neither stall nor rush the paced delivery.
int64_t nowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// 90 kHz ticks to microseconds, 64-bit all the way.
uint64_t dtsToMicroseconds(int64_t dts) { return uint64_t(dts) * 1000 / 90; }

} // namespace

MPEGAVCVideoDevice::MPEGAVCVideoDevice(QObject* parent)
    : AVCVideoDevice(parent), m_packets(kPacketRingCapacity), m_framebuffer(deliverySettings()),
      m_descriptionBlocks(std::make_shared<KTRecycledBlocks>())
{
}

MPEGAVCVideoDevice::~MPEGAVCVideoDevice()
{
    // The threads must end before the session goes, since the demux thread feeds it. The calls are
    // qualified because virtual dispatch in a destructor reaches no further than this class.
    joinSetupThread();
    MPEGAVCVideoDevice::stopStreaming();
    MPEGAVCVideoDevice::destroyDecompressionSession();
}

void MPEGAVCVideoDevice::registerDeviceClass()
{
    OVVideoDevicePlugin plugin;
    plugin.className = QStringLiteral("MPEGAVCVideoDevice");
    plugin.create = [] { return std::make_unique<MPEGAVCVideoDevice>(); };
    plugin.pluginVersion = [] { return int32_t(2); };
    plugin.menuItemString = [] { return tr("HDV"); };
    plugin.DeviceList = [] { return QVariantList(); }; // listed through AVCVideoDevice's list
    VideoDeviceClasses::registerDeviceClass(plugin);
}

AudioStreamBasicDescription MPEGAVCVideoDevice::audioFormat()
{
    AudioStreamBasicDescription f;
    f.mSampleRate = 48000;
    f.mFormatID = kAudioFormatMPEGLayer2;
    f.mBytesPerPacket = 1152;
    f.mFramesPerPacket = 1152;
    f.mChannelsPerFrame = 2;
    return f;
}

int64_t MPEGAVCVideoDevice::deliveryCorrection(size_t c)
{
    // A short queue moves the next delivery later so that it can fill, a long one moves it earlier
    // to drain: 3 waiting frames give +5 ms, 7 give no change, 25 give -30 ms.
    if (c <= 4)
        return 5000;
    if (c <= 10)
        return 0;
    if (c <= 20)
        return -10000;
    if (c <= 30)
        return -30000;
    return -50000;
}

PacedFrameDelivery::Settings MPEGAVCVideoDevice::deliverySettings()
{
    return {kPreloadFrames, kFrameBufferLimit, kFrameBufferTrim, &MPEGAVCVideoDevice::deliveryCorrection};
}

// ---------------------------------------------------------------- open and stop

int32_t MPEGAVCVideoDevice::openDevice(const std::shared_ptr<avc::AvcDevice>& device)
{
    // Checked before anything is touched, so a missing codec leaves the present streaming state as
    // it was.
    if (!AvcCodecChecks::supportsMpegAudio(nullptr)) {
        if (sourceDelegate())
            sourceDelegate()->setErrorDescription(QStringLiteral("Cannot find mpeg audio codec"));
        return -1;
    }
    stopStreaming(); // a re-open after a bus reset starts from a clean state

    // stopStreaming() leaves both flags set; they have to be cleared before the threads start, or
    // each thread would return at once.
    m_isTimeToDestroyFrameBuffer = false;
    m_isTimeToDestroyPacketQueue = false;
    m_framebuffer.clear();
    {
        std::lock_guard lock(m_packetMutex);
        m_packetHead = m_packetCount = 0;
    }
    // The demux thread uses this pointer without testing it, so the demuxer exists and has its
    // delegate before that thread starts.
    m_demuxer = std::make_unique<KTtsDemuxer>(0);
    m_demuxer->setDelegate(this);
    m_deliveryThread = std::thread([this] { threadedFrameBuffer(); });
    m_demuxThread = std::thread([this] { demuxAvailablePackets(); });

    // Made last, when both threads are there to take what it brings. Bad packets and overruns
    // count as receive errors; other messages are ignored.
    auto receiver = device->createMPEGReceiver(
        0, [this](size_t count, const uint8_t* const* packets) { packetDataStoreHandler(count, packets); },
        [this](uint32_t message, uint32_t) {
            if (message == avc::kReceiverReceivedBadPacket)
                KTLOG(1, "MPEGReceiverMessageReceivedProc -- ReceivedBadPacket");
            else if (message == avc::kReceiverDCLOverrun)
                KTLOG(1, "MPEGReceiverMessageReceivedProc -- DCLOverrun");
            else
                return;
            errorReceivingFrame();
        },
        3000, 3);
    if (!receiver) {
        KTLOG(1, "CreateMPEGReceiverForDevicePlug failed");
        // Both threads are already running here and have to be ended before the failure is
        // returned.
        stopStreaming();
        return -1;
    }
    const QString name = QString::fromUtf8(device->deviceName());
    KTLOG(1, "Capturing from mpeg device - %s", qUtf8Printable(name));
    if (sourceDelegate())
        sourceDelegate()->setSourceDescription(name);
    receiver->start();
    KTLOG(1, "AVCDeviceStream started");
    holdReceiver(std::move(receiver));
    return 0;
}

void MPEGAVCVideoDevice::stopStreaming()
{
    stopReceiver(); // first: after it no packet arrives
    {
        std::lock_guard lock(m_packetMutex);
        // Set under the mutex, so the demux thread cannot test the flag, miss the change and then
        // sleep through the notification.
        m_isTimeToDestroyPacketQueue = true;
    }
    m_packetReady.notify_all();
    // The delivery thread polls this flag between short sleeps, so it needs no wake-up.
    m_isTimeToDestroyFrameBuffer = true;
    joinStreamingThread(m_demuxThread);
    joinStreamingThread(m_deliveryThread);
    // Only after the join, because until then the demux thread may still be inside
    // addPacketToParser().
    m_demuxer.reset();
    m_framebuffer.clear();
}

void MPEGAVCVideoDevice::destroyDecompressionSession()
{
    m_decompSession.destroy();
}

void MPEGAVCVideoDevice::setupAudioPipeline()
{
    if (!captureDevice() || !sourceDelegate())
        return;
    openPreviewAudio(audioFormat());
    sourceDelegate()->setAudioFormatASBD(audioFormat(), nullptr);
}

// ---------------------------------------------------------------- receive and demux

void MPEGAVCVideoDevice::packetDataStoreHandler(size_t count, const uint8_t* const* packets)
{
    // The flag stays set from a stop until the next open, so packets arriving in between are not
    // stored.
    if (m_isTimeToDestroyPacketQueue)
        return;
    bool overrun = false;
    {
        std::lock_guard lock(m_packetMutex);
        for (size_t i = 0; i < count; ++i) {
            if (m_packetCount == m_packets.size()) {
                overrun = true; // the demux thread fell behind: drop the newest, never block the receiver
                break;
            }
            // The next free slot lies m_packetCount past the head and wraps: head 8190 with 5
            // waiting gives slot 3 of 8192. Each source packet must hold at least 188 bytes.
            std::memcpy(m_packets[(m_packetHead + m_packetCount) % m_packets.size()].data(), packets[i], 188);
            ++m_packetCount;
        }
    }
    m_packetReady.notify_one();
    // Logged and reported with the mutex released, so the demux thread can go on emptying the ring
    // meanwhile.
    if (overrun) {
        KTLOG(8, "HDV packet queue full: packets dropped");
        errorReceivingFrame();
    }
}

void MPEGAVCVideoDevice::demuxAvailablePackets()
{
    std::array<uint8_t, 188> packet;
    for (;;) {
        {
            std::unique_lock lock(m_packetMutex);
            m_packetReady.wait(lock, [this] { return m_isTimeToDestroyPacketQueue || m_packetCount > 0; });
            // A stop wins over packets still in the ring; those are not parsed.
            if (m_isTimeToDestroyPacketQueue)
                return;
            // Copied out under the lock, so that parsing and the delegate calls it causes run
            // unlocked and the receiver can keep storing.
            packet = m_packets[m_packetHead];
            m_packetHead = (m_packetHead + 1) % m_packets.size();
            --m_packetCount;
        }
        m_demuxer->addPacketToParser(packet.data());
    }
}

bool MPEGAVCVideoDevice::videoFrameWasDemuxed(const uint8_t* bytes, size_t length, const KTMFVideoDescription::Ptr& info)
{
    if (!enableVideo())
        return false;
    if (!info) {
        KTLOG(10, "frame meta data is nil");
        return false;
    }
    // Frames refused by these early returns are neither decoded nor recorded, since both happen
    // further down.
    if (onlyDecodeIFrames() && (info->sampleFlags() & KTMFVideoDescription::SampleFlagDroppable))
        return false;
    setNativeFrameInfo(info);
    // A DTS of 180000 ticks becomes 2000000 microseconds. Audio is converted the same way, which
    // keeps both on one time scale.
    info->setSyncTime(dtsToMicroseconds(info->dts()));

    auto sample = KTMFVideoSampleData::initWithPtr(bytes, uint32_t(length), true);
    {
        // The lambda makes the decoder for a new session and announces the frame size. The inner
        // scope drops the hold before the recording call, so a slow write does not keep the
        // session held.
        const auto held = m_decompSession.hold(info, [&] {
            KTLOG(1, "bootstrapping new session: %i, %i, %s", info->width(), info->height(),
                  qUtf8Printable(info->codecNameAsString()));
            setVideoFrameSize(QSizeF(info->width(), info->height()));
            auto made = makePreviewDecoder(*info, this, previewQuality());
            if (made->frameReorderer()) {
                made->frameReorderer()->setEmitFramesInDisplayOrder(true);
                made->frameReorderer()->setEmitFramesLowLatency(true);
            }
            return made;
        });
        // Only the low 32 bits of the time are passed as the number, and they wrap after about
        // 71.6 minutes; the full 64-bit time travels in info.
        held.session().newSample(sample, int32_t(uint32_t(info->syncTime())), info);
    }
    if (sourceDelegate())
        sourceDelegate()->saveVideoToFile(sample, info, info->syncTime());
    return true;
}

void MPEGAVCVideoDevice::audioSamplesWereDemuxed(const AudioBufferList& buffers, const AudioStreamBasicDescription& asbd,
                                                 uint64_t syncTime)
{
    if (!enableAudio() || buffers.mNumberBuffers == 0 || !buffers.mBuffers[0].mData)
        return;
    // A PES may carry several MP2 frames; the preview graph takes them one by one. From the first
    // bytes that are no whole frame (a damaged header, a cut frame) to the end of the PES the audio
    // is dropped here, before the graph or a recording could take it for sound.
    const auto* bytes = static_cast<const uint8_t*>(buffers.mBuffers[0].mData);
    const size_t length = buffers.mBuffers[0].mDataByteSize;
    const uint64_t micros = dtsToMicroseconds(int64_t(syncTime));
    const AudioStreamBasicDescription previewFormat = audioFormat();
    // Each frame is timed 1152 samples after the one before it; the PES's DTS is its first frame's.
    const uint64_t frameMicros = uint64_t(previewFormat.mFramesPerPacket * 1000000.0 / previewFormat.mSampleRate);
    const uint32_t channels = buffers.mBuffers[0].mNumberChannels;
    // The result is the length of the leading bytes that form whole frames: if 2500 bytes start
    // with two frames of 1152 and end in a cut one, it is 2304 and the last 196 bytes are dropped.
    const size_t whole = mp2::forEachLayer2Frame(bytes, length, [&](const uint8_t* frame, size_t size, size_t index) {
        AudioBufferList one;
        one.mNumberBuffers = 1;
        one.mBuffers[0] = {channels, uint32_t(size), const_cast<uint8_t*>(frame)};
        // 1152 samples at 48 kHz last 24000 microseconds, so the third frame (index 2) is timed
        // 48000 after the first.
        playPreviewAudio(one, previewFormat, micros + index * frameMicros);
    });
    if (whole < length)
        KTLOG(8, "HDV audio: %zu of %zu bytes are no whole MP2 frame: dropped", length - whole, length);
    if (whole == 0 || !sourceDelegate())
        return;
    // This copies the list, not the samples, so the shortened size below leaves the caller's list
    // untouched.
    AudioBufferList kept = buffers;
    kept.mBuffers[0].mDataByteSize = uint32_t(whole);
    AudioStreamBasicDescription format = asbd;
    format.mBytesPerPacket = uint32_t(whole); // the demuxer's convention: each buffer's own size
    auto description =
        std::allocate_shared<KTMFAudioDescription>(KTRecyclingAllocator<KTMFAudioDescription>(m_descriptionBlocks));
    description->setSyncTime(micros);
    sourceDelegate()->setNewAudioData(kept, format, description);
    sourceDelegate()->saveaudioToFile(kept, format, micros);
}

void MPEGAVCVideoDevice::streamWasReset()
{
    KTLOG(1, "stream was reset");
    // With the session gone, the next video frame has to set up a fresh decoder.
    destroyDecompressionSession();
}

// Only logged: unlike streamWasReset(), this keeps the session and its decoder.
void MPEGAVCVideoDevice::videoStreamReset() { KTLOG(1, "video stream was reset"); }
void MPEGAVCVideoDevice::audioStreamReset() { KTLOG(1, "audio stream reset"); }

void MPEGAVCVideoDevice::setEnableVideo(bool value)
{
    // The old value has to be read before the base class overwrites it. The new one is stored
    // before the session ends, so a frame demuxed afterwards is refused instead of starting
    // another session.
    const bool turningOff = enableVideo() && !value;
    AVCVideoDevice::setEnableVideo(value);
    if (turningOff)
        streamWasReset();
}

void MPEGAVCVideoDevice::setOnlyDecodeIFrames(bool value)
{
    AVCVideoDevice::setOnlyDecodeIFrames(value);
    // The frames now arrive at a different rhythm, so delivery collects its preload again before
    // it goes on.
    m_framebuffer.restartPreload();
}

// ---------------------------------------------------------------- decoded frames and delivery

void MPEGAVCVideoDevice::frameWasDecompressed(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& info)
{
    // Reaches the override below, which queues the picture for pacing. The recording call that
    // follows does not wait for the delivery time.
    setNewestFrame(sample, info);
    if (sourceDelegate() && info)
        sourceDelegate()->saveDecompedVideoToFile(sample, info, info->syncTime());
}

void MPEGAVCVideoDevice::setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                                        const std::shared_ptr<KTMFVideoDescription>& metaData)
{
    // A picture that finds no room is reported to the source; the decoder thread is not made to
    // wait.
    if (!m_framebuffer.push({sample, metaData}) && sourceDelegate())
        sourceDelegate()->warnOfDroppedFrame(metaData);
}

void MPEGAVCVideoDevice::threadedFrameBuffer()
{
    while (!m_isTimeToDestroyFrameBuffer) {
        // The qualified call is essential: an unqualified one would reach the override above and
        // put the picture back into the queue.
        if (auto frame = m_framebuffer.frameDue(nowMicroseconds()))
            AVCVideoDevice::setNewestFrame(frame->sample, frame->info);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}
