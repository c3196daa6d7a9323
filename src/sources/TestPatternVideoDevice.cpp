/*
 * Prepares one complete picture from the chosen frame format, pixel format and pattern, then hands
 * it on at every timer tick with a fresh description. The first set-up and the selection setters
 * all end in setupDevice, which fills the frame buffer and starts the timer. Each tick then runs
 * emitOneFrame, handOn and, with audio on, emitTone, which makes as much sine tone as real time
 * has passed. The menus, the sidebar registration and the saved state all work on the same
 * four-character codes that setupDevice reads. stop drops the timer, the last frame and the
 * preview sink, and a later setupDevice starts output again.
 */
#include "sources/TestPatternVideoDevice.h"

#include "foundation/EncodingDict.h"
#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFAudioDescription.h"
#include "foundation/KTMFTimeCodeDescription.h"
#include "foundation/KTMFVideoDescription.h"
#include "sources/TestPatternFrameBuilder.h"

#include <QVariantList>

#include <chrono>
#include <cmath>

namespace {

constexpr int kToneChannels = 8;
constexpr uint32_t kToneSampleRate = 48000;
constexpr uint32_t kTonePeriod = 48; // samples of one 1 kHz cycle at 48 kHz
// With kFrameDuration this states 2997 / 100 = 29.97 frames per second. emitTone also uses the
// pair to size its first stretch of tone: 100 / 2997 s, about 33.4 ms.
constexpr int32_t kTimeScale = 2997;
constexpr int64_t kFrameDuration = 100;

// The steady clock does not follow changes of the system time, so the differences emitTone takes
// between two readings cannot become negative.
uint64_t monotonicNanoseconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Without withEnabled the ItemEnabled key is absent, not false.
QVariantMap menuItem(const char* title, int64_t tag, bool withEnabled)
{
    QVariantMap item{{QStringLiteral("ItemName"), QString::fromUtf8(title)}, {QStringLiteral("ItemTag"), qlonglong(tag)}};
    if (withEnabled)
        item.insert(QStringLiteral("ItemEnabled"), true);
    return item;
}

// Separators have code 0 and do not get the ItemEnabled key, even when withEnabled is set.
QVariantList menuItems(const std::vector<TestPatternVideoDevice::MenuEntry>& entries, bool withEnabled)
{
    QVariantList items;
    for (const auto& entry : entries)
        items << menuItem(entry.title, entry.code, withEnabled && entry.code != 0);
    return items;
}

} // namespace

// Leaves the device idle: the selected codes are 0 and there is no timer until a set-up finds a
// format it can build.
TestPatternVideoDevice::TestPatternVideoDevice(QObject* parent)
    : OVVideoDevice(parent), m_deviceName(tr("Test Patterns")), m_hostClock(monotonicNanoseconds)
{
}

TestPatternVideoDevice::~TestPatternVideoDevice()
{
    // In a destructor the virtual call resolves to this class's own stop, so the timer is gone
    // before the members it uses are destroyed.
    stop();
}

// The callables capture nothing, so the returned value depends on no device. DeviceList calls tr
// each time it runs, so the label follows the translation installed at that moment.
OVVideoDevicePlugin TestPatternVideoDevice::plugin()
{
    OVVideoDevicePlugin plugin;
    plugin.className = QString::fromLatin1(kClassName);
    plugin.create = [] { return std::make_unique<TestPatternVideoDevice>(); };
    plugin.pluginVersion = [] { return 2; };
    plugin.menuItemString = [] { return QStringLiteral(" "); };
    plugin.DeviceList = [] {
        return QVariantList{QVariantMap{{QString::fromLatin1(kDeviceNameKey), tr("Test Patterns")},
                                        {QString::fromLatin1(kDeviceClassKey), QString::fromLatin1(kClassName)},
                                        {QString::fromLatin1(kDeviceEnabledKey), true}}};
    };
    return plugin;
}

