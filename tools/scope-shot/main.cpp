// Renders every registered scope kind over a running test-pattern source to PNG files, first as it
// starts and then once for each value of each setting the scope (and its graticule) lists in its
// "ScopeShotSettings" class info, so scopes added later need nothing here:
//
//   xvfb-run -a orvane-scope-shot --out-dir shots [--dump-traces] [--kind WaveFormPaletteContent]
//                                 [--picture movie.mov|still.png] [--size 300x200]
//
// --picture shows a movie or image file (any the movie device opens: FFmpeg reads a still as a
// one-frame movie, shown again and again) in place of the colour bars; the 3-D preview gets the
// picture as both eyes. Writes <kind>.png and <kind>-<setting>-<value>.png. With --dump-traces it also writes, beside each
// picture, every engine output the scope has registered (scopes that offer them, ScopeOutputs) as
// <picture>-<kernel>-<width>x<height>x<bytes per element>.raw: the visible result, row by row.
// Needs a display (Xvfb will do): Qt's offscreen platform has no OpenGL.

#include "app/RegisteredDefaults.h"
#include "controls/SideBarKinds.h"
#include "engine/KTProcessingEngine.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/VideoView.h"
#include "palettes/PaletteKinds.h"
#include "platform/UserDefaults.h"
#include "scopes/ScopeKernelOutput.h"
#include "scopes/MeterPaletteKinds.h"
#include "scopes/ScopeKinds.h"
#include "scopes/ScopeOutputs.h"
#include "scopes/ThreeDeePaletteContent.h"
#include "sources/KTVideoSourceController.h"
#include "sources/MovieVideoDevice.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoSource.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaClassInfo>

#include <cstdio>
#include <functional>
#include <vector>

namespace {


bool runUntil(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// "mode:0,1,2;sampling:1,2" as (property, values) pairs.
QList<QPair<QByteArray, QList<int>>> shotSettings(const QObject& palette)
{
    QList<QPair<QByteArray, QList<int>>> settings;
    const QMetaObject* meta = palette.metaObject();
    const int index = meta->indexOfClassInfo("ScopeShotSettings");
    if (index < 0)
        return settings;
    for (const QString& entry : QString::fromLatin1(meta->classInfo(index).value()).split(';', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(':');
        if (parts.size() != 2)
            continue;
        QList<int> values;
        for (const QString& v : parts[1].split(',', Qt::SkipEmptyParts))
            values << v.toInt();
        settings.append({parts[0].toLatin1(), values});
    }
    return settings;
}

class Shooter {
public:
    Shooter(VideoView& view, KTProcessingEngine& engine, QString folder, bool dump)
        : view_(view), engine_(engine), folder_(std::move(folder)), dump_(dump)
    {
    }

    // Lets the source run a few frames through the (re)built kernels, then saves the picture.
    bool shoot(OrvanePalette& content, const QString& name)
    {
        runUntil([&] { return engine_.hasProgram(); }, 20000);
        runUntil([] { return false; }, 400);
        const QImage image = view_.renderToImage();
        const QString path = QDir(folder_).filePath(name + ".png");
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "could not write %s\n", qUtf8Printable(path));
            return false;
        }
        std::printf("wrote %s\n", qUtf8Printable(path));
        return !dump_ || dumpOutputs(content, name);
    }

private:
    bool dumpOutputs(OrvanePalette& content, const QString& name)
    {
        const auto* outputs = dynamic_cast<const ScopeOutputs*>(&content);
        if (!outputs)
            return true;
        bool ok = true;
        for (const auto& [kernel, output] : outputs->currentOutputs()) {
            const uint32_t element = output->bytesPerElement();
            // Rows without their padding: width x height elements, as the file name says.
            const std::vector<uint8_t> visible = ScopeKernelOutput::visibleCopy(*output);
            const qint64 bytes = qint64(visible.size());
            if (bytes <= 0)
                continue;
            const QString path = QDir(folder_).filePath(
                QStringLiteral("%1-%2-%3x%4x%5.raw").arg(name, kernel).arg(output->width()).arg(output->height()).arg(element));
            QFile file(path);
            // A copy taken while the source runs: a frame may be mid-write (a tool's look, not a test).
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(reinterpret_cast<const char*>(visible.data()), bytes) != bytes) {
                std::fprintf(stderr, "could not write %s\n", qUtf8Printable(path));
                ok = false;
                continue;
            }
            std::printf("wrote %s\n", qUtf8Printable(path));
        }
        return ok;
    }

