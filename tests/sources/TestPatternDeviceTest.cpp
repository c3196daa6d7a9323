/*
 * Drives the test pattern device one frame at a time and checks the pictures, descriptions, tone,
 * sidebar parameters and saved state it hands to its source. A spy delegate collects what arrives,
 * and emitOneFrame has filled it by the time it returns, so a test can look at once. The host
 * clock is a plain number that moves only when a test changes it, which makes the length of each
 * tone buffer exact. Clock and delegate have to be in place before the device is set up. The last
 * test leaves delivery to the device's own timer and runs the event loop instead.
 */
#include "foundation/FourCC.h"
#include "foundation/KTMFAudioDescription.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "sources/TestPatternVideoDevice.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>

namespace {

// Records what the device hands its source.
class SpyDelegate : public OVVideoDeviceDelegate {
public:
    QString errorDescription() const override { return {}; }
    void setErrorDescription(const QString&) override {}
    void warnOfDroppedFrame(const std::shared_ptr<KTMFVideoDescription>&) override { ++dropped; }
    void resetDroppedFrame() override {}
    QString sourceDescription() const override { return description; }
    void setSourceDescription(const QString& text) override { description = text; }
    void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                        const std::shared_ptr<KTMFVideoDescription>& metaData) override
    {
        // Holding both shared pointers keeps the early frames readable after later ones have
        // arrived.
        frames.push_back({sample, metaData});
    }
    void setAudioFormatASBD(const AudioStreamBasicDescription& format, const std::shared_ptr<KTMFAudioDescription>&) override
    {
        announced.push_back(format);
    }
    void setNewAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                         const std::shared_ptr<KTMFAudioDescription>& metaData) override
    {
        // The samples are interleaved in one buffer, so its byte size gives two counts: divided by
        // the bytes per frame it is the frames, divided by 2 the 16-bit samples. With eight
        // channels, 1601 frames are 25,616 bytes and 12,808 samples. They are copied because the
        // buffer list only points at the caller's memory.
        const auto* samples = static_cast<const int16_t*>(buffers.mBuffers[0].mData);
        audio.push_back({buffers.mBuffers[0].mDataByteSize / format.mBytesPerFrame,
                         std::vector<int16_t>(samples, samples + buffers.mBuffers[0].mDataByteSize / 2),
                         metaData->syncTime()});
    }
    void saveaudioToFile(const AudioBufferList&, const AudioStreamBasicDescription&, uint64_t) override {}
    void saveVideoToFile(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&,
                         uint64_t) override { ++savedNative; }
    void saveDecompedVideoToFile(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&,
                                 uint64_t) override { ++savedDecoded; }
    void registerParameterOfType(const QString& type, const QVariantMap& attributes) override
    {
        parameters.push_back({type, attributes});
    }
    bool isBeingRecorded() const override { return false; }

    struct Frame {
        std::shared_ptr<KTMFVideoSampleData> sample;
        std::shared_ptr<KTMFVideoDescription> info;
    };
    struct Audio {
        uint32_t frames;
        std::vector<int16_t> samples;
        uint64_t syncTime;
    };
    std::vector<Frame> frames;
    std::vector<AudioStreamBasicDescription> announced;
    std::vector<Audio> audio;
    std::vector<std::pair<QString, QVariantMap>> parameters;
    QString description;
    int dropped = 0, savedNative = 0, savedDecoded = 0;
};

class TestPatternDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda reads the member on every call, so a test moves time on by adding to now.
        device.setHostClock([this] { return now; });
        // The delegate comes before the setup so that parameters registered during it reach the
        // spy.
        device.setSourceDelegate(&spy);
        device.setupAsyncWithAttributes({});
    }
    // In nanoseconds.
    uint64_t now = 1'000'000'000;
    SpyDelegate spy;
    // Declared last and so destroyed first, while the spy and the clock value it refers to still
    // exist.
    TestPatternVideoDevice device;
};

