/*
 * Receives DV frames from an AVC device, splits them into sound and pictures, and passes both to
 * the preview and the source delegate. The receiver's callback copies a frame into a ring of slots
 * guarded by m_receiveMutex. The parsing thread takes it out, describes it, sends its sound on,
 * and gives its one or two pictures to the decoder and then to the recorder. Decoded pictures
 * return through frameWasDecompressed, wait in a paced buffer and are released by the delivery
 * thread. stopStreaming ends the receiver before it joins the two threads, and openDevice calls it
 * first.
 */
#include "sources/DVAVCVideoDevice.h"

#include "foundation/KTLogging.h"
#include "foundation/KTMFAudioDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTRecycledBlocks.h"
#include "sources/AvcCodecChecks.h"
#include "sources/VideoDeviceClasses.h"
#include "sources/dv/DvDuplicateFrames.h"

#include <chrono>
#include <cstring>

namespace {

int64_t nowMicroseconds()
{
    // The steady clock does not jump when the system time is set, so the pacing of the delivery
    // thread is not disturbed.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Frame number over frame rate, in double precision: single precision would leave sync times
// milliseconds off after a few hours of capture.
uint64_t syncTimeOf(uint64_t frameNumber, float frameRate)
{
    // Frame 50 at 25 frames per second gives 2,000,000 microseconds. A rate of zero gives 0 rather
    // than a division by zero.
    return frameRate > 0 ? uint64_t(double(frameNumber) * 1000000.0 / double(frameRate)) : 0;
}

// The caller must have a parse result of Ok, since the format pointer is dereferenced unchecked.
// Codec, frame format and aspect come from the parsed frame, the rest from its format entry. The
// frame duration is not touched here; newSample sets it.
void applyFormat(KTMFVideoDescription& info, const dv::DvFrameInfo& parsed)
{
    const dv::DvFormat& f = *parsed.format;
    info.setWidth(f.width);
    info.setHeight(f.height);
    info.setCodec(parsed.codec);
    info.setFrameFormat(parsed.frameFormat);
    info.setDisplayAspectRatio(parsed.aspect);
    info.setColorSpace(f.colorSpace);
    info.setTimeScale(f.timeScale);
    info.setFramerate(f.frameRate);
    info.setInterlacingStyle(f.interlacing);
}

// Gives a picture the timing that decideHalf chose. The timecode is converted on a copy, so other
// holders of the old timecode object keep their values. A description without a timecode only gets
// the new rate.
void retime(KTMFVideoDescription& info, const dv::HalfDecision& d)
{
    info.setTimeScale(d.timeScale);
    info.setFrameDuration(d.frameDuration);
    info.setFramerate(d.frameRate);
    if (const auto timecode = info.timecode()) {
        auto moved = timecode->copy();
        moved->setDropframe(timecode->dropframe());
        moved->alterTimecodeToNewFPS(d.timecodeRate);
        info.setTimecode(moved);
    }
}

} // namespace

DVAVCVideoDevice::DVAVCVideoDevice(QObject* parent)
    : AVCVideoDevice(parent), m_receiveSlots(kReceiveSlots), m_descriptionBlocks(std::make_shared<KTRecycledBlocks>()),
      m_framebuffer(deliverySettings())
{
}

DVAVCVideoDevice::~DVAVCVideoDevice()
{
    // Joining the set-up thread first leaves no set-up work running while the rest is taken down.
    // The decoder goes last, because the parsing thread may use it until stopStreaming has joined
    // that thread.
    joinSetupThread();
    DVAVCVideoDevice::stopStreaming();
    DVAVCVideoDevice::destroyDecompressionSession();
}

void DVAVCVideoDevice::registerDeviceClass()
{
    OVVideoDevicePlugin plugin;
    plugin.className = QStringLiteral("DVAVCVideoDevice");
    plugin.create = [] { return std::make_unique<DVAVCVideoDevice>(); };
    plugin.pluginVersion = [] { return int32_t(2); };
    plugin.menuItemString = [] { return tr("DV"); };
    plugin.DeviceList = [] { return QVariantList(); }; // listed through AVCVideoDevice's list
    VideoDeviceClasses::registerDeviceClass(plugin);
}

// The samples are non-interleaved, so the byte sizes count a single channel: four channels still
// have 2 bytes per frame, and only mChannelsPerFrame changes. The buffers that processDVAudioFrame
// fills must match this layout.
AudioStreamBasicDescription DVAVCVideoDevice::audioFormat(uint32_t channels)
{
    AudioStreamBasicDescription f;
    f.mSampleRate = 48000;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerPacket = 2;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 2;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 16;
    return f;
}

// A step function handed to the paced buffer through deliverySettings. The tests run in rising
// order, so each needs only its upper bound: 1 gives 5000, 2 to 7 give 0, 8 gives -10000, 16 gives
// -30000 and 26 or more gives -50000. Reordering the tests would change the steps.
int64_t DVAVCVideoDevice::deliveryCorrection(size_t c)
{
    if (c <= 1)
        return 5000;
    if (c <= 7)
        return 0;
    if (c <= 15)
        return -10000;
    if (c <= 25)
        return -30000;
    return -50000;
}

PacedFrameDelivery::Settings DVAVCVideoDevice::deliverySettings()
{
    return {kPreloadFrames, kFrameBufferLimit, kFrameBufferTrim, &DVAVCVideoDevice::deliveryCorrection};
}

// ---------------------------------------------------------------- open and stop

int32_t DVAVCVideoDevice::openDevice(const std::shared_ptr<avc::AvcDevice>& device)
{
    stopStreaming(); // a re-open after a bus reset starts from a clean state

    {
        std::lock_guard lock(m_receiveMutex);
        m_receiveHead = m_receiveCount = 0;
        m_isTimeToDestroyReceiveQueue = false;
    }
    // stopStreaming has just raised this flag. It must be down before the thread starts, or
    // threadedFrameBuffer would return at once.
    m_isTimeToDestroyFrameBuffer = false;
    m_framebuffer.clear();
    m_deliveryThread = std::thread([this] { threadedFrameBuffer(); });
    KTLOG(1, "setting up buffer");
    m_parseThread = std::thread([this] { consumeNewFrames(); });

    // Both threads are started by now, so the first frame the receiver passes on already has a
    // consumer.
    auto receiver = device->createDVReceiver(
        0, [this](const uint8_t* frame, size_t length) { frameReceived(frame, length); },
        [this](uint32_t message, uint32_t) { receiverMessage(message); }, 800, 6);
    const QString name = QString::fromUtf8(device->deviceName());
    if (!receiver) {
        KTLOG(1, "device returned nil stream");
        return 0;
    }
    receiver->start();
    KTLOG(1, "Capturing from dv device - %s", qUtf8Printable(name));
    if (sourceDelegate())
        sourceDelegate()->setSourceDescription(name);
    holdReceiver(std::move(receiver));
    return 0;
}

void DVAVCVideoDevice::stopStreaming()
{
    stopReceiver(); // first: after it no frame arrives
    {
        // The flag changes under the mutex that consumeNewFrames waits with. Set without it, the
        // change could fall between that thread's check and its sleep, and the wake-up would be
        // lost.
        std::lock_guard lock(m_receiveMutex);
        m_isTimeToDestroyReceiveQueue = true;
    }
    m_frameReady.notify_all();
    m_isTimeToDestroyFrameBuffer = true;
    // Frames still in the ring are discarded, because the parsing thread looks at the stop flag
    // before it takes another one.
    joinStreamingThread(m_parseThread);
    joinStreamingThread(m_deliveryThread);
    m_framebuffer.clear();
}

void DVAVCVideoDevice::destroyDecompressionSession()
{
    m_decompSession.destroy();
}

void DVAVCVideoDevice::setupAudioPipeline()
{
    const auto device = captureDevice();
    if (!device || !sourceDelegate())
        return;
    // The channel count follows the device's DV mode. With zero channels the preview is closed,
    // but the delegate is still told the format, with a channel count of zero.
    const int channels = AvcCodecChecks::audioChannelsForDVMode(device->dvMode());
    const auto format = audioFormat(uint32_t(channels));
    if (channels > 0)
        openPreviewAudio(format);
    else
        closePreviewAudio();
    sourceDelegate()->setAudioFormatASBD(format, nullptr);
}

// ---------------------------------------------------------------- receiving

void DVAVCVideoDevice::receiverMessage(uint32_t message)
{
    switch (message) {
    case avc::kReceiverAllocateIsochPort: KTLOG(1, "kDVReceiverAllocateIsochPort"); break;
    case avc::kReceiverReleaseIsochPort: KTLOG(1, "kDVReceiverReleaseIsochPort"); break;
    // This is the one message treated as a receive error; the others are only logged.
    case avc::kReceiverDCLOverrun:
        KTLOG(1, "kDVReceiverDCLOverrun");
        errorReceivingFrame();
        break;
    case avc::kReceiverReceivedBadPacket: KTLOG(1, "kDVReceiverReceivedBadPacket"); break;
    default: KTLOG(1, "unknown message"); break;
    }
}

void DVAVCVideoDevice::frameReceived(const uint8_t* frame, size_t length)
{
    // Counted before any early return, so frames that are dropped below count too.
    ++m_writeSampleTime;
    bool full = false;
    {
        std::lock_guard lock(m_receiveMutex);
        if (m_isTimeToDestroyReceiveQueue)
            return;
        if (m_receiveCount == m_receiveSlots.size()) {
            full = true; // the parsing thread fell behind: drop the newest, never block the receiver
        } else {
            // The first free slot lies m_receiveCount places after the oldest frame, wrapping at
            // the end: with 4 slots, head 3 and 2 frames waiting, it is slot 1.
            auto& slot = m_receiveSlots[(m_receiveHead + m_receiveCount) % m_receiveSlots.size()];
            slot.assign(frame, frame + length); // keeps its capacity: no allocation once warm
            ++m_receiveCount;
        }
    }
    // Handled after the lock is released, so that logging and error handling do not hold up the
    // parsing thread.
    if (full) {
        KTLOG(8, "DV frame queue full: frame dropped");
        errorReceivingFrame();
        return;
    }
    m_frameReady.notify_one();
}

void DVAVCVideoDevice::consumeNewFrames()
{
    for (;;) {
        {
            std::unique_lock lock(m_receiveMutex);
            // The condition is checked before sleeping as well, so a frame queued while this
            // thread was parsing is taken without a new notification.
            m_frameReady.wait(lock, [this] { return m_isTimeToDestroyReceiveQueue || m_receiveCount > 0; });
            if (m_isTimeToDestroyReceiveQueue)
                return;
            // Swap, not copy: the slot gets this thread's previous buffer (and its capacity) back.
            std::swap(m_parseBuffer, m_receiveSlots[m_receiveHead]);
            m_receiveHead = (m_receiveHead + 1) % m_receiveSlots.size();
            --m_receiveCount;
        }
        // Parsing runs outside the lock, so the receiver can go on filling slots meanwhile.
        newSample(m_parseBuffer.data(), m_parseBuffer.size());
    }
}

// ---------------------------------------------------------------- parsing

void DVAVCVideoDevice::newSample(const uint8_t* frame, size_t length)
{
    auto info = generateVideoFrameDescriptorForNextFrame();
    info->setFrameDuration(100);
    const dv::DvFrameInfo parsed = dv::parseDvFrame(frame, length);
    if (parsed.result == dv::DvParseResult::ModeLeftOpen) {
        KTLOG(8, "dv signal type 0x%02X is not supported: frame dropped", parsed.signalType);
        return;
    }
    if (parsed.result != dv::DvParseResult::Ok)
        return; // the parser logged why
    const dv::DvFormat& format = *parsed.format;
    applyFormat(*info, parsed);
    // A frame without a timecode keeps this one at 00:00:00:00, so the description is never left
    // without a timecode.
    auto timecode = KTMFTimeCodeDescription::timecodeWithHours(0, 0, 0, 0, format.timecodeRate);
    if (parsed.timecodeFound) {
        timecode->setHours(parsed.hours);
        timecode->setMinutes(parsed.minutes);
        timecode->setSeconds(parsed.seconds);
        timecode->setFrames(parsed.frames);
        timecode->setDropframe(parsed.dropFrame);
    }
    info->setTimecode(timecode);
    // Sync times follow the signal's own rate, also for frames re-timed by duplicate removal.
    const uint64_t syncTime = syncTimeOf(info->frameNumber(), format.frameRate);

    // Sound goes out before duplicates are looked for, so dropping a repeated picture loses no
    // audio. A frame holding two pictures sends its sound once, with the first picture's sync
    // time.
    processDVAudioFrame(frame, length, *info, syncTime);

    const size_t frameBytes = size_t(format.sequences) * dv::kSequenceSize;
    if (format.twoFrames) {
        auto second = generateVideoFrameDescriptorForNextFrame();
        second->setWidth(info->width());
        second->setHeight(info->height());
        second->setCodec(info->codec());
        second->setDisplayAspectRatio(info->displayAspectRatio());
        second->setColorSpace(info->colorSpace());
        second->setTimeScale(info->timeScale());
        second->setFrameDuration(100);
        second->setFramerate(info->framerate());
        // The second picture is as progressive and as large as the first.
        second->setFrameFormat(info->frameFormat());
        second->setInterlacingStyle(info->interlacingStyle());
        // Taken from the timecode as recorded, one frame on. Any re-timing comes later and
        // converts each picture's timecode separately.
        second->setTimecode(timecode->timecodeOffset(1));
        const uint64_t secondSyncTime = syncTimeOf(second->frameNumber(), format.frameRate);
        // The two pictures lie one after the other in equal halves: with 20 sequences, the second
        // starts 10 sequences in.
        const size_t half = frameBytes / 2;
        bool keepFirst = true, keepSecond = true;
        if (removeDuplicateFrames()) {
            const int n = format.sequences;
            // Each half is judged by the pack found in its own sequences, so either picture can be
            // re-timed or dropped without the other.
            const auto first = dv::decideHalf(dv::findBinaryGroupPack(frame, 0, n / 2), false);
            const auto last = dv::decideHalf(dv::findBinaryGroupPack(frame, n / 2, n), true);
            if (first.retime)
                retime(*info, first);
            if (last.retime)
                retime(*second, last);
            keepFirst = first.keep;
            keepSecond = last.keep;
        }
        if (keepFirst)
            handOnPicture(frame, half, info, syncTime);
        if (keepSecond)
            handOnPicture(frame + half, half, second, secondSyncTime);
        return;
    }
    if (removeDuplicateFrames()) {
        if (const uint8_t* pack = dv::findVauxPack(frame, format.sequences, 0x64)) {
            // 23976 units per second at 1000 units per frame is 23.976 frames per second. This
            // applies to every frame that carries the pack, not just to the repeated ones.
            info->setTimeScale(23976);
            info->setFrameDuration(1000);
            auto moved = timecode->copy();
            moved->setDropframe(timecode->dropframe());
            moved->alterTimecodeToNewFPS(7);
            info->setTimecode(moved);
            if (pack[3] == 2)
                return; // a repeated frame
        }
    }
    handOnPicture(frame, frameBytes, info, syncTime);
}

void DVAVCVideoDevice::handOnPicture(const uint8_t* bytes, size_t length, const KTMFVideoDescription::Ptr& info,
                                     uint64_t syncTime)
{
    // Everything the decoder and the recorder read is set before either sees the description.
    info->setImageDescriptionH(imageDescriptionFor(*info));
    info->setSyncTime(syncTime);
    // The bytes lie in m_parseBuffer, which goes back into the ring at the next swap in
    // consumeNewFrames, so this pointer is good only until newSample returns.
    auto sample = KTMFVideoSampleData::initWithPtr(bytes, uint32_t(length), true);
    processDVVideoFrame(sample, info);
    if (sourceDelegate())
        sourceDelegate()->saveVideoToFile(sample, info, syncTime);
}

// Reuses the last description while codec, width and height stay the same. A change makes a new
// object instead of altering the old one, which earlier frames may still hold. If adding the
// extensions fails, that is logged and the description is used all the same.
KTMFImageDescription::Ptr DVAVCVideoDevice::imageDescriptionFor(const KTMFVideoDescription& info)
{
    if (!m_imageDescription || m_imageDescription->cType != info.codec() || m_imageDescription->width != info.width() ||
        m_imageDescription->height != info.height()) {
        auto description = std::make_shared<KTMFImageDescription>();
        description->cType = info.codec();
        description->width = int16_t(info.width());
        description->height = int16_t(info.height());
        if (info.addImageDescriptionProperties(*description, info.codec()) != 0)
            KTLOG(8, "problem adding imagedesc extensions to handle");
        m_imageDescription = std::move(description);
    }
    return m_imageDescription;
}

void DVAVCVideoDevice::processDVVideoFrame(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& info)
{
    // Switching video off skips only the decoding for the preview; handOnPicture still gives the
    // compressed picture to the delegate.
    if (!enableVideo())
        return;
    setNativeFrameInfo(info);
    // A session made for another format cannot be kept, so it is destroyed here and the function
    // passed to hold below makes its successor.
    if (m_decompSession.madeForOtherFormat(*info)) {
        KTLOG(1, "frame source changed - resetting decomp chain");
        m_decompSession.destroy();
    }
    const auto held = m_decompSession.hold(info, [&] {
        setVideoFrameSize(QSizeF(info->width(), info->height()));
        KTLOG(1, "making new decomp session of size: %f x %f, type:%s", double(info->width()), double(info->height()),
              qUtf8Printable(info->codecNameAsString()));
        return makePreviewDecoder(*info, this, previewQuality());
    });
    // The time is counted in units of the frame duration and multiplied in 64 bits before
    // narrowing: frame 250 at duration 100 gives 25000.
    held.session().newSample(sample, int32_t(int64_t(info->frameNumber()) * info->frameDuration()), info);
}

void DVAVCVideoDevice::processDVAudioFrame(const uint8_t* frame, size_t length, const KTMFVideoDescription& info,
                                           uint64_t syncTime)
{
    // Unlike the video switch, this one stops the sound for the delegate as well as for the
    // preview.
    if (!enableAudio())
        return;
    // Success with an empty first channel is treated like a failure, so no empty buffers are
    // passed on.
    if (!dv::extractDvAudio(frame, length, info.codec(), info.timeScale(), m_audio) || m_audio.byteSize[0] == 0) {
        KTLOG(1, "problems parsing PCM audio stream");
        return;
    }
    AudioBufferList list;
    list.mNumberBuffers = uint32_t(m_audio.channels);
    for (int c = 0; c < m_audio.channels; ++c) {
        list.mBuffers[c].mNumberChannels = 1;
        // One buffer per channel, pointing straight into m_audio. The next frame overwrites that
        // storage, so the pointers must not be kept beyond it.
        list.mBuffers[c].mDataByteSize = m_audio.byteSize[size_t(c)];
        list.mBuffers[c].mData = m_audio.bytes[size_t(c)].data();
    }
    const auto format = audioFormat(uint32_t(m_audio.channels));
    playPreviewAudio(list, format, syncTime);
    if (!sourceDelegate())
        return;
    auto description = std::allocate_shared<KTMFAudioDescription>(KTRecyclingAllocator<KTMFAudioDescription>(m_descriptionBlocks));
    description->setSyncTime(syncTime);
    sourceDelegate()->saveaudioToFile(list, format, syncTime);
    sourceDelegate()->setNewAudioData(list, format, description);
}

// ---------------------------------------------------------------- decoded frames and delivery

void DVAVCVideoDevice::frameWasDecompressed(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& info)
{
    // Decoded pictures enter the paced buffer for display, while the delegate gets them at once
    // with the sync time set in handOnPicture.
    setNewestFrame(sample, info);
    if (sourceDelegate() && info)
        sourceDelegate()->saveDecompedVideoToFile(sample, info, info->syncTime());
}

void DVAVCVideoDevice::setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                                      const std::shared_ptr<KTMFVideoDescription>& metaData)
{
    // A refused push means the picture will not be shown, and the delegate is told which one it
    // was.
    if (!m_framebuffer.push({sample, metaData}) && sourceDelegate())
        sourceDelegate()->warnOfDroppedFrame(metaData);
}

void DVAVCVideoDevice::threadedFrameBuffer()
{
    while (!m_isTimeToDestroyFrameBuffer) {
        // The base class version is named explicitly: a plain call would reach the override above
        // and push the picture back into the buffer it has just left.
        if (auto frame = m_framebuffer.frameDue(nowMicroseconds()))
            AVCVideoDevice::setNewestFrame(frame->sample, frame->info);
        // Polling every 100 microseconds keeps release times close to what frameDue asks for, and
        // lets the loop notice the stop flag quickly.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}
