/*
 * Drives a source controller through its public calls and checks how its list of slots and the
 * palettes bound to them change together. The fixture gives each test a fresh controller, a
 * temporary folder for saved sources, a scripted alert presenter and a count of list-change
 * notices. Fake palettes are bound to sources, then the binding is read back from the controller
 * or from the copy it pushed into the palette. The controller outlives the locals of a test body,
 * so several tests unbind their palettes before they end.
 */
#include "platform/NotificationCenter.h"
#include "platform/ScriptedAlertPresenter.h"
#include "sources/KTVideoSourceController.h"
#include "sources/SavedSourceFiles.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoDeviceClasses.h"
#include "sources/VideoSource.h"

#include "SourceSpies.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

namespace {

// Carries just what the tests need of a palette tree: a tile flag, links to children and parent,
// and the last copy received. The links are raw pointers that a test must set by hand in both
// directions, since nothing here keeps them consistent.
class FakePalette : public VideoSourcePalette {
public:
    // In `tile(tile)` the outer name is the member and the inner one the parameter.
    explicit FakePalette(bool tile = false) : tile(tile) {}
    bool isSourceBarTile() const override { return tile; }
    std::vector<VideoSourcePalette*> subPalettes() const override { return children; }
    VideoSourcePalette* parentPalette() const override { return parent; }
    // Each call overwrites the previous copy, so a test sees only the latest state, not how many
    // updates led to it.
    void setSourceCopy(const SourceCopy& made) override { copy = made; }
    bool tile;
    SourceCopy copy;
    std::vector<VideoSourcePalette*> children;
    VideoSourcePalette* parent = nullptr;
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Recall builds devices from the class name in a saved file, so the built-in classes must
        // be registered before a test recalls one.
        VideoDeviceClasses::registerBuiltInDeviceClasses();
        // This only names a folder inside the temporary directory; a test that writes there
        // directly has to create it first.
        controller.setSavedSourceFolder(dir.filePath("Orvane"));
        alerts = std::make_shared<orvane::ScriptedAlertPresenter>();
        orvane::AlertPresenter::setCurrent(alerts);
        // The callback captures the fixture, so it must be removed before the fixture is
        // destroyed.
        observer = orvane::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("SourceListChanged"), nullptr, [this](const orvane::Notification&) { ++listChanges; });
    }
    void TearDown() override
    {
        // The observer goes first, because the default centre outlives the fixture and clearing
        // the sources should no longer reach `listChanges`.
        orvane::NotificationCenter::defaultCenter().removeObserver(observer);
        controller.destroyAllSources();
        orvane::AlertPresenter::setCurrent(nullptr);
    }
    // The device is named but not set up or started, which is enough for tests that only look at
    // slots and bindings.
    static std::unique_ptr<OVVideoDevice> testPatterns(const QString& name = QStringLiteral("Bars"))
    {
        auto device = std::make_unique<TestPatternVideoDevice>();
        device->setDeviceName(name);
        return device;
    }

    // Members are destroyed in reverse order, so the controller is gone before the temporary
    // directory is deleted.
    QTemporaryDir dir;
    KTVideoSourceController controller;
    std::shared_ptr<orvane::ScriptedAlertPresenter> alerts;
    orvane::NotificationCenter::ObserverId observer = 0;
    // Other list operations raise this too, so a test that expects an exact number compares it
    // with a value taken just before.
    int listChanges = 0;
};

TEST_F(ControllerTest, SlotColoursFollowTheHueSequence)
{
    // Each hue is the one before plus 0.62, wrapped at 1: 0.6 + 0.62 = 1.22 gives 0.22, then 0.84,
    // then 1.46 gives 0.46.
    const float hues[] = {0.6f, 0.22f, 0.84f, 0.46f};
    for (uint32_t i = 0; i < 4; ++i) {
        const QColor c = KTVideoSourceController::colorAtIndex(i);
        // QColor stores these components as integers, so the hues cannot be compared for exact
        // equality.
        EXPECT_NEAR(c.hsvHueF(), hues[i], 0.002) << i;
        EXPECT_NEAR(c.hsvSaturationF(), 0.6, 0.002);
        EXPECT_NEAR(c.valueF(), 0.2, 0.002);
    }
}