// The size in a title is only text: setupDevice asks KTMFVideoDescription for the size by code.
// The codes are also what getStateAsDict saves, so changing one cuts off states saved with it. The
// list is built on the first call and lives until the program ends, so references to it stay
// valid.
const std::vector<TestPatternVideoDevice::MenuEntry>& TestPatternVideoDevice::frameFormatMenu()
{
    static const std::vector<MenuEntry> menu = {
        {"NTSC 640x480", FourCC("6480")},
        {"NTSC 640x486", FourCC("6486")},
        {"NTSC 720x480", FourCC("7480")},
        {"NTSC 720x480 anamorphic", FourCC("748a")},
        {"NTSC 720x486", FourCC("7486")},
        {"NTSC 720x486 anamorphic", FourCC("074a")},
        {"-", 0},
        {"PAL 720x576", FourCC("0705")},
        {"PAL 720x576 anamorphic", FourCC("075a")},
        {"-", 0},
        {"720HD 960x720", FourCC("0907")},
        {"720HD 1280x720", FourCC("1207")},
        {"-", 0},
        {"1080HD 1280x1080", FourCC("1210")},
        {"1080HD 1140x1080", FourCC("1410")},
        {"1080HD 1920x1080", FourCC("1910")},
        {"-", 0},
        {"2K 2048x1080", FourCC("2010")},
        {"2K(1556) 2048x1556", FourCC("2015")},
        {"-", 0},
        {"4K QuadHD 3840x2160", FourCC("3821")},
        {"4K 4096x2160", FourCC("4021")},
    };
    return menu;
}

// An entry is of use only if rowBytesForPixelFormat knows its code; for a code that gives 0 row
// bytes, setupDevice puts out nothing.
const std::vector<TestPatternVideoDevice::MenuEntry>& TestPatternVideoDevice::pixelFormatMenu()
{
    static const std::vector<MenuEntry> menu = {
        {"8-bit YUV", FourCC("2vuy")},  {"8-bit YUVS", FourCC("yuvs")},       {"8-bit RGBA", FourCC("RGBA")},
        {"8-bit ARGB", FourCC("ARGB")}, {"8-bit BGRA", FourCC("BGRA")},       {"10-bit YUV", FourCC("v210")},
        {"10-bit RGB", FourCC("r210")}, {"10-bit RGB (AJA)", FourCC("R10k")}, {"8-bit YUV 4:4:4", FourCC("v408")},
    };
    return menu;
}

// Each code needs its case in setupDevice; a code without one gives the zero-filled frame.
const std::vector<TestPatternVideoDevice::MenuEntry>& TestPatternVideoDevice::patternMenu()
{
    static const std::vector<MenuEntry> menu = {
        {"Color Bars", FourCC("cbar")}, {"RGB Sweep", FourCC("rswp")}, {"Luma Seep", FourCC("lswp")}};
    return menu;
}

// Interleaved samples: 8 channels of 2 bytes make 16 bytes per frame, and a packet holds a single
// frame. emitTone writes int16_t values and computes its byte count from mBytesPerFrame, so the
// sample type there and this format must change together.
AudioStreamBasicDescription TestPatternVideoDevice::toneFormat()
{
    AudioStreamBasicDescription format;
    format.mSampleRate = kToneSampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = 2 * kToneChannels;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 2 * kToneChannels;
    format.mChannelsPerFrame = kToneChannels;
    format.mBitsPerChannel = 16;
    return format;
}

void TestPatternVideoDevice::setupAsyncWithAttributes(const QVariantMap&)
{
    // The selection fields are written directly, not through their setters, because each setter
    // that sees a change calls setupDevice; this way the frame is built once, at the end.
    m_selectedVideoInput = FourCC("1910");
    m_selectedVideoFormat = FourCC("2vuy");
    m_selectedTestPattern = int32_t(FourCC("cbar"));
    m_audioBitDepth = 16;
    setEnableAudio(true);
    setEnableVideo(true);
    setEnableTimecode(false);
    setupDevice();
}

