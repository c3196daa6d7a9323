// Live capture against a simulated V4L2 machine: the device list, frame timing, what reaches the
// source for each capture format, the settings that restart the capture, and saved state.

#include "FakeV4l2Device.h"
#include "QuietDeviceDelegate.h"
#include "ToolRunner.h"

#include "foundation/FourCC.h"
#include "foundation/KTMFAudioDescription.h"
#include "foundation/KTMFTimeCodeDescription.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTPixelBuffer.h"
#include "platform/NotificationCenter.h"
#include "support/Waiting.h"
#include "sources/LiveAudioFormat.h"
#include "sources/LiveCaptureControlsDialog.h"
#include "sources/LiveVideoDevice.h"
#include "sources/PreviewAudioSink.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QSlider>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>

namespace {

using namespace std::chrono_literals;

// Collects what the device hands its source. Pictures and sound are awaited through `arrived`, so
// those callbacks store their data under the mutex and then notify. A test that holds the mutex
// must not call the wait functions, which take it themselves.
class CaptureSpy : public QuietDeviceDelegate {
public:
    struct Picture {
        QByteArray bytes;
        KTMFVideoDescription::Ptr info;
    };
    QString errorDescription() const override { return error; }
    void setErrorDescription(const QString& text) override { error = text; }
    void warnOfDroppedFrame(const std::shared_ptr<KTMFVideoDescription>& lost) override
    {
        std::lock_guard lock(mutex);
        dropped.push_back(lost->frameNumber());
    }
    QString sourceDescription() const override { return description; }
    void setSourceDescription(const QString& text) override { description = text; }
    void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                        const std::shared_ptr<KTMFVideoDescription>& info) override
    {
        const auto buffer = sample->getPixeBufferRef();
        std::lock_guard lock(mutex);
        // QByteArray copies the bytes here, so the recorded picture stays intact when its buffer
        // is reused. The description is shared, not copied.
        pictures.push_back({QByteArray(reinterpret_cast<const char*>(buffer->baseAddress()), qsizetype(buffer->dataSize())), info});
        arrived.notify_all();
    }
    void saveVideoToFile(const std::shared_ptr<KTMFVideoSampleData>& sample, const std::shared_ptr<KTMFVideoDescription>&,
                         uint64_t) override
    {
        std::lock_guard lock(mutex);
        const auto buffer = sample->getPixeBufferRef();
        // Packed captures arrive with a pixel buffer, while compressed ones have only the sample's
        // raw bytes; either way the bytes are copied.
        native.push_back(buffer ? QByteArray(reinterpret_cast<const char*>(buffer->baseAddress()), qsizetype(buffer->dataSize()))
                                : QByteArray(reinterpret_cast<const char*>(sample->getSamplePtr()), qsizetype(sample->getSampleLength())));
    }
    void registerParameterOfType(const QString& kind, const QVariantMap& attributes) override
    {
        rows.push_back({kind, attributes});
    }
    void setAudioFormatASBD(const AudioStreamBasicDescription& format, const std::shared_ptr<KTMFAudioDescription>&) override
    {
        std::lock_guard lock(mutex);
        audioFormats.push_back(format);
    }
    void setNewAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                         const std::shared_ptr<KTMFAudioDescription>& info) override
    {
        // Only the first buffer is read, as interleaved floats, which is why the channel count of
        // that buffer is compared with the format below.
        const auto* samples = static_cast<const float*>(buffers.mBuffers[0].mData);
        std::lock_guard lock(mutex);
        EXPECT_EQ(buffers.mBuffers[0].mNumberChannels, format.mChannelsPerFrame);
        // The size is in bytes, so it is divided by 4: 480 stereo frames are 3840 bytes and add
        // 960 values.
        sound.insert(sound.end(), samples, samples + buffers.mBuffers[0].mDataByteSize / sizeof(float));
        soundTimes.push_back(info->syncTime());
        // Counts the blocks that carry a timecode, to be compared with the number of blocks.
        soundTimecodes += info->timecode() ? 1 : 0;
        arrived.notify_all();
    }
    void saveaudioToFile(const AudioBufferList&, const AudioStreamBasicDescription&, uint64_t syncTime) override
    {
        std::lock_guard lock(mutex);
        savedSoundTimes.push_back(syncTime);
    }

    bool waitForPictures(size_t count)
    {
        std::unique_lock lock(mutex);
        // The condition is tested before waiting, so pictures that came earlier count too. The
        // time limit turns a capture that delivers nothing into a failed check instead of a hang.
        return arrived.wait_for(lock, 10s, [&] { return pictures.size() >= count; });
    }

    // Counts single values over all channels, not frames: 10 ms of stereo at 48000 Hz is 960.
    bool waitForSound(size_t samples)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 10s, [&] { return sound.size() >= samples; });
    }

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<AudioStreamBasicDescription> audioFormats;
    std::vector<float> sound;
    std::vector<uint64_t> soundTimes;
    std::vector<uint64_t> savedSoundTimes;
    size_t soundTimecodes = 0;
    std::vector<Picture> pictures;
    std::vector<QByteArray> native;
    std::vector<uint64_t> dropped;
    std::vector<std::pair<QString, QVariantMap>> rows;
    QString error;
    QString description;
};

// A packed picture's bytes, rows of `bytesPerLine` (padding included).
std::vector<uint8_t> packedPicture(uint32_t height, uint32_t bytesPerLine, uint8_t seed)
{
    // Padding gets the same kind of values as the picture, so a row copied with its padding shows
    // up as a difference. Values wrap at 256: with seed 1 they begin 1, 8, 15, and byte 37 is 260,
    // stored as 4. Two seeds less than 256 apart differ in every byte.
    std::vector<uint8_t> bytes(size_t(bytesPerLine) * height);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + seed);
    return bytes;
}