TEST_F(ControllerTest, DevicesFillEmptySlotsFirstAndPalettesFollow)
{
    controller.padSourceCountTo(3);
    FakePalette palette;
    controller.setSourceForPalette(&palette, controller.sourceAtIndex(1).get());
    // With slot 0 filled, slot 1 becomes the first empty one, and it is the slot the palette is
    // bound to.
    controller.sourceAtIndex(0)->setVideoDevice(testPatterns());

    auto source = controller.addVideoDeviceAsSource(testPatterns(QStringLiteral("Second")));
    EXPECT_EQ(controller.indexOfSource(source.get()), 1);
    EXPECT_EQ(controller.sourceForPalette(&palette), source.get()) << "palettes of the empty slot show the device";
    EXPECT_EQ(controller.sourceCount(), 3u);

    // This fills the last empty slot, so the next device must go to index 3.
    controller.sourceAtIndex(2)->setVideoDevice(testPatterns());
    auto fourth = controller.addVideoDeviceAsSource(testPatterns(QStringLiteral("Fourth")));
    EXPECT_EQ(controller.indexOfSource(fourth.get()), 3) << "no empty slot: a new one is appended";
    EXPECT_GT(listChanges, 0);
}

TEST_F(ControllerTest, ReplacingKeepsPalettesButNotTheTile)
{
    auto source = controller.addVideoDeviceAsSource(testPatterns());
    // Only `tile` is a source bar tile; `inTile` is an ordinary palette inside it, and `scope`
    // stands alone.
    FakePalette scope, tile(true), inTile;
    inTile.parent = &tile;
    tile.children = {&inTile};
    controller.setSourceForPalette(&scope, source.get());
    controller.setSourceForPalette(&tile, source.get());
    EXPECT_EQ(controller.sourceForPalette(&inTile), source.get()) << "children are bound with their parent";

    auto replacement = std::make_shared<VideoSource>();
    replacement->setVideoDevice(testPatterns(QStringLiteral("New")));
    controller.replaceSourceAtIndex(0, replacement);
    EXPECT_EQ(controller.sourceForPalette(&scope), replacement.get());
    EXPECT_EQ(controller.sourceForPalette(&tile), nullptr) << "the old source left the list with its tile";
    // The palettes are destroyed before `source` and the controller, so the bindings are cleared
    // while the palettes still exist.
    controller.setSourceForPalette(&tile, nullptr);
    controller.setSourceForPalette(&scope, nullptr);
}

TEST_F(ControllerTest, ReplacingHandsTheRecordersOverForGood)
{
    auto source = controller.addVideoDeviceAsSource(testPatterns());
    auto recorder = std::make_shared<sourcetest::SpyRecorder>();
    // The link has two ends, the recorder's pointer to its source and the source's list of
    // recorders, and a replacement has to move both.
    recorder->setSource(source.get());
    source->addRecorder(recorder);

    auto replacement = std::make_shared<VideoSource>();
    replacement->setVideoDevice(testPatterns(QStringLiteral("New")));
    controller.replaceSourceAtIndex(0, replacement);
    source.reset(); // the old source goes: it must not take the recorder with it
    EXPECT_EQ(recorder->source, replacement.get());
    ASSERT_TRUE(replacement->hasRecorder());
    // Starting through the replacement shows that its own recorder list works, not just the
    // recorder's back pointer.
    replacement->startRecord();
    EXPECT_TRUE(recorder->recording);
    replacement->stopRecord();
    EXPECT_FALSE(recorder->recording) << "the record toggle still reaches the recorder";
}

