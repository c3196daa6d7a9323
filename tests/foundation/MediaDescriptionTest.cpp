/*
 * Pins down which fields a copied media description keeps, how unset sizes fall back to others,
 * which fields decide that two formats are equal, and how the image description record is laid out
 * in bytes. It ends with the choice of colour matrix and its coefficients. The copy and comparison
 * tests start from filledDescription(), so a field lost on the way shows up as a default; the
 * others start from a blank description and set just what they need. Copying is partial, and the
 * tests spell out both the carried and the dropped fields.
 */
#include "foundation/FourCC.h"
#include "foundation/KTMFAudioDescription.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/YCbCrMatrix.h"

#include <gtest/gtest.h>

namespace {

// The address of a static int serves as a stable pointer that is not null. There is no VideoSource
// behind it, so nothing may dereference it.
VideoSource* fakeSource()
{
    static int anchor;
    return reinterpret_cast<VideoSource*>(&anchor);
}

// Every field set to a value other than its default.
KTMFVideoDescription::Ptr filledDescription()
{
    auto d = std::make_shared<KTMFVideoDescription>();
    d->setColorSpace(2);
    d->setDisplayAspectRatio(2);
    d->setCustomAspectRatioValue(1.85f);
    d->setImageDescriptionH(std::make_shared<KTMFImageDescription>());
    d->setWidth(720);
    d->setHeight(480);
    d->setCodec(FourCC("dvc "));
    // The display size differs from the coded 720 x 480, so the copy test can tell a carried value
    // from the fallback.
    d->setDisplayHeight(540);
    d->setDisplayWidth(640);
    d->setTimecode(KTMFTimeCodeDescription::timecodeWithFrames(1234, 5));
    d->setTimeScale(30000);
    d->setFrameDuration(1001);
    d->setDuplicateFrame(true);
    d->setFramerate(29.97f);
    d->setSecondaryTimeScale(48000);
    d->setSecondaryFrameDuration(1602);
    d->setIsFrameDoubled(true);
    d->setInterlacingStyle(1);
    d->setFrameNumber(77);
    d->setSyncTime(123456789);
    d->setIsInterframeCompression(true);
    d->setSampleFlags(0x10000);
    d->setDisplayOffsetTime(2002);
    d->setIsIFrame(true);
    d->setPts(9009);
    d->setDts(7007);
    d->setSource(fakeSource());
    d->setFrameFormat(int32_t(FourCC("7480")));
    d->setVideoFrameRate(int32_t(FourCC("f60i")));
    d->setPPSArray({QByteArray("pps")});
    d->setSPSArray({QByteArray("sps")});
    d->setRowBytes(1440);
    d->setExtraData(QVariantMap{{"AVIDid", 1235}});
    d->addMetadataEntry(QStringLiteral("value"), QStringLiteral("key"));
    return d;
}

TEST(VideoDescription, CopyCarriesFormatTimingAndCodingAndDropsTheRest)
{
    const auto original = filledDescription();
    const auto c = original->copy();

    // Carried.
    EXPECT_EQ(c->frameNumber(), 77u);
    EXPECT_EQ(c->timecode().get(), original->timecode().get()); // the same object, shared
    EXPECT_EQ(c->pts(), 9009);
    EXPECT_EQ(c->dts(), 7007);
    EXPECT_TRUE(c->isIFrame());
    EXPECT_EQ(c->sampleFlags(), 0x10000u);
    EXPECT_EQ(c->timeScale(), 30000);
    EXPECT_EQ(c->videoFrameRate(), int32_t(FourCC("f60i")));
    EXPECT_FLOAT_EQ(c->framerate(), 29.97f);
    EXPECT_EQ(c->frameDuration(), 1001);
    EXPECT_EQ(c->displayOffsetTime(), 2002);
    EXPECT_EQ(c->interlacingStyle(), 1);
    EXPECT_TRUE(c->isInterframeCompression());
    EXPECT_EQ(c->displayAspectRatio(), 2);
    EXPECT_EQ(c->colorSpace(), 2);
    EXPECT_EQ(c->codec(), FourCC("dvc "));
    EXPECT_EQ(c->width(), 720);
    EXPECT_EQ(c->height(), 480);
    EXPECT_EQ(c->rowBytes(), 1440);
    EXPECT_EQ(c->syncTime(), 123456789u);
    EXPECT_EQ(c->frameFormat(), int32_t(FourCC("7480")));
    EXPECT_EQ(c->metadataDictionary().value("key").toString(), QStringLiteral("value"));

    // Dropped: the display size falls back to the coded size.
    EXPECT_EQ(c->displayWidth(), 720);
    EXPECT_EQ(c->displayHeight(), 480);
    EXPECT_EQ(c->source(), nullptr);
    EXPECT_FALSE(c->extraData().isValid());
    EXPECT_TRUE(c->ppsArray().isEmpty());
    EXPECT_TRUE(c->spsArray().isEmpty());
    EXPECT_FLOAT_EQ(c->customAspectRatioValue(), 0.0f);
    EXPECT_FALSE(c->duplicateFrame());
    EXPECT_EQ(c->secondaryTimeScale(), 0);
    EXPECT_EQ(c->secondaryFrameDuration(), 0);
    EXPECT_FALSE(c->isFrameDoubled());
    // The getter builds a record when none is set, so a null check would not show that the
    // original's was dropped; a different pointer does.
    EXPECT_NE(c->imageDescriptionH().get(), original->imageDescriptionH().get());

    // The metadata is the copy's own.
    c->addMetadataEntry(2, QStringLiteral("second"));
    EXPECT_FALSE(original->metadataDictionary().contains("second"));

    // Through the shared base, the copy is still a video description.
    const auto viaBase = std::static_pointer_cast<KTMFMediaDescriptionProtcol>(original)->copyDescription();
    // The copy was made through a base pointer. The cast would give null if copyDescription() had
    // returned only a base object or another type of description.
    EXPECT_NE(dynamic_cast<KTMFVideoDescription*>(viaBase.get()), nullptr);
}

TEST(VideoDescription, FreshDescriptionIsEmptyAndInterlaced)
{
    KTMFVideoDescription d;
    EXPECT_EQ(d.width(), 0);
    EXPECT_EQ(d.displayWidth(), 0);
    EXPECT_EQ(d.displayHeight(), 0);
    EXPECT_EQ(d.codec(), 0u);
    EXPECT_EQ(d.syncTime(), 0u);
    EXPECT_EQ(d.timecode(), nullptr);
    EXPECT_TRUE(d.metadataDictionary().isEmpty());
    EXPECT_TRUE(d.isInterlaced()); // field order 0 = upper field first
}

TEST(VideoDescription, DisplaySizeFallsBackToCodedSize)
{
    KTMFVideoDescription d;
    d.setWidth(720);
    d.setHeight(576);
    // Negative values count as unset just as 0 does.
    for (int32_t stored : {0, -5}) {
        d.setDisplayWidth(stored);
        d.setDisplayHeight(stored);
        EXPECT_EQ(d.displayWidth(), 720);
        EXPECT_EQ(d.displayHeight(), 576);
    }
    d.setDisplayWidth(640);
    EXPECT_EQ(d.displayWidth(), 640);
    // frameSize() gives the coded size even while a display width of 640 is stored.
    EXPECT_EQ(d.frameSize(), QSizeF(720, 576));
}

TEST(VideoDescription, InterlacingAndBitDepth)
{
    KTMFVideoDescription d;
    // Styles 0 to 2 are interlaced and the values on both sides of that range are not, so a test
    // for "at most 2" alone would get -1 wrong.
    for (auto [style, interlaced] : {std::pair{0, true}, {1, true}, {2, true}, {3, false}, {4, false}, {-1, false}}) {
        d.setInterlacingStyle(style);
        EXPECT_EQ(d.isInterlaced(), interlaced) << style;
    }
    // The depth follows from the codec code alone, as nothing else is set here. Three of these
    // codes answer 10; the rest, apcn among them, answer 8.
    for (auto [codec, depth] : {std::pair{FourCC("v210"), 10}, {FourCC("r210"), 10}, {FourCC("R10k"), 10},
                                {FourCC("2vuy"), 8}, {FourCC("BGRA"), 8}, {FourCC("apcn"), 8}}) {
        d.setCodec(codec);
        EXPECT_EQ(d.getBitDepthOfSinglePixelChannel(), depth);
    }
}

TEST(VideoDescription, SameFormatComparesOnlySizeCodecAspectAndColour)
{
    using Change = void (*)(KTMFVideoDescription&);
    // Each case changes one field of an otherwise equal description and says whether the two still
    // count as the same format. The lambdas capture nothing, which is what lets them convert to
    // the plain function pointer.
    struct Case {
        const char* what;
        Change change;
        bool equal;
    };
    const Case cases[] = {
        {"frame format", [](KTMFVideoDescription& d) { d.setFrameFormat(int32_t(FourCC("748a"))); }, true},
        {"rate code", [](KTMFVideoDescription& d) { d.setVideoFrameRate(int32_t(FourCC("f30p"))); }, true},
        {"field order", [](KTMFVideoDescription& d) { d.setInterlacingStyle(3); }, true},
        {"display size", [](KTMFVideoDescription& d) { d.setDisplayWidth(853); }, true},
        {"row bytes", [](KTMFVideoDescription& d) { d.setRowBytes(2048); }, true},
        {"time scale", [](KTMFVideoDescription& d) { d.setTimeScale(25); }, true},
        {"width", [](KTMFVideoDescription& d) { d.setWidth(721); }, false},
        {"height", [](KTMFVideoDescription& d) { d.setHeight(486); }, false},
        {"codec", [](KTMFVideoDescription& d) { d.setCodec(FourCC("dvcp")); }, false},
        {"aspect", [](KTMFVideoDescription& d) { d.setDisplayAspectRatio(1); }, false},
        {"colour space", [](KTMFVideoDescription& d) { d.setColorSpace(1); }, false},
    };
    // Each call of filledDescription() makes its own image description object, so the cases that
    // expect true also show that these are not compared by pointer.
    const auto reference = filledDescription();
    for (const Case& c : cases) {
        // A new description for each case keeps the changes from adding up.
        const auto other = filledDescription();
        c.change(*other);
        EXPECT_EQ(reference->isEqualVideoFormat(*other), c.equal) << c.what;
    }
    // A null argument gives false and is not dereferenced, even when the description asked is
    // blank itself.
    EXPECT_FALSE(KTMFVideoDescription().isEqualVideoFormat(nullptr));
}

TEST(VideoDescription, ImageDescriptionIsBuiltOnceAndKept)
{
    KTMFVideoDescription d;
    d.setCodec(FourCC("apcn"));
    d.setWidth(70000); // cut to 16 bits
    d.setHeight(1080);
    const auto built = d.imageDescriptionH();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->cType, FourCC("apcn"));
    // 70000 is 0x11170; its low 16 bits are 0x1170, which is 4464.
    EXPECT_EQ(built->width, int16_t(70000 & 0xffff));
    EXPECT_EQ(built->height, 1080);