// Puts a simulated machine and simulated sound inputs in place of the real ones for one test. Both
// replacements are global, so they are installed before a device is made and taken back after it
// is gone.
class LiveCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine = std::make_shared<FakeV4l2Machine>();
        setV4l2Backend(machine);
        // Sound from the inputs listed in `soundDevices`, opened as offline inputs the test feeds.
        LiveVideoDevice::setDefaultAudioInputs(
            {[this](std::string* error) {
                 // No devices is reported as an empty list together with a message; the device is
                 // expected to go on without sound.
                 if (soundDevices.empty())
                     *error = "no sound input device";
                 return soundDevices;
             },
             [this](const std::string& uid, uint32_t channels, double rate, std::string* error) -> std::unique_ptr<AudioInput> {
                 // A test sets `refuseSound` to make opening fail although the input is listed.
                 if (!refuseSound.empty()) {
                     *error = refuseSound;
                     return nullptr;
                 }
                 auto input = std::make_unique<OfflineAudioInput>(channels, rate);
                 // Ownership goes to the caller; the raw pointer is kept so that a test can feed
                 // the input. It is valid only while the device holds that input, whereas the
                 // other values of the entry may be read at any time.
                 opened.push_back({uid, channels, rate, input.get()});
                 return input;
             }});
    }
    void TearDown() override
    {
        // Stopping and destroying the device comes first, because it uses the machine, the spy and
        // the sound inputs. The defaults are cleared because their lambdas capture this fixture.
        if (device)
            device->stop();
        device.reset();
        setV4l2Backend(nullptr);
        LiveVideoDevice::setDefaultAudioInputs({});
    }
    // A device on `path` with a fixed host clock, given to the spy, capturing.
    void open(const QString& path)
    {
        device = std::make_unique<LiveVideoDevice>();
        // A clock that stands still makes sync times predictable: each picture is stamped with
        // this value less one frame.
        device->setHostClock([] { return uint64_t(50000000); });
        device->setSerialPortFinder([] { return QStringList(); });
        device->setSourceDelegate(&spy);
        device->setupAsyncWithAttributes({{QString::fromLatin1(LiveVideoDevice::kDevicePathKey), path}});
        // A fatal assertion in a helper leaves only the helper, so after a failure here the
        // calling test still continues.
        ASSERT_TRUE(device->isCapturing()) << spy.error.toStdString();
    }

    struct OpenedInput {
        std::string uid;
        uint32_t channels;
        double rate;
        OfflineAudioInput* input; // the device's
    };
    std::shared_ptr<FakeV4l2Machine> machine;
    std::vector<AudioInputDeviceInfo> soundDevices;
    std::string refuseSound;
    std::vector<OpenedInput> opened;
    CaptureSpy spy;
    std::unique_ptr<LiveVideoDevice> device;
};

TEST_F(LiveCapture, DeviceListShowsCaptureNodesTheirInputsAndBusyOnes)
{
    FakeV4l2Machine::Node camera;
    camera.inputs = {QStringLiteral("Composite"), QStringLiteral("S-Video")};
    machine->addNode(camera);
    FakeV4l2Machine::Node metadata;
    // Without V4L2_CAP_VIDEO_CAPTURE this node cannot deliver pictures, so four nodes give a list
    // of three.
    metadata.capabilities = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    machine->addNode(metadata);
    FakeV4l2Machine::Node busy;
    busy.openError = -EBUSY;
    machine->addNode(busy);
    FakeV4l2Machine::Node noInputs;
    noInputs.card = QStringLiteral("Grabber");
    noInputs.inputsCountable = false;
    machine->addNode(noInputs);

    const QVariantList list = LiveVideoDevice::DeviceList(machine);
    ASSERT_EQ(list.size(), 3);
    const QVariantMap first = list[0].toMap();
    EXPECT_EQ(first.value("Name").toString(), QStringLiteral("Fake Camera"));
    EXPECT_EQ(first.value("videoSourceClass").toString(), QStringLiteral("LiveVideoDevice"));
    // The expected code is the first four letters of the driver name, "fakecam".
    EXPECT_EQ(first.value("cType").toUInt(), FourCC("fake"));
    EXPECT_TRUE(first.value("Enabled").toBool());
    const QVariantList inputs = first.value("Inputs").toList();
    ASSERT_EQ(inputs.size(), 2);
    EXPECT_EQ(inputs[1].toMap().value("Name").toString(), QStringLiteral("S-Video"));
    EXPECT_EQ(inputs[1].toMap().value("inputNumber").toInt(), 1);

    // The busy node was added third but is second in the list, as the metadata node before it is
    // left out. It stays visible, disabled and with a reason.
    const QVariantMap unavailable = list[1].toMap();
    EXPECT_FALSE(unavailable.value("Enabled").toBool());
    EXPECT_EQ(unavailable.value("ErrorDetails").toString(),
              QStringLiteral("This device is reporting itself as unavailable for use currently.  This may be because "
                             "it is in use by another application, or you may have already opened it as Orvane source."));

    // A device that cannot list its inputs still gets one entry, a disabled "None", so the list of
    // inputs is not empty.
    const QVariantList none = list[2].toMap().value("Inputs").toList();
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none[0].toMap().value("Name").toString(), QStringLiteral("None"));
    EXPECT_FALSE(none[0].toMap().value("Enabled").toBool());
    // Building the list opens nodes to query them; each must be closed again, or the device itself
    // might find them busy.
    EXPECT_EQ(machine->openDescriptors(), 0);
}

