// The two components as a host sees them through its component registry: dispatch tables, the
// display-mode list, Begin/End, the clock, sound outputs, the shared record and the bands' checks.

#include "relay-component/AtomContainer.h"
#include "relay-component/host/ComponentHost.h"
#include "relay-component/host/RelayHostSession.h"
#include "relay-component/peerline_component.h"

#include "FreshRuntimeDir.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace orvane::relay;

namespace {

// Reads four characters without checking, so the string must have at least that many.
constexpr PLFourCC fourCC(const char* code)
{
    return PL_FOURCC(code[0], code[1], code[2], code[3]);
}

// Reads a big-endian word: the bytes 00 00 07 80 give 1920. The index isn't checked, so callers
// must make sure that four bytes follow the offset.
uint32_t readUInt32(const std::vector<uint8_t>& data, size_t offset)
{
    return uint32_t(data[offset]) << 24 | uint32_t(data[offset + 1]) << 16 | uint32_t(data[offset + 2]) << 8 | data[offset + 3];
}

// gtest builds a new fixture for each test, so registry, base call counts and shared record start
// afresh. The runtime directory is declared before the host and therefore outlives it.
struct ComponentFixture : ::testing::Test {
    orvane::test::FreshRuntimeDir runtime; // no relay server here: bands reach nobody
    ComponentHost host;
    PLComponent output = nullptr;
    PLComponent codec = nullptr;

    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use both
        // components without checking them again.
        ASSERT_TRUE(host.registerLibrary(PeerlineComponentRecord, SoftVout_ComponentDispatch, SoftCodec_ComponentDispatch));
        output = host.find(fourCC("vout"), fourCC("PEER"), fourCC("ORVN"));
        codec = host.find(fourCC("imdc"), fourCC("2vuy"), fourCC("ORVN"));
        ASSERT_TRUE(output && codec);
    }
    PLInstance openOutput()
    {
        PLInstance instance = nullptr;
        EXPECT_EQ(host.open(output, &instance), plNoErr);
        return instance;
    }
    // Copies the list out of the handle. Without keep, the handle is disposed here. With keep, it
    // passes to the caller, who must dispose it.
    std::vector<uint8_t> displayModes(PLInstance instance, PLHandle* keep = nullptr)
    {
        PLHandle handle = nullptr;
        EXPECT_EQ(host.call(instance, plVoutGetDisplayModeList, {reinterpret_cast<intptr_t>(&handle)}), plNoErr);
        const auto* services = host.services();
        auto* data = static_cast<uint8_t*>(services->handleData(services->context, handle));
        std::vector<uint8_t> bytes(data, data + services->handleSize(services->context, handle));
        if (keep)
            *keep = handle;
        else
            services->disposeHandle(services->context, handle);
        return bytes;
    }
};

} // namespace

