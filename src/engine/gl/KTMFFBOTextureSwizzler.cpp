/*
 * Converts video frames from their native pixel layout into the colour texture by drawing a quad
 * with a fragment shader chosen by pixel format and YCbCr matrix, which can also apply a colour
 * lookup table. create() builds the table texture before the first render. swizzleSource() then
 * stores a frame with its description and runs updateTexture(), which calls draw(). The shader is
 * rebuilt when the format or matrix changes, and its defines depend on lutFormat_ and lutDepth_,
 * so the table has to be settled before a shader is built.
 */
#include "engine/gl/KTMFFBOTextureSwizzler.h"

#include "engine/gl/KTLutObjectInterface.h"
#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLTexture.h"
#include "engine/gl/ShaderResource.h"
#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFVideoDescription.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"

#include <algorithm>
#include <cmath>

namespace {

// One table entry in upload order: blue, green, red, 255, each channel first divided by the width
// of its channel's domain (a zero width counts as 1).
void storeEntry(uint8_t* entry, const KTLutObjectInterface& lut, const KTLutObjectInterface::RGB& value,
                const float domain[3])
{
    // Index 2 - c turns red, green, blue into blue, green, red. The clamp comes before the
    // narrowing, since a scaled 256 would otherwise wrap to 0.
    for (int c = 0; c < 3; ++c)
        entry[2 - c] = uint8_t(std::clamp(lut.scaleValue(value[size_t(c)] / domain[c], 8), 0, 255));
    entry[3] = 255;
}

} // namespace

uint32_t KTMFFBOTextureSwizzler::lutAxisSizeFor(uint32_t depth)
{
    // Doubles from 16 until the table fits: depths up to 16 give 16, 17 gives 32 and 33 gives 64.
    uint32_t size = 16;
    while (size < depth)
        size *= 2;
    return size;
}

QString KTMFFBOTextureSwizzler::lutScalingDefine(uint32_t depth)
{
    // QString::number ignores the process locale, which may use a decimal comma.
    const double scaling = double(depth) / double(lutAxisSizeFor(depth));
    // The share of the padded axis that holds real entries: 33 of 64 gives 0.515625. A full axis
    // prints as 1.000000, which GLSL still reads as a float.
    return QStringLiteral("#define LUT_3D_CHANNEL_SIZE_SCALING ") + QString::number(scaling, 'f', 6);
}

QStringList KTMFFBOTextureSwizzler::ycbcrCoefficientDefines(YCbCrMatrix matrix)
{
    // QString::number ignores the process locale; six decimals keep every value a GLSL float literal.
    const YCbCrCoefficients c = ycbcrCoefficients(matrix);
    // A crToR of 1.5, for instance, would give the line "#define YCBCR_CR_TO_R 1.500000".
    const auto define = [](const char* name, double value) {
        return QStringLiteral("#define %1 %2").arg(QLatin1String(name), QString::number(value, 'f', 6));
    };
    return {define("YCBCR_CR_TO_R", c.crToR), define("YCBCR_CB_TO_G", c.cbToG), define("YCBCR_CR_TO_G", c.crToG),
            define("YCBCR_CB_TO_B", c.cbToB)};
}

QString KTMFFBOTextureSwizzler::shaderResourceNameFor(uint32_t pixelFormat, YCbCrMatrix ycbcrMatrix)
{
    // Any matrix other than Rec. 709 takes the 601 suffix. The RGB formats below ignore it; "2vuy"
    // with Rec. 709 gives "swizzle2vuy709".
    const QString matrix = ycbcrMatrix == YCbCrMatrix::Rec709 ? QStringLiteral("709") : QStringLiteral("601");
    switch (pixelFormat) {
    case 32:
    // This is 32 with its four bytes reversed, so either byte order of that code selects the same
    // shader.
    case 0x20000000u:
    case FourCC("ARGB"):
        return QStringLiteral("swizzleARGB");
    case FourCC("BGRA"):
        return QStringLiteral("swizzleBGRA");
    case FourCC("RGBA"):
        return QStringLiteral("swizzleRGBA");
    case FourCC("R10k"):
        return QStringLiteral("swizzleR10k");
    case FourCC("r210"):
        return QStringLiteral("swizzler210");
    case FourCC("2vuy"):
        return QStringLiteral("swizzle2vuy") + matrix;
    case FourCC("v210"):
        return QStringLiteral("swizzlev210") + matrix;
    case FourCC("v408"):
        return QStringLiteral("swizzlev408") + matrix;
    case FourCC("yuvs"):
        return QStringLiteral("swizzleyuvs") + matrix;
    default:
        // The empty name tells draw() that there is no shader for the format.
        return QString();
    }
}