TEST(LiveFrameTiming, SyncTimesDurationsAndDrops)
{
    struct Row {
        int32_t scale;
        uint64_t host;
        uint64_t syncTime;
    };
    // The sync time is the host time less one frame of 100 units: at 30000 that is 100/30000 s =
    // 3333 microseconds, at 600 it is 166666 and at 2997 it is 33366. In the last row the frame,
    // 33333 microseconds, is longer than the host time of 1000, and the result is held at 1
    // instead of wrapping below zero.
    for (const Row& row : {Row{30000, 10000000, 10000000 - 3333}, Row{600, 10000000, 10000000 - 166666},
                           Row{2997, 10000000, 10000000 - 33366}, Row{3000, 1000, 1}}) {
        LiveFrameTiming timing(row.scale);
        EXPECT_EQ(timing.next(row.host, 1000000, 0).syncTime, row.syncTime) << row.scale;
    }

    // Time values from microseconds at scale 100000 (1 unit = 10 us), so gaps are easy to write.
    LiveFrameTiming timing(100000);
    // Turns units into the microseconds next() takes: 1100 units are 11000 microseconds.
    auto at = [](int64_t timeValue) { return uint64_t(timeValue * 10); };
    EXPECT_EQ(timing.next(1, at(1000), 1).frameNumber, 1u);
    const auto steady = timing.next(1, at(1100), 2);
    EXPECT_EQ(steady.duration, 100);
    // 400 units after the previous frame, four times the usual step. The duration stays at the
    // usual 100 instead of stretching over the gap.
    const auto gap = timing.next(1, at(1500), 3);
    EXPECT_EQ(gap.duration, 100);
    EXPECT_EQ(gap.droppedToReport, 0u) << "lost frames are reported only after frame 100";
    // Carries on from 1500 in steps of 100, so frame 100 is at 1500 + 9700 = 11200 and the next
    // gap falls on frame 101.
    for (uint32_t n = 4; n <= 100; ++n)
        timing.next(1, at(1500 + 100 * (n - 3)), n);
    // The sequence goes from 100 to 101 without a hole, so the loss is seen from the time alone: a
    // step of 400 instead of 100 reports one lost frame, and the frame number does not jump.
    const auto lateGap = timing.next(1, at(1500 + 100 * 97 + 400), 101);
    EXPECT_EQ(lateGap.frameNumber, 101u);
    EXPECT_EQ(lateGap.droppedToReport, 1u);
    // A sequence gap of three counts three, not one more for its time gap.
    const auto sequenceGap = timing.next(1, at(1500 + 100 * 97 + 800), 105);
    EXPECT_EQ(sequenceGap.droppedToReport, 3u);
    // No timestamp: not shown, and the frame after it is timed from the last real one.
    EXPECT_TRUE(timing.next(1, 0, 106).withoutTime);
    // Measured from the frame at +800 to this one at +900. Had the frame without a time been used
    // as the reference, the step would be huge.
    EXPECT_EQ(timing.next(1, at(1500 + 100 * 97 + 900), 107).duration, 100);

    // Past 2^32 microseconds the times keep growing.
    LiveFrameTiming longRun(3000);
    // 2^32 microseconds is about 71.6 minutes, so a 32-bit time would wrap in any longer capture.
    // Both frames lie past that point.
    const uint64_t past32 = (uint64_t(1) << 32) + 5000000;
    const auto before = longRun.next(past32 - 33333, past32 - 33333, 1);
    const auto after = longRun.next(past32, past32, 2);
    EXPECT_GT(after.syncTime, before.syncTime);
    EXPECT_GT(after.syncTime, uint64_t(1) << 32);
    // 33333 microseconds are 99.999 units at scale 3000 and must come out as 100.
    EXPECT_EQ(after.duration, 100);
}

TEST(LiveFrameTiming, TimeScalesAndDeckRates)
{
    // The scale is a hundred times the frame rate: 30000/1001 gives 2997 and 60000/1001 gives
    // 5994. An interval with a zero numerator has no rate and falls back to 3000.
    EXPECT_EQ(LiveFrameTiming::timeScaleForInterval(1001, 30000), 2997);
    EXPECT_EQ(LiveFrameTiming::timeScaleForInterval(1, 25), 2500);
    EXPECT_EQ(LiveFrameTiming::timeScaleForInterval(1001, 60000), 5994);
    EXPECT_EQ(LiveFrameTiming::timeScaleForInterval(0, 30), 3000);
    // A rate is recognised in hundredths and in thousandths, so 2500 and 25000 both give 6. 1234
    // matches no rate and returns the second argument, 8.
    const std::pair<int32_t, int32_t> rates[] = {{2400, 7},  {24000, 7}, {2500, 6}, {25000, 6}, {2997, 5}, {3000, 5},
                                                 {30000, 5}, {5000, 3},  {50000, 3}, {6000, 1}, {60000, 1}, {1234, 8}};
    for (const auto& [scale, code] : rates)
        EXPECT_EQ(LiveFrameTiming::rateCodeForTimeScale(scale, 8), code) << scale;
}

