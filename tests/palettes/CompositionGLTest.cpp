// The composition palette through GL: a shipped composition's ports become sidebar controls and
// the source's picture feeds its image port; a composition that fails is not retried every frame.

#include "PaletteGLSupport.h"

#include "controls/SideBarKinds.h"
#include "controls/VideoSourceList.h"
#include "palettes/QuartzComposerPaletteContent.h"
#include "sources/VideoSource.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvane::test;

namespace {

QString shipped(const char* name)
{
    return qEnvironmentVariable("ORVANE_SOURCE_DIR") + "/resources/compositions/" + name;
}

class CompositionGL : public BoundPaletteGLTest<QuartzComposerPaletteContent> {
protected:
    void SetUp() override
    {
        BoundPaletteGLTest::SetUp();
        registerBuiltinSideBarKinds();
    }
    void deliver() { device->deliver(bars()); }
};

} // namespace

TEST_F(CompositionGL, PortsBecomeControlsAndTheSourceFeedsTheImage)
{
    palette->setQtzCompositionPath(shipped("False Color.frag"));
    EXPECT_EQ(palette->getStateAsDict().value("qtzCompositionPath").toString(), shipped("False Color.frag"));
    deliver();
    ASSERT_TRUE(palette->hasRenderer());
    EXPECT_EQ(palette->rasterSize(), QSizeF(320, 180));
    const std::vector<CompositionPort> ports = palette->ports();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].type, CompositionPort::Image);
    EXPECT_EQ(ports[1].name, "Exposure");
    EXPECT_EQ(*ports[1].minimum, -2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette->resolvePatchKeyPath("patch.exposure.value") != nullptr; }, 10000));
    EXPECT_EQ(palette->resolvePatchKeyPath("patch.nothing.value"), nullptr);
    palette->resolvePatchKeyPath("patch.exposure.value")->setValue(0.0);
    // The image port's sidebar row writes the chosen source as it does for every source row.
    ASSERT_TRUE(palette->resolvePatchKeyPath("patch." + ports[0].key + ".value"));
    palette->resolvePatchKeyPath("patch." + ports[0].key + ".value")
        ->setValue(QVariant::fromValue(SelectedVideoSource{source, nullptr}));
    deliver();
    const QImage picture = view->renderToImage();
    // The white bar at the left is a highlight: red in the ramp.
    const QColor left = pixelAt(picture, 10, 90);
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 60);
}

TEST_F(CompositionGL, AFailedCompositionIsNotRetriedUntilThePathChanges)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath("Broken.frag");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("void main() { this is not glsl }\n");
    file.close();
    LogLines log;
    palette->setQtzCompositionPath(bad);
    deliver();
    deliver();
    deliver();
    EXPECT_FALSE(palette->hasRenderer());
    EXPECT_EQ(palette->failedPath(), bad);
    EXPECT_EQ(log.count("Cannot create QCRenderer"), 1);
    palette->setQtzCompositionPath(shipped("Difference.frag"));
    deliver();
    ASSERT_TRUE(palette->hasRenderer());
    QStringList kinds;
    for (const CompositionPort& port : palette->ports())
        kinds << CompositionPorts::sidebarKindFor(port);
    EXPECT_EQ(kinds, (QStringList{"SourceItem", "SourceItem", "TextFieldItem"})) << "gain has no range";
}