TEST_F(ComponentFixture, VersionsAndSelectorRoutes)
{
    PLInstance out = openOutput();
    PLInstance dec = nullptr;
    ASSERT_EQ(host.open(codec, &dec), plNoErr);
    // The two components answer with version numbers of their own, which also shows that each
    // instance reaches its own dispatcher.
    EXPECT_EQ(host.call(out, plSelectVersion), 0x00010001);
    EXPECT_EQ(host.call(dec, plSelectVersion), 9);
    EXPECT_EQ(host.call(out, plSelectRegister), plNoErr);

    struct Case {
        PLInstance instance;
        int16_t selector;
        PLResult expected;
    };
    // Bad selectors answer the bad-selector error and never reach the base.
    for (const Case& c : {Case{out, 0, plBadComponentSelector}, Case{out, 16, plBadComponentSelector},
             Case{dec, -7, plBadComponentSelector}, Case{dec, 0x0207, plBadComponentSelector},
             Case{dec, 0x0209, plBadComponentSelector}, Case{dec, plCodecEndBand, plNoErr},
             Case{dec, plCodecQueueStarting, plNoErr}, Case{dec, plCodecQueueStopping, plNoErr}})
        EXPECT_EQ(host.call(c.instance, c.selector), c.expected) << "selector " << c.selector;
    // The error code alone wouldn't show whether the call had been passed on first. The base's
    // counter for selector 16 does.
    EXPECT_EQ(host.baseCallCount(16), 0);

    // Selectors without a routine here go to the base.
    const int before = host.baseCallCount(7);
    EXPECT_EQ(host.call(out, 7), plNoErr);
    EXPECT_EQ(host.baseCallCount(7), before + 1);

    // CanDo: YES for own routines; for a bad selector and for one the base handles, the base's answer.
    for (bool baseAnswer : {true, false}) {
        // Running with both base answers shows who replied: the components' own routines say 1
        // either way, while the other selectors must follow the base.
        host.setBaseAnswersCanDo(baseAnswer);
        EXPECT_EQ(host.call(out, plSelectCanDo, {plVoutBegin}), 1);
        EXPECT_EQ(host.call(dec, plSelectCanDo, {plCodecDrawBand}), 1);
        EXPECT_EQ(host.call(out, plSelectCanDo, {16}), baseAnswer ? 1 : 0);
        EXPECT_EQ(host.call(out, plSelectCanDo, {7}), baseAnswer ? 1 : 0);
        EXPECT_EQ(host.call(dec, plSelectCanDo, {-7}), baseAnswer ? 1 : 0);
    }
}

TEST_F(ComponentFixture, DisplayModeListIsBuiltOnceAndHandedOutAsIndependentCopies)
{
    PLInstance out = openOutput();
    PLHandle first = nullptr;
    const auto bytes = displayModes(out, &first);
    const auto* services = host.services();
    // The copy is overwritten before it is disposed, so a handle that shared memory with the
    // cached list would spoil the second request.
    std::memset(services->handleData(services->context, first), 0xEE, services->handleSize(services->context, first));
    services->disposeHandle(services->context, first);
    EXPECT_EQ(displayModes(out), bytes) << "scribbling on and disposing one copy must not touch the cached list";

    auto parsed = AtomContainer::parse(bytes.data(), bytes.size());
    ASSERT_TRUE(parsed);
    const auto* mode = AtomContainer::find(parsed->root(), fourCC("qdmi"));
    ASSERT_TRUE(mode);
    struct Expected {
        const char* type;
        std::vector<uint32_t> words;
    };
    // Resolution and refresh rate carry their whole part in the upper 16 bits: 72 is stored as
    // 0x00480000 and 60 as 0x003C0000. Dimensions are plain numbers.
    for (const Expected& e : {Expected{"dimn", {1920, 1080}}, Expected{"resl", {72u << 16, 72u << 16}},
             Expected{"refr", {60u << 16}}, Expected{"pixl", {fourCC("PEER")}}}) {
        const auto* atom = AtomContainer::find(*mode, fourCC(e.type));
        ASSERT_TRUE(atom) << e.type;
        EXPECT_EQ(atom->id, 1u);
        // This has to be an ASSERT, because the loop below reads words without a bounds check. Two
        // words make 8 bytes.
        ASSERT_EQ(atom->data.size(), e.words.size() * 4) << e.type;
        for (size_t i = 0; i < e.words.size(); ++i)
            EXPECT_EQ(readUInt32(atom->data, i * 4), e.words[i]) << e.type;
    }
    const auto* name = AtomContainer::find(*mode, fourCC("name"));
    ASSERT_TRUE(name);
    // The name atom is bare text, with neither a length byte in front nor a zero at the end.
    EXPECT_EQ(std::string(name->data.begin(), name->data.end()), "Peerline");
    const auto* deco = AtomContainer::find(*mode, fourCC("deco"));
    ASSERT_TRUE(deco);
    EXPECT_EQ(readUInt32(AtomContainer::find(*deco, fourCC("dety"))->data, 0), fourCC("2vuy"));
    EXPECT_EQ(AtomContainer::find(*deco, fourCC("cont"))->data, std::vector<uint8_t>{1});
    // The atom has room for 32 bits, so it is compared with the low half of the component's
    // pointer on a 64-bit host.
    EXPECT_EQ(readUInt32(AtomContainer::find(*deco, fourCC("cmpt"))->data, 0), uint32_t(reinterpret_cast<uintptr_t>(codec)));
}