TEST(LiveAudioFormat, CaptureFormatsBecomeInterleavedPackedAndSigned)
{
    struct Row {
        const char* what;
        uint32_t flags, bits, bytesPerFrame, channels;
        uint32_t wantFlags, wantBits, wantBytes;
    };
    constexpr uint32_t F = kAudioFormatFlagIsFloat, S = kAudioFormatFlagIsSignedInteger,
                       P = kAudioFormatFlagIsPacked, N = kAudioFormatFlagIsNonInterleaved,
                       B = kAudioFormatFlagIsBigEndian, H = kAudioFormatFlagIsAlignedHigh;
    // Bits are rounded up to a size that can be stored, and the frame size follows from them:
    // 12-bit integers become 16 bits, so stereo takes 2 * 2 = 4 bytes; packed 24-bit stereo takes
    // 3 * 2 = 6. Floats become 32 or 64 bits. Integers become signed, except at 8 bits, and
    // big-endian order is kept.
    const Row rows[] = {
        {"float non-interleaved stereo", F | P | N, 32, 4, 2, F | P, 32, 8},
        {"24-bit unpacked integer", H, 24, 4, 2, S | P, 24, 6},
        {"8-bit stays unsigned", P, 8, 1, 1, P, 8, 1},
        {"16-bit big-endian unsigned", B | P, 16, 4, 2, B | S | P, 16, 4},
        {"20-bit float rounds to 32", F | S, 20, 6, 2, F | P, 32, 8},
        {"48-bit float rounds to 64", F | P, 48, 12, 2, F | P, 64, 16},
        {"12-bit unpacked rounds up", S, 12, 4, 2, S | P, 16, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AudioStreamBasicDescription in;
        in.mSampleRate = 48000;
        in.mFormatID = kAudioFormatLinearPCM;
        in.mFormatFlags = row.flags;
        in.mBitsPerChannel = row.bits;
        in.mChannelsPerFrame = row.channels;
        in.mBytesPerFrame = row.bytesPerFrame;
        in.mBytesPerPacket = row.bytesPerFrame;
        // Set to 4 so that the check for 1 below proves the value was replaced and not just passed
        // through.
        in.mFramesPerPacket = 4;
        const AudioStreamBasicDescription out = normalizedCaptureFormat(in);
        EXPECT_EQ(out.mFormatFlags, row.wantFlags);
        EXPECT_EQ(out.mBitsPerChannel, row.wantBits);
        EXPECT_EQ(out.mBytesPerFrame, row.wantBytes);
        EXPECT_EQ(out.mBytesPerPacket, row.wantBytes);
        EXPECT_EQ(out.mFramesPerPacket, 1u);
    }
    // For compressed sound the number of frames in a packet belongs to the coding, so it must not
    // be reset to 1.
    AudioStreamBasicDescription compressed;
    compressed.mFormatID = FourCC("aac ");
    compressed.mFramesPerPacket = 1024;
    EXPECT_EQ(normalizedCaptureFormat(compressed).mFramesPerPacket, 1024u);
}

TEST_F(LiveCapture, PackedCapturesPassThroughWithTheirDescription)
{
    struct Case {
        uint32_t v4l2;
        uint32_t fourcc;
        uint32_t colorspace;
        uint32_t field;
        int32_t expectedColour;
        int32_t expectedField;
    };
    // The two cases also vary colour space and field order, so each expected value appears next to
    // a different one and a constant answer would fail.
    for (const Case& c : {Case{V4L2_PIX_FMT_YUYV, FourCC("yuvs"), V4L2_COLORSPACE_SRGB, V4L2_FIELD_NONE, 1, 3},
                          Case{V4L2_PIX_FMT_UYVY, FourCC("2vuy"), V4L2_COLORSPACE_REC709, V4L2_FIELD_INTERLACED_BT, 2, 1}}) {
        SCOPED_TRACE(c.fourcc);
        FakeV4l2Machine::Node node;
        node.formats = {{c.v4l2, "packed"}};
        node.interval = {1001, 30000};
        const QString path = machine->addNode(node, 64, 48);
        // Done after addNode, which sets colour space and field to its own defaults.
        machine->withNode(path, [&](FakeV4l2Machine::Node& n) {
            n.pix.colorspace = c.colorspace;
            n.pix.field = c.field;
        });
        // The cases share one spy, and waitForPictures counts everything recorded since the last
        // clear.
        spy.pictures.clear();
        spy.native.clear();
        open(path);
        // 144 bytes per row are 64 pixels of 2 bytes and the 16 bytes of padding the machine adds.
        const auto first = packedPicture(48, 144, 1);
        const auto second = packedPicture(48, 144, 2);
        machine->pushFrame(path, {first, 1000000, 0});
        machine->pushFrame(path, {second, 1033366, 1});
        ASSERT_TRUE(spy.waitForPictures(2));
        // The recorded pictures are read without the lock from here on, so the capture has to be
        // stopped first.
        device->stop();

        for (int i = 0; i < 2; ++i) {
            const auto& source = i == 0 ? first : second;
            QByteArray rows;
            // Builds the expected picture by taking 128 of every 144 bytes, that is, without the
            // padding.
            for (int row = 0; row < 48; ++row)
                rows.append(reinterpret_cast<const char*>(source.data()) + row * 144, 128);
            const CaptureSpy::Picture& picture = spy.pictures[size_t(i)];
            // The recorded buffer may be longer than the picture, so only its first 6144 bytes are
            // compared.
            EXPECT_EQ(picture.bytes.left(128 * 48), rows);
            EXPECT_EQ(spy.native[size_t(i)], picture.bytes);
            EXPECT_EQ(picture.info->codec(), c.fourcc);
            EXPECT_EQ(picture.info->frameNumber(), uint64_t(i + 1));
            EXPECT_EQ(picture.info->timeScale(), 2997);
            // The fixed host clock less one frame at 2997: 100/2997 s, cut to 33366 microseconds.
            EXPECT_EQ(picture.info->syncTime(), 50000000u - 33366u);
            EXPECT_EQ(picture.info->colorSpace(), c.expectedColour);
            EXPECT_EQ(picture.info->interlacingStyle(), c.expectedField);
            // 64 x 48 reduces to 4:3.
            EXPECT_EQ(picture.info->displayAspectRatio(), KTMFVideoDescription::Aspect4x3);
            ASSERT_TRUE(picture.info->timecode());
            EXPECT_EQ(picture.info->timecode()->frameCount(), 0);
        }
        // The timestamps lie 33366 microseconds apart, which is 99.998 units at scale 2997, so 100
        // after rounding.
        EXPECT_EQ(spy.pictures[1].info->frameDuration(), 100);
    }
}

TEST_F(LiveCapture, MotionJpegDecodesToVideoRange2vuyLikeFfmpeg)
{
    QTemporaryDir dir;
    const QString jpeg = dir.filePath("frame.jpg");
    runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", "-c:v", "mjpeg",
                       "-pix_fmt", "yuvj422p", jpeg});
    // ffmpeg decodes the same JPEG file, so compression losses are in both pictures and only the
    // decoder and the range conversion are compared. yuvj422p is full range, while uyvy422 comes
    // out in video range.
    const QByteArray reference = runTool("ffmpeg", {"-v", "error", "-i", jpeg, "-pix_fmt", "uyvy422", "-f", "rawvideo", "-"});
    QFile file(jpeg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray compressed = file.readAll();
    ASSERT_EQ(reference.size(), 64 * 48 * 2);

    FakeV4l2Machine::Node node;
    node.formats = {{V4L2_PIX_FMT_MJPEG, "Motion-JPEG"}};
    const QString path = machine->addNode(node, 64, 48);
    open(path);
    machine->pushFrame(path, {std::vector<uint8_t>(compressed.begin(), compressed.end()), 2000000, 0});
    // A damaged picture is skipped; the capture goes on.
    machine->pushFrame(path, {std::vector<uint8_t>(100, 0x55), 2033333, 1});
    machine->pushFrame(path, {std::vector<uint8_t>(compressed.begin(), compressed.end()), 2066666, 2});
    // Three frames are pushed but two pictures awaited, as the damaged one is not shown.
    ASSERT_TRUE(spy.waitForPictures(2));
    device->stop();
    const CaptureSpy::Picture& picture = spy.pictures[0];
    EXPECT_EQ(picture.info->codec(), FourCC("2vuy"));
    // For saving, the source gets the camera's own JPEG bytes and not the decoded picture.
    EXPECT_EQ(spy.native[0], compressed);
    int worst = 0;
    // The casts to uint8_t matter where char is signed: 235 would be read as -21. Decoders may
    // round differently, hence the small allowance below.
    for (int i = 0; i < reference.size(); ++i)
        worst = std::max(worst, std::abs(int(uint8_t(picture.bytes[i])) - int(uint8_t(reference[i]))));
    EXPECT_LE(worst, 2);
    // The skipped picture still used up number 2, so the frame numbers show that one is missing.
    EXPECT_EQ(spy.pictures[1].info->frameNumber(), 3u);
}

