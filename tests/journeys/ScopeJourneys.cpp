// A scope's settings changed from the sidebar: the vectorscope's Mode, Sampling and Colorspace,
// each value chosen by clicking the pop-up open, with the scope still drawing after each change.
#include "harness/Journey.h"

#include <gtest/gtest.h>

#include <QImage>

#include <set>

using journey::Journey;

namespace {

// The hues (in 30-degree steps) of the bright, saturated pixels: the trace's, not the dim graticule's.
std::set<int> traceHues(const QImage& image)
{
    std::set<int> hues;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor colour(line[x]);
            if (colour.value() > 100 && colour.hsvSaturation() > 100)
                hues.insert(colour.hsvHue() / 30);
        }
    }
    return hues;
}

} // namespace

TEST(Journeys, VectorscopeModeSamplingAndColorspaceFromTheSidebar)
{
    Journey::run([](Journey& j) {
        const QImage empty = j.palettePixels("Vectorscope");
        j.addTestPatternSource();
        j.require([&] { return Journey::changedPixels(empty, j.palettePixels("Vectorscope")) >= 6; },
                  "the vectorscope draws the test pattern's trace");
        j.clickPalette("Vectorscope");
        j.require([&] { return j.sidebarTitle() == QLatin1String("Vectorscope"); },
                  QStringLiteral("the sidebar is titled Vectorscope (it shows \"%1\")").arg(j.sidebarTitle()));
        for (const char* row : {"Mode", "Sampling", "Colorspace"})
            EXPECT_TRUE(j.sidebarLabels().contains(row)) << row << " in " << qPrintable(j.sidebarLabels().join(", "));

        const struct {
            const char* row;
            const char* value;
        } changes[] = {{"Mode", "Mono"},          {"Mode", "Color"},       {"Mode", "Weighted"},
                       {"Sampling", "4:1"},       {"Sampling", "1:1"},     {"Colorspace", "Rec. 601"},
                       {"Colorspace", "NTSC"},    {"Colorspace", "Auto"}};
        for (const auto& change : changes) {
            j.chooseSidebarValue(change.row, change.value);
            j.require([&] { return j.sidebarValue(change.row) == QLatin1String(change.value); },
                      QStringLiteral("the sidebar's %1 shows %2").arg(change.row, change.value));
            j.idle(std::chrono::milliseconds(200)); // frames drawn by the display link with the new setting
            j.require([&] { return Journey::changedPixels(empty, j.palettePixels("Vectorscope")) >= 6; },
                      QStringLiteral("the vectorscope still draws after %1 = %2").arg(change.row, change.value));
            // Mono draws every point in the one trace colour; Color gives each point its pixels' colour,
            // and the test pattern's bars have six.
            if (QLatin1String(change.value) == QLatin1String("Mono"))
                j.require([&] { return traceHues(j.palettePixels("Vectorscope")).size() == 1; },
                          "the Mono trace has one colour");
            if (QLatin1String(change.value) == QLatin1String("Color"))
                j.require([&] { return traceHues(j.palettePixels("Vectorscope")).size() >= 4; },
                          "the Color trace has the bars' colours");
        }
    });
}