std::unique_ptr<KTMFFBOTextureSwizzler> KTMFFBOTextureSwizzler::create(uint32_t target, uint32_t width,
                                                                       uint32_t height, GLContext* share,
                                                                       std::shared_ptr<const KTLutObjectInterface> lut,
                                                                       const KTMFVideoDescription& metaData)
{
    std::unique_ptr<KTMFFBOTextureSwizzler> swizzler(new KTMFFBOTextureSwizzler);
    if (!swizzler->initialize(target, width, height, share))
        return nullptr;
    {
        // The tables are made in the share context; being shared, the private context sees them.
        GLContextLock lock(share);
        swizzler->buildLookupTables(lut.get(), metaData.getBitDepthOfSinglePixelChannel());
        // Issues the upload commands before the private context starts using the textures.
        glFlush();
    }
    // No frame is set yet, so this first render leaves a transparent picture.
    swizzler->updateTexture();
    return swizzler;
}

void KTMFFBOTextureSwizzler::buildLookupTables(const KTLutObjectInterface* lut, int bitsPerChannel)
{
    // Stays 0 for a missing table, an unknown type, an empty table or one that is too large;
    // draw() and the shader then leave the lookup out. The caller must hold a current context of
    // the share group.
    lutFormat_ = 0;
    if (!lut)
        return;
    const KTLutObjectInterface::RGB low = lut->minFloat();
    const KTLutObjectInterface::RGB high = lut->maxFloat();
    float domain[3];
    for (int c = 0; c < 3; ++c) {
        domain[c] = high[size_t(c)] - low[size_t(c)];
        if (!(domain[c] != 0.0f))
            domain[c] = 1.0f;
    }
    const uint32_t depth = lut->LUTDepth();
    if (lut->LUTType() == 1 && depth > 0) {
        // The 1-D table is resampled to one entry per code value: 8 bits give 256 entries, 10 bits
        // give 1024.
        const uint32_t n = 1u << bitsPerChannel;
        lutDepth_ = int32_t(n);
        LUT1Dptr_.assign(size_t(n) * 4, 0);
        for (uint32_t i = 0; i < n; ++i) {
            // Takes the entry at or below the proportional position. With 1024 entries and n =
            // 256, i = 255 reads entry 1020; since i / n stays below 1, the index stays below the
            // depth.
            const uint32_t index = depth == n ? i : uint32_t(std::floor(double(depth) * (double(i) / double(n))));
            storeEntry(&LUT1Dptr_[size_t(i) * 4], *lut, lut->getLUTatValue(index), domain);
        }
        lutFormat_ = 1;
        glEnable(GL_TEXTURE_1D);
        glGenTextures(1, &LUT1D_);
        glBindTexture(GL_TEXTURE_1D, LUT1D_);
        // Without this the default filter would expect mipmaps, and the texture would count as
        // incomplete.
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // On a little-endian machine this format and type read the bytes as blue, green, red,
        // alpha, the order storeEntry() writes.
        glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, GLsizei(n), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, LUT1Dptr_.data());
        glBindTexture(GL_TEXTURE_1D, 0);
        glDisable(GL_TEXTURE_1D);
    } else if (lut->LUTType() == 3 && depth > 0) {
        if (depth > kMax3DLutDepth) {
            KTLOG(KTLogging::Error, "3d lut of %u entries per axis is larger than %u; not applied", depth,
                  kMax3DLutDepth);
            return;
        }
        // The cube is padded to this size, and memory grows with its third power: 64 per axis
        // takes 64 * 64 * 64 * 4 bytes, or 1 MiB.
        const uint32_t m = lutAxisSizeFor(depth);
        // Keeps the table's own depth, not the padded size, because the shader's scaling and axis
        // size are both derived from it.
        lutDepth_ = int32_t(depth);
        LUT3Dptr_.assign(size_t(m) * m * m * 4, 0);
        // Red varies fastest, then green, then blue, matching the texture's s, t and r axes.
        // Indices past the table repeat its last entry, so with depth 33 the texels 33 to 63 equal
        // texel 32 and filtering at the upper edge does not blend towards zero.
        for (uint32_t z = 0; z < m; ++z)
            for (uint32_t y = 0; y < m; ++y)
                for (uint32_t x = 0; x < m; ++x)
                    storeEntry(&LUT3Dptr_[((size_t(z) * m + y) * m + x) * 4], *lut, lut->getLUTAtR(x, y, z), domain);
        lutFormat_ = 3;
        glEnable(GL_TEXTURE_3D);
        glGenTextures(1, &LUT3D_);
        glBindTexture(GL_TEXTURE_3D, LUT3D_);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, GLsizei(m), GLsizei(m), GLsizei(m), 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, LUT3Dptr_.data());
        glBindTexture(GL_TEXTURE_3D, 0);
        glDisable(GL_TEXTURE_3D);
    }
}