TEST_F(LiveCapture, FormatChangesRestartTheCaptureWithBuffersFreed)
{
    FakeV4l2Machine::Node node;
    // The same pixel format is listed twice, at 0 and 2, so an index alone does not tell whether
    // the format changes.
    node.formats = {{V4L2_PIX_FMT_YUYV, "YUYV first"}, {V4L2_PIX_FMT_MJPEG, "Motion-JPEG"},
                    {V4L2_PIX_FMT_YUYV, "YUYV again"}};
    node.inputs = {QStringLiteral("A"), QStringLiteral("B")};
    const QString path = machine->addNode(node);
    open(path);
    EXPECT_EQ(device->compressorList(), (QVariantList{"YUYV first", "Motion-JPEG", "YUYV again"}));
    EXPECT_EQ(device->selectedCompressorIndex(), 2) << "the later entry of the current type";
    EXPECT_EQ(device->inputList(), (QVariantList{"A", "B"}));
    EXPECT_TRUE(device->enableInputSelectionPopup());
    int streamOffs = 0;
    // The baseline for the counts below, so the test depends on how many further stops occur and
    // not on how many came before.
    machine->withNode(path, [&](FakeV4l2Machine::Node& n) { streamOffs = n.streamOffCount; });

    // The format already in use: the capture is left alone.
    device->setSelectedCompressorIndex(0);
    // Entry 0 is YUYV, which is already being captured, so the number of stops must not move.
    machine->withNode(path, [&](FakeV4l2Machine::Node& n) { EXPECT_EQ(n.streamOffCount, streamOffs); });

    // Another format: stopped, buffers freed (the fake refuses S_FMT otherwise), set, restarted.
    device->setCompressorType(FourCC("jpeg"));
    EXPECT_TRUE(device->isCapturing());
    machine->withNode(path, [&](FakeV4l2Machine::Node& n) {
        // One more stop and streaming again: the change costs exactly one restart.
        EXPECT_EQ(n.streamOffCount, streamOffs + 1);
        EXPECT_EQ(n.pix.pixelformat, uint32_t(V4L2_PIX_FMT_MJPEG));
        EXPECT_TRUE(n.streaming);
    });
    EXPECT_EQ(device->compressorType(), FourCC("jpeg"));

    // The machine answers EBUSY to S_INPUT while buffers exist, so the new input can only arrive
    // through another stop and restart.
    device->setSelectedVideoInputIndex(1);
    machine->withNode(path, [&](FakeV4l2Machine::Node& n) {
        EXPECT_EQ(n.input, 1);
        EXPECT_EQ(n.streamOffCount, streamOffs + 2);
    });
    EXPECT_TRUE(device->isCapturing());
}

TEST_F(LiveCapture, BusyAndMissingDevicesGiveClearErrors)
{
    // This node opens normally and fails only when buffers are requested, as a device does that
    // another program is streaming from.
    FakeV4l2Machine::Node inUse;
    inUse.reqbufsError = -EBUSY;
    const QString busyPath = machine->addNode(inUse);
    // Set up by hand, because the open() helper asserts that the capture runs.
    device = std::make_unique<LiveVideoDevice>();
    device->setSourceDelegate(&spy);
    device->setupAsyncWithAttributes({{QString::fromLatin1(LiveVideoDevice::kDevicePathKey), busyPath}});
    EXPECT_FALSE(device->isCapturing());
    EXPECT_EQ(spy.error, QString::fromLatin1(LiveVideoDevice::kUnavailableText));

    // With a name and no path, the device has to be looked up; nothing here is called "Elsewhere",
    // so the message names what was sought.
    device->setupAsyncWithAttributes({{QStringLiteral("deviceName"), QStringLiteral("Elsewhere")}});
    EXPECT_EQ(spy.error, QStringLiteral("The capture device \"Elsewhere\" is not connected"));

    // The machine offers this format, but the live device has no way to show it. The message
    // spells out the four characters.
    FakeV4l2Machine::Node odd;
    odd.formats = {{v4l2_fourcc('G', 'R', 'E', 'Y'), "Greyscale"}};
    device->setupAsyncWithAttributes({{QString::fromLatin1(LiveVideoDevice::kDevicePathKey), machine->addNode(odd)}});
    EXPECT_FALSE(device->isCapturing());
    EXPECT_EQ(spy.error, QStringLiteral("The device's picture format 'GREY' is not supported"));
    device->stop();
    // The failed set-ups must not leave a descriptor open, or the node would stay in use.
    EXPECT_EQ(machine->openDescriptors(), 0);
}

TEST_F(LiveCapture, SavedStateRecallsTheSameNodeInputAndFormatLater)
{
    FakeV4l2Machine::Node node;
    node.inputs = {QStringLiteral("A"), QStringLiteral("B")};
    FakeV4l2Machine::Node other;
    other.card = QStringLiteral("Other Camera");
    // Added first, so it becomes /dev/video0 and the wanted node /dev/video2. A recall that simply
    // took the first device would fail.
    machine->addNode(other);
    const QString path = machine->addNode(node);
    open(path);
    device->setSelectedVideoInputIndex(1);
    device->setCompressorType(FourCC("jpeg"));
    device->setControlValue(V4L2_CID_BRIGHTNESS, 200);
    const QVariantMap state = device->getStateAsDict();
    EXPECT_EQ(state.value("compressorType").toUInt(), FourCC("jpeg"));
    device->stop();
    // Puts the node back to other values, since input, format and controls survive a close. Only
    // then do the checks after the recall show that the saved values were applied again.
    machine->withNode(path, [](FakeV4l2Machine::Node& n) {
        n.input = 0;
        n.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        n.controls[0].value = 128;
    });

    // Removed before its delay: never opens.
    auto recalled = std::make_unique<LiveVideoDevice>();
    recalled->setStateFromDict(state);
    // Recalling a state only schedules the set-up, and stop() must cancel it.
    EXPECT_TRUE(recalled->hasPendingSetUp());
    recalled->stop();
    EXPECT_FALSE(recalled->hasPendingSetUp());

    recalled->setStateFromDict(state);
    // The delayed set-up runs from the event loop, which a test has to turn itself.
    ASSERT_TRUE(orvane::test::waitUntil([&] {
        QCoreApplication::processEvents();
        return recalled->isCapturing();
    }));
    machine->withNode(path, [](FakeV4l2Machine::Node& n) {
        EXPECT_EQ(n.input, 1);
        EXPECT_EQ(n.pix.pixelformat, uint32_t(V4L2_PIX_FMT_MJPEG));
        EXPECT_TRUE(n.streaming);
        EXPECT_EQ(n.controls[0].value, 200);
    });
    recalled->stop();

    // Settings that are not ours: the device named by them is not known, the first one opens.
    QVariantMap foreign = state;
    // The length is given because the first byte is zero, where a constructor going by the
    // terminator would stop.
    foreign.insert("opaqueSettings", QByteArray("\x00\x01garbage", 9));
    recalled->setStateFromDict(foreign);
    ASSERT_TRUE(orvane::test::waitUntil([&] {
        QCoreApplication::processEvents();
        return recalled->isCapturing();
    }));
    // The first node, not the one the state was saved from.
    EXPECT_EQ(recalled->deviceName(), QStringLiteral("Other Camera"));
    recalled->stop();
}

