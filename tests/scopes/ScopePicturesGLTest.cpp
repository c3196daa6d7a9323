// What a colourist reads off the scopes, read back from GL at a small (300 x 200) and a large
// (1200 x 800) palette, on the test pattern's eight colour bars. Each picture is also written to
// pictures/<kind>-<w>x<h>.png in the build folder for a reviewer to look at.
//
// The probes are few and coarse on purpose: a bar's trace counts as present when a pixel of its
// place is brighter than kLit (any channel, 0..255), and the places are generous (whole bar columns,
// whole plots), so the checks hold however the trace is sampled, as long as no populated cell of
// the trace vanishes when it is drawn smaller than its texture.

#include "PaletteGLSupport.h"

#include "palettes/OVPaletteGrats.h"
#include "palettes/PaletteKinds.h"
#include "scopes/ScopeKinds.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <functional>
#include <set>

using namespace orvane::test;

namespace {

constexpr int kLit = 60;

struct Size {
    int width, height;
};
const Size kSizes[] = {{300, 200}, {1200, 800}};

int brightness(const QColor& c)
{
    return std::max({c.red(), c.green(), c.blue()});
}

// Whether any pixel of the y-up rectangle is lit.
bool litIn(const QImage& picture, const QRect& yUp)
{
    for (int y = std::max(yUp.top(), 0); y <= std::min(yUp.bottom(), picture.height() - 1); ++y)
        for (int x = std::max(yUp.left(), 0); x <= std::min(yUp.right(), picture.width() - 1); ++x)
            if (brightness(pixelAt(picture, x, y)) > kLit)
                return true;
    return false;
}

// The rows (y up) of column x that are lit.
std::set<int> litRows(const QImage& picture, int x, int fromY, int toY)
{
    std::set<int> rows;
    for (int y = std::max(fromY, 0); y <= std::min(toY, picture.height() - 1); ++y)
        if (brightness(pixelAt(picture, x, y)) > kLit)
            rows.insert(y);
    return rows;
}

// Groups of lit pixels that touch (8-neighbours) inside the y-up rectangle: one per plotted colour.
int litClusters(const QImage& picture, const QRect& yUp)
{
    const int w = yUp.width(), h = yUp.height();
    std::vector<int> seen(size_t(w) * h, 0);
    int clusters = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (seen[size_t(y) * w + x] || brightness(pixelAt(picture, yUp.x() + x, yUp.y() + y)) <= kLit)
                continue;
            ++clusters;
            std::vector<std::pair<int, int>> stack{{x, y}};
            seen[size_t(y) * w + x] = 1;
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[size_t(ny) * w + nx])
                            continue;
                        if (brightness(pixelAt(picture, yUp.x() + nx, yUp.y() + ny)) <= kLit)
                            continue;
                        seen[size_t(ny) * w + nx] = 1;
                        stack.push_back({nx, ny});
                    }
            }
        }
    return clusters;
}

class ScopePictures : public PaletteControllerTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(baseContext(), nullptr);
        PaletteControllerTest::SetUp();
        registerScopeKinds();
        source = std::make_shared<VideoSource>();
        auto fake = std::make_unique<sourcetest::FakeDevice>();
        device = fake.get();
        source->setVideoDevice(std::move(fake));
        controller.registerNewSource(source);
        source->setFinishedInit(true);
    }

    // The kind drawn at `size` over the colour bars until `drawn` holds (or the deadline passes);
    // the last picture, also saved as a PNG.
    QImage picture(const QString& kind, Size size, const std::function<bool(const QImage&)>& drawn,
                   const std::function<void(OrvanePalette&)>& setUp = {})
    {
        auto view = makeGLView(size.width, size.height);
        const std::shared_ptr<OrvanePalette> palette = PaletteKinds::makePalette(kind);
        if (!view || !palette) {
            ADD_FAILURE() << "no view or no " << qPrintable(kind);
            return {};
        }
        if (setUp)
            setUp(*palette);
        // The graticule's lines and labels would count as lit: the probes look at the trace alone
        // (the saved picture too; the graticules have tests of their own).
        for (uint32_t i = 0; i < palette->countOfSubPalettes(); ++i)
            if (auto* grats = dynamic_cast<OVPaletteGrats*>(palette->subPaletteAt(i)))
                grats->setOpacity(0.0f);
        palette->setOpacity(1.0f);
        palette->setBoundsRect(QRectF(0, 0, size.width, size.height));
        view->addPalette(palette);
        controller.setSourceForPalette(palette.get(), source.get());
        const sourcetest::Frame bars = sourcetest::barFrame(FourCC("2vuy"), 720, 480);
        QImage shot;
        waitUntil([&] {
            device->deliver(bars);
            QCoreApplication::processEvents();
            shot = view->renderToImage();
            return drawn(shot);
        });
        // One more frame, so the picture is of a settled trace.
        device->deliver(bars);
        QCoreApplication::processEvents();
        shot = view->renderToImage();
        const QString folder = QStringLiteral(ORVANE_PICTURE_DIR);
        QDir().mkpath(folder);
        shot.save(QDir(folder).filePath(QStringLiteral("%1-%2x%3.png").arg(kind).arg(size.width).arg(size.height)));
        controller.setSourceForPalette(palette.get(), nullptr);
        view->removePalette(palette);
        palette->closePalette();
        return shot;
    }

    std::shared_ptr<VideoSource> source;
    sourcetest::FakeDevice* device = nullptr;
};

