// The engine debug window's model side: the popup, the outline of kernels and properties, and the
// recompile button. Widgets only (offscreen platform).

#include "engine/KTProcessingEngine.h"
#include "engine/TRXDebugController.h"

#include <QComboBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// A directory the test can grow while the window exists. Indexes are not checked, and source i
// belongs to popup row i + 1, because row 0 is "None Selected".
class FakeSources : public EngineSourceDirectory {
public:
    std::vector<std::pair<VideoSource*, QString>> sources;
    int sourceCount() const override { return int(sources.size()); }
    VideoSource* sourceAtIndex(int i) const override { return sources[size_t(i)].first; }
    QString sourceDescription(int i) const override { return sources[size_t(i)].second; }
};

// Only the address of this byte matters: it serves as a distinct source pointer, and the test
// never reads through it.
char gSourceIdentity;

} // namespace

TEST(TRXDebugController, PopupOutlineAndRecompile)
{
    FakeSources directory;
    TRXDebugController window(&directory);
    ASSERT_EQ(window.chooser()->count(), 1);
    EXPECT_EQ(window.chooser()->itemText(0), "None Selected");

    auto* source = reinterpret_cast<VideoSource*>(&gSourceIdentity);
    directory.sources.push_back({source, "Bars"});
    // The directory is a plain vector that tells nobody of changes, so the menu is reloaded
    // explicitly.
    window.reloadTRXDebugMenu();
    ASSERT_EQ(window.chooser()->count(), 2);
    EXPECT_EQ(window.chooser()->itemText(1), "Bars");

    auto engine = KTProcessingEngine::sharedProcessingEngineForSource(source);
    auto output = std::make_shared<KTProcessingEngineOutput>();
    // 0x7472616E is 1953653102 in decimal and "tran" as four characters, the two forms expected in
    // the outline for an id without a name.
    output->setProperty(0x7472616E, 1);
    engine->addKernelNamed("WaveformWeighted", output);
    engine->addKernelNamed("Empty", std::make_shared<KTProcessingEngineOutput>());

    window.selectNewTRXInstance(1);
    EXPECT_EQ(window.engine(), engine);
    QTreeWidget* outline = window.kernelProperties();
    ASSERT_EQ(outline->topLevelItemCount(), 2);
    QTreeWidgetItem* kernel = outline->topLevelItem(0);
    EXPECT_EQ(kernel->text(0), "WaveformWeighted");
    // The test set one property; the other two rows are expected from the output itself.
    ASSERT_EQ(kernel->childCount(), 3);
    EXPECT_EQ(kernel->child(0)->text(0), "OVOutputBufferSubsamplingProp");
    EXPECT_EQ(kernel->child(1)->text(0), "OVOutputBufferBitDepthPerPixelProp");
    EXPECT_EQ(kernel->child(1)->text(1), "256");
    EXPECT_EQ(kernel->child(2)->text(0), "Unknown (1953653102 - tran)");

    engine->triggerRecompile();
    window.retriggerCompile();
    EXPECT_EQ(engine->currentState(), KTProcessingEngine::NeedsCompile);

    // Row 0 must drop the engine and empty the same outline widget that was filled before.
    window.selectNewTRXInstance(0);
    EXPECT_FALSE(window.engine());
    EXPECT_EQ(outline->topLevelItemCount(), 0);
    // The engine is shared by source pointer, so it is released explicitly rather than left
    // registered under this test's address.
    KTProcessingEngine::releaseEnginesForSource(source);
}

// A "Name" entry is used as it stands, a "ParamID" is translated to a property name, and an empty
// item gives an empty string.
TEST(TRXDebugController, NamesOfOutlineItems)
{
    EXPECT_EQ(TRXDebugController::nameForItem({{"Name", "SlugAlert"}}), "SlugAlert");
    EXPECT_EQ(TRXDebugController::nameForItem({{"ParamID", 1}, {"Value", 4}}), "OVOutputBufferWidthProp");
    EXPECT_EQ(TRXDebugController::nameForItem({{"ParamID", 14}}), "OVVectorLaneWidth");
    EXPECT_EQ(TRXDebugController::nameForItem({}), "");
}