TEST_F(LiveCapture, AdvancedDialogSetsTheDevicesControls)
{
    const QString path = machine->addNode({});
    open(path);
    const auto controls = device->controls();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[1].menu.size(), 3u);
    LiveCaptureControlsDialog dialog(device->deviceName(), controls,
                                     [&](uint32_t id, int32_t value) { device->setControlValue(id, value); });
    // The dialog gives each widget the name of its control as object name, which is how they are
    // found here.
    auto* brightness = dialog.findChild<QSlider*>(QStringLiteral("Brightness"));
    auto* mains = dialog.findChild<QComboBox*>(QStringLiteral("Power Line Frequency"));
    ASSERT_TRUE(brightness && mains);
    EXPECT_EQ(mains->currentText(), QStringLiteral("50 Hz"));
    brightness->setValue(90);
    // QComboBox emits activated only for a choice made by the user, so the test emits it; index 2
    // is "60 Hz".
    emit mains->activated(2);
    machine->withNode(path, [](FakeV4l2Machine::Node& n) {
        EXPECT_EQ(n.controls[0].value, 90);
        EXPECT_EQ(n.controls[1].value, 2);
    });
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Defaults"))
            button->click();
    // Back at the default of 128 from the 90 set above, through the same callback the slider uses.
    machine->withNode(path, [](FakeV4l2Machine::Node& n) { EXPECT_EQ(n.controls[0].value, 128); });
    // A value the device refuses changes nothing and says why in the log.
    device->setControlValue(V4L2_CID_BRIGHTNESS, 999);
    // 999 is above the maximum of 255, so the machine answers ERANGE and keeps 128.
    machine->withNode(path, [](FakeV4l2Machine::Node& n) { EXPECT_EQ(n.controls[0].value, 128); });
}

TEST_F(LiveCapture, TimecodePortNoneReleasesTheDeck)
{
    const QString path = machine->addNode({});
    open(path);
    int notices = 0;
    auto observer = orvane::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("DeckControlStateChanged"), nullptr, [&](const orvane::Notification&) { ++notices; });
    // A second set-up on the device that is already capturing: the path stays and the timecode
    // settings are new.
    device->setupAsyncWithAttributes({{QString::fromLatin1(LiveVideoDevice::kDevicePathKey), path},
                                      {QStringLiteral("serialPortPath"), QStringLiteral("None")},
                                      {QStringLiteral("serialPortTCFormat"), 6}});
    EXPECT_TRUE(device->enableTimecode());
    EXPECT_EQ(device->deckControlFrameRate(), 6);
    EXPECT_FALSE(device->hasDeckControl());
    EXPECT_EQ(device->deviceControlTapeTransportStatus(), TapeUnknown);
    // With the port set to "None" there is no deck, and a transport command must simply do
    // nothing.
    device->deviceControlPlay(); // nothing to send to
    EXPECT_EQ(device->serialPortList(), QVariantList{"None"});
    machine->pushFrame(path, {packedPicture(48, 144, 3), 1000000, 0});
    ASSERT_TRUE(spy.waitForPictures(1));
    // Pictures still carry a timecode: it stands at 0 and has the chosen rate code, 6.
    EXPECT_EQ(spy.pictures[0].info->timecode()->frameCount(), 0);
    EXPECT_EQ(spy.pictures[0].info->timecode()->framerate(), 6);
    EXPECT_GE(notices, 1);
    // The observer refers to the local `notices`, so it must be gone before the test returns.
    orvane::NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST_F(LiveCapture, SidebarRows)
{
    open(machine->addNode({}));
    struct Row {
        const char* kind;
        const char* label;
        const char* bindingKey;
        const char* binding;
        QStringList enabled;
        const char* group;
    };
    const QString alter = QStringLiteral("canAlterDeviceSettings");
    // The order matters: rows are compared by index with what the device registered. Every name in
    // `enabled` is a property the row depends on, so the rows of a group follow its check box as
    // well as the general permission to alter settings.
    const Row rows[] = {
        {"CheckBoxGroupItem", "Video", "SideBarItemValueBinding", "enableVideo", {alter}, nullptr},
        {"TextFieldItem", "Device", "SideBarItemValueBinding", "deviceName", {"enableVideo", alter}, "Video"},
        {"PopupItem", "Input", "SideBarItemIndexBinding", "selectedVideoInputIndex",
         {"enableVideo", "enableInputSelectionPopup", alter}, "Video"},
        {"PopupItem", "Compressor", "SideBarItemIndexBinding", "selectedCompressorIndex", {"enableVideo", alter}, "Video"},
        {"PopupItem", "Preview Level", "SideBarItemTagBinding", "mPreviewQuality", {"enableVideo", alter}, "Video"},
        {"ButtonItem", "Advanced", nullptr, nullptr, {"enableVideo", alter}, "Video"},
        {"CheckBoxGroupItem", "Audio", "SideBarItemValueBinding", "enableAudio", {alter}, nullptr},
        {"PopupItem", "Device", "SideBarItemIndexBinding", "selectedAudioDeviceIndex", {"enableAudio", alter}, "Audio"},
        {"PopupItem", "Input", "SideBarItemIndexBinding", "selectedAudioInputIndex", {"enableAudio", alter}, "Audio"},
        {"SliderItem", "Preview", "SideBarItemValueBinding", "previewVolume", {"enableAudio", alter}, "Audio"},
        {"CheckBoxGroupItem", "Timecode", "SideBarItemValueBinding", "enableTimecode", {alter}, nullptr},
        {"PopupItem", "Port", "SideBarItemObjectBinding", "serialPortName", {"enableTimecode", alter}, "Timecode"},
        {"PopupItem", "Format", "SideBarItemTagBinding", "deckControlFrameRate", {"enableTimecode", alter}, "Timecode"},
    };
    // A fatal check, since the loop and the lines after it index into the recorded rows.
    ASSERT_EQ(spy.rows.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const auto& [kind, attributes] = spy.rows[i];
        EXPECT_EQ(kind, QString::fromLatin1(rows[i].kind));
        EXPECT_EQ(attributes.value("SideBarItemNameKey").toString(), QString::fromLatin1(rows[i].label));
        // The "Advanced" button only triggers an action and is bound to no value.
        if (rows[i].bindingKey) {
            EXPECT_EQ(attributes.value(rows[i].bindingKey).toString(), QString::fromLatin1(rows[i].binding));
        }
        const QVariant enabled = attributes.value("SideBarItemEnabledBinding");
        // A single name is registered as a plain string and several as a list, so the two forms
        // are brought together before comparing.
        EXPECT_EQ(rows[i].enabled.size() == 1 ? QStringList{enabled.toString()} : enabled.toStringList(), rows[i].enabled);
        // The three group headers belong to no group themselves, so an empty name is expected for
        // them.
        EXPECT_EQ(attributes.value("GroupName").toString(), rows[i].group ? QString::fromLatin1(rows[i].group) : QString());
        EXPECT_EQ(attributes.value("SideBarItemBindObject").value<QObject*>(), device.get());
    }
    // Row 12 is the timecode "Format" popup and row 4 further down is "Preview Level". Menu
    // position and tag differ: the first format, "23.98", has tag 8.
    const QVariantList formats = spy.rows[12].second.value("SideBarItemMenuItems").toList();
    ASSERT_EQ(formats.size(), 8);
    EXPECT_EQ(formats[0].toMap().value("ItemName").toString(), QStringLiteral("23.98"));
    EXPECT_EQ(formats[0].toMap().value("ItemTag").toInt(), 8);
    EXPECT_EQ(spy.rows[4].second.value("SideBarItemMenuItems").toList()[3].toMap().value("ItemTag").toInt(), 256);
}