    const QByteArray record = built->serializedRecord();
    ASSERT_EQ(record.size(), 86);
    // The record opens with its own length in big-endian order, 0x56 being 86, followed by the
    // codec as the four ASCII characters apcn.
    EXPECT_EQ(record.mid(0, 8), QByteArray::fromHex("00000056" "6170636e"));
    EXPECT_EQ(record.mid(16, 4), QByteArray::fromHex("00010001"));        // version, revision
    EXPECT_EQ(record.mid(28, 4), QByteArray::fromHex("00000200"));        // spatial quality
    // Both resolutions are 16.16 fixed-point numbers: 0x0048 is 72 in the whole part, and the
    // fraction is 0.
    EXPECT_EQ(record.mid(36, 8), QByteArray::fromHex("0048000000480000")); // 72 dpi
    EXPECT_EQ(record.mid(48, 2), QByteArray::fromHex("0001"));            // frame count
    EXPECT_EQ(record.mid(82, 4), QByteArray::fromHex("0018ffff"));        // depth 24, no colour table

    // A later change of width does not rebuild the record. Size and codec therefore have to be set
    // before the first call of imageDescriptionH(), or the record replaced through its setter.
    d.setWidth(1920);
    EXPECT_EQ(d.imageDescriptionH(), built);
    const auto own = std::make_shared<KTMFImageDescription>();
    d.setImageDescriptionH(own);
    EXPECT_EQ(d.imageDescriptionH(), own);
}

