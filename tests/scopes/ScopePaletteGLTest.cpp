// The trace scopes drawn in a view from frames of a real source and read back: the waveform's
// columns run left to right and its levels bottom to top (Mono, and the Color cells whose 4:2:2
// pairs the shader unpacks), the parades' panels and the channel plot's axes likewise.
//
// The view is 700 x 560 so that every level bin of an 8-bit trace (and every cell of the 512-bin
// plot) is at least a pixel high and the probes below can name a bin's row; smaller traces are
// checked in ScopePicturesGLTest.

#include "PaletteGLSupport.h"

#include "scopes/ChannelPlotContent.h"
#include "scopes/RGBParadePaletteContent.h"
#include "scopes/WaveFormPaletteContent.h"
#include "scopes/YCbCrParadePaletteContent.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace orvane::test;

namespace {

constexpr int kWidth = 700, kHeight = 560;

struct YCbCr {
    uint8_t y, cb, cr;
};

// A 64 x 32 '2vuy' frame (Rec. 601 tag): the left half one colour, the right half another.
sourcetest::Frame splitFrame(YCbCr left, YCbCr right)
{
    const int width = 64, height = 32;
    QByteArray bytes(width * 2 * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int pair = 0; pair < width / 2; ++pair) {
            const YCbCr& c = pair < width / 4 ? left : right;
            char* p = bytes.data() + (y * width + pair * 2) * 2;
            p[0] = char(c.cb), p[1] = char(c.y), p[2] = char(c.cr), p[3] = char(c.y);
        }
    sourcetest::Frame frame;
    frame.sample = KTMFVideoSampleData::initWithNSData(bytes);
    frame.info = std::make_shared<KTMFVideoDescription>();
    frame.info->setCodec(FourCC("2vuy"));
    frame.info->setWidth(width);
    frame.info->setHeight(height);
    frame.info->setRowBytes(width * 2);
    frame.info->setColorSpace(1);
    return frame;
}

// Rec. 601 red: R' 255, G' 0, B' 0.
const YCbCr kBlack{16, 128, 128}, kWhite{235, 128, 128}, kRed{82, 90, 240};

// The brightest pixel of column x within `slack` rows of a height in the palette (pixelAt counts
// rows from the bottom, as the palette does).
QColor brightestNear(const QImage& picture, int x, double y, int slack = 2)
{
    QColor best(0, 0, 0);
    for (int r = std::max(int(y) - slack, 0); r <= std::min(int(y) + slack, kHeight - 1); ++r) {
        const QColor c = pixelAt(picture, x, r);
        if (c.red() + c.green() + c.blue() > best.red() + best.green() + best.blue())
            best = c;
    }
    return best;
}

int brightness(const QColor& c)
{
    return std::max({c.red(), c.green(), c.blue()});
}

// The bound palette moved into a view large enough for every bin.
template <typename Palette>
class ScopeGL : public BoundPaletteGLTest<Palette> {
protected:
    void SetUp() override
    {
        BoundPaletteGLTest<Palette>::SetUp();
        this->view->removePalette(this->palette);
        this->view = makeGLView(kWidth, kHeight);
        ASSERT_TRUE(this->view);
        this->palette->setBoundsRect(QRectF(0, 0, kWidth, kHeight));
        this->view->addPalette(this->palette);
    }

    // Delivers the frame until `drawn` holds.
    template <typename Drawn>
    void deliverUntil(const sourcetest::Frame& frame, Drawn drawn)
    {
        this->source->setFinishedInit(true);
        ASSERT_TRUE(waitUntil([&] {
            this->device->deliver(frame);
            QCoreApplication::processEvents();
            return drawn();
        })) << "no trace arrived";
    }
};

using WaveformGL = ScopeGL<WaveFormPaletteContent>;
using YCbCrParadeGL = ScopeGL<YCbCrParadePaletteContent>;
using RGBParadeGL = ScopeGL<RGBParadePaletteContent>;
using ChannelPlotGL = ScopeGL<ChannelPlotContent>;

// The middle of a level bin in a trace `height` high with `bins` bins.
double binY(double bin, double height, double bins = 256)
{
    return (bin + 0.5) * height / bins;
}

} // namespace

