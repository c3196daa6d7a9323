// The timecode readout's text, characters and fitting; the composition port lines and port types.

#include "foundation/KTMFTimeCodeDescription.h"
#include "palettes/CompositionPorts.h"
#include "palettes/KTOrvanePaletteController.h"
#include "palettes/PaletteKinds.h"
#include "palettes/TimeCodePaletteContent.h"
#include "platform/gl/GLHeaders.h"

#include <gtest/gtest.h>

#include <QFileInfo>

TEST(Timecode, DropFrameShowsTheSemicolonBeforeTheFrames)
{
    char text[32];
    KTMFTimeCodeDescription drop(1, 0, 0, 0, 5);
    // The flag alone decides between ";" and ":" before the frames; the other separators stay
    // colons in both cases.
    drop.setDropframe(true);
    TimeCodePaletteContent::formatTimecode(drop, text, sizeof text);
    EXPECT_STREQ(text, "01:00:00;00");
    KTMFTimeCodeDescription nonDrop(1, 0, 0, 0, 4);
    nonDrop.setDropframe(false);
    TimeCodePaletteContent::formatTimecode(nonDrop, text, sizeof text);
    EXPECT_STREQ(text, "01:00:00:00");

    TimeCodePaletteContent palette;
    ASSERT_NE(palette.imageFor(';'), nullptr);
    // Pointers are compared, so "." must share the very image of ";" while ":" has one of its own.
    // A character without an image gives null, which callers have to expect.
    EXPECT_NE(palette.imageFor(';'), palette.imageFor(':'));
    EXPECT_EQ(palette.imageFor('.'), palette.imageFor(';'));
    EXPECT_EQ(palette.imageFor('x'), nullptr);
    const QImage strip = palette.composeStrip("01:00:00;00", false);
    EXPECT_EQ(strip.height(), palette.imageFor('1')->height());
    // A semicolon column holds pixels where the colon has none (its tail).
    EXPECT_FALSE(palette.imageFor(';')->isNull());
}

TEST(Timecode, AWidePaletteDrawsTheStripAtFullHeightCentred)
{
    // The strip is 10 to 1. The height of 50 is the limit, so the width is 500 and (1000 - 500) /
    // 2 = 250 remains at each side.
    const QRectF r = TimeCodePaletteContent::fittedStripRect(QSizeF(400, 40), QRectF(0, 0, 1000, 50));
    EXPECT_DOUBLE_EQ(r.height(), 50);
    EXPECT_DOUBLE_EQ(r.width(), 500);
    EXPECT_DOUBLE_EQ(r.x(), 250);
    // In a narrow palette the width is the limit: 200 wide gives 20 high, and y = (500 - 20) / 2 =
    // 240.
    const QRectF tall = TimeCodePaletteContent::fittedStripRect(QSizeF(400, 40), QRectF(0, 0, 200, 500));
    EXPECT_DOUBLE_EQ(tall.width(), 200);
    EXPECT_DOUBLE_EQ(tall.y(), 240);
}

TEST(Timecode, TheReadoutKeepsTheNewestTimecode)
{
    TimeCodePaletteContent palette;
    EXPECT_TRUE(palette.answersSourceHasNewTC());
    auto tc = std::make_shared<KTMFTimeCodeDescription>(0, 0, 1, 2, 4);
    palette.sourceHasNewTC(tc);
    // The palette keeps the shared object it was handed, not an equal copy.
    EXPECT_EQ(palette.timecode(), tc);
    EXPECT_TRUE(palette.needsRedraw());
}

