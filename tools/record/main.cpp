// orvane-record: records the test pattern for a number of seconds through a recorder, the way a
// source's default recorder does, and prints the movie's path, the frames written and the frames
// dropped.
//
//   orvane-record [--folder DIR] [--seconds 5] [--codec none|2vuy|v210|r210|raw|apcn|apch|apcs|apco|ap4h|
//                  dnxL|dnxM|dnxH|dv|dvh] [--format 1910] [--pixel-format 2vuy] [--bar bar.png]
//
// Prints "path <p> frames <n> dropped <d>"; exits 1 when the recording failed.
#include "recording/Recorder.h"
#include "recording/RecorderSettingsBar.h"

#include "foundation/FourCC.h"
#include "platform/AlertPresenter.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoSource.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>

#include <cstdio>

namespace {

// Alerts (a failed write) go to standard error: nobody is there to press a button.
class PrintingAlertPresenter : public orvane::AlertPresenter {
public:
    int runModal(const orvane::AlertRequest& request) override
    {
        std::fprintf(stderr, "alert: %s %s\n", qUtf8Printable(request.messageText), qUtf8Printable(request.informativeText));
        return 0;
    }
};

// Four characters to their code; 0xFFFFFFFF when the text is not four characters.
uint32_t codeOf(const QByteArray& text)
{
    if (text.size() != 4)
        return 0xFFFFFFFF;
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8)
           | uint32_t(uint8_t(text[3]));
}

uint32_t codecForName(const QString& name)
{
    if (name == QLatin1String("none"))
        return 0;
    if (name == QLatin1String("raw"))
        return FourCC("raw ");
    if (name == QLatin1String("dv"))
        return FourCC("dv**");
    if (name == QLatin1String("dvh"))
        return FourCC("dvh*");
    return codeOf(name.toLatin1());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"folder", "Folder of the recording.", "dir", QDir::currentPath()});
    parser.addOption({"seconds", "Seconds to record.", "s", "5"});
    parser.addOption({"codec", "Target codec (none: as the pattern comes).", "codec", "none"});
    parser.addOption({"format", "Frame format code of the pattern (e.g. 1910, 7480, 1210).", "code", "1910"});
    parser.addOption({"pixel-format", "Pixel format of the pattern (2vuy, v210).", "code", "2vuy"});
    parser.addOption({"bar", "Write a picture of the recorder's bar here while it records.", "png"});
    parser.addOption({"tone", "Give the pattern its tone, recorded as the movie's sound."});
    parser.process(app);
    orvane::AlertPresenter::setCurrent(std::make_shared<PrintingAlertPresenter>());

    const uint32_t codec = codecForName(parser.value("codec"));
    const uint32_t input = codeOf(parser.value("format").toLatin1());
    const uint32_t pixelFormat = codeOf(parser.value("pixel-format").toLatin1());
    if (codec == 0xFFFFFFFF || input == 0xFFFFFFFF || pixelFormat == 0xFFFFFFFF) {
        std::fprintf(stderr, "orvane-record: unknown codec or format\n");
        return 2;
    }

    VideoSource source;
    auto owned = std::make_unique<TestPatternVideoDevice>();
    TestPatternVideoDevice* device = owned.get();
    source.setVideoDevice(std::move(owned));
    device->setSelectedVideoInput(input);
    device->setSelectedVideoFormat(pixelFormat);
    device->setSelectedTestPattern(int32_t(FourCC("cbar")));
    device->setEnableVideo(true);
    device->setEnableAudio(parser.isSet("tone"));
    device->setupDevice(); // its timer ticks every 1/30 s on this thread

    std::shared_ptr<Recorder> recorder;
    uint64_t frames = 0;
    int dropped = 0;
    bool failed = false;
    std::unique_ptr<RecorderSettingsBar> bar;
    // The first frame settles the source's default recorder; ours comes after it.
    QTimer::singleShot(100, &app, [&] {
        recorder = Recorder::makeWithMovieWriter();
        recorder->setSource(&source);
        source.addRecorder(recorder);
        recorder->setCaptureFolder(parser.value("folder"));
        if (codec) {
            recorder->setEnableTranscode(true);
            recorder->setTranscodeCodec(codec);
        }
        QObject::connect(recorder.get(), &Recorder::droppedFrameCountChanged, &app,
                         [&](int count) { dropped = std::max(dropped, count); }, Qt::DirectConnection);
        QObject::connect(recorder.get(), &Recorder::isRecordingChanged, &app, [&](bool recording) {
            if (recording)
                return;
            frames = recorder->framesWritten();
            failed = recorder->recordingFailed();
            // The failure's alert is queued behind this: let it run first.
            QTimer::singleShot(50, &app, &QCoreApplication::quit);
        });
        recorder->startRecording();
        if (parser.isSet("bar")) {
            QTimer::singleShot(1000, &app, [&] {
                bar = std::make_unique<RecorderSettingsBar>(recorder);
                bar->resize(900, 50);
                bar->grab().save(parser.value("bar"));
            });
        }
        QTimer::singleShot(int(parser.value("seconds").toDouble() * 1000), &app, [&] { recorder->stopRecording(); });
    });
    app.exec();
    const QString path = recorder ? recorder->outputMoviePath() : QString();
    bar.reset();
    source.setHasRecorder(false);
    recorder.reset();
    source.stop();
    std::printf("path %s frames %llu dropped %d\n", qUtf8Printable(path), (unsigned long long)frames, dropped);
    return failed || path.isEmpty() ? 1 : 0;
}