// The titles of the items of the submenu called `title` of a source menu, as it opens.
QStringList submenuItems(KTVideoSourceController& controller, const QString& title, bool* allEnabled = nullptr)
{
    QMenu menu;
    controller.addSourcesInline(&menu, nullptr);
    for (QAction* item : menu.actions()) {
        // An item with the right title but no submenu is passed over, and the search goes on.
        if (item->text() != title || !item->menu())
            continue;
        // Emitting the signal stands in for opening the submenu, so items filled in on demand
        // appear without a popup on screen.
        emit item->menu()->aboutToShow();
        QStringList titles;
        // An empty submenu therefore counts as all enabled.
        bool enabled = true;
        for (QAction* each : item->menu()->actions()) {
            titles << each->text();
            enabled = enabled && each->isEnabled();
        }
        // The flag is written only when the submenu was found; otherwise the caller's value stays
        // as it was.
        if (allEnabled)
            *allEnabled = enabled;
        return titles;
    }
    // A marker entry rather than an empty list, so that a missing submenu cannot pass for one
    // without items.
    return {QStringLiteral("(no such submenu)")};
}

TEST_F(ControllerTest, LiveMenusSayWhenThereIsNothingAndListCardClassesThatRegisterAsPlugIns)
{
    bool enabled = true;
    // The result depends on the devices of the machine, so the placeholder is checked only when
    // there are none. This has to come before the card class below is registered, because that
    // adds a device.
    if (controller.liveDeviceList().isEmpty()) {
        EXPECT_EQ(submenuItems(controller, "Add New Live Source", &enabled), QStringList{"No devices"});
        EXPECT_FALSE(enabled);
    }

    // A capture-card class built into the program lists its cards as a loaded plug-in would.
    OVVideoDevicePlugin card;
    card.className = QStringLiteral("FakeCardVideoDevice");
    // The menu only lists the card and the test never opens it, so a factory that returns null is
    // enough.
    card.create = [] { return std::unique_ptr<OVVideoDevice>(); };
    card.pluginVersion = [] { return int32_t(2); };
    card.DeviceList = [] {
        // The class key repeats `className`, which ties the listed card to the class registered
        // for it.
        return QVariantList{QVariantMap{{kDeviceNameKey, QStringLiteral("Card One")}, {kDeviceEnabledKey, true},
                                        {kDeviceClassKey, QStringLiteral("FakeCardVideoDevice")}}};
    };
    VideoDeviceClasses::registerPluginDeviceClass(card);
    EXPECT_TRUE(submenuItems(controller, "Add New Live Source").contains("Card One"));
}

TEST_F(ControllerTest, DeletingLeavesAnEmptySlotOnlyWhenPalettesUseIt)
{
    auto used = controller.addVideoDeviceAsSource(testPatterns());
    auto unused = controller.addVideoDeviceAsSource(testPatterns(QStringLiteral("Unused")));
    FakePalette palette;
    controller.setSourceForPalette(&palette, used.get());

    // No palette shows this source, so its slot goes with it and the count drops from 2 to 1.
    controller.deleteSource(unused.get());
    EXPECT_EQ(controller.sourceCount(), 1u);
    // A palette is bound here, so the slot survives with a source that has no device, and the
    // palette is moved to that source.
    controller.deleteSource(used.get());
    ASSERT_EQ(controller.sourceCount(), 1u);
    EXPECT_EQ(controller.sourceAtIndex(0)->videoDevice(), nullptr);
    EXPECT_EQ(controller.sourceForPalette(&palette), controller.sourceAtIndex(0).get());
    controller.setSourceForPalette(&palette, nullptr);
    controller.deleteSource(controller.sourceAtIndex(0).get());
    EXPECT_EQ(controller.sourceCount(), 0u) << "an empty slot nobody uses is removed";

    // The source's own tile, with the picture in it, does not keep a slot.
    auto tiled = controller.addVideoDeviceAsSource(testPatterns(QStringLiteral("Tiled")));
    FakePalette tile(true), inTile;
    inTile.parent = &tile;
    tile.children = {&inTile};
    controller.setSourceForPalette(&tile, tiled.get());
    controller.deleteSource(tiled.get());
    EXPECT_EQ(controller.sourceCount(), 0u);
    // The controller no longer lists this source, so the palettes are taken off the source itself,
    // which `tiled` still keeps alive.
    tiled->removePaletteFromDelegates(&inTile);
    tiled->removePaletteFromDelegates(&tile);
}