TEST(AudioDescription, FixedTimingAndLossyCopy)
{
    KTMFAudioDescription fresh;
    EXPECT_EQ(fresh.syncTime(), 0u);
    EXPECT_EQ(fresh.timecode(), nullptr);
    EXPECT_EQ(fresh.displayOffsetTime(), 0);
    EXPECT_EQ(fresh.frameDuration(), 1);

    auto audio = std::make_shared<KTMFAudioDescription>();
    audio->setSyncTime(42);
    audio->setTimecode(KTMFTimeCodeDescription::timecodeWithFrames(10, 4));
    audio->setTrackIndex(2);
    audio->setTotalTrackCount(3);
    // The setters for frame duration and display offset have no effect on audio: 1024 and 5 go in,
    // but the getters still answer 1 and 0.
    audio->setFrameDuration(1024);
    audio->setDisplayOffsetTime(5);
    EXPECT_EQ(audio->frameDuration(), 1);
    EXPECT_EQ(audio->displayOffsetTime(), 0);

    const auto c = audio->copy();
    EXPECT_EQ(c->syncTime(), 42u);
    EXPECT_EQ(c->timecode().get(), audio->timecode().get());
    // The track position is not carried over, so code that needs it on the copy has to set it
    // again. The timecode is the same shared object, not a second one.
    EXPECT_EQ(c->trackIndex(), 0u);
    EXPECT_EQ(c->totalTrackCount(), 0u);
    EXPECT_EQ(c->frameDuration(), 1);
}

} // namespace