// Builds into a local buffer and replaces the members only when the new frame is complete. With an
// unusable format it returns early: an existing timer keeps ticking, but emitOneFrame does nothing
// until a later call succeeds.
void TestPatternVideoDevice::setupDevice()
{
    m_isSetupAndRunning = false;
    const int32_t width = KTMFVideoDescription::getEncodedWidthForFrameFormat(int32_t(m_selectedVideoInput));
    const int32_t height = KTMFVideoDescription::getEncodedHeightForFrameFormat(int32_t(m_selectedVideoInput));
    // A recalled state can name a format or pixel format we do not know: put out nothing rather
    // than a frame of negative size.
    const uint32_t rowBytes = width > 0 ? TestPatternFrameBuilder::rowBytesForPixelFormat(m_selectedVideoFormat, uint32_t(width)) : 0;
    if (width <= 0 || height <= 0 || rowBytes == 0) {
        KTLOG(KTLogging::Routine, "test pattern: no frame for format %u pixel format %u", m_selectedVideoInput, m_selectedVideoFormat);
        return;
    }
    // The size is multiplied as size_t, not in 32 bits. For example, rows of 3840 bytes and a
    // height of 1080 need 4147200 bytes. The zero fill matters because the builders leave the
    // buffer alone for a pixel format they do not know.
    std::vector<uint8_t> frame(size_t(rowBytes) * uint32_t(height), 0);
    switch (uint32_t(m_selectedTestPattern)) {
    case FourCC("cbar"):
        TestPatternFrameBuilder::buildColorBars(frame.data(), uint32_t(height), uint32_t(width), rowBytes, m_selectedVideoFormat);
        break;
    case FourCC("rswp"):
        TestPatternFrameBuilder::buildRGBSweep(frame.data(), uint32_t(height), uint32_t(width), rowBytes, m_selectedVideoFormat);
        break;
    case FourCC("lswp"):
        TestPatternFrameBuilder::buildLumaSweep(frame.data(), uint32_t(height), uint32_t(width), rowBytes, m_selectedVideoFormat);
        break;
    // An unknown pattern, unlike an unknown format, does not stop output: the zero-filled frame is
    // put out.
    default:
        break;
    }
    // Makes emitOneFrame create a new image description with the new size and codec. Frames
    // already handed out hold the old one through their shared pointer, so it must not be altered
    // in place.
    m_imageDescription.reset();
    m_frameBuffer = std::move(frame);
    m_frameWidth = uint32_t(width);
    m_frameHeight = uint32_t(height);
    m_frameRowBytes = rowBytes;
    // The timer is made once and kept over later set-ups, so changing the format or pattern while
    // running does not restart its interval.
    if (!m_frameTrigger) {
        m_frameTrigger = new QTimer(this);
        m_frameTrigger->setTimerType(Qt::PreciseTimer);
        m_frameTrigger->setInterval(std::chrono::milliseconds(33)); // the nearest tick to 1/30 s
        connect(m_frameTrigger, &QTimer::timeout, this, &TestPatternVideoDevice::emitOneFrame);
        m_frameTrigger->start();
    }
    m_isSetupAndRunning = true;
}

// Can be called repeatedly, also before any set-up. The selections, the frame count and the phase
// of the tone are kept, so after a new set-up the frame numbers go on from where they stopped.
void TestPatternVideoDevice::stop()
{
    m_isSetupAndRunning = false;
    if (m_frameTrigger) {
        m_frameTrigger->stop();
        delete m_frameTrigger;
        // The null pointer is what tells setupDevice to create and start a new timer.
        m_frameTrigger = nullptr;
    }
    m_frameInfo.reset();
    m_texture.reset();
    m_lastSample.reset();
    m_audioGraph.reset();
    // Goes with dropping the sink above: the next tone must create a new sink and announce the
    // format again.
    m_toneFormatAnnounced = false;
}

