// Runs the screenshot tool (the real start-up chain in a temporary profile) and reads its PNG: the
// preview of the standard preset shows the default test-pattern source's colour bars, in order.

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The bar a pixel belongs to, or 0 for anything else (frame, background, text).
char barOf(QRgb pixel)
{
    const QColor c = QColor::fromRgb(pixel);
    if (c.valueF() > 0.9f && c.hsvSaturationF() < 0.1f)
        return 'W';
    if (c.valueF() < 0.5f || c.hsvSaturationF() < 0.6f)
        return 0;
    const int hue = c.hsvHue();
    struct Range {
        int from, to;
        char bar;
    } ranges[] = {{40, 80, 'Y'}, {160, 200, 'C'}, {100, 140, 'G'}, {280, 320, 'M'}, {0, 20, 'R'},
                  {340, 360, 'R'}, {220, 260, 'B'}};
    for (const Range& r : ranges)
        if (hue >= r.from && hue <= r.to)
            return r.bar;
    return 0;
}

// The bars met along a row, each counted once it spans at least `minRun` pixels.
QString barsAlongRow(const QImage& image, int y, int minRun)
{
    QString bars;
    char current = 0;
    int run = 0;
    for (int x = 0; x < image.width(); ++x) {
        const char bar = barOf(image.pixel(x, y));
        run = bar == current ? run + 1 : 1;
        current = bar;
        if (bar && run == minRun)
            bars += QLatin1Char(bar);
    }
    return bars;
}

} // namespace

TEST(MainWindowShot, PreviewShowsTheDefaultSourcesBarsInOrder)
{
    const QString tool = orvane::test::binaryDir() + "/tools/main-window-shot/orvane-main-window-shot";
    if (!QFileInfo(tool).isExecutable())
        GTEST_SKIP() << "orvane-main-window-shot is not built";
    QTemporaryDir dir;
    const QString png = dir.filePath("main.png");
    QProcess process;
    process.start(tool, {"--out", png});
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), QFileInfo(png).absoluteFilePath());

    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    // Somewhere down the picture a row crosses the full set of bars of the preview.
    bool found = false;
    for (int y = 0; y < image.height() && !found; y += 8)
        found = barsAlongRow(image, y, 20) == "WYCGMRB";
    EXPECT_TRUE(found) << "no row of the main window shows the colour bars in order";
}