TEST_F(ControllerTest, ReorderingKeepsPalettesInTheirSlots)
{
    auto a = controller.addVideoDeviceAsSource(testPatterns(QStringLiteral("A")));
    auto b = controller.addVideoDeviceAsSource(testPatterns(QStringLiteral("B")));
    FakePalette first, second;
    controller.setSourceForPalette(&first, a.get());
    controller.setSourceForPalette(&second, b.get());
    // The bindings follow the position, not the source: `first` stays in slot 0 and now shows B,
    // `second` stays in slot 1 and shows A.
    controller.reorderSourcesToMatchArray({b, a});
    EXPECT_EQ(controller.indexOfSource(b.get()), 0);
    EXPECT_EQ(controller.sourceForPalette(&first), b.get());
    EXPECT_EQ(controller.sourceForPalette(&second), a.get());

    controller.reorderSourcesToMatchArray({b}); // not the same sources: refused
    EXPECT_EQ(controller.sourceCount(), 2u);
    controller.setSourceForPalette(&first, nullptr);
    controller.setSourceForPalette(&second, nullptr);
}

// Drawing threads never read the list: each palette holds a copy of what it shows of its source,
// renewed at every change of a binding or of the list.
TEST_F(ControllerTest, PalettesHoldACopyOfTheirSourceForDrawing)
{
    auto a = controller.addVideoDeviceAsSource(testPatterns(QStringLiteral("A")));
    auto b = controller.addVideoDeviceAsSource(testPatterns(QStringLiteral("B")));
    EXPECT_EQ(controller.sourceCountForDrawing(), 2u);
    FakePalette palette, child;
    palette.children = {&child};
    child.parent = &palette;
    // An empty `slot` means that the palette must hold no colour at all. The ASSERT leaves only
    // this lambda, before an absent colour would be dereferenced, and the test itself goes on.
    auto shows = [](const FakePalette& p, bool device, std::optional<uint32_t> slot) {
        EXPECT_EQ(p.copy.hasDevice, device);
        ASSERT_EQ(p.copy.colour.has_value(), slot.has_value());
        if (slot) {
            EXPECT_EQ(p.copy.colour->rgba(), KTVideoSourceController::colorAtIndex(*slot).rgba());
        }
    };
    controller.setSourceForPalette(&palette, b.get());
    shows(palette, true, 1u);
    shows(child, true, 1u);
    controller.reorderSourcesToMatchArray({b, a}); // the palette stays in slot 1, now a's
    shows(palette, true, 1u);
    // The copy loses its device but keeps the colour of slot 1, because the palette is still bound
    // to the empty slot.
    controller.deleteSource(a.get()); // the slot stays, empty, with its palettes
    shows(palette, false, 1u);
    shows(child, false, 1u);
    // After the reordering B sits in slot 0, so the colour changes along with the device.
    controller.setSourceForPalette(&palette, b.get());
    shows(palette, true, 0u);
    controller.setSourceForPalette(&palette, nullptr);
    shows(palette, false, std::nullopt);
    shows(child, false, std::nullopt);
    // TearDown calls this again, so it must also work on an empty list.
    controller.destroyAllSources();
    EXPECT_EQ(controller.sourceCountForDrawing(), 0u);
}

