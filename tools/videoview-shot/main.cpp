// Renders a video view holding three palettes (the tests' fake palettes) to a PNG, so a person can look at what the OpenGL
// layer draws: a picture palette showing a colour-bar frame converted by the texture swizzler, a
// graticule palette drawn with the view's line and rectangle primitives, and a translucent palette
// with a sub-palette, overlapping the others.
//
//   xvfb-run -a orvane-videoview-shot --out view.png [--format 2vuy|v210|BGRA|...] [--709]
//
// Needs a display (Xvfb will do): Qt's offscreen platform has no OpenGL.

#include "FakePalette.h"

#include "engine/gl/KTMFFBOTextureSwizzler.h"
#include "engine/gl/KTOpenGLTexturePoolDataSource.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTextureKTMFSampleData.h"
#include "engine/gl/VideoView.h"
#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"
#include "platform/gl/GLHeaders.h"
#include "sources/TestPatternFrameBuilder.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <cstdio>
#include <functional>

namespace {

// Turns the --format text into a pixel format code. "32" and "ARGB" both mean the plain number 32,
// not four characters. Other text is padded with spaces or cut to four characters, so "raw"
// becomes "raw ", 0x72617720. An unsupported format is therefore not caught here but in main, by
// its row size of 0.
uint32_t fourCCFromText(const QString& text)
{
    if (text == "32" || text == "ARGB")
        return 32;
    const QByteArray bytes = text.toLatin1().leftJustified(4, ' ', true);
    return uint32_t(uint8_t(bytes[0])) << 24 | uint32_t(uint8_t(bytes[1])) << 16 | uint32_t(uint8_t(bytes[2])) << 8 |
           uint32_t(uint8_t(bytes[3]));
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the application object is created, or the contexts Qt makes will not
    // share as asked.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Renders a video view with three test palettes to a PNG.");
    parser.addHelpOption();
    parser.addOption({"out", "PNG file to write.", "file", "videoview.png"});
    parser.addOption({"format", "Pixel format of the test frame.", "fourcc", "2vuy"});
    parser.addOption({"709", "Tag the frame as Rec. 709 (else Rec. 601)."});
    parser.process(app);

    // Null when no usable OpenGL context could be made, for example on the offscreen platform;
    // failureReason then holds the text to print. The textures, the swizzler and the view below
    // all build on this context.
    GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseGLContext();
    if (!base) {
        std::fprintf(stderr, "Unsupported graphics card: %s\n",
                     qUtf8Printable(OpenGLSharedContexts::sharedOpenGLContexts().failureReason()));
        return 1;
    }

    // The frame: colour bars, uploaded through a pooled frame texture and converted.
    const uint32_t format = fourCCFromText(parser.value("format"));
    // The same size as the picture palette further down, so the frame is shown without scaling.
    const int width = 480, height = 270;
    const uint32_t rowBytes = TestPatternFrameBuilder::rowBytesForPixelFormat(format, width);
    if (rowBytes == 0) {
        std::fprintf(stderr, "no test frame for pixel format %s\n", qUtf8Printable(parser.value("format")));
        return 1;
    }
    // Sized by the row length in bytes, not by the width, because the bytes per pixel depend on
    // the format and a row may carry padding.
    QByteArray bytes(int(rowBytes) * height, char(0));
    // Note the order of the arguments: height comes before width.
    TestPatternFrameBuilder::buildColorBars(reinterpret_cast<uint8_t*>(bytes.data()), height, width, rowBytes, format);
    auto description = std::make_shared<KTMFVideoDescription>();
    description->setCodec(format);
    description->setWidth(width);
    description->setHeight(height);
    description->setRowBytes(int32_t(rowBytes));
    // The tag goes only into the description; the bars are built without it. With --709 the same
    // bytes are therefore converted under the other colour space, which makes the two results
    // comparable.
    description->setColorSpace(parser.isSet("709") ? KTMFVideoDescription::ColorSpaceRec709
                                                   : KTMFVideoDescription::ColorSpaceRec601);
    auto frameTexture = std::make_shared<OpenGLTextureKTMFSampleData>(base);
    // The texture owns its data source, so the data source gets only a plain pointer back; a
    // shared pointer there would keep both alive for ever.
    frameTexture->setTextureSource(std::make_unique<KTOpenGLTexturePoolDataSource>(base, frameTexture.get()));
    auto swizzler = KTMFFBOTextureSwizzler::create(GL_TEXTURE_RECTANGLE, width, height, base, nullptr, *description);
    // The upload attributes for the format are set and the bytes loaded between beginLoading and
    // endLoading; only then can the swizzler read the finished texture.
    frameTexture->beginLoading();
    setFrameUploadAttributes(*frameTexture, format);
    frameTexture->loadSample(KTMFVideoSampleData::initWithNSData(bytes), *description);
    frameTexture->endLoading();
    swizzler->swizzleSource(frameTexture, description);

    VideoView view;
    view.resize(640, 400);
    // Sharing with the base context lets the view draw the swizzler's texture, which was made
    // there.
    if (!view.setupSharingContext(base))
        return 1;
    // The window is not shown, so the drawing size is passed on explicitly.
    view.reshape(QSizeF(640, 400));

    // Covers x 20 to 500 and y 110 to 380 of the 640 by 400 view. The two palettes added later
    // each reach into it, so the drawing order and the blending can be seen.
    auto picture = std::make_shared<orvane::test::FakePalette>(QRectF(20, 110, 480, 270), 1);
    picture->texture = swizzler->destinationTexture();
    view.addPalette(picture);

    auto graticule = std::make_shared<orvane::test::FakePalette>(QRectF(380, 20, 240, 160), 2);
    graticule->drawing = [](KTOpenGLDrawableProtocol& target, const QRectF& r) {
        target.fillRect(r, QColor(20, 20, 24, 230));
        // Three lines at the quarters of the height: for a rectangle at y 20 with height 160 they
        // lie at 60, 100 and 140.
        for (int i = 1; i < 4; ++i) {
            const double y = r.y() + r.height() * i / 4.0;
            target.drawLineFromPoint(QPointF(r.x(), y), QPointF(r.x() + r.width(), y), 1.0f, QColor(90, 200, 90));
        }
        target.drawRect(r.adjusted(4, 4, -4, -4), 2.0f, QColor(230, 230, 230));
        // Deliberately larger than the palette: the stencil clips it to the palette.
        target.fillRect(QRectF(r.x() + r.width() - 30, r.y() - 30, 80, 80), QColor(220, 60, 60, 200));
    };
    view.addPalette(graticule);

    auto overlay = std::make_shared<orvane::test::FakePalette>(QRectF(40, 30, 200, 120), 3);
    // Alpha 120 of 255 is a little under half opaque, so the palette below shows through.
    overlay->drawing = [](KTOpenGLDrawableProtocol& target, const QRectF& r) {
        target.fillRect(r, QColor(40, 90, 220, 120));
    };
    auto badge = std::make_shared<orvane::test::FakePalette>(QRectF(150, 80, 70, 30), 0);
    badge->drawing = [](KTOpenGLDrawableProtocol& target, const QRectF& r) {
        target.fillRect(r, QColor(250, 200, 40));
    };
    // Only the overlay is added to the view; the badge is drawn as its child.
    overlay->addChild(badge);
    view.addPalette(overlay);

    const QImage image = view.renderToImage();
    const QString out = parser.value("out");
    // No format is passed to save, so Qt picks it from the suffix of the file name; a name without
    // a known suffix fails here.
    if (image.isNull() || !image.save(out)) {
        std::fprintf(stderr, "could not write %s\n", qUtf8Printable(out));
        return 1;
    }
    std::printf("wrote %s (%dx%d)\n", qUtf8Printable(out), image.width(), image.height());
    return 0;
}
