// Starts Orvane's real start-up chain in a fresh temporary profile (agreeing there only) and writes a PNG of the first
// main window, GL content included (a plain widget grab leaves the video views black):
//
//   xvfb-run -a -s "-screen 0 1920x1200x24" orvane-main-window-shot --out main-window.png
//
// Before the chain runs it saves a test-pattern source in the temporary profile and names it the
// "DefaultSource", so the preset's empty source slot is filled with it, as a user's saved default
// source would be. Needs a display (Xvfb will do): Qt's offscreen platform has no OpenGL.

#include "app/AgreementWindow.h"
#include "app/AppController.h"
#include "app/DefaultTestPatternSource.h"
#include "app/ApplicationSetup.h"
#include "app/ApplicationStartupServices.h"
#include "app/MainWindowController.h"
#include "app/SourceBar.h"
#include "app/StartupChain.h"
#include "app/StartupRegistrations.h"
#include "controls/DarkStyle.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/VideoView.h"
#include "engine/ProcessingCenter.h"
#include "foundation/KTLogging.h"
#include "platform/UserDefaults.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <functional>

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

// Every palette of the view slid in and at rest: inside the area, with the same rectangles on two
// passes of the event loop.
bool palettesAtRest(VideoView& view)
{
    static std::vector<QRectF> last;
    std::vector<QRectF> now;
    for (const auto& palette : view.palettes()) {
        const QRectF bounds = palette->boundsRect();
        if (bounds.x() < 0 || bounds.y() < 0)
            return false;
        now.push_back(bounds);
    }
    const bool same = now == last && !now.empty();
    last = now;
    return same;
}

// Draws a video view's picture over its (black) place in the window's grab.
void paintView(QPainter& painter, QWidget* window, QWidget* container, VideoView& view)
{
    if (!container->isVisible() || container->width() <= 0 || container->height() <= 0)
        return;
    const QImage picture = view.renderToImage();
    if (picture.isNull())
        return;
    painter.drawImage(QRect(container->mapTo(window, QPoint(0, 0)), container->size()), picture);
}

} // namespace

int main(int argc, char** argv)
{
    // A fresh profile: no stored defaults, layouts or saved sources of the user's are read.
    QTemporaryDir profile;
    if (!profile.isValid())
        return 1;
    qputenv("HOME", profile.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", profile.filePath(".config").toUtf8());
    qputenv("XDG_DATA_HOME", profile.filePath(".local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", profile.filePath(".cache").toUtf8());

    AppSetup::setAttributesBeforeApplication();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QCommandLineParser parser;
    parser.setApplicationDescription("Writes a PNG of Orvane's first main window.");
    parser.addHelpOption();
    parser.addOption({"out", "The PNG file to write.", "file", "main-window.png"});
    parser.process(app);
    KTLogging::setSink([](int, const QString& line) { std::fprintf(stderr, "%s\n", qUtf8Printable(line)); });

    StartupRegistrations::registerBuiltInKinds();
    applyDarkStyle();

    KTVideoSourceController& sources = KTVideoSourceController::sharedVideoSourceController();
    // The saved default source run.sh gives a newcomer: a test pattern.
    orvane::UserDefaults& defaults = orvane::UserDefaults::standardUserDefaults();
    // Agreed in this temporary profile only, so the chain goes straight on to the main window.
    defaults.setInteger(AgreementWindow::kShippedEulaVersion, QStringLiteral("EulaVersion"));
    if (DefaultTestPatternSource::ensure(sources, defaults, nullptr) != DefaultTestPatternSource::Outcome::Saved) {
        std::fprintf(stderr, "could not save the test-pattern source\n");
        return 1;
    }

    AppController controller;
    ApplicationStartupServices services(OpenGLSharedContexts::sharedOpenGLContexts(), sources);
    controller.awake(services);
    int status = 0;
    QObject::connect(controller.startupChain(), &StartupChain::finished, &app, [&] {
        if (services.mainWindows().empty()) {
            std::fprintf(stderr, "the start-up chain opened no main window\n");
            QCoreApplication::exit(1);
            return;
        }
        MainWindowController& main = *services.mainWindows().front();
        const bool started = runUntil(
            [&] {
                for (const auto& source : sources.sources())
                    if (source->videoDevice() && source->finishedInit())
                        return true;
                return false;
            },
            20000);
        if (!started)
            std::fprintf(stderr, "the default source delivered no frame\n");
        runUntil([&] { return palettesAtRest(*main.paletteView()); }, 10000);
        runUntil([] { return false; }, 300); // a few frames through the scopes

        QWidget* window = main.window();
        QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QPainter painter(&image);
        paintView(painter, window, main.sourceBar()->widget(), *main.sourceBar()->view());
        paintView(painter, window, main.paletteArea(), *main.paletteView());
        painter.end();
        const QString out = parser.value("out");
        if (!image.save(out)) {
            std::fprintf(stderr, "could not write %s\n", qUtf8Printable(out));
            status = 1;
        } else {
            std::printf("%s\n", qUtf8Printable(QFileInfo(out).absoluteFilePath()));
        }
        QCoreApplication::exit(status);
    });
    const int result = app.exec();
    sources.destroyAllSources();
    ProcessingCenter::defaultCenter().destroyWorkerThreads();
    return result;
}
