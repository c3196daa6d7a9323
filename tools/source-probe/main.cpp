// Opens a test pattern source without a window and prints, for each frame that reaches the
// source's palettes, its description and a checksum of its bytes; with --png, writes the picture the
// swizzler made of the last frame (that needs an OpenGL context: run under xvfb-run). With --relay it
// opens a relay source for that host instead and waits for relayed frames.
//
//   orvane-source-probe [--size 1910] [--pixel v210] [--pattern cbar] [--frames 5] [--png out.png]
//   orvane-source-probe --relay com.adobe.AdobePremierePro [--frames 30] [--seconds 60] [--png out.png]
#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "sources/PeerlineVideoDevice.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoSource.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QImage>

#include <QElapsedTimer>

#include <atomic>
#include <cstdio>

namespace {

uint32_t fourCCArgument(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.size() != 4)
        return 0;
    return uint32_t(uint8_t(bytes[0])) << 24 | uint32_t(uint8_t(bytes[1])) << 16 | uint32_t(uint8_t(bytes[2])) << 8 |
           uint8_t(bytes[3]);
}

QString fourCCText(uint32_t code)
{
    const char text[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
    return QString::fromLatin1(text);
}

// 64-bit FNV-1a of the frame's bytes.
uint64_t checksum(const uint8_t* bytes, size_t length)
{
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// Stands where a preview would: on screen, told of every frame, so the source uploads the picture.
class ProbePalette : public VideoSourcePalette {
public:
    explicit ProbePalette(bool wantsPicture) : m_wantsPicture(wantsPicture) {}
    bool isDataPalette() const override { return true; }
    std::atomic<int> seen{0};

    void newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>& sample,
                         const std::shared_ptr<KTMFVideoDescription>& info) override
    {
        ++seen;
        sample->lockSampleData();
        const uint64_t sum = checksum(sample->getSamplePtr(), sample->getSampleLength());
        sample->unlockSampleData();
        std::printf("frame %llu  %dx%d '%s'  rowBytes %d  timeScale %d  duration %lld  sync %llu us  colorSpace %d"
                    "  aspect %d  checksum %016llx\n",
                    static_cast<unsigned long long>(info->frameNumber()), info->width(), info->height(),
                    qPrintable(fourCCText(info->codec())), info->rowBytes(), int(info->timeScale()),
                    static_cast<long long>(info->frameDuration()), static_cast<unsigned long long>(info->syncTime()),
                    info->colorSpace(), info->displayAspectRatio(), static_cast<unsigned long long>(sum));
        std::fflush(stdout);
    }
    bool answersSourceHasNewFrame() const override { return m_wantsPicture; }
    bool isOnScreen() const override { return m_wantsPicture; }

private:
    bool m_wantsPicture;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity);
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs a test pattern source and prints its frames."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("size"), QStringLiteral("Frame format code (1910, 7486, ...)."), QStringLiteral("code"), QStringLiteral("1910")});
    parser.addOption({QStringLiteral("pixel"), QStringLiteral("Pixel format code (2vuy, v210, ...)."), QStringLiteral("code"), QStringLiteral("2vuy")});
    parser.addOption({QStringLiteral("pattern"), QStringLiteral("cbar, rswp or lswp."), QStringLiteral("code"), QStringLiteral("cbar")});
    parser.addOption({QStringLiteral("frames"), QStringLiteral("Frames to put out."), QStringLiteral("count"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("png"), QStringLiteral("Write the last picture to this PNG file."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("relay"), QStringLiteral("Receive relayed frames from this host id instead."), QStringLiteral("host")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("How long to wait for relayed frames."), QStringLiteral("seconds"), QStringLiteral("60")});
    parser.process(app);

    const uint32_t size = fourCCArgument(parser.value(QStringLiteral("size")));
    const uint32_t pixel = fourCCArgument(parser.value(QStringLiteral("pixel")));
    const uint32_t pattern = fourCCArgument(parser.value(QStringLiteral("pattern")));
    const int frames = parser.value(QStringLiteral("frames")).toInt();
    if (!size || !pixel || !pattern || frames < 1) {
        std::fprintf(stderr, "sizes, pixel formats and patterns are four-character codes; frames at least 1\n");
        return 2;
    }
    const QString pngPath = parser.value(QStringLiteral("png"));

    VideoSource source;
    ProbePalette probe(!pngPath.isEmpty());
    if (parser.isSet(QStringLiteral("relay"))) {
        auto relay = std::make_unique<PeerlineVideoDevice>();
        PeerlineVideoDevice* relayDevice = relay.get();
        source.setVideoDevice(std::move(relay));
        relayDevice->setupAsyncWithAttributes({{QStringLiteral("Name"), QStringLiteral("Relay")},
            {QString::fromLatin1(PeerlineVideoDevice::kBundleIDKey), parser.value(QStringLiteral("relay"))}});
        if (!relayDevice->isConnectedToServer()) {
            std::fprintf(stderr, "the relay server could not be reached or started\n");
            return 1;
        }
        source.addPaletteToDelegates(&probe);
        std::printf("waiting for frames from %s\n", qPrintable(parser.value(QStringLiteral("relay"))));
        std::fflush(stdout);
        QElapsedTimer waited;
        waited.start();
        const qint64 limit = qint64(parser.value(QStringLiteral("seconds")).toDouble() * 1000);
        while (probe.seen < frames && waited.elapsed() < limit)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        source.removePaletteFromDelegates(&probe);
        std::printf("relayed frames: %d\n", probe.seen.load());
    } else {
        auto device = std::make_unique<TestPatternVideoDevice>();
        TestPatternVideoDevice* pattern_device = device.get();
        source.setVideoDevice(std::move(device));
        pattern_device->setSelectedVideoInput(size);
        pattern_device->setSelectedVideoFormat(pixel);
        pattern_device->setSelectedTestPattern(int32_t(pattern));
        pattern_device->setupDevice();

        source.addPaletteToDelegates(&probe);
        for (int i = 0; i < frames; ++i)
            pattern_device->emitOneFrame();
        source.removePaletteFromDelegates(&probe);
    }
    std::printf("dropped frames: %d\n", source.droppedFrameCount());

    int status = 0;
    if (!pngPath.isEmpty()) {
        const QImage picture = source.currentPicture();
        if (picture.isNull()) {
            std::fprintf(stderr, "no picture: the frame road needs an OpenGL context (run under xvfb-run)\n");
            status = 1;
        } else if (!picture.save(pngPath, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(pngPath));
            status = 1;
        } else {
            std::printf("picture %dx%d written to %s\n", picture.width(), picture.height(), qPrintable(pngPath));
        }
    }
    source.stop();
    return status;
}