TEST_F(TestPatternDeviceTest, DefaultsPutOutBarsAt1080WithTheDescriptionStream)
{
    for (int i = 0; i < 4; ++i)
        device.emitOneFrame();
    ASSERT_EQ(spy.frames.size(), 4u);
    const auto& info = *spy.frames[3].info;
    EXPECT_EQ(info.width(), 1920);
    EXPECT_EQ(info.height(), 1080);
    EXPECT_EQ(info.codec(), FourCC("2vuy"));
    EXPECT_EQ(info.rowBytes(), 3840);
    // 2997 / 100 gives 29.97 frames a second.
    EXPECT_EQ(info.timeScale(), 2997);
    EXPECT_EQ(info.frameDuration(), 100);
    // Frame numbers count from 0, so the fourth frame is number 3.
    EXPECT_EQ(info.frameNumber(), 3u);
    EXPECT_EQ(info.syncTime(), 100000u);
    EXPECT_EQ(info.colorSpace(), 2);
    EXPECT_EQ(info.displayAspectRatio(), 2);
    // Both save calls come once a frame although the spy answers that it is not being recorded.
    EXPECT_EQ(spy.savedNative, 4);
    EXPECT_EQ(spy.savedDecoded, 4);
    // The yellow bar in Rec. 709 values.
    const uint8_t* yellow = spy.frames[0].sample->getSamplePtr() + 1920 / 8 * 2;
    // Each of the eight bars is 240 pixels wide, at two bytes a pixel, so the second one starts at
    // byte 480. The order in 2vuy is Cb, Y, Cr, Y, which makes these three bytes Cb, Y and Cr.
    EXPECT_EQ(yellow[0], 44);
    EXPECT_EQ(yellow[1], 168);
    EXPECT_EQ(yellow[2], 136);
    EXPECT_EQ(spy.description, QStringLiteral("Test Patterns"));
    EXPECT_EQ(device.videoFrameSize(), QSizeF(0, 0)) << "no fixed size is announced";
}

TEST_F(TestPatternDeviceTest, StandardDefinitionUsesRec601)
{
    // The input is changed after the setup, and the next frame has to follow it without a second
    // setup.
    device.setSelectedVideoInput(FourCC("7486"));
    device.emitOneFrame();
    ASSERT_EQ(spy.frames.size(), 1u);
    EXPECT_EQ(spy.frames[0].info->colorSpace(), 1);
    // Pixel 90 opens the second of eight bars in a row of 720. Its pair starts at byte 180 with
    // Cb, and the byte after that is the luma.
    EXPECT_EQ(spy.frames[0].sample->getSamplePtr()[90 * 2 + 1], 162) << "Rec. 601 yellow luma";
}

TEST_F(TestPatternDeviceTest, FirstToneCoversOneFrameAndKeepsItsPhase)
{
    device.emitOneFrame();
    ASSERT_EQ(spy.announced.size(), 1u);
    EXPECT_EQ(spy.announced[0], TestPatternVideoDevice::toneFormat());
    ASSERT_EQ(spy.audio.size(), 1u);
    // 100 / 2997 x 48,000 is 1601.6, and the fraction is cut off.
    EXPECT_EQ(spy.audio[0].frames, 1601u) << "100 / 2997 s at 48 kHz";
    // The default level is -6 dB, so the peak is 32767 / 1.995, about 16,422.
    const float amplitude = 32767.f / std::pow(10.f, 6.f * 0.05f);
    // A period is 48 frames, so the sine peaks at frame 12. With eight interleaved channels that
    // is sample 96.
    EXPECT_EQ(spy.audio[0].samples[12 * 8], int16_t(int32_t(amplitude))) << "quarter period is the peak";
    EXPECT_EQ(spy.audio[0].samples[12 * 8 + 7], spy.audio[0].samples[12 * 8]) << "all eight channels alike";

    // From the second buffer on, the length follows the time passed on the host clock and no
    // longer the frame duration, so the two buffers differ although the frame rate is the same.
    now += 1'000'000'000 / 30;
    device.emitOneFrame();
    ASSERT_EQ(spy.audio.size(), 2u);
    EXPECT_EQ(spy.audio[1].frames, 1599u) << "33,333,333 ns at 48 kHz, truncated";
    // The second buffer continues the sine where the first stopped (1601 = 33 x 48 + 17).
    const float expected = amplitude * std::sin(float(17) * 2.f * 3.1415927f / 48.f);
    // Frame 17 of 48 is 127.5 degrees into the sine: 0.7934 x 16,422.4 gives 13,028 after
    // truncation. A tone that restarted with each buffer would begin at 0 here.
    EXPECT_EQ(spy.audio[1].samples[0], int16_t(int32_t(expected)));
    EXPECT_EQ(spy.announced.size(), 1u) << "the format is announced once";

    device.setEnableAudio(false);
    device.emitOneFrame();
    device.setEnableAudio(true);
    // A whole second passes, which would be 48,000 frames if the length were still taken from the
    // last buffer before the switch.
    now += 1'000'000'000;
    device.emitOneFrame();
    EXPECT_EQ(spy.audio.back().frames, 1601u) << "switching audio off and on restarts at one frame";
}