// The x range (inclusive) of bar i of 8 in a trace spanning [left, right).
std::pair<int, int> barColumns(int i, double left, double right)
{
    const double w = (right - left) / 8;
    return {int(std::ceil(left + i * w + w * 0.25)), int(std::floor(left + (i + 1) * w - w * 0.25))};
}

} // namespace

// Every bar's level shows in every bar's columns, at both sizes: no level row of the trace is lost
// when 256 levels are drawn into fewer pixels. The waveform's trace starts right of its 33-point
// label column.
TEST_F(ScopePictures, WaveformShowsEveryBarsLevel)
{
    for (const Size size : kSizes) {
        SCOPED_TRACE(size.width);
        const QImage shot = picture(QStringLiteral("WaveFormPaletteContent"), size, [&](const QImage& p) {
            return litIn(p, QRect(33 + size.width / 16, 0, size.width / 32, size.height));
        });
        for (int i = 0; i < 8; ++i) {
            const auto [x0, x1] = barColumns(i, 33, size.width);
            EXPECT_FALSE(litRows(shot, (x0 + x1) / 2, 0, size.height - 1).empty()) << "bar " << i;
        }
    }
}

// The parades draw each bar's components in each panel; at the small size every bar still shows
// in every panel (the dropped levels of the YCbCr parade were the fault).
TEST_F(ScopePictures, ParadesShowEveryBarInEveryPanel)
{
    struct Case {
        const char* kind;
        double left, rightMargin; // the panels' span: from `left` to width - rightMargin
    };
    const Case cases[] = {{"YCbCrParadePaletteContent", 33, 33}, {"RGBParadePaletteContent", 33, 0}};
    for (const Case& c : cases)
        for (const Size size : kSizes) {
            SCOPED_TRACE(testing::Message() << c.kind << " " << size.width);
            const QImage shot = picture(QLatin1String(c.kind), size, [&](const QImage& p) {
                return litIn(p, QRect(int(c.left) + 4, 0, 8, size.height));
            });
            const double panel = (size.width - c.left - c.rightMargin) / 3;
            for (int p = 0; p < 3; ++p)
                for (int i = 0; i < 8; ++i) {
                    const auto [x0, x1] = barColumns(i, c.left + p * panel, c.left + (p + 1) * panel);
                    bool lit = false;
                    for (int x = x0; x <= x1 && !lit; ++x)
                        lit = !litRows(shot, x, 0, size.height - 1).empty();
                    EXPECT_TRUE(lit) << "panel " << p << " bar " << i;
                }
        }
}

// The channel plot (Cb across, Cr up) and the vectorscope show one spot per distinct colour of the
// bars: white, yellow, cyan, green, magenta, red, blue and black, the greys sharing the centre: 7.
// At the small size the 512-cell plot is drawn in under 200 pixels and no spot may vanish; the
// vectorscope's spots show at its default intensity.
TEST_F(ScopePictures, ChromaPlotsShowEveryBar)
{
    for (const char* kind : {"ChannelPlotContent", "VectorscopePaletteContent"})
        for (const Size size : kSizes) {
            SCOPED_TRACE(testing::Message() << kind << " " << size.width);
            const int side = std::min(size.width, size.height);
            const QRect square((size.width - side) / 2, (size.height - side) / 2, side, side);
            int clusters = 0;
            picture(QLatin1String(kind), size, [&](const QImage& p) {
                clusters = litClusters(p, square);
                return clusters >= 7;
            });
            EXPECT_GE(clusters, 7);
        }
}

// HML balance shows the bars' chroma in its bands (the greys in no band but their own centre).
TEST_F(ScopePictures, HMLBalanceShowsATrace)
{
    for (const Size size : kSizes) {
        SCOPED_TRACE(size.width);
        bool lit = false;
        picture(QStringLiteral("HMLBalancePaletteContent"), size, [&](const QImage& p) {
            return lit = litIn(p, QRect(0, 0, size.width, size.height));
        });
        EXPECT_TRUE(lit);
    }
}