void TestPatternVideoDevice::emitOneFrame()
{
    if (!m_isSetupAndRunning)
        return;
    // A new description for every frame (one handed out is never changed), in recycled memory.
    auto frameInfo = std::allocate_shared<KTMFVideoDescription>(
        KTRecyclingAllocator<KTMFVideoDescription>(m_descriptionBlocks));
    frameInfo->setWidth(int32_t(m_frameWidth));
    frameInfo->setHeight(int32_t(m_frameHeight));
    frameInfo->setRowBytes(int32_t(m_frameRowBytes));
    frameInfo->setCodec(m_selectedVideoFormat);
    frameInfo->setTimeScale(kTimeScale);
    frameInfo->setFrameDuration(kFrameDuration);
    frameInfo->setFramerate(29.97f);
    // The first frame has number 0, and the count goes up only for frames really put out, not for
    // ticks skipped above.
    const uint64_t frameNumber = m_framecount++;
    frameInfo->setFrameNumber(frameNumber);
    frameInfo->setDisplayOffsetTime(0);
    // The clock runs at exactly 30 frames per second.
    const uint64_t syncTime = frameNumber * 1000000 / 30;
    // In microseconds. Multiplying before dividing keeps the rounding from adding up: frames 1, 2
    // and 3 get 33333, 66666 and 100000. Presentation and decode time are equal because the frames
    // are not reordered.
    frameInfo->setSyncTime(syncTime);
    frameInfo->setPts(int64_t(syncTime));
    frameInfo->setDts(int64_t(syncTime));
    // The builder computes its Y'CbCr patterns with the matrix this tag names, so both must come
    // from the same height.
    frameInfo->setColorSpace(TestPatternFrameBuilder::colorSpaceTagForHeight(m_frameHeight));
    frameInfo->setInterlacingStyle(KTMFVideoDescription::Progressive); // whole pictures, no fields
    // Taken from the format code because width and height are not enough: the menu lists plain and
    // anamorphic formats with the same size.
    frameInfo->setDisplayAspectRatio(KTMFVideoDescription::getAspectRatioForFrameFormat(int32_t(m_selectedVideoInput)));

    // One image description is shared by all frames of a set-up, and setupDevice drops it when the
    // picture changes. The 16-bit size fields hold the largest menu width, 4096, without loss.
    if (!m_imageDescription) {
        m_imageDescription = std::make_shared<KTMFImageDescription>();
        m_imageDescription->cType = m_selectedVideoFormat;
        m_imageDescription->width = int16_t(m_frameWidth);
        m_imageDescription->height = int16_t(m_frameHeight);
        m_imageDescription->dataSize = int32_t(m_frameBuffer.size());
    }
    frameInfo->setImageDescriptionH(m_imageDescription);

    // The sample source is given the description as well as the pixels, so size, codec, times and
    // image description have to be set before this call.
    auto sample = m_videoSampleSource.videoSampleDataForData(m_frameBuffer.data(), uint32_t(m_frameBuffer.size()), *frameInfo, true);
    if (m_enableTimecode)
        frameInfo->setTimecode(KTMFTimeCodeDescription::timecodeWithFrames(0, m_deckControlFrameRate));
    handOn(sample, frameInfo);
}

// Stores the new frame before calling the delegate, so a delegate that asks for the current frame
// or the native format from inside its callback gets this one. Without a delegate the frame is
// still kept and the tone still goes to the preview sink.
void TestPatternVideoDevice::handOn(const std::shared_ptr<KTMFVideoSampleData>& sample,
                                    const std::shared_ptr<KTMFVideoDescription>& frameInfo)
{
    m_texture = sample ? sample->getPixeBufferRef() : nullptr;
    m_lastSample = sample;
    m_frameInfo = frameInfo;
    if (m_sourceDelegate) {
        m_sourceDelegate->setNewestFrame(sample, frameInfo);
        m_sourceDelegate->saveVideoToFile(sample, frameInfo, frameInfo->syncTime());
        m_sourceDelegate->saveDecompedVideoToFile(sample, frameInfo, frameInfo->syncTime());
    }
    // With audio off the last host time is held at 0, which emitTone takes as a first call.
    // Switching audio on again therefore starts with one frame's worth of tone and does not try to
    // fill the whole time it was off.
    if (m_enableAudio)
        emitTone(frameInfo);
    else
        m_lastHostTime = 0;
}