TEST(CompositionPorts, PortLinesAndTypes)
{
    // Two of the five port lines are malformed and get dropped: "bad" never closes its quote, and
    // "9bad" starts with a digit and so cannot name a uniform. The rest are kept, so one broken
    // line does not spoil the others.
    const QByteArray source = "// port exposure name=\"Exposure\" min=-2 max=2 default=0\n"
                              "// port gain name=\"Gain\" default=4\n"
                              "//port bad name=\"unterminated\n"
                              "// port 9bad name=\"x\"\n"
                              "// port tint default=#ff0000\n"
                              "uniform float exposure;\n";
    const auto lines = CompositionPorts::parsePortLines(source);
    EXPECT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.value("exposure").name, "Exposure");
    EXPECT_EQ(*lines.value("exposure").minimum, -2);
    // The limits are optional values: a line that gives none leaves them unset instead of 0.
    EXPECT_FALSE(lines.value("gain").maximum.has_value());
    const std::vector<CompositionUniform> uniforms{{"image", GL_SAMPLER_2D_RECT}, {"exposure", GL_FLOAT},
                                                   {"gain", GL_FLOAT},           {"flag", GL_BOOL},
                                                   {"tint", GL_FLOAT_VEC3},      {"matrix", GL_FLOAT_MAT4},
                                                   {"rasterWidth", GL_FLOAT}};
    // The uniforms decide which ports exist and in what order; the lines just add names, limits
    // and defaults. "image" and "flag" therefore become ports without having a line.
    const std::vector<CompositionPort> ports = CompositionPorts::portsFor(uniforms, lines);
    ASSERT_EQ(ports.size(), 5u) << "a matrix and the raster size are no ports";
    QStringList kinds;
    for (const CompositionPort& port : ports)
        kinds << CompositionPorts::sidebarKindFor(port);
    // Both floats differ by their limits: "exposure" has a minimum and a maximum and gets a
    // slider, "gain" has neither and gets a text field. A three-part vector is edited as a colour.
    EXPECT_EQ(kinds, (QStringList{"SourceItem", "SliderItem", "TextFieldItem", "CheckBoxItem", "ColorItem"}));
    EXPECT_EQ(ports[1].defaultValue.toDouble(), 0.0);
    EXPECT_EQ(ports[2].defaultValue.toDouble(), 4.0);
    EXPECT_EQ(ports[4].defaultValue.value<QColor>(), QColor(Qt::red));
    // Without a port line the uniform's own name is shown.
    EXPECT_EQ(ports[3].name, "flag");
}

TEST(CompositionPorts, AnIntPortTakesTheNearestWholeNumber)
{
    const auto ports = CompositionPorts::portsFor({{"steps", GL_INT}, {"gain", GL_FLOAT}}, {});
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_TRUE(ports[0].integer);
    const struct {
        QVariant written;
        QVariant expected;
    } cases[] = {{2.6, 3}, {-1.4, -1}, {QStringLiteral("7"), 7}, {QStringLiteral("x"), QVariant()}, {1e12, INT32_MAX}};
    for (const auto& c : cases) {
        const QVariant set = CompositionPorts::uniformValue(ports[0], c.written);
        EXPECT_EQ(set, c.expected) << c.written.toString().toStdString();
        if (c.expected.isValid()) {
            // QVariant compares numbers across types, so 3.0 would pass the equality check above;
            // the type needs its own check.
            EXPECT_EQ(set.metaType().id(), QMetaType::Int) << "an int uniform is set as an int";
        }
    }
    EXPECT_EQ(CompositionPorts::uniformValue(ports[1], 2.6), QVariant(2.6)) << "a float keeps its fraction";
}

TEST(CompositionPorts, OversizedLinesAreSkipped)
{
    // The line is well formed apart from its length, so an empty result shows that it is dropped
    // whole and not cut short.
    QByteArray source = "// port big name=\"" + QByteArray(5000, 'x') + "\"\n";
    EXPECT_TRUE(CompositionPorts::parsePortLines(source).isEmpty());
}

TEST(PaletteKinds, TheFolderRegistersItsContents)
{
    // Contents are looked up by kind name, so registration has to come before any lookup.
    registerPaletteKinds();
    for (const char* kind : {"PreviewPaletteContent", "TimeCodePaletteContent", "QuartzComposerPaletteContent"})
        EXPECT_TRUE(PaletteKinds::isRegistered(kind)) << kind;
}

// Run from the build tree (as this test is, and as scripts/run.sh runs the application), the
// shipped compositions are found: the menu lists them without an install.
TEST(Compositions, TheShippedOnesAreFoundFromTheBuildTree)
{
    // Only file names are collected, because the folders depend on where the build tree lies; a
    // failure prints the folders that were searched.
    const QStringList folders = KTOrvanePaletteController::sharedOrvanePaletteController().compositionFolders();
    QStringList names;
    for (const QString& folder : folders)
        for (const QString& file : KTOrvanePaletteController::compositionFilesIn(folder))
            names << QFileInfo(file).fileName();
    EXPECT_TRUE(names.contains(QStringLiteral("Wipe.frag"))) << qPrintable(folders.join(", "));
}
