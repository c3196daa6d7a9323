// The standard preset in a main window without OpenGL (the offscreen platform): which frames come,
// in which order, where they end, and what the sidebar shows.

#include "app/MainWindowController.h"
#include "app/PalettePlacement.h"
#include "app/PaletteTypes.h"

#include "controls/SidebarPresenter.h"
#include "engine/gl/VideoView.h"
#include "palettes/PaletteKinds.h"
#include "palettes/PaletteOutline.h"
#include "palettes/PreviewPaletteContent.h"
#include "sources/KTVideoSourceController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

std::vector<std::shared_ptr<PaletteOutline>> frames(VideoView& view)
{
    std::vector<std::shared_ptr<PaletteOutline>> out;
    for (const auto& palette : view.palettes())
        if (auto frame = std::dynamic_pointer_cast<PaletteOutline>(palette))
            out.push_back(frame);
    return out;
}

} // namespace

TEST(MainWindowPreset, PlacesTheRegisteredKindsAndSelectsTheLast)
{
    registerPaletteKinds();
    KTVideoSourceController& sources = KTVideoSourceController::sharedVideoSourceController();
    sources.destroyAllSources();
    {
        // Kinds not registered (other tests of this program may have registered some scopes
        // already) are skipped; the preview is always made.
        QStringList expected{QStringLiteral("Preview")};
        if (PaletteKinds::isRegistered(QStringLiteral("WaveFormPaletteContent")))
            expected << QStringLiteral("Waveform");
        if (PaletteKinds::isRegistered(QStringLiteral("VectorscopePaletteContent")))
            expected << QStringLiteral("Vectorscope");
        MainWindowController main(nullptr, sources);
        main.window()->resize(1200, 800);
        main.openPresetPreviewWaveVec();
        EXPECT_EQ(sources.sources().size(), 1u); // one empty source padded in
        const auto made = frames(*main.paletteView());
        ASSERT_EQ(made.size(), size_t(expected.size()));
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_EQ(made[i]->paletteName(), expected[int(i)]);
    }
    // Stand-ins for the scope kinds.
    for (const char* kind : {"WaveFormPaletteContent", "VectorscopePaletteContent"})
        PaletteKinds::registerPaletteKind(QLatin1String(kind), [] { return std::make_shared<PreviewPaletteContent>(); });
    MainWindowController main(nullptr, sources);
    main.window()->resize(1200, 800);
    main.openPresetPreviewWaveVec();
    main.openPresetPreviewWaveVec(); // a second time replaces, it does not add
    const auto made = frames(*main.paletteView());
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0]->paletteName(), "Preview");
    EXPECT_EQ(made[1]->paletteName(), "Waveform");
    EXPECT_EQ(made[2]->paletteName(), "Vectorscope");
    EXPECT_TRUE(made[2]->selected());
    EXPECT_FALSE(made[0]->selected());
    EXPECT_EQ(main.sidebar()->host(), made[2].get()); // its settings fill this window's sidebar

    // They slide in from outside the lower left corner to the preset's rectangles.
    const auto targets = PalettePlacement::presetRects(main.paletteAreaFrame(), false);
    QElapsedTimer timer;
    timer.start();
    while (made[2]->boundsRect() != targets[2] && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(made[i]->boundsRect(), targets[i]) << i;
    sources.destroyAllSources();
}

TEST(PaletteTypes, TitlesAndTheOldParadeName)
{
    EXPECT_EQ(PaletteTypes::title("YUVParadePaletteContent"), "YCbCrParade");
    EXPECT_STREQ(PaletteTypes::find("YUVParadePaletteContent")->kind, "YCbCrParadePaletteContent");
    EXPECT_EQ(PaletteTypes::title("WaveFormPaletteContent"), "Waveform");
    EXPECT_EQ(PaletteTypes::find("NSObject"), nullptr);
    EXPECT_EQ(PaletteTypes::makeContent("NSObject"), nullptr);
}
