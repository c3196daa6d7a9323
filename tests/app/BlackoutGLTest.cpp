// Shell windows with real OpenGL (under Xvfb): the main window floats above the black window and
// keeps drawing through the level change and back; a popped-out palette draws in its own window.

#include "app/AppController.h"
#include "app/BlackoutWindow.h"
#include "app/MainWindowController.h"
#include "app/SinglePaletteWindowController.h"
#include "app/WindowRegistry.h"
#include "palettes/PaletteOutline.h"
#include "app/StartupRegistrations.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/VideoView.h"
#include "platform/UserDefaults.h"
#include "sources/KTVideoSourceController.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Whether the view's display link delivers at least three more frames before waitUntil gives up.
// With 10 frames counted at the call it needs 13, so one frame already under way is not enough to
// pass.
bool drawsAgain(VideoView& view)
{
    const uint64_t before = view.displayLinkFrames();
    return orvane::test::waitUntil([&] {
        // The test runs no event loop of its own, so each poll has to process the events that
        // drawing and animation wait for.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return view.displayLinkFrames() > before + 2;
    });
}

} // namespace

TEST(BlackoutGL, MainWindowFloatsAboveTheBlackWindowAndKeepsDrawing)
{
    StartupRegistrations::registerBuiltInKinds();
    GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseGLContext();
    ASSERT_TRUE(base);
    KTVideoSourceController& sources = KTVideoSourceController::sharedVideoSourceController();
    {
        // The inner block ends the window and application controllers before destroyAllSources()
        // runs, so no source is torn down under a live window.
        MainWindowController main(base, sources);
        main.showWindow();
        main.openPresetPreviewWaveVec();
        // Drawing is checked before the blackout too; otherwise a failure further down could not
        // be blamed on the level change.
        ASSERT_TRUE(drawsAgain(*main.paletteView()));

        QTemporaryDir folder;
        orvane::UserDefaults defaults(folder.filePath("defaults.plist"));
        AppController controller(&defaults);
        controller.toggleBlackout();
        ASSERT_TRUE(controller.blackoutWindow());
        EXPECT_TRUE(controller.blackoutWindow()->isVisible());
        if (BlackoutWindow::platformFadesWindows()) {
            // The black fades in from transparent and ends opaque.
            BlackoutWindow* black = controller.blackoutWindow();
            // Read before any events are processed after the toggle, while the fade is still short
            // of its end.
            EXPECT_LT(black->windowOpacity(), 1.0);
            EXPECT_TRUE(orvane::test::waitUntil([&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                return black->windowOpacity() == 1.0;
            }));
        }
        // The application controller was never handed this window, yet the blackout must raise it.
        // QWidget::setWindowFlags hides the widget it changes, which is why visibility and drawing
        // are checked again after the flag.
        EXPECT_TRUE(main.window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(main.window()->isVisible());
        EXPECT_TRUE(drawsAgain(*main.paletteView()));

        controller.toggleBlackout();
        // The second toggle leaves no black window at all: the accessor gives null, not a hidden
        // window.
        EXPECT_FALSE(controller.blackoutWindow());
        EXPECT_FALSE(main.window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(drawsAgain(*main.paletteView()));
    }
    sources.destroyAllSources();
}

TEST(ShellWindowsGL, APoppedOutPaletteDrawsInItsOwnWindow)
{
    StartupRegistrations::registerBuiltInKinds();
    GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseGLContext();
    ASSERT_TRUE(base);
    KTVideoSourceController& sources = KTVideoSourceController::sharedVideoSourceController();
    {
        MainWindowController main(base, sources);
        main.showWindow();
        main.openPresetPreviewWaveVec();
        auto preview = std::dynamic_pointer_cast<PaletteOutline>(main.paletteView()->palettes().front());
        ASSERT_TRUE(preview);
        // The shared pointer in preview keeps the palette alive while it moves from one window to
        // the other.
        main.popOutPalette(preview.get());
        const auto singles = WindowRegistry::shared().windowsOfKind(ShellWindowKind::SinglePalette);
        ASSERT_EQ(singles.size(), 1u);
        // The cast is unchecked and relies on the registry having been asked for the SinglePalette
        // kind alone.
        auto* single = static_cast<SinglePaletteWindowController*>(singles[0]);
        EXPECT_TRUE(drawsAgain(*single->previewView()));
        EXPECT_TRUE(drawsAgain(*main.paletteView()));
        single->window()->close();
        // Deletions put off with deleteLater() are delivered by hand here, so they happen before
        // the main window and the sources go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    sources.destroyAllSources();
}