// A preview sink that keeps what it plays and its volume.
class RecordingSink : public PreviewAudioSink {
public:
    // Shared by test and sink, because the device owns the sink and the results must outlive it.
    // The volume starts at -1, which shows whether it was ever set.
    struct Played {
        std::mutex mutex;
        std::vector<float> samples;
        std::atomic<float> volume{-1.f};
    };
    explicit RecordingSink(std::shared_ptr<Played> played) : m_played(std::move(played)) {}
    void newAudioSamples(const AudioBufferList& buffers, const AudioStreamBasicDescription&, uint64_t) override
    {
        const auto* samples = static_cast<const float*>(buffers.mBuffers[0].mData);
        std::lock_guard lock(m_played->mutex);
        m_played->samples.insert(m_played->samples.end(), samples, samples + buffers.mBuffers[0].mDataByteSize / 4);
    }
    void setPreviewVolume(float volume) override { m_played->volume = volume; }

private:
    std::shared_ptr<Played> m_played;
};

std::vector<float> ramp(size_t count, float start)
{
    // Steps of 1/4096 are exact in a float, so the tests can compare samples for equality after
    // they have passed through the device.
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = start + float(i) / 4096.f;
    return samples;
}

TEST_F(LiveCapture, CapturedSoundReachesTheSourceOnThePicturesClockAndIsHeard)
{
    soundDevices = {{"USB Microphone", "ALSA:USB Microphone", 2, 48000}, {"Line In", "ALSA:Line In", 8, 44100}};
    auto played = std::make_shared<RecordingSink::Played>();
    // The factory must be in place when the device opens its sound input, and it is reset right
    // after open() so that later tests do not get this sink.
    setPreviewAudioSinkFactory([played](const AudioStreamBasicDescription&) { return std::make_unique<RecordingSink>(played); });
    open(machine->addNode({}));
    setPreviewAudioSinkFactory({});

    EXPECT_TRUE(device->enableAudio());
    EXPECT_EQ(device->audioDeviceList(), (QVariantList{"USB Microphone", "Line In"}));
    EXPECT_EQ(device->selectedAudioDeviceIndex(), 0);
    // An input with two channels offers one entry per possible channel count. Index 1, stereo, is
    // chosen at first, which is why the input is opened with two channels.
    EXPECT_EQ(device->audioInputList(), (QVariantList{"Mono", "Stereo"}));
    EXPECT_EQ(device->selectedAudioInputIndex(), 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].uid, "ALSA:USB Microphone");
    EXPECT_EQ(opened[0].channels, 2u);
    EXPECT_EQ(opened[0].rate, 48000.0);
    {
        std::lock_guard lock(spy.mutex);
        ASSERT_EQ(spy.audioFormats.size(), 1u);
        const AudioStreamBasicDescription& format = spy.audioFormats[0];
        EXPECT_EQ(format.mSampleRate, 48000.0);
        EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
        EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
        EXPECT_EQ(format.mChannelsPerFrame, 2u);
        EXPECT_EQ(format.mBitsPerChannel, 32u);
        // Two channels of 4 bytes each.
        EXPECT_EQ(format.mBytesPerFrame, 8u);
        EXPECT_EQ(format.mFramesPerPacket, 1u);
    }
    // The preview starts quietly at 0.1, and a later change reaches the sink that is already
    // playing.
    EXPECT_EQ(played->volume, 0.1f);
    device->setPreviewVolume(0.5f);
    EXPECT_EQ(played->volume, 0.5f);

    // 15 ms captured at one moment come as a 10 ms block and the rest, 10 ms later.
    const std::vector<float> first = ramp(720 * 2, 0.f);
    // Starts at -1 and ends below 0, so its values cannot be mistaken for those of the first ramp,
    // which begins at 0.
    const std::vector<float> second = ramp(480 * 2, -1.f);
    opened[0].input->push(first, 50000000);
    opened[0].input->push(second, 50015000);
    ASSERT_TRUE(spy.waitForSound(first.size() + second.size()));
    device->stop();

    std::vector<float> all = first;
    all.insert(all.end(), second.begin(), second.end());
    std::lock_guard lock(spy.mutex);
    EXPECT_EQ(spy.sound, all);
    EXPECT_EQ(spy.soundTimes, (std::vector<uint64_t>{50000000, 50010000, 50015000}));
    // The source and the file get the same blocks with the same times, so a recording stays in
    // step with what is shown.
    EXPECT_EQ(spy.savedSoundTimes, spy.soundTimes);
    EXPECT_EQ(spy.soundTimecodes, 3u);
    std::lock_guard playedLock(played->mutex);
    // The preview must have played the same samples in the same order.
    EXPECT_EQ(played->samples, all);
}

