// The FireWire device base on a simulated bus: the device list, point-to-point connections, VCR
// commands and transport status, set-up errors, restore, unplugging and bus resets, saved state and
// the sidebar.

#include "DeviceSpies.h"
#include "SimulatedAvcBus.h"
#include "support/Waiting.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFVideoDescription.h"
#include "sources/AVCVideoDevice.h"
#include "sources/AvcCodecChecks.h"
#include "sources/SavedSourceFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace avcsim;
using orvane::test::waitUntil;

namespace {

// The base streams nothing; this one "opens" by answering 0 and counts the opens.
class OpeningDevice : public AVCVideoDevice {
public:
    // Atomic, so that the test can read the count while an asynchronous set-up may still be adding
    // to it.
    std::atomic<int> opens{0};
    int32_t answer = 0;

protected:
    int32_t openDevice(const std::shared_ptr<avc::AvcDevice>&) override
    {
        ++opens;
        return answer;
    }
};

// Gives each test an empty bus of its own. The bus factory and the decoder lookup are static
// settings that outlive a single test, so SetUp replaces both, and TearDown clears the lookup
// again for tests outside this fixture.
class AvcBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus = std::make_shared<SimBus>();
        // The lambda captures its own shared pointer, not the fixture, so calling the factory
        // never depends on the fixture object still existing.
        AVCVideoDevice::setBusFactory([b = bus] { return b; });
        AvcCodecChecks::setDecoderLookup(nullptr);
    }
    void TearDown() override { AvcCodecChecks::setDecoderLookup(nullptr); }

    std::shared_ptr<SimBus> bus;
};

// Returns the first entry with that name, or an empty map when there is none; a key looked up in
// the empty map then reads as an invalid QVariant.
QVariantMap entryNamed(const QVariantList& list, const QString& name)
{
    for (const auto& e : list)
        if (e.toMap().value("Name").toString() == name)
            return e.toMap();
    return {};
}

TEST_F(AvcBase, DeviceListNamesClassesAndEnables)
{
    auto dv = bus->add(1, "DV Cam");
    dv->dv = true, dv->dvModeByte = 0x00;
    // A device that offers both formats is listed under the MPEG class, so the MPEG check has to
    // win over the DV one.
    auto both = bus->add(2, "Both");
    both->dv = true, both->mpeg = true, both->mpegModeByte = 0x1A;
    // With an empty name the list builds one from the vendor, here "Unknown Kestrel Camera".
    auto nameless = bus->add(3, "", "Kestrel");
    nameless->dv = true, nameless->dvModeByte = 0x80;
    auto busy = bus->add(4, "Busy");
    busy->dv = true, busy->openedElsewhere = true;
    // The DV mode byte decides support: 0x00 and 0x80 above are accepted, 0x08 is refused with an
    // error text. The device stays in the list, disabled.
    auto odd = bus->add(5, "Odd DV");
    odd->dv = true, odd->dvModeByte = 0x08;
    // Neither format flag is set, so the entry is listed without a class or an Enabled key at all.
    // The GUID has its top bit set, which shows that it is carried as an unsigned 64-bit value.
    auto plain = bus->add(0x8000000000000001ull, "Not a camera");

    const auto list = AVCVideoDevice::DeviceList();
    ASSERT_EQ(list.size(), 6);
    EXPECT_EQ(entryNamed(list, "DV Cam").value("videoSourceClass"), "DVAVCVideoDevice");
    EXPECT_TRUE(entryNamed(list, "DV Cam").value("Enabled").toBool());
    EXPECT_EQ(entryNamed(list, "Both").value("videoSourceClass"), "MPEGAVCVideoDevice");
    EXPECT_TRUE(entryNamed(list, "Both").value("Enabled").toBool());
    EXPECT_TRUE(entryNamed(list, "Unknown Kestrel Camera").value("Enabled").toBool());
    EXPECT_EQ(entryNamed(list, "Unknown Kestrel Camera").value("VendorName"), "Kestrel");
    EXPECT_FALSE(entryNamed(list, "Busy").value("Enabled").toBool());
    EXPECT_TRUE(entryNamed(list, "Busy").value("ErrorDetails").toString().contains("already opened by Orvane"));
    EXPECT_FALSE(entryNamed(list, "Odd DV").value("Enabled").toBool());
    EXPECT_TRUE(entryNamed(list, "Odd DV").value("ErrorDetails").toString().contains("This DV device is of an unsupported type."));
    const auto other = entryNamed(list, "Not a camera");
    EXPECT_FALSE(other.contains("videoSourceClass"));
    EXPECT_FALSE(other.contains("Enabled"));
    EXPECT_EQ(other.value("GUID").toULongLong(), 0x8000000000000001ull);
}