TEST_F(TestPatternDeviceTest, DecibelsAreStoredNegative)
{
    // Either sign is taken as an attenuation: 12 turns into -12, while -3 stays as it is.
    device.setDecibels(12);
    EXPECT_EQ(device.decibels(), -12.f);
    device.setDecibels(-3);
    EXPECT_EQ(device.decibels(), -3.f);
}

TEST_F(TestPatternDeviceTest, SidebarParametersInOrder)
{
    // Nothing is emitted in this test, so the seven parameters come from the setup in the fixture
    // alone.
    ASSERT_EQ(spy.parameters.size(), 7u);
    const char* kinds[] = {"CheckBoxGroupItem", "TextFieldItem", "PopupItem", "PopupItem", "PopupItem",
                           "CheckBoxGroupItem", "TextFieldItem"};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(spy.parameters[i].first, QString::fromLatin1(kinds[i])) << i;
    EXPECT_EQ(spy.parameters[2].second.value("GroupName").toString(), QStringLiteral("Video"));
    EXPECT_EQ(spy.parameters[2].second.value("SideBarItemMenuItems").toList().size(), 22);
    EXPECT_EQ(spy.parameters[1].second.value("SideBarItemEnabledBinding").toStringList().size(), 2);
    EXPECT_EQ(device.decibels(), -6.f);
}

TEST_F(TestPatternDeviceTest, StateRoundTripRebuildsTheFrame)
{
    device.setSelectedVideoFormat(FourCC("v210"));
    device.setSelectedTestPattern(int32_t(FourCC("lswp")));
    const QVariantMap state = device.getStateAsDict();
    EXPECT_EQ(state.value("selectedVideoFormat").toUInt(), FourCC("v210"));

    SpyDelegate otherSpy;
    // The spy is declared before the device here too, so that it outlives it.
    TestPatternVideoDevice recalled;
    recalled.setSourceDelegate(&otherSpy);
    recalled.setStateFromDict(state);
    // No setup call is made on this device; recalling the state has to start it.
    EXPECT_TRUE(recalled.isSetupAndRunning());
    recalled.emitOneFrame();
    ASSERT_EQ(otherSpy.frames.size(), 1u);
    EXPECT_EQ(otherSpy.frames[0].info->codec(), FourCC("v210"));
    // v210 packs 6 pixels into 16 bytes, so the default width of 1920 takes 320 x 16 bytes.
    EXPECT_EQ(otherSpy.frames[0].info->rowBytes(), 5120);
}

TEST_F(TestPatternDeviceTest, UnknownRecalledFormatPutsOutNothing)
{
    SpyDelegate otherSpy;
    TestPatternVideoDevice recalled;
    recalled.setSourceDelegate(&otherSpy);
    // The pixel format is a valid one, so the unknown input alone has to keep the device from
    // running.
    recalled.setStateFromDict({{"selectedVideoInput", 12345u}, {"selectedVideoFormat", FourCC("2vuy")}});
    EXPECT_FALSE(recalled.isSetupAndRunning());
    recalled.emitOneFrame();
    EXPECT_TRUE(otherSpy.frames.empty());
}

TEST_F(TestPatternDeviceTest, TimerDeliversFrames)
{
    // No frame is asked for here. The device's timer fires only while events are processed, and
    // the limit of 5 seconds ends the loop if it does not.
    QElapsedTimer timer;
    timer.start();
    while (spy.frames.size() < 3 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GE(spy.frames.size(), 3u);
    device.stop();
    const size_t after = spy.frames.size();
    // Events are processed once more, so that a timer event still waiting after the stop would
    // show up as an extra frame.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(spy.frames.size(), after);
}

} // namespace
