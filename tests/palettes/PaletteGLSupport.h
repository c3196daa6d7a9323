#pragma once
// A video view with a GL context for palette read-backs (run under xvfb-run).

#include "GLTestSupport.h"
#include "PaletteTestSupport.h"
#include "SourceSpies.h"

#include "engine/gl/VideoView.h"
#include "foundation/FourCC.h"
#include "sources/VideoSource.h"

#include <memory>

namespace orvane::test {

inline std::unique_ptr<VideoView> makeGLView(int width, int height)
{
    auto view = std::make_unique<VideoView>();
    view->resize(width, height);
    if (!view->setupSharingContext(baseContext()))
        return nullptr;
    view->reshape(QSizeF(width, height));
    return view;
}

// A palette of the given kind filling a 320 x 180 view, bound to a source whose fake device the
// test drives with deliver().
template <typename Palette>
class BoundPaletteGLTest : public PaletteControllerTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(baseContext(), nullptr);
        PaletteControllerTest::SetUp();
        source = std::make_shared<VideoSource>();
        auto fake = std::make_unique<sourcetest::FakeDevice>();
        device = fake.get();
        source->setVideoDevice(std::move(fake));
        controller.registerNewSource(source);
        view = makeGLView(320, 180);
        ASSERT_TRUE(view);
        palette = std::make_shared<Palette>();
        palette->setOpacity(1.0f);
        palette->setBoundsRect(QRectF(0, 0, 320, 180));
        view->addPalette(palette);
        controller.setSourceForPalette(palette.get(), source.get());
    }
    void TearDown() override
    {
        if (palette)
            palette->closePalette();
        view.reset();
        PaletteControllerTest::TearDown();
    }
    // Colour bars of the view's size.
    sourcetest::Frame bars() const { return sourcetest::barFrame(FourCC("2vuy"), 320, 180); }

    std::shared_ptr<VideoSource> source;
    sourcetest::FakeDevice* device = nullptr;
    std::unique_ptr<VideoView> view;
    std::shared_ptr<Palette> palette;
};

} // namespace orvane::test