TEST_F(AvcBase, HdvNeedsTheMp2DecoderAndItsVideoDecoders)
{
    auto hdv = bus->add(7, "HDV");
    // 0x9A differs from the 0x1A used above only in the top bit, and is the value reported as PAL
    // in the text checked below.
    hdv->mpeg = true, hdv->mpegModeByte = 0x9A;
    EXPECT_TRUE(entryNamed(AVCVideoDevice::DeviceList(), "HDV").value("Enabled").toBool()); // FFmpeg has both

    // Refuses the audio decoder alone, so the disabled entry can't be blamed on a missing video
    // decoder.
    AvcCodecChecks::setDecoderLookup([](uint32_t codec) { return codec != FourCC(".mp2"); });
    auto entry = entryNamed(AVCVideoDevice::DeviceList(), "HDV");
    EXPECT_FALSE(entry.value("Enabled").toBool());
    EXPECT_TRUE(entry.value("ErrorDetails").toString().contains("requires an Mpeg Audio codec"));

    // Leaves the audio decoder and one video decoder. The entry is then enabled and still carries
    // ErrorDetails listing the two missing codecs, so a non-empty text doesn't by itself mean that
    // a device is unusable.
    AvcCodecChecks::setDecoderLookup([](uint32_t codec) { return codec == FourCC(".mp2") || codec == FourCC("hdv3"); });
    entry = entryNamed(AVCVideoDevice::DeviceList(), "HDV");
    EXPECT_TRUE(entry.value("Enabled").toBool()); // one of the three is enough
    EXPECT_TRUE(entry.value("ErrorDetails").toString().contains("This PAL HDV device"));
    EXPECT_TRUE(entry.value("ErrorDetails").toString().contains("Missing Codecs:\nhdv6\nhdv7\n"));

    QString errors;
    EXPECT_FALSE(AvcCodecChecks::supportsHDVCodec(0x14, &errors));
    EXPECT_TRUE(errors.contains("This Mpeg device is of an unsupported type."));
    // Emptied between the calls, so the second text can only come from the second check; the two
    // mode bytes are refused for different reasons.
    errors.clear();
    EXPECT_FALSE(AvcCodecChecks::supportsHDVCodec(0x33, &errors));
    EXPECT_TRUE(errors.contains("unknown or unsupported type"));
}

