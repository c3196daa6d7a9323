// The picture side of the video source under a display: the upload through the swizzler when a
// picture palette is on screen, the LUT on the display picture, still capture and the still image
// source.
#include "GLTestSupport.h"
#include "SourceSpies.h"

#include "engine/gl/OpenGLTexture.h"
#include "platform/UserDefaults.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"
#include "sources/lut/KTLutParser.h"
#include "sources/StillImageVideoSource.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace sourcetest;

namespace {

// Keeps each still it is told of, so that a test can open the file that was written and count the
// entries.
class SpyCatalog : public StillCaptureCatalog {
public:
    struct Still {
        QString name, sourceName, filePath;
    };
    std::vector<Still> stills;
    void addStill(const QString& name, const QString& sourceName, const QString& filePath) override
    {
        stills.push_back({name, sourceName, filePath});
    }
};

class VideoSourcePictureTest : public ::testing::Test {
protected:
    // The LUT test loads a .cube file, which needs the parsers registered beforehand; once is
    // enough for the whole suite.
    static void SetUpTestSuite() { registerLutParsers(); }
    void SetUp() override
    {
        ASSERT_NE(orvane::test::baseContext(), nullptr);
        auto fake = std::make_unique<FakeDevice>();
        // The source takes ownership in the next step, so the plain pointer has to be fetched
        // first. It stays usable for as long as the source keeps this device.
        device = fake.get();
        source.setVideoDevice(std::move(fake));
        preview.frames = true;
        preview.onScreen = true;
        source.addPaletteToDelegates(&preview);
        VideoSource::setStillCaptureCatalog(catalog);
        // Neither folder of this path exists yet, so capturing a still has to create both.
        setStillFolder(folder.filePath(QStringLiteral("stills/today")));
    }
    void TearDown() override
    {
        // The preview is declared after the source and is destroyed before it, so the source must
        // let go of its address here.
        source.removePaletteFromDelegates(&preview);
        // The catalogue is set for the class and not for one source, so it would carry over into
        // later tests.
        VideoSource::setStillCaptureCatalog(nullptr);
        // The defaults are shared by the whole process, and the folder they name is deleted with
        // the fixture.
        orvane::UserDefaults::standardUserDefaults().removeObject(QStringLiteral("DefaultStillFolder"));
    }
    static void setStillFolder(const QString& path)
    {
        orvane::UserDefaults::standardUserDefaults().setString(path, QStringLiteral("DefaultStillFolder"));
    }
    // The picture as a still, read back from its file.
    QImage still()
    {
        // Exactly one new entry is required, so that an older still is not taken for the new one.
        // A null image stands for any failure.
        const size_t before = catalog->stills.size();
        if (!source.captureStill() || catalog->stills.size() != before + 1)
            return {};
        return QImage(catalog->stills.back().filePath);
    }