KTMFFBOTextureSwizzler::~KTMFFBOTextureSwizzler()
{
    // The base destructor has not run yet, so the context is still there to take the names. The
    // table textures were made in the share context, but shared names can be deleted from any
    // context of the group.
    if (GLContext* context = textureContext()) {
        context->deleteLater(GLContext::ObjectKind::Texture, LUT1D_);
        context->deleteLater(GLContext::ObjectKind::Texture, LUT3D_);
        swizzlerShader_.reset();
    }
}

std::shared_ptr<OpenGLShader> KTMFFBOTextureSwizzler::createShaderFromResourceName(const QString& name)
{
    auto shader = std::make_shared<OpenGLShader>(textureContext());
    if (lutFormat_ == 3) {
        shader->addShaderDefine(QStringLiteral("#define APPLY_LUT_3D"));
        shader->addShaderDefine(lutScalingDefine(uint32_t(lutDepth_)));
    } else if (lutFormat_ == 1) {
        shader->addShaderDefine(QStringLiteral("#define APPLY_LUT_1D"));
    }
    shader->addShaderDefine(QStringLiteral("#define TARGET_RT_LITTLE_ENDIAN"));
    // The coefficients come from currentMatrix_, not from the resource name, so draw() updates
    // that member before calling here.
    for (const QString& line : ycbcrCoefficientDefines(currentMatrix_))
        shader->addShaderDefine(line);
    shader->setFragmentShader(ShaderResource::fragmentSource(name));
    // The frame is on unit 0 and the table on unit 1; draw() binds them to the same units.
    shader->setUniform1i(QStringLiteral("nativeFormatTexture"), 0);
    if (lutFormat_ == 3) {
        shader->setUniform1i(QStringLiteral("lut3d"), 1);
        shader->setUniform1f(QStringLiteral("lut3dAxisSize"), float(lutAxisSizeFor(uint32_t(lutDepth_))));
    } else if (lutFormat_ == 1) {
        shader->setUniform1i(QStringLiteral("lut1d"), 1);
    }
    return shader;
}

void KTMFFBOTextureSwizzler::swizzleSource(std::shared_ptr<OpenGLTexture> source,
                                           std::shared_ptr<const KTMFVideoDescription> metaData)
{
    // Frame and description are replaced together before rendering and kept afterwards, so
    // renderToNSImage() can draw the same frame again.
    sourceFormat_ = std::move(metaData);
    sourceTexture_ = std::move(source);
    updateTexture();
}

