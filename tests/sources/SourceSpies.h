/*
 * Replaces the partners of a VideoSource so that a test controls each input and reads plain
 * counters afterwards. A frame made by `barFrame` goes into the device's `deliver`, which passes
 * it to its delegate on the calling thread; what the source forwards from there ends in the
 * counters of the palettes and recorders. Public flags decide what these claim to accept, so set
 * them before delivering. The counters have no lock, so read them once the delivering thread is
 * done.
 */
#pragma once
// Fakes around a VideoSource: a device that delivers the frames a test hands it, palettes and
// recorders that record what the source sends them, and bar frames of any size and pixel format.

#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "sources/OVVideoDevice.h"
#include "sources/TestPatternFrameBuilder.h"
#include "sources/VideoSource.h"
#include "sources/VideoSourceClients.h"

#include <QByteArray>

#include <atomic>
#include <memory>

namespace sourcetest {

// Copying a Frame shares both halves rather than duplicating them, and a test may swap one half,
// such as the sample, before delivering.
struct Frame {
    std::shared_ptr<KTMFVideoSampleData> sample;
    std::shared_ptr<KTMFVideoDescription> info;
};

// Colour bars of the given size and pixel format, described as the test pattern device does.
inline Frame barFrame(uint32_t codec, int width, int height)
{
    // The builder decides the row length, and the buffer size, the drawing and the description all
    // use this one value, so they cannot disagree.
    const uint32_t rowBytes = TestPatternFrameBuilder::rowBytesForPixelFormat(codec, uint32_t(width));
    // Zero filling gives a defined value to any byte the builder does not write, such as row
    // padding.
    QByteArray bytes(int(rowBytes) * height, '\0');
    TestPatternFrameBuilder::buildColorBars(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(height),
                                            uint32_t(width), rowBytes, codec);
    Frame frame;
    frame.sample = KTMFVideoSampleData::initWithNSData(bytes);
    frame.info = std::make_shared<KTMFVideoDescription>();
    frame.info->setCodec(codec);
    frame.info->setWidth(width);
    frame.info->setHeight(height);
    frame.info->setRowBytes(int32_t(rowBytes));
    // The tag is chosen from the height alone, so a small test frame gets whatever the builder
    // picks for that height.
    frame.info->setColorSpace(TestPatternFrameBuilder::colorSpaceTagForHeight(uint32_t(height)));
    return frame;
}

// A device that does nothing by itself: the test calls deliver().
class FakeDevice : public OVVideoDevice {
public:
    bool recordable = true;
    // Set by `stop()` and never cleared here, so a test can still see it later.
    bool stopped = false;
    // Both formats start as blank descriptions rather than null, and a test can fill them in or
    // replace them.
    std::shared_ptr<KTMFVideoDescription> displayFormat = std::make_shared<KTMFVideoDescription>();
    std::shared_ptr<KTMFVideoDescription> nativeFormat = std::make_shared<KTMFVideoDescription>();

    // Needs a delegate, so attach the device to a source first. The same frame is offered three
    // times, as the newest picture, as the native frame to record and as the decoded one, and the
    // calls run one after another before this returns.
    void deliver(const Frame& frame)
    {
        m_delegate->setNewestFrame(frame.sample, frame.info);
        m_delegate->saveVideoToFile(frame.sample, frame.info, frame.info->syncTime());
        m_delegate->saveDecompedVideoToFile(frame.sample, frame.info, frame.info->syncTime());
    }
    OVVideoDeviceDelegate* delegate() const { return m_delegate; }

    QString deviceClassName() const override { return QStringLiteral("FakeDevice"); }
    void setupAsyncWithAttributes(const QVariantMap&) override {}
    // Setup does nothing and is reported as done from the start, so a source never has to wait for
    // this device.
    bool setupAsyncStatus() const override { return true; }
    void stop() override { stopped = true; }
    OVVideoDeviceDelegate* sourceDelegate() const override { return m_delegate; }
    void setSourceDelegate(OVVideoDeviceDelegate* delegate) override
    {
        // The pointer is stored before the description is sent, and a null delegate simply
        // detaches the device.
        m_delegate = delegate;
        if (m_delegate)
            m_delegate->setSourceDescription(QStringLiteral("Fake"));
    }
    bool getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>*, std::shared_ptr<KTMFVideoDescription>*) const override
    {
        // The output pointers stay untouched: frames come only through `deliver`, never by asking
        // for one.
        return false;
    }
    // A fixed answer that does not follow the size of the frames delivered.
    QSizeF videoFrameSize() const override { return QSizeF(64, 32); }
    bool isRecordable() const override { return recordable; }
    bool enableAudio() const override { return true; }
    void setEnableAudio(bool) override {}
    bool enableVideo() const override { return true; }
    void setEnableVideo(bool) override {}
    bool enableTimecode() const override { return false; }
    void setEnableTimecode(bool) override {}
    bool canProvideLockToCameraRecordInfo() const override { return false; }
    int32_t shouldBeRecording() const override { return -1; }
    bool canAlterDeviceSettings() const override { return m_canAlter; }
    void setCanAlterDeviceSettings(bool value) override { m_canAlter = value; }
    QString deviceName() const override { return QStringLiteral("Fake"); }
    void setDeviceName(const QString&) override {}
    std::shared_ptr<KTMFVideoDescription> getNativeFormat() const override { return nativeFormat; }
    std::shared_ptr<KTMFVideoDescription> getDisplayFormat() const override { return displayFormat; }
    bool hasDeckControl() const override { return false; }

private:
    // Not owned, and null until a source attaches itself.
    OVVideoDeviceDelegate* m_delegate = nullptr;
    bool m_canAlter = false;
};

