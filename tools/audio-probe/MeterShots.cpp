/*
 * Renders two audio meter palettes with OpenGL and saves each as a PNG. For each palette, an
 * OfflineOutputs supplies audio outputs that are pulled by hand, and a fixture feeds three seconds
 * of sound in steps of 0.1 s. After each step the outputs are pulled and then the palette checks
 * its levels, so the sound need not play in real time. The view then draws the palette in the
 * state that the last step left.
 */
#include "MeterShots.h"

#include "app/RegisteredDefaults.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/VideoView.h"
#include "foundation/KTMFAudioDescription.h"
#include "platform/UserDefaults.h"
#include "platform/audio/AudioOutput.h"
#include "scopes/AudioMeterPaletteContent.h"
#include "scopes/SurroundMeterPaletteContent.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The palettes' level graphs render offline, pulled in step with the audio fed.
struct OfflineOutputs {
    // Borrowed pointers: the opener hands ownership to whoever asked for the output, so pull() may
    // run only while those owners live.
    std::vector<OfflineAudioOutput*> outputs;
    KTMFAudioGraph::OutputOpener opener()
    {
        // Captures this, so the struct must stay in place for as long as a palette may open
        // outputs through it.
        return [this](AudioOutputRenderer& renderer, uint32_t channels, double rate) -> std::unique_ptr<AudioOutput> {
            auto output = std::make_unique<OfflineAudioOutput>(renderer, channels, rate);
            outputs.push_back(output.get());
            return output;
        };
    }
    void pull(uint32_t frames)
    {
        for (OfflineAudioOutput* output : outputs)
            output->pull(frames);
    }
};

bool save(VideoView& view, const QString& folder, const QString& name)
{
    const QImage image = view.renderToImage();
    const QString path = QDir(folder).filePath(name);
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "audio-probe: could not write %s\n", qUtf8Printable(path));
        return false;
    }
    std::printf("wrote %s (%dx%d)\n", qUtf8Printable(path), image.width(), image.height());
    return true;
}

// Three seconds of the test pattern's tone through a real source, offline.
void meterTestPattern(AudioMeterPaletteBase& palette, OfflineOutputs& outputs, float decibels)
{
    VideoSource source;
    auto device = std::make_unique<TestPatternVideoDevice>();
    // Kept because the source takes over the device below, while the loop still has to drive it.
    TestPatternVideoDevice* pattern = device.get();
    // The pattern's clock, in nanoseconds. It stands still until the loop moves it, so the result
    // does not depend on the machine's speed.
    uint64_t now = 1000000000;
    pattern->setHostClock([&now] { return now; });
    pattern->setDecibels(decibels);
    source.setVideoDevice(std::move(device));
    source.addPaletteToDelegates(&palette);
    pattern->setupAsyncWithAttributes({});
    for (int frame = 1; frame <= 90; ++frame) {
        now += 1000000000ull / 30;
        pattern->emitOneFrame();
        // Three frames of 1/30 s last 0.1 s, which is 4800 audio frames at 48 kHz; 90 video frames
        // make 30 such steps.
        if (frame % 3 == 0) {
            outputs.pull(4800);
            palette.checkLevels();
        }
    }
    // The palette outlives this local source and is still to be drawn, so it is unhooked before
    // the source goes.
    source.removePaletteFromDelegates(&palette);
    source.stop();
}

// Three seconds of square waves, one level per channel (interleaved 16-bit, 48 kHz).
void meterFixture(AudioMeterPaletteBase& palette, OfflineOutputs& outputs, const std::vector<double>& decibels)
{
    const auto channels = uint32_t(decibels.size());
    AudioStreamBasicDescription format;
    format.mSampleRate = 48000;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = format.mBytesPerFrame = 2 * channels;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 16;
    auto description = std::make_shared<KTMFAudioDescription>();
    palette.newAudioFormatASBD(format, description);
    std::vector<int16_t> samples(4800 * size_t(channels));
    for (size_t i = 0; i < 4800; ++i)
        for (uint32_t c = 0; c < channels; ++c) {
            // Decibels relative to full scale become a sample value: -6 gives 32768 * 0.501, about
            // 16423. At 0 dB the result would be 32768, one more than int16_t holds, hence the
            // cap.
            const long amplitude = std::min(32767L, std::lround(32768 * std::pow(10.0, decibels[c] / 20)));
            // The sign flips on each sample, so the magnitude stays constant and average power and
            // peak come to the same level. The block has an even length, so repeating it continues
            // the wave without a break.
            samples[i * channels + c] = int16_t((i % 2) ? amplitude : -amplitude);
        }
    AudioBufferList list;
    list.mNumberBuffers = 1;
    // The size is in bytes, 4800 * 6 * 2 = 57600 for six channels. The list only points at
    // samples, which must live through the loop.
    list.mBuffers[0] = {channels, uint32_t(samples.size() * 2), samples.data()};
    for (int block = 0; block < 30; ++block) {
        palette.sourceHasAudioData(list, format, description);
        outputs.pull(4800);
        palette.checkLevels();
    }
}

} // namespace

int drawMeterShots(const QString& folder, float decibels)
{
    GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseGLContext();
    if (!base) {
        std::fprintf(stderr, "audio-probe: no OpenGL: %s\n",
                     qUtf8Printable(OpenGLSharedContexts::sharedOpenGLContexts().failureReason()));
        return 1;
    }
    QDir().mkpath(folder);
    // The scales take their line and label colours from the defaults.
    AppDefaults::registerDefaults(orvane::UserDefaults::standardUserDefaults());
    VideoView view;
    view.resize(640, 360);
    if (!view.setupSharingContext(base))
        return 1;
    view.reshape(QSizeF(640, 360));
    int status = 0;
    {
        // Declared before the palette so that it is destroyed after it, since the palette holds an
        // opener that points here.
        OfflineOutputs outputs;
        auto bars = std::make_shared<AudioMeterPaletteContent>(outputs.opener());
        bars->setOpacity(1.0f);
        bars->setBoundsRect(QRectF(0, 0, 640, 360));
        bars->setShowGrats(true);
        view.addPalette(bars);
        meterTestPattern(*bars, outputs, decibels);
        // A failed save sets the status to 1 but does not stop the second picture.
        status |= !save(view, folder, QStringLiteral("bars.png"));
        // The same view draws the next picture, so this palette has to leave it first.
        view.removePalette(bars);
        bars->closePalette();
    }
    {
        OfflineOutputs outputs;
        auto surround = std::make_shared<SurroundMeterPaletteContent>(outputs.opener());
        surround->setOpacity(1.0f);
        surround->setBoundsRect(QRectF(0, 0, 640, 360));
        surround->setShowGrats(true);
        view.addPalette(surround);
        surround->setChannelMapping(4); // "L R C LFE Ls Rs"
        QElapsedTimer slide;
        slide.start();
        // The LFE transition advances with the event loop, so this part waits in real time. The
        // five-second limit keeps a stalled transition from hanging the tool; the picture is then
        // drawn as it stands.
        while (surround->lfeTransitionAnimation() < 1.0f && slide.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // In channel order: L -6, R -12, C -3, LFE -10, Ls -25, Rs -40. No two are equal, so
        // swapped channels would show.
        meterFixture(*surround, outputs, {-6, -12, -3, -10, -25, -40});
        status |= !save(view, folder, QStringLiteral("surround.png"));
        view.removePalette(surround);
        surround->closePalette();
    }
    return status;
}