// The channel counter moves on for every device it is offered to, even one that ends up without a
// new connection: A takes 0, B 1, Connected uses up 2, Full 3, C is refused 4 and 5 and gets 6,
// and Late later gets 7. In the register the connection count sits in bits 24 to 29, the channel
// in bits 16 to 21 and the rate in bits 14 and 15, so B goes from 0x803FC000 to 0x8101C000.
TEST_F(AvcBase, PointToPointConnectionsTakeChannelsInOrderOncePerRun)
{
    auto a = bus->add(1, "A");
    auto b = bus->add(2, "B");
    b->oPCR = 0x803FC000u; // channel 63, rate 3: the channel is replaced, the rate kept
    auto connected = bus->add(3, "Connected");
    connected->oPCR = 0x81054000; // one connection on channel 5, rate 1
    auto full = bus->add(4, "Full");
    full->oPCR = 0xBF3F0000; // 63 connections on channel 63
    auto c = bus->add(5, "C");
    c->irmHeld = {4, 5};

    AVCVideoDevice::DeviceList();
    EXPECT_EQ(a->oPCR, 0x81000000u);             // channel 0, one connection
    EXPECT_EQ(b->oPCR, 0x8101C000u);             // channel 1, rate 3 kept, count + 1
    EXPECT_EQ(connected->oPCR, 0x81054000u);     // left on its channel (it took 2)
    EXPECT_EQ(full->oPCR, 0xBF3F0000u);          // count 63: refused (it took 3)
    EXPECT_EQ((c->oPCR >> 16) & 0x3F, 6u);       // 4 and 5 are held by the resource manager
    // Taken after the first listing. Listing again must not add a swap, or every refresh of the
    // device list would raise the connection counts and use up channels.
    const int swaps = a->swaps + b->swaps + c->swaps;

    AVCVideoDevice::DeviceList();
    EXPECT_EQ(a->swaps + b->swaps + c->swaps, swaps);
    // Zero swaps in total: both devices are turned down on the value read, before a write to the
    // register is tried.
    EXPECT_EQ(connected->swaps + full->swaps, 0);

    // A device seen later takes the next channel; a failing read or swap leaves the register.
    auto late = bus->add(6, "Late");
    // Broken can be read but its swap fails, while Unreadable already fails at the read. Both must
    // keep 0x803F0000, the unconnected value with count 0 and channel 63.
    auto broken = bus->add(7, "Broken");
    broken->failSwap = true;
    auto unreadable = bus->add(8, "Unreadable");
    unreadable->failingReads = {avc::kOutputMasterPlugRegister};
    AVCVideoDevice::DeviceList();
    EXPECT_EQ((late->oPCR >> 16) & 0x3F, 7u);
    EXPECT_EQ(broken->oPCR, 0x803F0000u);
    EXPECT_EQ(unreadable->oPCR, 0x803F0000u);
}

TEST_F(AvcBase, ChannelCounterStopsAt62)
{
    std::vector<std::shared_ptr<SimDevice>> devices;
    // 64 devices for 63 channels: indexes 0 to 62 get the channel equal to their index and the
    // last one gets none. This relies on the numbering starting at 0 for this test's bus, whatever
    // earlier tests have used.
    for (uint64_t i = 0; i < 64; ++i)
        devices.push_back(bus->add(100 + i, "Many"));
    AVCVideoDevice::DeviceList();
    EXPECT_EQ((devices[62]->oPCR >> 16) & 0x3F, 62u);
    EXPECT_EQ(devices[63]->oPCR, 0x803F0000u); // no channel left: not connected
}

struct Opened {
    std::shared_ptr<SimDevice> sim;
    std::unique_ptr<OpeningDevice> device;
    SpySource source;
};

// Puts a DV deck on the bus and returns once the device holds it. The delegate is set before
// set-up starts, so that nothing reported during set-up is missed. The result lives on the heap
// because the device is given the address of the source member, which must not change when the
// object is returned.
std::unique_ptr<Opened> openOn(SimBus& bus, uint64_t guid = 42)
{
    auto o = std::make_unique<Opened>();
    o->sim = bus.add(guid, "Deck");
    o->sim->dv = true;
    o->device = std::make_unique<OpeningDevice>();
    o->device->setSourceDelegate(&o->source);
    o->device->setupAsyncWithAttributes({{"GUID", QVariant::fromValue<quint64>(guid)}});
    EXPECT_TRUE(waitUntil([&] { return o->device->captureDevice() != nullptr; }));
    return o;
}