TEST_F(ComponentFixture, BeginEndClockAndSoundOutputs)
{
    PLInstance out = openOutput();
    PLInstance clock = nullptr;
    // Before Begin the two calls fail differently: End reports a bad parameter, while asking for
    // the clock reports that nothing has begun.
    EXPECT_EQ(host.call(out, plVoutEnd), plParamErr) << "End without Begin";
    EXPECT_EQ(host.call(out, plVoutGetClock, {reinterpret_cast<intptr_t>(&clock)}), plNotBegunErr);

    // The made-up pointer is there to be overwritten: finding null afterwards shows that the
    // refused call cleared the result.
    PLComponent sound = reinterpret_cast<PLComponent>(intptr_t(99));
    EXPECT_EQ(host.call(out, plVoutGetIndSoundOutput, {2, reinterpret_cast<intptr_t>(&sound)}), plParamErr);
    EXPECT_EQ(sound, nullptr);
    // No built-in audio device exists here: the search comes up empty.
    EXPECT_EQ(host.call(out, plVoutGetIndSoundOutput, {1, reinterpret_cast<intptr_t>(&sound)}), plCantFindHandlerErr);
    char* uid = nullptr;
    EXPECT_EQ(host.call(out, plVoutCopyIndAudioOutputDeviceUID, {2, reinterpret_cast<intptr_t>(&uid)}), plParamErr);
    // Index 1 is valid, so the parameter error comes from the null result pointer. The same index
    // with a real pointer gets as far as the search and fails there.
    EXPECT_EQ(host.call(out, plVoutCopyIndAudioOutputDeviceUID, {1, 0}), plParamErr);
    EXPECT_EQ(host.call(out, plVoutCopyIndAudioOutputDeviceUID, {1, reinterpret_cast<intptr_t>(&uid)}), plCantFindHandlerErr);
    EXPECT_EQ(uid, nullptr);

    // Counted after the output is open but before Begin, so the differences below come from the
    // clock alone.
    const size_t instancesBefore = host.openInstanceCount();
    ASSERT_EQ(host.call(out, plVoutBegin), plNoErr);
    EXPECT_EQ(host.baseCallCount(plVoutGetDisplayMode), 1) << "Begin asks the base for the current mode";
    ASSERT_EQ(host.call(out, plVoutGetClock, {reinterpret_cast<intptr_t>(&clock)}), plNoErr);
    // Asking twice must return the same clock, and the instance count must rise by one, not two.
    PLInstance again = nullptr;
    ASSERT_EQ(host.call(out, plVoutGetClock, {reinterpret_cast<intptr_t>(&again)}), plNoErr);
    EXPECT_EQ(again, clock);
    EXPECT_EQ(host.openInstanceCount(), instancesBefore + 1);
    EXPECT_EQ(host.call(out, plVoutEnd), plNoErr);
    EXPECT_EQ(host.openInstanceCount(), instancesBefore) << "End closes the clock";
    // End has put the output back in its state before Begin, so a second End is refused like the
    // first call of this test.
    EXPECT_EQ(host.call(out, plVoutEnd), plParamErr);
}

