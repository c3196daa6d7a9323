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
    sources.destroyAllSources();
}

// Both presets, with stand-ins for the scope kinds: which kinds come, with which titles, in which
// order, where they end, and what the sidebar shows.
TEST(MainWindowPreset, BothPresetsKindsAndTitles)
{
    registerPaletteKinds();
    KTVideoSourceController& sources = KTVideoSourceController::sharedVideoSourceController();
    sources.destroyAllSources();
    struct Case {
        bool greenscreen;
        QStringList types;
        QStringList titles;
    };
    const Case cases[] = {
        {false,
         {"PreviewPaletteContent", "WaveFormPaletteContent", "VectorscopePaletteContent"},
         {"Preview", "Waveform", "Vectorscope"}},
        {true,
         {"PreviewPaletteContent", "RGBParadePaletteContent", "RGBHistogramContent"},
         {"Preview", "RGBParade", "RGBHistogram"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.greenscreen ? "greenscreen" : "standard");
        const auto preset = PaletteTypes::preset(c.greenscreen);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(QLatin1String(preset[i].type), c.types[int(i)]);
            EXPECT_EQ(QLatin1String(preset[i].title), c.titles[int(i)]);
        }
        // Stand-ins that record which kind was made.
        for (const QString& type : c.types.mid(1))
            PaletteKinds::registerPaletteKind(type, [type] {
                auto stand = std::make_shared<PreviewPaletteContent>();
                stand->setObjectName(type);
                return stand;
            });
        MainWindowController main(nullptr, sources);
        main.window()->resize(1200, 800);
        c.greenscreen ? main.openPresetGreenscreen() : main.openPresetPreviewWaveVec();
        c.greenscreen ? main.openPresetGreenscreen() : main.openPresetPreviewWaveVec(); // replaces, does not add
        const auto made = frames(*main.paletteView());
        ASSERT_EQ(made.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(made[i]->paletteName(), c.titles[int(i)]) << i;
            if (i == 0)
                continue;
            QString kind;
            for (uint32_t k = 0; k < made[i]->countOfSubPalettes(); ++k)
                if (auto* content = dynamic_cast<PreviewPaletteContent*>(made[i]->subPaletteAt(k)))
                    kind = content->objectName();
            EXPECT_EQ(kind, c.types[int(i)]) << i;
        }
        EXPECT_TRUE(made[2]->selected());
        EXPECT_FALSE(made[0]->selected());
        EXPECT_EQ(main.sidebar()->host(), made[2].get()); // its settings fill this window's sidebar

        // They slide in from outside the lower left corner to the preset's rectangles.
        const auto targets = PalettePlacement::presetRects(main.paletteAreaFrame(), c.greenscreen);
        QElapsedTimer timer;
        timer.start();
        while (made[2]->boundsRect() != targets[2] && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(made[i]->boundsRect(), targets[i]) << i;
    }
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