// The number of samples follows the clock, not the frame rate, so uneven ticks do not starve the
// listener: 33 ms give 1584 samples per channel, 40 ms give 1920.
void TestPatternVideoDevice::emitTone(const std::shared_ptr<KTMFVideoDescription>& frameInfo)
{
    const uint64_t now = m_hostClock();
    // The first call has no earlier reading, so it acts as if the last one was a frame duration
    // ago: 100 * 1000000000 / 2997 = 33366700 ns, which gives 1601 samples below.
    if (m_lastHostTime == 0)
        m_lastHostTime = now - uint64_t(frameInfo->frameDuration()) * 1000000000ull / uint64_t(frameInfo->timeScale());
    const uint64_t count = (now - m_lastHostTime) * kToneSampleRate / 1000000000ull;
    // A stalled main thread must not ask for minutes of tone in one buffer.
    if (count == 0 || count > kToneSampleRate) {
        // The limit of 48000 samples is one second. Moving the time forward drops the gap;
        // otherwise every later tick would measure from the old time and be refused too.
        m_lastHostTime = now;
        return;
    }
    // Samples of the eight channels are interleaved, so the vector holds count * 8 values.
    // Shrinking it keeps its memory for the next longer buffer.
    m_toneBuffer.resize(size_t(count) * kToneChannels);
    // Turns decibels into a linear peak: 0 gives 32767, and -6 gives 32767 / 10^0.3, about 16422.
    // As the absolute value is used, the peak cannot exceed full scale and the conversion to 16
    // bits below stays in range.
    const float amplitude = 32767.f / std::pow(10.f, std::fabs(m_decibels) * 0.05f);
    for (uint64_t frame = 0; frame < count; ++frame) {
        // The offset runs from 0 to 47 and carries over between calls, so the wave continues
        // without a jump at buffer borders. Offset 12 is a quarter cycle, the positive peak.
        const float value = amplitude * std::sin(float(m_sineOffset) * 2.f * 3.1415927f / float(kTonePeriod));
        const int16_t sample = int16_t(int32_t(value));
        // All eight channels get the same value; frame 5, for example, fills elements 40 to 47.
        std::fill_n(m_toneBuffer.data() + frame * kToneChannels, kToneChannels, sample);
        // Modulo one period: the counter never overflows and the phase is unchanged.
        m_sineOffset = (m_sineOffset + 1) % kTonePeriod;
    }

    const AudioStreamBasicDescription format = toneFormat();
    // Runs with the first tone after a start or a stop. A sink may not be available, hence the
    // null checks. The stored volume is applied here because setPreviewVolume can only remember it
    // while there is no sink.
    if (!m_toneFormatAnnounced) {
        m_audioGraph = makePreviewAudioSink(format);
        if (m_audioGraph)
            m_audioGraph->setPreviewVolume(m_previewVolume);
        if (m_sourceDelegate)
            m_sourceDelegate->setAudioFormatASBD(format, nullptr);
        m_toneFormatAnnounced = true;
    }
    // One interleaved buffer that points into m_toneBuffer without owning it. The next call
    // overwrites that memory, so a receiver that needs the samples longer must copy them. For 1601
    // samples the byte size is 1601 * 16 = 25616.
    AudioBufferList buffers;
    buffers.mNumberBuffers = 1;
    buffers.mBuffers[0].mNumberChannels = kToneChannels;
    buffers.mBuffers[0].mDataByteSize = uint32_t(count * format.mBytesPerFrame);
    buffers.mBuffers[0].mData = m_toneBuffer.data();
    if (m_audioGraph)
        m_audioGraph->newAudioSamples(buffers, format, frameInfo->syncTime());
    if (m_sourceDelegate) {
        auto audioInfo = std::allocate_shared<KTMFAudioDescription>(
            KTRecyclingAllocator<KTMFAudioDescription>(m_audioDescriptionBlocks));
        audioInfo->setSyncTime(frameInfo->syncTime());
        m_sourceDelegate->setNewAudioData(buffers, format, audioInfo);
        // The tone is the source's sound: a recording that records audio keeps it.
        m_sourceDelegate->saveaudioToFile(buffers, format, frameInfo->syncTime());
    }
    // Uses the reading from the start of the call, so time spent in the sink and the delegate
    // counts towards the next buffer and is not lost.
    m_lastHostTime = now;
}