// A palette that takes whatever it is configured to take and counts it.
class SpyPalette : public VideoSourcePalette {
public:
    // All flags start false, so a palette nobody has configured declines each optional kind of
    // data.
    bool data = false, frames = false, tc = false, audio = false, onScreen = false;
    int formats = 0, newFrames = 0, timecodes = 0, audioFormats = 0, audioBuffers = 0;
    // Holding the shared pointer keeps the description alive and lets a test check that it is the
    // very one delivered.
    std::shared_ptr<KTMFVideoDescription> lastFrame;

    bool isDataPalette() const override { return data; }
    void newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&) override
    {
        // No flag guards this one, so format changes are counted however the palette is
        // configured.
        ++formats;
    }
    bool answersSourceHasNewFrame() const override { return frames; }
    void sourceHasNewFrame(VideoSource*, const std::shared_ptr<KTMFVideoDescription>& info) override
    {
        ++newFrames;
        lastFrame = info;
    }
    bool answersSourceHasNewTC() const override { return tc; }
    void sourceHasNewTC(const std::shared_ptr<KTMFTimeCodeDescription>&) override { ++timecodes; }
    // One flag answers for both the audio format and the audio data, so they are switched on
    // together.
    bool answersNewAudioFormat() const override { return audio; }
    void newAudioFormatASBD(const AudioStreamBasicDescription&, const std::shared_ptr<KTMFAudioDescription>&) override
    {
        ++audioFormats;
    }
    bool answersSourceHasAudioData() const override { return audio; }
    void sourceHasAudioData(const AudioBufferList&, const AudioStreamBasicDescription&,
                            const std::shared_ptr<KTMFAudioDescription>&) override
    {
        ++audioBuffers;
    }
    bool isOnScreen() const override { return onScreen; }
};

// A recorder whose writer takes frames (and audio when asked) and counts them.
class SpyRecorder : public VideoSourceRecorder {
public:
    bool prefersDecoded = false, takesFrames = true, takesAudio = true, recording = false;
    // A plain pointer that follows the latest `setSource`, which lets a test see a recorder being
    // handed to another source.
    VideoSource* source = nullptr;
    QString extension;
    int native = 0, decoded = 0, audioBuffers = 0, dropped = 0;

    void setSource(VideoSource* s) override { source = s; }
    void setFileExtension(const QString& e) override { extension = e; }
    bool writerTakesFrames() const override { return takesFrames; }
    bool preferUncompressedFormat(const std::shared_ptr<KTMFVideoDescription>&,
                                  const std::shared_ptr<KTMFVideoDescription>&) const override
    {
        // The answer is the flag alone; the two formats offered are ignored.
        return prefersDecoded;
    }
    void bufferFrame(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&,
                     uint64_t) override
    {
        // The call does not say which kind of frame it carries, so the flag picks the counter:
        // with `prefersDecoded` set, two frames give `decoded` 2 and `native` 0. Changing the flag
        // midway affects only later frames.
        ++(prefersDecoded ? decoded : native);
    }
    bool writerTakesAudio() const override { return takesAudio; }
    void bufferAudio(const AudioBufferList&, const AudioStreamBasicDescription&, uint64_t) override { ++audioBuffers; }
    void incrementDroppedFrameCount(const std::shared_ptr<KTMFVideoDescription>&) override { ++dropped; }
    void addAlert(const std::shared_ptr<AlertItem>&) override {}
    // Only start and stop change this flag; frames and audio are counted whether or not it is set.
    void startRecording() override { recording = true; }
    void stopRecording() override { recording = false; }
    bool isRecording() const override { return recording; }
    bool lockToCameraRecord() const override { return false; }
    // The state is empty and restoring it does nothing, so a spy's settings do not survive a save
    // and recall.
    QVariantMap getStateAsDict() const override { return {}; }
    void setStateFromDict(const QVariantMap&) override {}
};

} // namespace sourcetest
