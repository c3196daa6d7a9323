// The meter palettes apart from drawing: saved state (and what a hostile layout file cannot set),
// the sidebar rows, the kinds registered at start-up, and the scale following the polled channels.
#include "MeterPaletteTestSupport.h"

#include "controls/SideBarKinds.h"
#include "palettes/PaletteKinds.h"
#include "scopes/AudioMeterPaletteContent.h"
#include "scopes/AudioMeterPaletteGrats.h"
#include "scopes/MeterPaletteKinds.h"
#include "scopes/SurroundMeterPaletteContent.h"
#include "scopes/SurroundMeterPaletteGrats.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <limits>

namespace {

using namespace metertest;

// Restores one palette's saved state into a second one and checks the values both on the palette
// and on its grats object, which keeps its own channel count, scale and visibility that a restore
// has to update too.
TEST(AudioMeterPalette, SavedStateRoundTrips)
{
    AudioMeterPaletteContent saved;
    saved.setChannelCount(6);
    saved.setScaleSelection(-14);
    saved.setPeakHold(true);
    saved.setShowGrats(true);
    saved.grats()->setGratColor(QColor(255, 255, 255, 128)); // as the defaults give it
    saved.grats()->setGratIntensity(0.3f);
    const QVariantMap state = saved.getStateAsDict();

    AudioMeterPaletteContent restored;
    // The colour is set by hand on the second palette too, before the state goes in, so both start
    // from the same base and the 0.3 intensity has to come from the state.
    restored.grats()->setGratColor(QColor(255, 255, 255, 128));
    restored.setStateFromDict(state);
    EXPECT_EQ(restored.channelCount(), 6);
    EXPECT_EQ(restored.grats()->channelCount(), 6);
    EXPECT_EQ(restored.scaleSelection(), -14);
    EXPECT_EQ(restored.grats()->scaleSelection(), -14);
    EXPECT_TRUE(restored.peakHold());
    EXPECT_TRUE(restored.showGrats());
    EXPECT_TRUE(restored.grats()->showGrats());
    EXPECT_FLOAT_EQ(restored.grats()->gratIntensity(), 0.3f);
    // Saving again and comparing whole maps also covers keys that have no check of their own
    // above.
    EXPECT_EQ(restored.getStateAsDict(), state);

    // Layout files written as JSON carry whole numbers as doubles.
    restored.setStateFromDict({{"channelCount", 8.0}, {"scaleSelection", -20.0}});
    // 8 and -20 differ from the 6 and -14 restored before, so these checks pass only if the
    // doubles were really taken.
    EXPECT_EQ(restored.channelCount(), 8);
    EXPECT_EQ(restored.scaleSelection(), -20);
}

TEST(AudioMeterPalette, HostileSavedValuesChangeNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each entry fails in its own way: whole numbers that are no permitted count or scale, a
    // fraction, NaN, doubles far outside the range of int, and wrong types. The string "8" is
    // refused although the double 8.0 is accepted, so the type counts as well as the value.
    const QVariant hostile[] = {0, 1, 3, 7, 10, -2, 2.5, nan, 1e300, -1e300, QStringLiteral("8"), true, QVariantList{2}};
    for (const QVariant& value : hostile) {
        AudioMeterPaletteContent meters;
        // The starting values are valid and absent from the list, so a value that slipped through
        // would show as a change.
        meters.setChannelCount(4);
        meters.setScaleSelection(-14);
        meters.setShowGrats(true);
        meters.grats()->setGratIntensity(0.4f);
        // Whole numbers are fair intensities, so their rows send NaN as the intensity.
        meters.setStateFromDict(
            {{"channelCount", value}, {"scaleSelection", value}, {"gratIntensity", value.typeId() == QMetaType::Int ? QVariant(nan) : value}});
        EXPECT_EQ(meters.channelCount(), 4) << value.toString().toStdString();
        EXPECT_EQ(meters.grats()->channelCount(), 4);
        EXPECT_EQ(meters.scaleSelection(), -14);
        EXPECT_FLOAT_EQ(meters.grats()->gratIntensity(), 0.4f);
    }
    AudioMeterPaletteContent meters;
    meters.setShowGrats(true);
    // The integer 1 does not pass for a bool, so peakHold stays false.
    meters.setStateFromDict({{"showGrats", QStringLiteral("no")}, {"peakHold", 1}, {"gratIntensity", 5.0}});
    EXPECT_TRUE(meters.showGrats());
    EXPECT_FALSE(meters.peakHold());
    // The sidebar's binding goes through the same setter.
    EXPECT_TRUE(meters.setProperty("channelCount", 0));
    // A true result from setProperty says only that the property was written, not what the setter
    // made of the 0, so the count is read back: -1, the automatic mode.
    EXPECT_EQ(meters.channelCount(), -1);
}

TEST(SurroundMeterPalette, SavesScaleAndGratsButNeitherOrderNorPeakHold)
{
    SurroundMeterPaletteContent saved;
    saved.setShowGrats(true);
    saved.setScaleSelection(-20);
    saved.setPeakHold(true);
    saved.setChannelMapping(9);
    const QVariantMap state = saved.getStateAsDict();
    // Comparing the whole map proves the absence of the order and the peak hold, both set above to
    // values other than their defaults.
    EXPECT_EQ(state, (QVariantMap{{"showGrats", true}, {"scaleSelection", -20}}));

    SurroundMeterPaletteContent restored;
    restored.setStateFromDict(state);
    EXPECT_EQ(restored.scaleSelection(), -20);
    EXPECT_EQ(restored.grats()->scaleSelection(), -20);
    EXPECT_EQ(restored.channelMapping(), 0);
    EXPECT_FALSE(restored.peakHold());

    // Neither number is a known order; after both calls the mapping must be 0.
    restored.setChannelMapping(11);
    restored.setChannelMapping(-1);
    EXPECT_EQ(restored.channelMapping(), 0);
    restored.setChannelMapping(4);
    EXPECT_EQ(restored.grats()->channelMapping(), 4);
    EXPECT_TRUE(restored.grats()->lfeEnabled());
    // Labels map to zero-based channel places: order 4 is L R C LFE Ls Rs, so LFE is 3, and Lc,
    // which it lacks, gives -1.
    EXPECT_EQ(restored.channelMappingForLabel("LFE"), 3);
    EXPECT_EQ(restored.channelMappingForLabel("Lc"), -1);
    restored.closePalette();
}

TEST(SurroundMeterPalette, LfeBarSlidesInAndTheCircleFollows)
{
    SurroundMeterPaletteContent meter;
    meter.setBoundsRect(QRectF(0, 0, 400, 300));
    EXPECT_FALSE(meter.lfeEnabled());
    // The 270-point circle is centred while there is no bar: (400 - 270) / 2 = 65 and (300 - 270)
    // / 2 = 15.
    EXPECT_EQ(meter.surroundCircleInBounds(meter.boundsRect()), QRectF(65, 15, 270, 270));
    meter.setChannelMapping(4);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The animation advances only while events are processed. The deadline, shared with the second
    // loop, turns a stuck animation into a failed check instead of a hang.
    while (meter.lfeTransitionAnimation() < 1.0f && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(meter.lfeTransitionAnimation(), 1.0f);
    EXPECT_EQ(meter.surroundCircleInBounds(meter.boundsRect()), QRectF(35, 15, 270, 270));
    meter.setChannelMapping(0);
    EXPECT_EQ(meter.channelMappingForLabel("LFE"), -1) << "the bar's channel is gone at once";
    // lfeEnabled stays true while the bar slides out, so it marks the end of the animation and not
    // the change of order.
    while (meter.lfeEnabled() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(meter.lfeTransitionAnimation(), 0.0f);
    meter.closePalette();
}

TEST(MeterPalettes, SidebarRowsAndRegisteredKinds)
{
    registerBuiltinSideBarKinds();
    AudioMeterPaletteContent meters;
    // Audio Meters, Channel Count, Scale, Peak Hold; then the scale's Graticules and Grat Intensity.
    EXPECT_EQ(meters.sideBarParameters().size(), 4);
    EXPECT_EQ(meters.parameterSideBarControlsForDisplaySession(1).size(), 6);
    SurroundMeterPaletteContent surround;
    EXPECT_EQ(surround.parameterSideBarControlsForDisplaySession(1).size(), 4) << "no intensity slider";
    // "Reset Peaks" reaches the palette by name.
    EXPECT_TRUE(QMetaObject::invokeMethod(&meters, "resetPeaks", Q_ARG(QObject*, nullptr)));

    registerMeterPaletteKinds();
    for (const char* kind : {"AudioMeterPaletteContent", "SurroundMeterPaletteContent"}) {
        auto palette = PaletteKinds::makePalette(QString::fromLatin1(kind));
        ASSERT_TRUE(palette) << kind;
        // The name must survive the trip to a palette and back, so that a saved kind name finds
        // the same kind again.
        EXPECT_EQ(PaletteKinds::kindNameOf(*palette), QString::fromLatin1(kind));
        auto* meter = dynamic_cast<AudioMeterPaletteBase*>(palette.get());
        ASSERT_TRUE(meter);
        EXPECT_FALSE(meter->showGrats()) << "a plain palette: the layout's state turns the scale on";
        meter->setStateFromDict({{"showGrats", true}});
        EXPECT_TRUE(meter->showGrats());
        palette->closePalette();
    }
}

TEST(AudioMeterPalette, ScaleFollowsThePolledChannelsInAutomaticMode)
{
    struct Row {
        int channels, fixedCount, scaleCount;
    };
    // A fixed count wins over the polled channels (2 polled, 8 fixed: scale 8). With -1 the scale
    // follows them, but 3 is no permitted count and gives 2.
    const Row rows[] = {{6, -1, 6}, {3, -1, 2}, {2, 8, 8}, {8, -1, 8}};
    for (const Row& row : rows) {
        // Declared before the palette so that it is destroyed after it: each tracked output
        // removes itself from this list in its destructor.
        OfflineOutputs outputs;
        AudioMeterPaletteContent meters(outputs.opener());
        meters.setChannelCount(row.fixedCount);
        meterSquareWaves(meters, outputs, std::vector<double>(size_t(row.channels), -25.0));
        // The levels keep one entry per channel fed in, whatever the scale shows: 3 levels beside
        // a scale for 2.
        EXPECT_EQ(meters.levels().lastLevels().size(), size_t(row.channels));
        EXPECT_EQ(meters.grats()->channelCount(), row.scaleCount) << row.channels;
        meters.closePalette();
    }
}

} // namespace