TEST_F(WaveformGL, ColumnsRunLeftToRightAndLevelsBottomToTop)
{
    // Range 0: levels 0..255 over the full height; the trace starts right of the 33-point labels.
    palette->setMode(WaveformKernelSet::Mono);
    deliverUntil(splitFrame(kBlack, kWhite), [&] { return palette->hasDrawnTrace(); });
    QImage picture = view->renderToImage();
    const int left = 33 + (kWidth - 33) / 4, right = 33 + 3 * (kWidth - 33) / 4;
    EXPECT_GT(brightness(brightestNear(picture, left, binY(16, kHeight))), 100) << "black on the left, low";
    EXPECT_LT(brightness(brightestNear(picture, left, binY(235, kHeight), 6)), 20);
    EXPECT_GT(brightness(brightestNear(picture, right, binY(235, kHeight))), 100) << "white on the right, high";
    EXPECT_LT(brightness(brightestNear(picture, right, binY(16, kHeight), 6)), 20);
    EXPECT_LT(brightness(pixelAt(picture, 10, int(binY(16, kHeight)))), 20) << "the label column holds no trace";

    // Color mode: the cells of the red half carry its chroma, unpacked to red by the shader.
    palette->setMode(WaveformKernelSet::Color);
    deliverUntil(splitFrame(kRed, kWhite), [&] { return palette->hasDrawnTrace(); });
    picture = view->renderToImage();
    const QColor red = brightestNear(picture, left, binY(82, kHeight));
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 60);
    EXPECT_LT(red.blue(), 60);
    const QColor white = brightestNear(picture, right, binY(235, kHeight));
    EXPECT_GT(white.green(), 200) << "luma 235 with neutral chroma is white";
    EXPECT_GT(white.blue(), 200);
}

TEST_F(YCbCrParadeGL, PanelsHoldYCbAndCrEachBottomToTop)
{
    palette->setMode(ParadePaletteContent::Mono);
    deliverUntil(splitFrame(kRed, kRed), [&] { return palette->hasDrawnTrace(); });
    const QImage picture = view->renderToImage();
    const int c = (kWidth - 66) / 3;
    const double h = kHeight - 1;
    EXPECT_GT(brightness(brightestNear(picture, 33 + c / 2, binY(82, h))), 100) << "Y panel";
    EXPECT_GT(brightness(brightestNear(picture, 33 + c + c / 2, binY(90, h))), 100) << "Cb panel";
    EXPECT_GT(brightness(brightestNear(picture, 33 + 2 * c + c / 2, binY(240, h))), 100) << "Cr panel";
    EXPECT_LT(brightness(brightestNear(picture, 33 + c + c / 2, binY(240, h), 6)), 20);
}

TEST_F(RGBParadeGL, BGRLayoutPutsBlueLeftAndEachTraceInItsColour)
{
    palette->setMode(ParadePaletteContent::Mono);
    palette->setLayout(RGBParadePaletteContent::BGR);
    deliverUntil(splitFrame(kRed, kRed), [&] { return palette->hasDrawnTrace(); });
    const QImage picture = view->renderToImage();
    const int c = (kWidth - 33) / 3;
    const double h = kHeight - 1;
    const QColor r = brightestNear(picture, 33 + 2 * c + c / 2, binY(255, h));
    EXPECT_GT(r.red(), 150) << "red at the top of the rightmost panel";
    EXPECT_LT(r.green() + r.blue(), 40);
    EXPECT_GT(brightestNear(picture, 33 + c / 2, binY(0, h)).blue(), 150) << "blue at 0 in the leftmost panel";
    EXPECT_GT(brightestNear(picture, 33 + c + c / 2, binY(0, h)).green(), 150);
    EXPECT_LT(brightness(brightestNear(picture, 33 + c / 2, binY(255, h), 6)), 20);
}

TEST_F(ChannelPlotGL, CbRunsLeftToRightAndCrBottomToTop)
{
    palette->setIntensity(1.0f);
    const YCbCr blueish{100, 240, 16};
    deliverUntil(splitFrame(blueish, blueish), [&] { return palette->kernels().output(0) != nullptr; });
    // The 560-point square is centred: x from 70; Cb 240 lies in bin 368, Cr 16 in bin 144.
    const int x0 = (kWidth - kHeight) / 2;
    ASSERT_TRUE(waitUntil([&] {
        const QImage picture = view->renderToImage();
        return brightness(brightestNear(picture, x0 + int(binY(368, kHeight, 512)), binY(144, kHeight, 512))) > 100;
    }));
    const QImage picture = view->renderToImage();
    EXPECT_LT(brightness(brightestNear(picture, x0 + int(binY(144, kHeight, 512)), binY(368, kHeight, 512), 6)), 20)
        << "the swapped point stays dark";
}