TEST_F(ComponentFixture, OutputAreaIsTheComponentsOwn)
{
    PLInstance out = openOutput();
    void* base = nullptr;
    int32_t rowBytes = 0;
    // Starts as a non-null value so that the null check below proves the call wrote it.
    PLHandle colorTable = reinterpret_cast<PLHandle>(intptr_t(1));
    ASSERT_EQ(host.call(out, plVoutGetGWorldParameters,
                  {reinterpret_cast<intptr_t>(&base), reinterpret_cast<intptr_t>(&rowBytes), reinterpret_cast<intptr_t>(&colorTable)}),
        plNoErr);
    ASSERT_NE(base, nullptr);
    // Four bytes per pixel make 7680 bytes a row, so the write below lands on byte 8,294,399, the
    // last of 1080 rows.
    EXPECT_EQ(rowBytes, 1920 * 4);
    EXPECT_EQ(colorTable, nullptr);
    static_cast<uint8_t*>(base)[size_t(rowBytes) * 1080 - 1] = 1; // the whole area is ours (ASan checks)
    EXPECT_EQ(host.call(out, plVoutGetGWorldParameters, {0, 0, 0}), plParamErr);
}

TEST_F(ComponentFixture, DecompressorNeedsAnOpenOutputAndSharesItsRecord)
{
    PLInstance dec = nullptr;
    // The decompressor uses the record that an open output creates. With no output open there is
    // none, so the open fails and leaves the instance null.
    EXPECT_EQ(host.open(codec, &dec), plCantFindHandlerErr);
    EXPECT_EQ(dec, nullptr);

    PLInstance first = openOutput();
    PLInstance second = openOutput();
    // The record hangs on the component's refcon, not on an instance, which is how both outputs
    // and the decompressor come to share it.
    void* shared = host.refcon(output);
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(host.open(codec, &dec), plNoErr);
    // Closing outputs while the decompressor still holds the record must not free it under it.
    host.close(first);
    host.close(second);
    EXPECT_EQ(host.refcon(output), shared);
    PLCodecDecompressParams params {};
    // The rectangle is given as top, left, bottom, right: 2 rows of 4 pixels. At 2 bytes a pixel a
    // row is 8 bytes, which is what 16 bytes of buffer divided by 2 rows gives.
    params.srcRect = PLRect{0, 0, 2, 4};
    params.bufferSize = 2 * 8;
    uint8_t pixels[16] = {};
    // The 12 bytes match the record size the decompressor reports from its Initialize call.
    uint8_t bandPrivate[12] = {};
    PLDecompressRecord band {pixels, bandPrivate};
    // Both outputs are closed by now, so beginning and drawing a band work on a record that the
    // decompressor alone keeps alive.
    EXPECT_EQ(host.call(dec, plCodecBeginBand, {reinterpret_cast<intptr_t>(&params), reinterpret_cast<intptr_t>(&band)}), plNoErr);
    EXPECT_EQ(host.call(dec, plCodecDrawBand, {reinterpret_cast<intptr_t>(&band)}), plNoErr);
    host.close(dec);
    EXPECT_EQ(host.refcon(output), nullptr) << "the last holder disposes the record";
}