// Either argument may be null if the caller does not want it. The result is true even before the
// first frame and after stop, when the pointers handed back are null, so callers must test the
// pointers.
bool TestPatternVideoDevice::getCurrentFrame(std::shared_ptr<KTMFVideoSampleData>* sample,
                                             std::shared_ptr<KTMFVideoDescription>* metaData) const
{
    if (sample)
        *sample = m_lastSample;
    if (metaData)
        *metaData = m_frameInfo;
    return true;
}

// The delegate is held as a plain pointer and not owned; passing null detaches it.
void TestPatternVideoDevice::setSourceDelegate(OVVideoDeviceDelegate* delegate)
{
    m_sourceDelegate = delegate;
    if (!delegate)
        return;
    delegate->setSourceDescription(m_deviceName);
    registerSidebarParameters();
    // Sets the tone to -6 dBFS on every attachment, replacing a level chosen earlier.
    setDecibels(6.0f);
}

// Needs a delegate, which setSourceDelegate has checked. The controls are tied to this object's
// properties by name in strings, so renaming a property without changing its string here breaks
// the control with no compile error.
void TestPatternVideoDevice::registerSidebarParameters()
{
    const QVariant self = QVariant::fromValue<QObject*>(this);
    const QString canAlter = QStringLiteral("canAlterDeviceSettings");
    // Fills in what the controls share. A null groupName puts the item outside any group. Labels
    // are translated but group names are not.
    auto parameter = [&](const char* label, const char* groupName) {
        QVariantMap attributes{{QStringLiteral("SideBarItemNameKey"), tr(label)},
                               {QStringLiteral("SideBarItemBindObject"), self},
                               {QStringLiteral("SideBarItemEnabledBinding"), canAlter}};
        if (groupName)
            attributes.insert(QStringLiteral("GroupName"), QString::fromLatin1(groupName));
        return attributes;
    };

    QVariantMap video = parameter("Video", nullptr);
    video.insert(QStringLiteral("SideBarItemValueBinding"), QStringLiteral("enableVideo"));
    m_sourceDelegate->registerParameterOfType(QStringLiteral("CheckBoxGroupItem"), video);

    QVariantMap device = parameter("Device", "Video");
    device.insert(QStringLiteral("SideBarItemValueBinding"), QStringLiteral("deviceName"));
    // Replaces the single binding set by the helper with a list, so the name field depends on
    // enableVideo as well as canAlterDeviceSettings.
    device.insert(QStringLiteral("SideBarItemEnabledBinding"), QStringList{QStringLiteral("enableVideo"), canAlter});
    m_sourceDelegate->registerParameterOfType(QStringLiteral("TextFieldItem"), device);

    QVariantMap format = parameter("Format", "Video");
    format.insert(QStringLiteral("SideBarItemTagBinding"), QStringLiteral("selectedVideoInput"));
    // Only this menu has separators, so only here are the entries marked as enabled.
    format.insert(QStringLiteral("SideBarItemMenuItems"), menuItems(frameFormatMenu(), true));
    m_sourceDelegate->registerParameterOfType(QStringLiteral("PopupItem"), format);

    QVariantMap codec = parameter("Codec", "Video");
    codec.insert(QStringLiteral("SideBarItemTagBinding"), QStringLiteral("selectedVideoFormat"));
    codec.insert(QStringLiteral("SideBarItemMenuItems"), menuItems(pixelFormatMenu(), false));
    m_sourceDelegate->registerParameterOfType(QStringLiteral("PopupItem"), codec);

    QVariantMap pattern = parameter("Test Pattern", "Video");
    pattern.insert(QStringLiteral("SideBarItemTagBinding"), QStringLiteral("selectedTestPattern"));
    pattern.insert(QStringLiteral("SideBarItemMenuItems"), menuItems(patternMenu(), false));
    m_sourceDelegate->registerParameterOfType(QStringLiteral("PopupItem"), pattern);

    QVariantMap audio = parameter("Audio", nullptr);
    audio.insert(QStringLiteral("SideBarItemValueBinding"), QStringLiteral("enableAudio"));
    m_sourceDelegate->registerParameterOfType(QStringLiteral("CheckBoxGroupItem"), audio);

    QVariantMap level = parameter("Level (DBFS)", "Audio");
    // Removes the helper's binding, so the level control is not tied to canAlterDeviceSettings.
    level.remove(QStringLiteral("SideBarItemEnabledBinding"));
    level.insert(QStringLiteral("SideBarItemValueBinding"), QStringLiteral("decibels"));
    m_sourceDelegate->registerParameterOfType(QStringLiteral("TextFieldItem"), level);
}