bool KTMFFBOTextureSwizzler::draw()
{
    const std::shared_ptr<OpenGLTexture>& source = sourceTexture_;
    if (!source || !sourceFormat_ || !source->isValidTexture()) {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        setIsTextureUpdated(true);
        return true;
    }
    const YCbCrMatrix matrix = ycbcrMatrixOf(*sourceFormat_);
    // Building a shader is costly, so it happens on a change of format or matrix, not per frame.
    // The new format is recorded even if unsupported, which spares later frames of that format
    // another lookup.
    if (sourceFormat_->codec() != currentSourceFourCC_ || matrix != currentMatrix_) {
        currentSourceFourCC_ = sourceFormat_->codec();
        currentMatrix_ = matrix;
        const int32_t colorSpace = sourceFormat_->colorSpace();
        // Being inside the change test, this message appears once per change instead of once per
        // frame.
        if (colorSpace != KTMFVideoDescription::ColorSpaceRec601 && colorSpace != KTMFVideoDescription::ColorSpaceRec709)
            KTLOG(KTLogging::Routine, "colorspace %i untagged: Rec. %s for %i rows", colorSpace,
                  matrix == YCbCrMatrix::Rec601 ? "601" : "709", sourceFormat_->height());
        const QString name = shaderResourceNameFor(currentSourceFourCC_, matrix);
        if (name.isEmpty()) {
            // Drops the previous format's shader, which would misread the new layout.
            swizzlerShader_.reset();
        } else {
            KTLOG(KTLogging::Routine, "building fbo swizzler = %s", qUtf8Printable(name));
            swizzlerShader_ = createShaderFromResourceName(name);
        }
    }
    // Returns before any clear or drawing, so the texture keeps its earlier picture.
    if (!swizzlerShader_) {
        KTLOG(KTLogging::Routine, "err finding swizzler");
        return false;
    }
    const auto width = GLdouble(textureWidth());
    const auto height = GLdouble(textureHeight());
    source->beginDrawing();
    // The first check ran before beginDrawing(), so validity is tested again here; endDrawing()
    // below runs whatever the outcome.
    if (source->isValidTexture()) {
        setPixelProjection();
        // This path does not clear first, so the shader's output has to replace the old pixels,
        // not mix with them.
        glDisable(GL_BLEND);
        swizzlerShader_->enableShaderOnCGLContext(textureContext());
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_RECTANGLE, source->IDofDisplayTexture());
        glActiveTexture(GL_TEXTURE1);
        if (lutFormat_ == 3)
            glBindTexture(GL_TEXTURE_3D, LUT3D_);
        else if (lutFormat_ == 1)
            glBindTexture(GL_TEXTURE_1D, LUT1D_);
        // The frame's first row (texture row 0) lands at the top of the picture.
        glBegin(GL_QUADS);
        // Coordinates follow the render size, not the source texture's: at 1920 by 1080,
        // coordinate (1920, 1080) goes to the vertex (1920, 0), the bottom right corner.
        glMultiTexCoord2d(GL_TEXTURE0, 0, 0);
        glVertex2d(0, height);
        glMultiTexCoord2d(GL_TEXTURE0, width, 0);
        glVertex2d(width, height);
        glMultiTexCoord2d(GL_TEXTURE0, width, height);
        glVertex2d(width, 0);
        glMultiTexCoord2d(GL_TEXTURE0, 0, height);
        glVertex2d(0, 0);
        glEnd();
        swizzlerShader_->disableShaderOnCGLContext(textureContext());
        // Unit 1 is still active here, so the table is unbound before switching back to unit 0 for
        // the frame.
        if (lutFormat_ == 3)
            glBindTexture(GL_TEXTURE_3D, 0);
        else if (lutFormat_ == 1)
            glBindTexture(GL_TEXTURE_1D, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
    source->endDrawing();
    setIsTextureUpdated(true);
    return true;
}