TEST_F(ComponentFixture, DecompressorCallsAndBandChecks)
{
    PLInstance out = openOutput();
    PLInstance dec = nullptr;
    ASSERT_EQ(host.open(codec, &dec), plNoErr);

    PLDecompressCapabilities capabilities {};
    ASSERT_EQ(host.call(dec, plCodecInitialize, {reinterpret_cast<intptr_t>(&capabilities)}), plNoErr);
    EXPECT_EQ(capabilities.decompressRecordSize, 12);
    EXPECT_EQ(capabilities.canAsync, 1);

    // The starting values differ from the ones expected below, so the zeros checked there must
    // have been written by Preflight.
    PLCodecCapabilities codecCapabilities {0, 24, 2, 2};
    PLCodecDecompressParams params {};
    params.capabilities = &codecCapabilities;
    ASSERT_EQ(host.call(dec, plCodecPreflight, {reinterpret_cast<intptr_t>(&params)}), plNoErr);
    ASSERT_NE(params.wantedDestinationPixelTypes, nullptr);
    // Five entries are copied: four pixel types in order of preference and the zero that ends the
    // list. The 32 is a plain number, not a four-character code.
    const std::vector<PLFourCC> wanted(params.wantedDestinationPixelTypes, params.wantedDestinationPixelTypes + 5);
    EXPECT_EQ(wanted, (std::vector<PLFourCC>{fourCC("PEER"), fourCC("2vuy"), 32, fourCC("BGRA"), 0}));
    EXPECT_EQ(codecCapabilities.flags, 3);
    EXPECT_EQ(codecCapabilities.wantedPixelSize, 0);
    EXPECT_EQ(codecCapabilities.extendWidth, 0);

    PLCodecInfo info {};
    EXPECT_EQ(host.call(dec, plCodecGetCodecInfo, {0}), plParamErr);
    ASSERT_EQ(host.call(dec, plCodecGetCodecInfo, {reinterpret_cast<intptr_t>(&info)}), plNoErr);
    // The type name is a Pascal string: its first byte is the length and the text follows.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.typeName) + 1, info.typeName[0]), "Peerline");
    EXPECT_EQ(info.vendor, fourCC("ORVN"));
    PLCodecInfo kept {};
    ASSERT_EQ(host.call(dec, plCodecGetCodecInfo, {reinterpret_cast<intptr_t>(&kept)}), plNoErr);
    // Both structs start zeroed, so a byte comparison is fair, and a second call must give the
    // same answer as the first.
    EXPECT_EQ(std::memcmp(&info, &kept, sizeof info), 0);

    // Row bytes are the buffer divided by the height: an empty or inverted rectangle is refused.
    uint8_t bandPrivate[12] = {};
    PLDecompressRecord band {nullptr, bandPrivate};
    // The heights are 0 and -5, and the third rectangle has a good height but no width. The first
    // would otherwise mean a division by zero.
    for (PLRect rect : {PLRect{0, 0, 0, 1920}, PLRect{10, 0, 5, 1920}, PLRect{0, 10, 1080, 10}}) {
        PLCodecDecompressParams empty {};
        empty.srcRect = rect;
        empty.bufferSize = 3840 * 1080;
        EXPECT_EQ(host.call(dec, plCodecBeginBand, {reinterpret_cast<intptr_t>(&empty), reinterpret_cast<intptr_t>(&band)}), plParamErr);
    }

    void* offscreen = nullptr;
    params.imageWidth = 64;
    params.imageHeight = 32;
    ASSERT_EQ(host.call(dec, plCodecNewImageGWorld, {reinterpret_cast<intptr_t>(&params), reinterpret_cast<intptr_t>(&offscreen)}), plNoErr);
    EXPECT_EQ(host.call(dec, plCodecDisposeImageGWorld, {reinterpret_cast<intptr_t>(offscreen)}), plNoErr);

    void* work = nullptr;
    void* workRefcon = nullptr;
    // The work function is called directly, past the dispatcher, so it needs the refcon returned
    // with it to find its state.
    ASSERT_EQ(host.call(dec, plSelectGetMPWorkFunction, {reinterpret_cast<intptr_t>(&work), reinterpret_cast<intptr_t>(&workRefcon)}), plNoErr);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(reinterpret_cast<PLDrawBandFunction>(work)(workRefcon, &band), plNoErr) << "an unconnected band is dropped";
    host.close(dec);
    host.close(out);
}

TEST_F(ComponentFixture, WithoutARelayServerBandsAreDroppedAtOnce)
{
    // No server socket: each band tries to connect and gives up at once, never waiting 5 s.
    RelayHostSession session(host);
    // At 2 bytes a pixel, 64 pixels make the 128-byte rows used below, and 4 rows make a frame of
    // 512 bytes.
    ASSERT_EQ(session.start(64, 4), plNoErr);
    std::vector<uint8_t> frame(128 * 4, 0x10);
    // Several frames are sent because a failed connection must not make the later ones fail or
    // wait either.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(session.sendFrame(frame.data(), 128), plNoErr);
    session.stop();
    // The session uses the fixture's own host, so the output's refcon shows that stopping released
    // the last hold on the shared record.
    EXPECT_EQ(host.refcon(output), nullptr);
}