// Takes effect at the next frame, when handOn reads the flag. Switching off keeps the preview
// sink; only stop releases it.
void TestPatternVideoDevice::setEnableAudio(bool value)
{
    if (value == m_enableAudio)
        return;
    m_enableAudio = value;
    emit enableAudioChanged(value);
}

void TestPatternVideoDevice::setEnableVideo(bool value)
{
    if (value == m_enableVideo)
        return;
    m_enableVideo = value;
    emit enableVideoChanged(value);
}

void TestPatternVideoDevice::setEnableTimecode(bool value)
{
    if (value == m_enableTimecode)
        return;
    m_enableTimecode = value;
    emit enableTimecodeChanged(value);
}

void TestPatternVideoDevice::setCanAlterDeviceSettings(bool value)
{
    if (value == m_canAlterDeviceSettings)
        return;
    m_canAlterDeviceSettings = value;
    emit canAlterDeviceSettingsChanged(value);
}

void TestPatternVideoDevice::setDeviceName(const QString& name)
{
    if (name != m_deviceName) {
        m_deviceName = name;
        emit deviceNameChanged(name);
    }
    // The delegate is told even when the name is unchanged.
    if (m_sourceDelegate)
        m_sourceDelegate->setSourceDescription(name);
}

// Stores and signals before rebuilding, so a directly connected slot sees the new code while the
// old frame is still in place. The code is not checked here; setupDevice goes quiet on one it
// cannot use. As setupDevice also starts the timer, a usable new code starts an idle device.
void TestPatternVideoDevice::setSelectedVideoInput(uint32_t code)
{
    if (code == m_selectedVideoInput)
        return;
    m_selectedVideoInput = code;
    emit selectedVideoInputChanged();
    setupDevice();
}

void TestPatternVideoDevice::setSelectedVideoFormat(uint32_t code)
{
    if (code == m_selectedVideoFormat)
        return;
    m_selectedVideoFormat = code;
    emit selectedVideoFormatChanged();
    setupDevice();
}

void TestPatternVideoDevice::setSelectedTestPattern(int32_t code)
{
    if (code == m_selectedTestPattern)
        return;
    m_selectedTestPattern = code;
    emit selectedTestPatternChanged();
    setupDevice();
}