TEST_F(ControllerTest, SaveAndRecallRoundTrip)
{
    auto device = std::make_unique<TestPatternVideoDevice>();
    device->setupAsyncWithAttributes({});
    device->setSelectedVideoFormat(FourCC("v210"));
    // The name holds a parent step and a slash, which must not lead the saved file out of the
    // folder.
    device->setDeviceName(QStringLiteral("../Studio/Bars"));
    auto source = controller.addVideoDeviceAsSource(std::move(device));
    ASSERT_TRUE(controller.saveSettingsForSource(source.get()));
    ASSERT_EQ(controller.savedSources().size(), 1);
    const QString path = controller.savedSources().first();
    // The added slash matters: without it a sibling folder whose name merely starts the same would
    // pass.
    EXPECT_TRUE(path.startsWith(controller.savedSourceFolder() + "/")) << qPrintable(path);
    EXPECT_FALSE(path.contains(QStringLiteral("/../")));

    const auto root = SavedSourceFiles::read(path);
    ASSERT_TRUE(root.has_value());
    QStringList keys = root->keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"recorderArray", "sourceType", "videoDevice", "videoSource"}));
    EXPECT_EQ(root->value("sourceType").toString(), QStringLiteral("TestPatternVideoDevice"));

    // The list is emptied first, so the one source counted below can only come from the file.
    controller.destroyAllSources();
    controller.recallSourceSettings(path);
    ASSERT_EQ(controller.sourceCount(), 1u);
    auto* recalled = qobject_cast<TestPatternVideoDevice*>(controller.sourceAtIndex(0)->videoDevice());
    ASSERT_NE(recalled, nullptr);
    EXPECT_EQ(recalled->selectedVideoFormat(), FourCC("v210"));
    // The test never sets this device up, so recall must have started it.
    EXPECT_TRUE(recalled->isSetupAndRunning());
}

TEST_F(ControllerTest, RecallMakesOnlyRegisteredClasses)
{
    QDir().mkpath(controller.savedSourceFolder());
    const QString path = controller.savedSourceFolder() + "/evil.ovs";
    // QFile is a real Qt class but not a registered video device class, so its name must not
    // produce a source.
    ASSERT_TRUE(SavedSourceFiles::write(path, {{"sourceType", "QFile"}, {"videoDevice", QVariantMap{}}}));
    const int before = listChanges;
    controller.recallSourceSettings(path);
    EXPECT_EQ(controller.sourceCount(), 0u);
    EXPECT_EQ(listChanges, before + 1) << "the list is announced all the same";
    controller.recallSourceSettings(controller.savedSourceFolder() + "/missing.ovs");
    EXPECT_EQ(controller.sourceCount(), 0u);
}

TEST_F(ControllerTest, SaveFailureShowsTheAlert)
{
    // A name made only of spaces makes the save fail, without any need for a broken folder.
    auto source = controller.addVideoDeviceAsSource(testPatterns(QStringLiteral("   ")));
    EXPECT_FALSE(controller.saveSettingsForSource(source.get()));
    // Stops the test here if no alert came, since the next line reads the first entry.
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText, QStringLiteral("Error saving source"));
}

TEST_F(ControllerTest, MenusOfferTheRightItems)
{
    auto source = controller.addVideoDeviceAsSource(testPatterns());
    // The caller owns the returned menu, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> withDevice(controller.getSourceMenuForSelectedSource(source.get()));
    QStringList titles;
    for (QAction* action : withDevice->actions())
        titles << action->text();
    // The checks below pick items by position: 0 is saving, 3 the movie source and 5 the test
    // patterns.
    EXPECT_EQ(titles, (QStringList{"Save Source", "Recall Saved Source", "Replace With Live Source",
                                   "Replace With Movie Source", "Replace With Peerline Source",
                                   "Replace With Test Patterns"}));
    EXPECT_TRUE(withDevice->actions()[0]->isEnabled());
    EXPECT_TRUE(withDevice->actions()[3]->isEnabled()) << "the movie-file device is built in";

    // Without a selected source there is nothing to save, and the entries add a source instead of
    // replacing one.
    std::unique_ptr<QMenu> empty(controller.getSourceMenuForSelectedSource(nullptr));
    EXPECT_FALSE(empty->actions()[0]->isEnabled());
    EXPECT_EQ(empty->actions()[5]->text(), QStringLiteral("Add Test Patterns"));
    empty->actions()[5]->trigger();
    EXPECT_EQ(controller.sourceCount(), 2u) << "Add Test Patterns opens a test pattern source";
}

} // namespace