TEST(YCbCrMatrix, TagsDecideAndUntaggedFramesGoByTheirHeight)
{
    struct Case {
        int32_t colorSpace, height;
        YCbCrMatrix matrix;
    };
    // Code 1 selects Rec601 and code 2 Rec709 whatever the height. The other codes tried, 0, 7 and
    // -1, count as untagged and leave the choice to the height: up to 600 rows is Rec601, and 601
    // is already Rec709.
    const Case cases[] = {
        {1, 1080, YCbCrMatrix::Rec601}, {2, 486, YCbCrMatrix::Rec709}, {0, 486, YCbCrMatrix::Rec601},
        {0, 600, YCbCrMatrix::Rec601},  {0, 601, YCbCrMatrix::Rec709}, {0, 1080, YCbCrMatrix::Rec709},
        {7, 576, YCbCrMatrix::Rec601},  {-1, 720, YCbCrMatrix::Rec709},
    };
    for (const Case& c : cases) {
        KTMFVideoDescription d;
        d.setColorSpace(c.colorSpace);
        d.setHeight(c.height);
        EXPECT_EQ(ycbcrMatrixOf(d), c.matrix) << "code " << c.colorSpace << ", " << c.height << " rows";
    }
    EXPECT_EQ(colorSpaceCodeOf(YCbCrMatrix::Rec601), KTMFVideoDescription::ColorSpaceRec601);
    EXPECT_EQ(colorSpaceCodeOf(YCbCrMatrix::Rec709), KTMFVideoDescription::ColorSpaceRec709);
    // The luma weights the coefficients imply.
    EXPECT_NEAR(ycbcrCoefficients(YCbCrMatrix::Rec601).kr(), 0.299, 1e-12);
    EXPECT_NEAR(ycbcrCoefficients(YCbCrMatrix::Rec601).kb(), 0.114, 1e-12);
    EXPECT_NEAR(ycbcrCoefficients(YCbCrMatrix::Rec709).kr(), 0.2126, 1e-12);
    EXPECT_NEAR(ycbcrCoefficients(YCbCrMatrix::Rec709).kb(), 0.0722, 1e-12);
    // The green terms are the ones the weights give, to the table's six decimals.
    for (YCbCrMatrix m : {YCbCrMatrix::Rec601, YCbCrMatrix::Rec709}) {
        const YCbCrCoefficients c = ycbcrCoefficients(m);
        // The three luma weights add up to 1, so green gets what red and blue leave: 1 - 0.299 -
        // 0.114 = 0.587 for Rec601.
        const double kg = 1.0 - c.kr() - c.kb();
        // Solving Y = kr R + kg G + kb B for G gives Y minus the blue and red differences, scaled
        // by kb / kg and kr / kg. The table keeps these terms without the minus sign, so code that
        // applies them has to subtract.
        EXPECT_NEAR(c.cbToG, c.kb() * c.cbToB / kg, 1e-6);
        EXPECT_NEAR(c.crToG, c.kr() * c.crToR / kg, 1e-6);
    }
}