    VideoView& view_;
    KTProcessingEngine& engine_;
    const QString folder_;
    const bool dump_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Renders every registered scope in each of its settings to PNG files.");
    parser.addHelpOption();
    parser.addOption({"out-dir", "Folder for the PNG (and raw) files.", "folder", "."});
    parser.addOption({"dump-traces", "Also write each scope's engine outputs as raw files."});
    parser.addOption({"kind", "Only this registered kind (may be repeated).", "name"});
    parser.addOption({"picture", "A movie or image file to show in place of the colour bars.", "file"});
    parser.addOption({"size", "The palette's size in points, WIDTHxHEIGHT.", "size", "720x480"});
    parser.process(app);
    const QStringList size = parser.value("size").split('x');
    const int width = size.value(0).toInt(), height = size.value(1).toInt();
    if (width < 16 || height < 16 || width > 8192 || height > 8192) {
        std::fprintf(stderr, "--size wants WIDTHxHEIGHT, each 16 to 8192\n");
        return 2;
    }
    const QString folder = parser.value("out-dir");
    QDir().mkpath(folder);
    registerBuiltinSideBarKinds();
    registerPaletteKinds(); // the timecode readout among them
    registerScopeKinds();
    registerMeterPaletteKinds();
    // The application's defaults (registered, not stored): trace, envelope and graticule colours.
    AppDefaults::registerDefaults(orvane::UserDefaults::standardUserDefaults());

    GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseGLContext();
    if (!base) {
        std::fprintf(stderr, "Unsupported graphics card: %s\n",
                     qUtf8Printable(OpenGLSharedContexts::sharedOpenGLContexts().failureReason()));
        return 1;
    }

    KTVideoSourceController& controller = KTVideoSourceController::sharedVideoSourceController();
    std::shared_ptr<VideoSource> source;
    if (parser.isSet("picture")) {
        auto device = std::make_unique<MovieVideoDevice>();
        MovieVideoDevice* movie = device.get();
        source = controller.addVideoDeviceAsSource(std::move(device));
        movie->setupAsyncWithAttributes({{QString::fromLatin1(MovieVideoDevice::kMoviePathAttribute), parser.value("picture")}});
        if (!movie->setupAsyncStatus()) {
            std::fprintf(stderr, "could not open %s: %s\n", qUtf8Printable(parser.value("picture")),
                         qUtf8Printable(source->errorDescription()));
            return 1;
        }
        movie->setLoopMovie(true);
        movie->deviceControlPlay();
    } else {
        auto device = std::make_unique<TestPatternVideoDevice>();
        TestPatternVideoDevice* pattern = device.get();
        source = controller.addVideoDeviceAsSource(std::move(device));
        pattern->setupAsyncWithAttributes({});
        // Its tone (on from the set-up) feeds the meters; its timecode (off until asked) the readout.
        pattern->setEnableTimecode(true);
    }
    if (!runUntil([&] { return source->finishedInit(); }, 10000)) {
        std::fprintf(stderr, "the source delivered no frame\n");
        return 1;
    }
    auto engine = KTProcessingEngine::sharedProcessingEngineForSource(source.get());

    VideoView view;
    view.resize(width, height);
    if (!view.setupSharingContext(base))
        return 1;
    view.reshape(QSizeF(width, height));
    Shooter shooter(view, *engine, folder, parser.isSet("dump-traces"));

    const QStringList only = parser.values("kind");
    QStringList kinds = PaletteKinds::registeredPaletteKinds();
    kinds.sort();
    int status = 0;
    for (const QString& kind : kinds) {
        if (!only.isEmpty() && !only.contains(kind))
            continue;
        const std::shared_ptr<OrvanePalette> palette = PaletteKinds::makePalette(kind);
        if (!palette)
            continue;
        palette->setOpacity(1.0f);
        palette->setBoundsRect(QRectF(0, 0, width, height));
        // The windows switch the meters' scales on when they add one.
        if (palette->metaObject()->indexOfProperty("showGrats") >= 0)
            palette->setProperty("showGrats", true);
        view.addPalette(palette);
        controller.setSourceForPalette(palette.get(), source.get());
        // The 3-D preview composites two sources of its own choosing: the picture is both eyes.
        if (auto* threeDee = dynamic_cast<ThreeDeePaletteContent*>(palette.get())) {
            threeDee->setLeftEyeSource(source);
            threeDee->setRightEyeSource(source);
        }
        status |= !shooter.shoot(*palette, kind);

        std::vector<QObject*> parts{palette.get()};
        for (uint32_t i = 0; i < palette->countOfSubPalettes(); ++i)
            parts.push_back(dynamic_cast<QObject*>(palette->subPaletteAt(i)));
        for (QObject* part : parts) {
            if (!part)
                continue;
            for (const auto& [property, values] : shotSettings(*part)) {
                const QVariant original = part->property(property.constData());
                for (int value : values) {
                    if (!part->setProperty(property.constData(), value)) {
                        std::fprintf(stderr, "%s: no setting %s\n", qUtf8Printable(kind), property.constData());
                        status = 1;
                        break;
                    }
                    status |= !shooter.shoot(*palette, QStringLiteral("%1-%2-%3").arg(kind, QString::fromLatin1(property)).arg(value));
                }
                part->setProperty(property.constData(), original);
            }
        }
        controller.setSourceForPalette(palette.get(), nullptr);
        view.removePalette(palette);
        palette->closePalette();
    }
    controller.destroyAllSources();
    return status;
}