TEST_F(AvcBase, VcrCommandsFollowTheTransportState)
{
    auto o = openOn(*bus);
    // The response, mode and state bytes are what the simulated deck answers when asked for its
    // transport state, and queryStatus is the result of that transaction. The last two bytes of an
    // expected command use the same codes as mode and state: playing is C3 75, and so is the play
    // command.
    struct Case {
        const char* name;
        void (AVCVideoDevice::*operation)();
        uint8_t response, mode, state;
        uint32_t queryStatus;
        const char* expected; // hex of the control command, "" for none
    };
    // Pause depends on the mode: C2 gives c27d, which keeps the deck in record, and anything else,
    // a failed query included, gives c37d. Fast forward and rewind pick between winding, fast play
    // and single steps in the same way, and send nothing when the state is in transition or the
    // deck has no medium.
    const std::vector<Case> cases = {
        {"play", &AVCVideoDevice::deviceControlPlay, 0x0C, 0xC3, 0x75, 0, "0020c375"},
        {"stop", &AVCVideoDevice::deviceControlStop, 0x0C, 0xC3, 0x75, 0, "0020c460"},
        {"pause while recording", &AVCVideoDevice::deviceControlPause, 0x0C, 0xC2, 0x75, 0, "0020c27d"},
        {"pause while playing", &AVCVideoDevice::deviceControlPause, 0x0C, 0xC3, 0x75, 0, "0020c37d"},
        {"pause when the query fails", &AVCVideoDevice::deviceControlPause, 0x0C, 0xC2, 0x75, avc::kGeneralError, "0020c37d"},
        {"fast forward while winding", &AVCVideoDevice::deviceControlFastForward, 0x0C, 0xC4, 0x60, 0, "0020c475"},
        {"fast forward while playing", &AVCVideoDevice::deviceControlFastForward, 0x0C, 0xC3, 0x75, 0, "0020c33f"},
        {"fast forward while paused steps", &AVCVideoDevice::deviceControlFastForward, 0x0C, 0xC3, 0x7D, 0, "0020c330"},
        {"fast forward while reverse paused", &AVCVideoDevice::deviceControlFastForward, 0x0C, 0xC3, 0x6D, 0, "0020c330"},
        {"fast forward with no medium", &AVCVideoDevice::deviceControlFastForward, 0x0C, 0xC1, 0x00, 0, ""},
        {"fast forward in transition", &AVCVideoDevice::deviceControlFastForward, 0x0B, 0xC3, 0x75, 0, ""},
        {"rewind while winding", &AVCVideoDevice::deviceControlRewind, 0x0C, 0xC4, 0x60, 0, "0020c465"},
        {"rewind while playing", &AVCVideoDevice::deviceControlRewind, 0x0C, 0xC3, 0x75, 0, "0020c34f"},
        {"rewind while paused steps back", &AVCVideoDevice::deviceControlRewind, 0x0C, 0xC3, 0x7D, 0, "0020c340"},
        {"rewind while recording", &AVCVideoDevice::deviceControlRewind, 0x0C, 0xC2, 0x75, 0, ""},
        {"step forward sends nothing", &AVCVideoDevice::deviceControlStepForward, 0x0C, 0xC3, 0x75, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        o->sim->vcrResponse = c.response, o->sim->vcrMode = c.mode, o->sim->vcrState = c.state;
        o->sim->vcrQueryStatus = c.queryStatus;
        // The command list grows over the whole loop, so each case looks only at what it added.
        // Queries don't count: fast forward asks for the state first, yet exactly one new entry is
        // expected.
        const size_t before = o->sim->commands().size();
        ((*o->device).*c.operation)();
        const auto sent = o->sim->commands();
        if (*c.expected == 0) {
            EXPECT_EQ(sent.size(), before);
        } else {
            ASSERT_EQ(sent.size(), before + 1);
            EXPECT_EQ(sent.back().toHex(), QByteArray(c.expected));
        }
    }
    // After stop the device has let go of the deck, so a transaction must return an error status
    // and not reach the bus.
    o->device->stop();
    uint8_t response[512];
    uint32_t length = 512;
    const uint8_t query[4] = {1, 0x20, 0xD0, 0x7F};
    EXPECT_EQ(o->device->DoAVCTransactionCommand(query, 4, response, &length), avc::kGeneralError); // none held
}

// The checks have an order: a failed transaction outweighs any response bytes, then the response
// code decides, then the mode, and only then the state. The first row therefore gives
// TapeNotImplemented although its bytes describe a playing tape.
TEST_F(AvcBase, TransportStatusTable)
{
    struct Row {
        uint32_t status;
        uint8_t response, mode, state;
        TapeTransportStatus expected;
    };
    // In mode C3, 0x30 and 0x40 are single frames, and the rows above each of them run from slow
    // through normal to fast. An unlisted state such as 0x22 counts as playing, but 0x6D gives
    // TapeNotImplemented, even though fast forward from that state still steps in the test above.
    const std::vector<Row> rows = {
        {avc::kGeneralError, 0x0C, 0xC3, 0x75, TapeNotImplemented},
        {0, 0x08, 0xC3, 0x75, TapeNotImplemented},
        {0, 0x0B, 0xC3, 0x75, TapeUnknown},
        {0, 0x0A, 0xC3, 0x75, TapeNotImplemented},
        {0, 0x0C, 0xC1, 0x12, TapeNoMedium},
        {0, 0x0C, 0xC2, 0x7D, TapeRecordPause},
        {0, 0x0C, 0xC2, 0x75, TapeRecording},
        {0, 0x0C, 0xC3, 0x30, TapeNextFrame},
        {0, 0x0C, 0xC3, 0x34, TapeSlowForward},
        {0, 0x0C, 0xC3, 0x38, TapePlaying},
        {0, 0x0C, 0xC3, 0x3F, TapeFastForward},
        {0, 0x0C, 0xC3, 0x40, TapePreviousFrame},
        {0, 0x0C, 0xC3, 0x41, TapeSlowReverse},
        {0, 0x0C, 0xC3, 0x48, TapeReversePlay},
        {0, 0x0C, 0xC3, 0x4F, TapeFastReverse},
        {0, 0x0C, 0xC3, 0x65, TapeReversePlay},
        {0, 0x0C, 0xC3, 0x6D, TapeNotImplemented},
        {0, 0x0C, 0xC3, 0x75, TapePlaying},
        {0, 0x0C, 0xC3, 0x7D, TapeForwardPause},
        {0, 0x0C, 0xC3, 0x22, TapePlaying},
        {0, 0x0C, 0xC4, 0x60, TapeStopped},
        {0, 0x0C, 0xC4, 0x31, TapeStopped},
        {0, 0x0C, 0xC4, 0x45, TapeRewind},
        {0, 0x0C, 0xC4, 0x75, TapeFastForward},
        {0, 0x0C, 0xC4, 0x3A, TapeOtherWind},
        {0, 0x0C, 0xC5, 0x75, TapeUnknown},
    };
    for (const auto& r : rows) {
        // The mode is read from the third byte and the state from the fourth; the second byte has
        // no part in the result.
        const uint8_t response[4] = {r.response, 0x20, r.mode, r.state};
        EXPECT_EQ(AVCVideoDevice::transportStatusForResponse(r.status, response, 4), r.expected)
            << std::hex << int(r.response) << " " << int(r.mode) << " " << int(r.state);
    }

    // The two derived answers, through a device.
    auto o = openOn(*bus);
    // shouldRecord has three values: 1 while recording, 0 when the deck is known not to be, and -1
    // when its answer doesn't tell. Record pause counts as 0. Deck control also needs a medium, so
    // mode C1 gives a known 0 but no control.
    struct Derived {
        uint8_t response, mode, state;
        int32_t shouldRecord;
        bool deck;
    };
    for (const auto& d : std::vector<Derived>{{0x08, 0, 0, -1, false}, {0x0B, 0, 0, -1, false},
                                                {0x0C, 0xC2, 0x75, 1, true}, {0x0C, 0xC2, 0x7D, 0, true},
                                                {0x0C, 0xC1, 0, 0, false}, {0x0C, 0xC3, 0x75, 0, true}}) {
        o->sim->vcrResponse = d.response, o->sim->vcrMode = d.mode, o->sim->vcrState = d.state;
        EXPECT_EQ(o->device->shouldBeRecording(), d.shouldRecord);
        EXPECT_EQ(o->device->hasDeckControl(), d.deck);
    }
}

TEST_F(AvcBase, SetUpErrorsAreTheSystemsTexts)
{
    // Stays on the bus for all cases. Asked for by GUID it gives the "in use" text, but a search
    // without a GUID passes over it and ends in "Could not find device".
    auto busy = bus->add(9, "Busy");
    busy->openedElsewhere = true;
    struct Case {
        const char* name;
        QVariantMap attributes;
        bool withBus;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"unknown GUID", {{"GUID", QVariant::fromValue<quint64>(77)}}, true, "The requested device cannot be found"},
        {"device in use", {{"GUID", QVariant::fromValue<quint64>(9)}}, true, "The requested device is already in use"},
        {"no free device", {}, true, "Could not find device"},
        {"no FireWire", {}, false, "Could not initialize firewire controller"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The factory is not put back inside the loop, so the case without a bus has to remain the
        // last one in the table.
        if (!c.withBus)
            AVCVideoDevice::setBusFactory([] { return nullptr; });
        // Declared before the device and so destroyed after it, because the device is given its
        // address.
        SpySource source;
        OpeningDevice device;
        device.setSourceDelegate(&source);
        device.setupAsyncWithAttributes(c.attributes);
        EXPECT_TRUE(waitUntil([&] { return !source.errorDescription().isEmpty(); }));
        EXPECT_EQ(source.errorDescription(), c.expected);
        device.stop();
    }
    // Needed for the part below: without a bus the base device would report the controller error
    // and never get as far as searching.
    AVCVideoDevice::setBusFactory([b = bus] { return b; });

    // The base itself opens no stream: without a GUID it finds no device it can use, and leaves
    // the framework device closed again.
    auto free = bus->add(10, "Free");
    SpySource source;
    AVCVideoDevice base;
    base.setSourceDelegate(&source);
    base.setupAsyncWithAttributes({});
    EXPECT_TRUE(waitUntil([&] { return !source.errorDescription().isEmpty(); }));
    EXPECT_EQ(source.errorDescription(), "Could not find device");
    EXPECT_FALSE(free->isOpened());
}

TEST_F(AvcBase, OpenSetsTheNameAndStopClosesTheDevice)
{
    auto o = openOn(*bus);
    EXPECT_TRUE(o->sim->isOpened());
    // The name arrives through the event loop after the device has been opened, so this wait has
    // to process events itself.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return o->device->deviceName() == "Deck";
    }));
    EXPECT_EQ(o->source.sourceDescription(), "Deck");
    EXPECT_EQ(o->device->getStateAsDict().value("GUID").toULongLong(), 42u);
    o->device->stop();
    EXPECT_FALSE(o->sim->isOpened());
    // The key remains in the state after stop, with 0 standing for no device; a missing key would
    // give an invalid QVariant and fail here.
    EXPECT_EQ(o->device->getStateAsDict().value("GUID"), QVariant(0));
}