// The tone stays 16-bit whatever is set here, because toneFormat does not read this value.
void TestPatternVideoDevice::setAudioBitDepth(uint32_t bits)
{
    if (bits == m_audioBitDepth)
        return;
    m_audioBitDepth = bits;
    setupDevice();
}

void TestPatternVideoDevice::setDecibels(float value)
{
    // The sign is dropped before comparing, so setting 6 while -6 is stored changes nothing and
    // sends no signal. emitTone reads the level on each call, so a change is heard from the next
    // buffer.
    const float stored = -std::fabs(value);
    if (stored == m_decibels)
        return;
    m_decibels = stored;
    emit decibelsChanged();
}

// Affects only the preview sink; the samples given to the delegate, and so to a recording, are not
// scaled by it.
void TestPatternVideoDevice::setPreviewVolume(float volume)
{
    if (volume == m_previewVolume)
        return;
    m_previewVolume = volume;
    if (m_audioGraph)
        m_audioGraph->setPreviewVolume(volume);
    emit previewVolumeChanged();
}

// The keys must match those read in setStateFromDict. Note that audioLevel holds the preview
// volume, not the decibels of the tone.
QVariantMap TestPatternVideoDevice::getStateAsDict() const
{
    QVariantMap state;
    state.insert(QStringLiteral("deviceName"), m_deviceName);
    EncodingDict::setNSNumberWithBool(state, m_enableVideo, QStringLiteral("enableVideo"));
    EncodingDict::setNSNumberWithBool(state, m_enableAudio, QStringLiteral("enableAudio"));
    EncodingDict::setNSNumberWithBool(state, m_enableTimecode, QStringLiteral("enableTimecode"));
    EncodingDict::setNSNumberWithUnsignedInt(state, m_selectedVideoInput, QStringLiteral("selectedVideoInput"));
    EncodingDict::setNSNumberWithUnsignedInt(state, m_selectedVideoFormat, QStringLiteral("selectedVideoFormat"));
    EncodingDict::setNSNumberWithInt(state, m_selectedTestPattern, QStringLiteral("selectedTestPattern"));
    EncodingDict::setNSNumberWithUnsignedInt(state, m_audioBitDepth, QStringLiteral("audioBitDepth"));
    EncodingDict::setNSNumberWithFloat(state, m_previewVolume, QStringLiteral("audioLevel"));
    return state;
}

// Goes through the setters, so signals go out and the frame is rebuilt after each changed
// selection or bit depth, up to four times. Mixtures of old and new selections are thus built on
// the way, and the last rebuild decides what is shown. If none of these four values differs,
// setupDevice is not called and an idle device stays idle.
void TestPatternVideoDevice::setStateFromDict(const QVariantMap& state)
{
    setDeviceName(EncodingDict::stringValueForKey(state, QStringLiteral("deviceName")));
    setEnableVideo(EncodingDict::boolValueForKey(state, QStringLiteral("enableVideo")));
    setEnableAudio(EncodingDict::boolValueForKey(state, QStringLiteral("enableAudio")));
    setEnableTimecode(EncodingDict::boolValueForKey(state, QStringLiteral("enableTimecode")));
    setSelectedVideoInput(EncodingDict::unsignedIntValueForKey(state, QStringLiteral("selectedVideoInput")));
    setSelectedVideoFormat(EncodingDict::unsignedIntValueForKey(state, QStringLiteral("selectedVideoFormat")));
    setSelectedTestPattern(int32_t(EncodingDict::unsignedIntValueForKey(state, QStringLiteral("selectedTestPattern"))));
    setAudioBitDepth(EncodingDict::unsignedIntValueForKey(state, QStringLiteral("audioBitDepth")));
    setPreviewVolume(EncodingDict::floatValueForKey(state, QStringLiteral("audioLevel")));
}