    QTemporaryDir folder;
    VideoSource source;
    FakeDevice* device = nullptr;
    SpyPalette preview;
    std::shared_ptr<SpyCatalog> catalog = std::make_shared<SpyCatalog>();
};

// The display texture's texels, read straight from GL (rows bottom up), as colours along a row.
std::vector<QColor> displayRow(const std::shared_ptr<OpenGLTexture>& texture, int width, int height, int row)
{
    // glGetTexImage writes the whole texture, so width and height must be its real size; a smaller
    // buffer would be overrun.
    std::vector<uint8_t> texels(size_t(width) * size_t(height) * 4);
    {
        // The context is held only for the GL calls and released before the colours are made.
        GLContextLock lock(orvane::test::baseContext());
        // Waits until drawing issued earlier is done, so that the finished picture is read.
        glFinish();
        glBindTexture(GL_TEXTURE_RECTANGLE, texture->IDofDisplayTexture());
        glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
    std::vector<QColor> colours;
    for (int x = 0; x < width; ++x) {
        // Texels lie row after row, 4 bytes each: x 96 in row 32 of a 512-pixel texture starts at
        // (32 x 512 + 96) x 4.
        const uint8_t* p = texels.data() + (size_t(row) * size_t(width) + size_t(x)) * 4;
        colours.emplace_back(p[0], p[1], p[2], p[3]);
    }
    return colours;
}

// Bars (Rec. 601): the first (100% white) bar and the second (75% yellow) one, 64 pixels wide each.
constexpr int kWidth = 512, kHeight = 64, kBar = kWidth / 8;

TEST_F(VideoSourcePictureTest, DisplayPictureShowsTheBarsInEachPixelFormat)
{
    EXPECT_FALSE(source.captureStill()) << "no picture uploaded yet";
    // One 8-bit and one 10-bit YCbCr layout and one RGB layout, sent through the same source one
    // after the other, so each round also tests the change of format.
    for (uint32_t codec : {FourCC("2vuy"), FourCC("v210"), FourCC("BGRA")}) {
        device->deliver(barFrame(codec, kWidth, kHeight));
        const auto texture = source.getOpenGLTextureforTime();
        ASSERT_NE(texture, nullptr);
        EXPECT_FALSE(source.swizzlerNeedsRebuild());
        const std::vector<QColor> row = displayRow(texture, kWidth, kHeight, kHeight / 2);
        // Colours are read at the centre of a bar, x 32, 96 and 480, well away from the edges,
        // where neighbouring pixels may share chroma.
        EXPECT_TRUE(orvane::test::near(row[kBar / 2], QColor(255, 255, 255), 3)) << qPrintable(row[kBar / 2].name());
        EXPECT_TRUE(orvane::test::near(row[kBar + kBar / 2], QColor(191, 191, 0), 3))
            << qPrintable(row[kBar + kBar / 2].name());
        EXPECT_TRUE(orvane::test::near(row[7 * kBar + kBar / 2], QColor(0, 0, 0), 3));
        const QImage picture = still();
        ASSERT_FALSE(picture.isNull()) << std::hex << codec;
        ASSERT_EQ(picture.size(), QSize(kWidth, kHeight));
        // The bars are alike from top to bottom, so it does not matter that GL counts rows from
        // the bottom and QImage from the top.
        EXPECT_TRUE(orvane::test::near(picture.pixelColor(kBar / 2, 10), QColor(255, 255, 255), 3))
            << std::hex << codec << " " << qPrintable(picture.pixelColor(kBar / 2, 10).name());
        EXPECT_TRUE(orvane::test::near(picture.pixelColor(kBar + kBar / 2, 10), QColor(191, 191, 0), 3))
            << std::hex << codec << " " << qPrintable(picture.pixelColor(kBar + kBar / 2, 10).name());
    }
}

TEST_F(VideoSourcePictureTest, HiddenPalettesLeaveTheLastPicture)
{
    device->deliver(barFrame(FourCC("2vuy"), kWidth, kHeight));
    const auto texture = source.getOpenGLTextureforTime();
    preview.onScreen = false;
    // Twice the width, so the existing swizzler no longer fits this picture.
    device->deliver(barFrame(FourCC("2vuy"), kWidth * 2, kHeight));
    // With no palette on screen the second picture is not uploaded, and the very same texture
    // object comes back.
    EXPECT_EQ(source.getOpenGLTextureforTime(), texture);
    EXPECT_TRUE(source.swizzlerNeedsRebuild()) << "the new size waits for the next upload";
    // The palette is told of both pictures, the one that arrived while it was hidden included.
    EXPECT_EQ(preview.newFrames, 2);
}

TEST_F(VideoSourcePictureTest, LutAppliesToTheDisplayOnlyWithPreviewAdjustments)
{
    const QString path = folder.filePath(QStringLiteral("invert.cube"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Red varies fastest in a .cube file. Each corner of this 2 x 2 x 2 cube holds its complement,
    // black giving white and red giving cyan, so interpolation inverts any colour.
    file.write("LUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n");
    file.close();
    source.setLUTurl(path);
    ASSERT_NE(source.LUTObject(), nullptr);

    device->deliver(barFrame(FourCC("2vuy"), kWidth, kHeight));
    // The LUT is loaded, but adjustments are still off, so the yellow comes through unchanged.
    EXPECT_TRUE(orvane::test::near(still().pixelColor(kBar + kBar / 2, 10), QColor(191, 191, 0), 3));

    source.setEnableAdjust(true);
    // A new picture follows each switch, so that the still is taken from one made under the new
    // setting.
    device->deliver(barFrame(FourCC("2vuy"), kWidth, kHeight));
    const QColor inverted = still().pixelColor(kBar + kBar / 2, 10);
    // 255 - 191 is 64 for red and green, and 255 - 0 is 255 for blue.
    EXPECT_TRUE(orvane::test::near(inverted, QColor(64, 64, 255), 4)) << qPrintable(inverted.name());

    source.setEnableAdjust(false);
    device->deliver(barFrame(FourCC("2vuy"), kWidth, kHeight));
    EXPECT_TRUE(orvane::test::near(still().pixelColor(kBar + kBar / 2, 10), QColor(191, 191, 0), 3));
}

TEST_F(VideoSourcePictureTest, StillsAreNumberedAndAFailedWriteIsNotListed)
{
    device->deliver(barFrame(FourCC("2vuy"), kWidth, kHeight));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(source.captureStill());
    const QString stills = folder.filePath(QStringLiteral("stills/today"));
    // Sorted by name, the hyphen comes before the full stop, so the first still, which has no
    // number, is listed last.
    EXPECT_EQ(QDir(stills).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("CapturedStill-1.tiff"), QStringLiteral("CapturedStill-2.tiff"),
                           QStringLiteral("CapturedStill.tiff")}));
    ASSERT_EQ(catalog->stills.size(), 3u);
    EXPECT_EQ(catalog->stills[0].name, QStringLiteral("CapturedStill"));
    // The catalogue is in the order of capture, and its names carry no file extension.
    EXPECT_EQ(catalog->stills[2].name, QStringLiteral("CapturedStill-2"));
    EXPECT_EQ(catalog->stills[2].sourceName, QStringLiteral("Fake"));

    // A folder that cannot exist: below a plain file.
    const QString plainFile = folder.filePath(QStringLiteral("file"));
    QFile(plainFile).open(QIODevice::WriteOnly);
    // A path through a plain file cannot be created, whatever rights the user running the tests
    // has.
    setStillFolder(plainFile + QStringLiteral("/stills"));
    EXPECT_FALSE(source.captureStill());
    EXPECT_EQ(catalog->stills.size(), 3u);
}

TEST(StillImageVideoSource, MakesOneTextureOfTheImage)
{
    ASSERT_NE(orvane::test::baseContext(), nullptr);
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::red);
    StillImageVideoSource still(image);
    EXPECT_EQ(still.sourceImage(), image);
    const auto texture = still.getOpenGLTextureforTime();
    ASSERT_NE(texture, nullptr);
    // The second call has to hand back the same object and not upload the image again.
    EXPECT_EQ(still.getOpenGLTextureforTime(), texture);
    EXPECT_EQ(texture->textureSize(), QSizeF(40, 30));
}

} // namespace