TEST_F(AvcBase, RestoreWithoutGuidOpensTheFirstFreeDeviceLaterAndStopCancelsIt)
{
    // First on the bus but in use elsewhere, so a restore without a GUID has to skip it and open
    // the second device.
    auto busy = bus->add(1, "Busy");
    busy->openedElsewhere = true;
    auto free = bus->add(2, "Free");
    SpySource source;
    OpeningDevice device;
    device.setSourceDelegate(&source);
    // The settings come from the dictionary, where the saved key previewLevel fills the property
    // previewQuality. Opening is left to a timer, so the wait below processes events.
    device.setStateFromDict({{"previewLevel", 256}, {"onlyDecodeIFrames", true}});
    EXPECT_TRUE(device.restorePending());
    EXPECT_FALSE(free->isOpened()); // not before the timer
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return free->isOpened();
    }));
    EXPECT_EQ(device.previewQuality(), 256u);
    EXPECT_TRUE(device.onlyDecodeIFrames());
    device.stop();

    OpeningDevice cancelled;
    // Even an empty dictionary schedules a restore. No events run between this call and stop, so
    // the timer can't fire first and the cleared flag must come from stop.
    cancelled.setStateFromDict({});
    cancelled.stop();
    EXPECT_FALSE(cancelled.restorePending());
}

