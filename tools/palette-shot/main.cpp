// Renders the palettes over a running test-pattern source to PNG files, one per palette picture,
// so a person can look at what they draw:
//
//   xvfb-run -a orvane-palette-shot --out-dir shots
//
// Writes preview.png (the bars fitted), preview-layers.png (every monitoring aid on: safe frames,
// thirds, centre, 21:9 mask, luma and chroma zebras, focus assist, an onion-skin still),
// preview-zoom.png (200 %), preview-error.png (the error band), spinner.png, framed-preview.png (a
// main-window frame holding the preview), huds.png (the live and movie HUDs), tiles.png (source
// tiles and slot strips), timecode.png, and composition-<name>.png for each shipped composition.
// Needs a display (Xvfb will do): Qt's offscreen platform has no OpenGL.

#include "controls/SideBarKinds.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/VideoView.h"
#include "foundation/KTMFTimeCodeDescription.h"
#include "palettes/LiveSourceHUDPalette.h"
#include "palettes/MovieSourceHUDPalette.h"
#include "palettes/OpenGLSpinner.h"
#include "palettes/PaletteOutline.h"
#include "palettes/QuartzComposerPaletteContent.h"
#include "palettes/SourcePalette.h"
#include "palettes/TimeCodePaletteContent.h"
#include "palettes/PreviewPaletteContent.h"
#include "sources/KTVideoSourceController.h"
#include "sources/StillImageVideoSource.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoSource.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>

#include <cstdio>
#include <functional>

namespace {

// Runs the event loop until `done` or the deadline.
bool runUntil(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any events are handled, so one that already holds returns
    // true at once. A condition that is always false turns this into a plain wait that keeps the
    // event loop running, which is how the fixed pauses below are made.
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Draws the view as it stands now and writes it, so anything animated must be settled by the
// caller first. A failure is reported and returned; main folds it into its exit status and carries
// on with the other pictures.
bool save(VideoView& view, const QString& folder, const QString& name)
{
    const QImage image = view.renderToImage();
    const QString path = QDir(folder).filePath(name);
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qUtf8Printable(path));
        return false;
    }
    std::printf("wrote %s (%dx%d)\n", qUtf8Printable(path), image.width(), image.height());
    return true;
}

