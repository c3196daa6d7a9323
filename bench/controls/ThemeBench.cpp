// What the dark theme's factories cost a palette or graticule that calls them on every redraw (they
// build fresh values each time, as the drawing code expects): text attributes, the hard-step
// gradient filled into a button-sized path, and the rounded-rectangle path. Each is compared in the
// same run with the plain Qt operation it wraps (a QFont, a two-stop gradient fill, addRoundedRect).

#include "controls/DarkTheme.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "support/LoadAverage.h"

#include <benchmark/benchmark.h>

namespace {

void BM_GratsTextAttributes(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(KTGratsTextScreenShotRightAlignedAttributesWithColor(Qt::green));
}
BENCHMARK(BM_GratsTextAttributes);

void BM_ReferenceFont(benchmark::State& state)
{
    for (auto _ : state) {
        QFont font;
        font.setPixelSize(11);
        font.setBold(true);
        benchmark::DoNotOptimize(font);
    }
}
BENCHMARK(BM_ReferenceFont);

void BM_DarkGradientButtonFill(benchmark::State& state)
{
    QImage image(135, 28, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (auto _ : state)
        fillGradient(painter, bezierPathWithRoundedRect(QRectF(3, 3, 129, 22), 4), orvaneDarkGradient(), -90, true);
}
BENCHMARK(BM_DarkGradientButtonFill);

void BM_ReferenceGradientFill(benchmark::State& state)
{
    QImage image(135, 28, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (auto _ : state) {
        QPainterPath path;
        path.addRoundedRect(QRectF(3, 3, 129, 22), 4, 4);
        QLinearGradient gradient(0, 25, 0, 3);
        gradient.setColorAt(0, QColor(46, 46, 46));
        gradient.setColorAt(1, QColor(51, 51, 51));
        painter.fillPath(path, gradient);
    }
}
BENCHMARK(BM_ReferenceGradientFill);

void BM_RoundedRectPath(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bezierPathWithRoundedRect(QRectF(3, 3, 129, 22), 4));
}
BENCHMARK(BM_RoundedRectPath);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts need the GUI application
    return orvane::bench::runBenchmarks(argc, argv);
}