TEST_F(AvcBase, UnplugThenResetReopensOnce)
{
    auto o = openOn(*bus);
    EXPECT_EQ(o->device->opens.load(), 1);
    // Unplugging is handled before the call returns, so no wait is needed. The device is dropped
    // but its GUID, 42, is remembered, which is what lets a later bus reset recognise the deck.
    bus->unplug(o->sim);
    EXPECT_EQ(o->source.errorDescription(), "Device has been disconnected");
    EXPECT_EQ(o->device->wasDisconnectedFromDeviceOfGUID(), 42u);
    EXPECT_EQ(o->device->captureDevice(), nullptr);

    bus->reset(); // still gone: nothing happens
    EXPECT_EQ(o->device->opens.load(), 1);
    bus->plugBack(o->sim);
    bus->reset();
    EXPECT_EQ(o->device->opens.load(), 2);
    EXPECT_EQ(o->source.errorDescription(), "");
    EXPECT_EQ(o->device->wasDisconnectedFromDeviceOfGUID(), 0u);
    EXPECT_NE(o->device->captureDevice(), nullptr);
    // The remembered GUID went back to 0 when the deck was reopened, so a further reset finds
    // nothing to look for and the count stays at 2.
    bus->reset();
    EXPECT_EQ(o->device->opens.load(), 2);
    o->device->stop();
}