// The still for the onion skin: a white circle on black, centred in the image (110 + 50 = 160 of
// 320, 40 + 50 = 90 of 180), so a shift or stretch of the overlay is easy to see.
QImage referenceStill()
{
    QImage image(320, 180, QImage::Format_RGBA8888);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 6));
    painter.drawEllipse(QRectF(110, 40, 100, 100));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the sharing attribute when the application object is built, so it must be set
    // before that.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Renders palettes over a test-pattern source to PNG files.");
    parser.addHelpOption();
    parser.addOption({"out-dir", "Folder for the PNG files.", "folder", "."});
    parser.process(app);
    const QString folder = parser.value("out-dir");
    QDir().mkpath(folder);
    registerBuiltinSideBarKinds();

    GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseGLContext();
    if (!base) {
        std::fprintf(stderr, "Unsupported graphics card: %s\n",
                     qUtf8Printable(OpenGLSharedContexts::sharedOpenGLContexts().failureReason()));
        return 1;
    }

    KTVideoSourceController& controller = KTVideoSourceController::sharedVideoSourceController();
    auto device = std::make_unique<TestPatternVideoDevice>();
    // The controller takes over the device in the next statement, so a bare pointer is kept to
    // start it afterwards. It is valid only as long as the source holds the device.
    TestPatternVideoDevice* pattern = device.get();
    std::shared_ptr<VideoSource> source = controller.addVideoDeviceAsSource(std::move(device));
    pattern->setupAsyncWithAttributes({});

    VideoView view;
    view.resize(640, 360);
    if (!view.setupSharingContext(base))
        return 1;
    view.reshape(QSizeF(640, 360));
    int status = 0;

    {
        // Drawn while the view has no other palette, then removed so that it does not appear in
        // the preview pictures.
        auto spinner = std::make_shared<OpenGLSpinner>();
        spinner->setBoundsRect(QRectF(290, 150, 60, 60));
        view.addPalette(spinner);
        status |= !save(view, folder, "spinner.png");
        view.removePalette(spinner);
    }

    auto preview = std::make_shared<PreviewPaletteContent>();
    preview->setOpacity(1.0f);
    preview->setBoundsRect(QRectF(0, 0, 640, 360));
    view.addPalette(preview);
    controller.setSourceForPalette(preview.get(), source.get());
    // Frames arrive while the event loop runs, so both the preview's texture and the source's
    // start are waited for. Without a frame the pictures that follow would have nothing to show,
    // so this ends the run instead of only marking a failure.
    if (!runUntil([&] { return preview->previewTexture() && source->finishedInit(); }, 10000)) {
        std::fprintf(stderr, "the test pattern delivered no frame\n");
        return 1;
    }
    // Called after each change in the source's state, here and around the error below, so the
    // picture is taken with the preview up to date.
    preview->refreshSourceState();
    status |= !save(view, folder, "preview.png");

    preview->setTitleSafeEnabled(true);
    preview->setRuleOfThirdsEnabled(true);
    preview->setCenterEnabled(true);
    preview->setMaskType(3);
    preview->setLumaZebrasEnabled(true);
    preview->setLumaZebrasCutoff(90);
    preview->setChromaZebrasEnabled(true);
    preview->setFocusAssistEnabled(true);
    preview->setOnionSkinSource({nullptr, std::make_shared<StillImageVideoSource>(referenceStill())});
    // Half opacity leaves both the bars and the reference circle visible.
    preview->setOnionSkinOpacity(0.5f);
    preview->setOnionSkinEnabled(true);
    // The aids fade in, so the picture waits for two of them to reach full opacity. The result is
    // not used: after 5 seconds the picture is written anyway, as it then stands.
    runUntil([&] { return preview->titleSafeOpacity() == 1.0f && preview->lumaZebraOpacity() == 1.0f; }, 5000);
    runUntil([] { return false; }, 400); // the mask's slide
    status |= !save(view, folder, "preview-layers.png");

    // Turns the aids off and sets the zoom to 2.0, the 200 % of the file name, in one call. The
    // keys are plain strings with differing capitals, so the compiler will not notice a misspelt
    // one.
    preview->setStateFromDict({{"titleSafeEnabled", false}, {"ruleOfThirdsEnabled", false}, {"centerEnabled", false},
                               {"maskType", 0}, {"lumazebraenabled", false}, {"chromazebraenabled", false},
                               {"focusAssistEnabled", false}, {"onionSkinEnabled", false}, {"zoom", 2.0}});
    // Gives the aids time to fade out and the zoom time to settle.
    runUntil([] { return false; }, 700);
    status |= !save(view, folder, "preview-zoom.png");

    // Takes back the zoom of 2.0 so the error band is not shown over an enlarged picture.
    preview->setZoom(0);
    source->setErrorDescription(QStringLiteral("The device stopped delivering frames"));
    preview->refreshSourceState();
    status |= !save(view, folder, "preview-error.png");

    // The same source feeds the later pictures, so the error must be cleared again.
    source->setErrorDescription(QString());
    preview->refreshSourceState();
    // The preview becomes a child of the frame below, so it first leaves the view's own list. The
    // shared pointer keeps it alive meanwhile.
    view.removePalette(preview);

    {
        // A main-window frame holding the preview, selected.
        auto frame = std::make_shared<PaletteOutline>();
        frame->setPaletteName(QStringLiteral("Preview"));
        frame->setOpacity(1.0f);
        frame->setBoundsRect(QRectF(20, 20, 600, 320));
        // These bounds count from the frame's corner, not the view's: 10 + 580 leaves 10 of the
        // frame's 600 across, and 10 + 290 leaves 20 of its 320 in height.
        preview->setBoundsRect(QRectF(10, 10, 580, 290));
        frame->addObjectToSubPalettes(preview);
        view.addPalette(frame);
        controller.setSourceForPalette(frame.get(), source.get());
        frame->setSelected(true);
        runUntil([] { return false; }, 300);
        status |= !save(view, folder, "framed-preview.png");
        // The frame ends with this block but the preview is used until the end of main, so the
        // source is unset and the preview detached before the frame goes.
        controller.setSourceForPalette(frame.get(), nullptr);
        view.removePalette(frame);
        frame->removeObjectFromSubPalettes(preview.get());
    }
    {
        auto live = std::make_shared<LiveSourceHUDPalette>();
        live->setBoundsRect(QRectF(195, 220, 250, 60));
        live->setSource(source.get());
        auto movie = std::make_shared<MovieSourceHUDPalette>();
        // The HUD is drawn with no movie loaded, so no media file is needed for this picture.
        movie->setMovie(nullptr);
        movie->setBoundsRect(QRectF(195, 60, 250, 100));
        view.addPalette(live);
        view.addPalette(movie);
        status |= !save(view, folder, "huds.png");
        live->closePalette();
        movie->closePalette();
    }
    {
        auto tile = std::make_shared<SourcePalette>();
        tile->setSource(source.get());
        tile->setBoundsRect(SourcePalette::tileBounds(0));
        tile->setOpacity(1.0f);
        auto empty = std::make_shared<SourcePalette>();
        // A tile with a nil source stands next to the one with the running source, so both looks
        // are in one picture.
        empty->setSource(controller.createAndAddNilSource().get());
        empty->setBoundsRect(SourcePalette::tileBounds(1));
        empty->setOpacity(1.0f);
        auto slot = std::make_shared<SourceViewSlot>();
        slot->setSourceColor(KTVideoSourceController::colorAtIndex(0));
        slot->setBoundsRect(QRectF(15, 0, 310, 7));
        // The three objects have different types; listing them through their common base lets one
        // loop add them and another close them.
        for (const auto& p : std::vector<std::shared_ptr<OrvanePalette>>{tile, empty, slot})
            view.addPalette(p);
        status |= !save(view, folder, "tiles.png");
        for (const auto& p : std::vector<std::shared_ptr<OrvanePalette>>{tile, empty, slot})
            p->closePalette();
    }
    {
        auto timecode = std::make_shared<TimeCodePaletteContent>();
        timecode->setOpacity(1.0f);
        timecode->setBoundsRect(QRectF(20, 140, 600, 80));
        auto tc = std::make_shared<KTMFTimeCodeDescription>(1, 0, 0, 0, 5);
        tc->setDropframe(true);
        // The timecode is handed over directly and no source is set, so the picture shows the same
        // value on every run.
        timecode->sourceHasNewTC(tc);
        view.addPalette(timecode);
        status |= !save(view, folder, "timecode.png");
        timecode->closePalette();
    }
    // The folder is a string literal fixed at build time, as QStringLiteral requires.
    const QString compositions = QStringLiteral(ORVANE_COMPOSITIONS_DIR);
    for (const QString& name : {QStringLiteral("False Color"), QStringLiteral("Wipe"), QStringLiteral("Difference")}) {
        auto composition = std::make_shared<QuartzComposerPaletteContent>();
        composition->setOpacity(1.0f);
        composition->setBoundsRect(QRectF(0, 0, 640, 360));
        view.addPalette(composition);
        controller.setSourceForPalette(composition.get(), source.get());
        composition->setQtzCompositionPath(QDir(compositions).filePath(name + ".frag"));
        // The ports are read only after the renderer exists. If none appears within 5 seconds the
        // run goes on and still writes a picture.
        runUntil([&] { return composition->hasRenderer(); }, 5000);
        // Each image input gets the same source, so a composition with several inputs has none
        // left empty.
        for (const CompositionPort& port : composition->ports())
            if (port.type == CompositionPort::Image)
                composition->setImageInputSource(port.key, source.get());
        runUntil([] { return false; }, 300);
        // The replacement and the lower case apply to the whole name: "False Color" becomes
        // composition-false-color.png.
        status |= !save(view, folder, QStringLiteral("composition-%1.png").arg(name).replace(' ', '-').toLower());
        composition->closePalette();
    }

    // Palettes were given bare pointers to the source, so the last one is closed before the
    // controller destroys its sources.
    preview->closePalette();
    controller.destroyAllSources();
    return status;
}