TEST_F(LiveCapture, SoundSettingsReopenTheInputAndAreRecalled)
{
    soundDevices = {{"USB Microphone", "ALSA:USB Microphone", 2, 48000}, {"Line In", "ALSA:Line In", 12, 44100}};
    const QString path = machine->addNode({});
    open(path);
    // Index 0 is mono. The channel count is fixed when an input is opened, so the change shows as
    // a second opening.
    device->setSelectedAudioInputIndex(0);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].channels, 1u);
    EXPECT_EQ(device->audioFormat().mChannelsPerFrame, 1u);

    device->setSelectedAudioDeviceIndex(1);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[2].uid, "ALSA:Line In");
    EXPECT_EQ(opened[2].rate, 44100.0);
    // The mono choice made for the first device is not carried over: the new one starts in stereo
    // at its own rate.
    EXPECT_EQ(opened[2].channels, 2u);
    ASSERT_EQ(device->audioInputList().size(), 8); // at most eight channels
    EXPECT_EQ(device->audioInputList()[7].toString(), QStringLiteral("8 channels"));
    // The last entry, eight channels, although the device reports twelve.
    device->setSelectedAudioInputIndex(7);
    {
        std::lock_guard lock(spy.mutex);
        ASSERT_FALSE(spy.audioFormats.empty());
        EXPECT_EQ(spy.audioFormats.back().mChannelsPerFrame, 8u);
        EXPECT_EQ(spy.audioFormats.back().mSampleRate, 44100.0);
    }
    // Sound flows from the input now in use.
    opened.back().input->push(ramp(441 * 8, 0.f), 7000000);
    // 441 frames at 44100 Hz are 10 ms; with eight channels that makes 3528 values.
    ASSERT_TRUE(spy.waitForSound(441 * 8));
    const QVariantMap withSound = device->getStateAsDict();
    device->setEnableAudio(false);
    EXPECT_FALSE(device->enableAudio());
    // A second state that differs from the first in having the sound switched off, so both recalls
    // can be compared.
    const QVariantMap withoutSound = device->getStateAsDict();
    device->stop();

    // Builds a new device from a saved state and turns the event loop until the delayed set-up has
    // started the capture.
    auto recall = [&](const QVariantMap& state) {
        auto recalled = std::make_unique<LiveVideoDevice>();
        recalled->setStateFromDict(state);
        EXPECT_TRUE(orvane::test::waitUntil([&] {
            QCoreApplication::processEvents();
            return recalled->isCapturing();
        }));
        return recalled;
    };
    const size_t before = opened.size();
    auto recalled = recall(withSound);
    EXPECT_TRUE(recalled->enableAudio());
    // Exactly one opening: the device must go straight to the saved input and channel count,
    // without opening the default one first.
    ASSERT_EQ(opened.size(), before + 1);
    EXPECT_EQ(opened.back().uid, "ALSA:Line In");
    EXPECT_EQ(opened.back().channels, 8u);
    recalled->stop();
    recalled = recall(withoutSound);
    EXPECT_FALSE(recalled->enableAudio());
    // With the sound saved as off, no input is opened at all; it can still be switched on later.
    EXPECT_EQ(opened.size(), before + 1);
    recalled->setEnableAudio(true);
    EXPECT_TRUE(recalled->enableAudio());
    recalled->stop();
}

TEST_F(LiveCapture, WithoutSoundThePicturesGoOn)
{
    // No input present, an input that cannot be opened, and one that fails after it was opened.
    enum class Sound { None, Refused, FailsWhileCapturing };
    for (const Sound sound : {Sound::None, Sound::Refused, Sound::FailsWhileCapturing}) {
        SCOPED_TRACE(int(sound));
        soundDevices.clear();
        if (sound != Sound::None)
            soundDevices = {{"USB Microphone", "ALSA:USB Microphone", 2, 48000}};
        refuseSound = sound == Sound::Refused ? "Device unavailable" : "";
        {
            // Pictures of the previous pass would satisfy the wait for one picture below.
            std::lock_guard lock(spy.mutex);
            spy.pictures.clear();
        }
        // Each pass gets a node of its own, so no state of the previous capture is left in it.
        const QString path = machine->addNode({});
        open(path);
        // In the third case the input opens normally and sound counts as enabled; the failure
        // comes only after this check.
        EXPECT_EQ(device->enableAudio(), sound == Sound::FailsWhileCapturing);
        if (sound == Sound::FailsWhileCapturing)
            opened.back().input->fail("the device was unplugged");
        else
            EXPECT_TRUE(device->audioInputList().isEmpty() || sound == Sound::Refused);
        machine->pushFrame(path, {packedPicture(48, 144, 1), 1000000, 0});
        // Pushed after the sound has failed, this picture shows that the capture carries on
        // without it.
        EXPECT_TRUE(spy.waitForPictures(1));
        device->stop();
    }
}

// The real backend, where the machine has the vivid test driver loaded.
TEST(LiveCaptureOnThisMachine, VividCapturesThroughLibv4l2)
{
    const auto backend = makeLibV4l2Backend();
    QString vivid;
    // Looks through the machine's devices for one whose code comes from the vivid driver and which
    // is not in use. With several, the last one is taken.
    for (const QVariant& entry : LiveVideoDevice::DeviceList(backend)) {
        const QVariantMap device = entry.toMap();
        if (device.value("cType").toUInt() == FourCC("vivi") && device.value("Enabled").toBool())
            vivid = device.value(LiveVideoDevice::kDevicePathKey).toString();
    }
    if (vivid.isEmpty())
        GTEST_SKIP() << "no vivid capture node here (load the vivid module to run this test)";
    // Installed before the device is made, as in the fixture, and taken away again at the end so
    // that later tests do not reach real hardware.
    setV4l2Backend(backend);
    CaptureSpy spy;
    LiveVideoDevice device;
    device.setSourceDelegate(&spy);
    device.setupAsyncWithAttributes({{QString::fromLatin1(LiveVideoDevice::kDevicePathKey), vivid}});
    // Three pictures, so that buffers are seen to be filled again and not just the first one
    // delivered; on failure the device's own message is shown.
    EXPECT_TRUE(spy.waitForPictures(3)) << spy.error.toStdString();
    device.stop();
    setV4l2Backend(nullptr);
}

} // namespace