TEST_F(AvcBase, StateRoundTripsThroughASavedSourceFileWithAGuidAbove2To63)
{
    // The top bit is set, so a signed 64-bit number would turn negative, and a double, with 53
    // significant bits, would lose the low digits. The saved file has to keep all 64 bits.
    auto o = openOn(*bus, 0xF00DFACE12345678ull);
    o->device->setRemoveDuplicateFrames(true);
    o->device->setPreviewQuality(AVCVideoDevice::kQualityMedium);
    // Taken before stop, which sets the GUID in the state to 0. The stop is needed as well,
    // because the restored device opens the same deck.
    const QVariantMap state = o->device->getStateAsDict();
    o->device->stop();

    QTemporaryDir dir;
    const QString path = dir.filePath("Deck.ovs");
    ASSERT_TRUE(SavedSourceFiles::write(path, {{"deviceState", state}}));
    const auto read = SavedSourceFiles::read(path);
    ASSERT_TRUE(read);
    const QVariantMap back = read->value("deviceState").toMap();
    EXPECT_EQ(back.value("GUID").toULongLong(), 0xF00DFACE12345678ull);

    OpeningDevice restored;
    SpySource source;
    restored.setSourceDelegate(&source);
    restored.setStateFromDict(back);
    // The settings can be read as soon as the state is set, while the device itself is opened
    // later from the event loop. I-frame decoding was never switched on and has to come back as
    // false.
    EXPECT_TRUE(restored.removeDuplicateFrames());
    EXPECT_FALSE(restored.onlyDecodeIFrames());
    EXPECT_EQ(restored.previewQuality(), AVCVideoDevice::kQualityMedium);
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return restored.captureDevice() != nullptr;
    }));
    EXPECT_EQ(restored.captureDevice()->guid(), 0xF00DFACE12345678ull);
    restored.stop();
}

TEST_F(AvcBase, SidebarRowsAsOneTable)
{
    SpySource source;
    AVCVideoDevice device;
    // Setting the delegate is enough to fill in the sidebar rows; no bus and no set-up are
    // involved.
    device.setSourceDelegate(&source);
    struct Row {
        const char* type;
        const char* label;
        const char* binding;
        const char* group;
        QVariant enabledBy;
    };
    const QStringList videoAndAlter{"enableVideo", "canAlterDeviceSettings"};
    // The order matters: a group row comes before its members, and their GroupName is that row's
    // label. A null group stands for a row outside any group and is compared as empty text.
    // enabledBy is either one property name or a list of them.
    const std::vector<Row> rows = {
        {"CheckBoxGroupItem", "Video", "enableVideo", nullptr, "canAlterDeviceSettings"},
        {"TextFieldItem", "Device", "deviceName", "Video", videoAndAlter},
        {"PopupItem", "Preview Level", "previewQuality", "Video", videoAndAlter},
        {"CheckBoxItem", "I-Frame Only", "onlyDecodeIFrames", "Video", videoAndAlter},
        {"CheckBoxItem", "Dupe Removal", "removeDuplicateFrames", "Video", videoAndAlter},
        {"CheckBoxGroupItem", "Audio", "enableAudio", nullptr, "canAlterDeviceSettings"},
        {"SliderItem", "Preview", "previewVolume", "Audio", "enableAudio"},
        {"CheckBoxGroupItem", "Timecode", "enableTimecode", nullptr, "canAlterDeviceSettings"},
    };
    ASSERT_EQ(source.parameters.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& p = source.parameters[i];
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(p.type, rows[i].type);
        EXPECT_EQ(p.attributes.value("SideBarItemNameKey"), rows[i].label);
        // Row 2 is the pop-up, which is bound through the tag of the chosen item; the other rows
        // are bound through their value.
        const QString binding = p.attributes.value(i == 2 ? "SideBarItemTagBinding" : "SideBarItemValueBinding").toString();
        EXPECT_EQ(binding, rows[i].binding);
        EXPECT_EQ(p.attributes.value("GroupName").toString(), rows[i].group ? rows[i].group : "");
        EXPECT_EQ(p.attributes.value("SideBarItemEnabledBinding"), rows[i].enabledBy);
        EXPECT_EQ(p.attributes.value("SideBarItemBindObject").value<QObject*>(), &device);
        // Every binding names a property of the device.
        EXPECT_GE(device.metaObject()->indexOfProperty(rows[i].binding), 0);
    }
    const auto items = source.parameters[2].attributes.value("SideBarItemMenuItems").toList();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].toMap().value("ItemName"), "Maximum");
    // The last item's tag, 256, is the same number that the restore test reads back as
    // previewQuality.
    EXPECT_EQ(items[3].toMap().value("ItemTag").toInt(), 256);
    EXPECT_EQ(source.parameters[6].attributes.value("SideBarItemMaxValue").toDouble(), 1.0);
}

TEST_F(AvcBase, DroppedFramesWarnOnlyAfterTheFirstHundred)
{
    SpySource source;
    AVCVideoDevice device;
    device.setSourceDelegate(&source);
    // Brings the count to exactly 100, where an error still gives no warning. One more descriptor,
    // number 101 since numbering starts at 1, crosses the limit and the next error is reported.
    for (int i = 0; i < 100; ++i)
        device.generateVideoFrameDescriptorForNextFrame();
    device.errorReceivingFrame();
    EXPECT_EQ(source.droppedWarnings, 0);
    EXPECT_EQ(device.generateVideoFrameDescriptorForNextFrame()->frameNumber(), 101u);
    device.errorReceivingFrame();
    EXPECT_EQ(source.droppedWarnings, 1);
}

} // namespace

