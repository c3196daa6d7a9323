#pragma once
// Converts a source's frame texture (the frame's bytes uploaded unchanged as 4-byte texels) to an
// RGBA picture of the frame's size through a fragment shader chosen by pixel format and colour
// matrix, applying a 1-D or 3-D lookup table on the way. destinationTexture() is what previews,
// picture palettes and still captures show.
//
// One swizzler serves one frame size and one table: the video source makes a new one when its
// format, its adjustment or its table changes. The lookup textures are built once, at creation;
// per frame the swizzler draws one quad and allocates nothing.
//
// Shader resources read "nativeFormatTexture" (unit 0), "lut1d" or "lut3d" (unit 1) and
// "lut3dAxisSize" (the 3-D texture's side), with the defines APPLY_LUT_1D, APPLY_LUT_3D,
// LUT_3D_CHANNEL_SIZE_SCALING and TARGET_RT_LITTLE_ENDIAN.

#include "engine/gl/KTMFFBOContext.h"
#include "foundation/YCbCrMatrix.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class KTLutObjectInterface;
class KTMFVideoDescription;
class OpenGLShader;

class KTMFFBOTextureSwizzler : public KTMFFBOContext {
public:
    // Tables deeper than this per axis are refused (a 257-point cube would need 512 MB).
    static constexpr uint32_t kMax3DLutDepth = 256;

    // Null as KTMFFBOContext::create refuses. `lut` may be null (no table); `metaData` gives the
    // frame's bits per channel.
    static std::unique_ptr<KTMFFBOTextureSwizzler> create(uint32_t target, uint32_t width, uint32_t height,
                                                          GLContext* share, std::shared_ptr<const KTLutObjectInterface> lut,
                                                          const KTMFVideoDescription& metaData);
    ~KTMFFBOTextureSwizzler() override;

    // Records the frame and its description, then renders (updateTexture).
    void swizzleSource(std::shared_ptr<OpenGLTexture> source, std::shared_ptr<const KTMFVideoDescription> metaData);
    bool draw() override;

    std::shared_ptr<OpenGLShader> createShaderFromResourceName(const QString& name);

    std::shared_ptr<OpenGLTexture> sourceTexture() const { return sourceTexture_; }
    void setSourceTexture(std::shared_ptr<OpenGLTexture> texture) { sourceTexture_ = std::move(texture); }
    std::shared_ptr<const KTMFVideoDescription> sourceFormat() const { return sourceFormat_; }
    void setSourceFormat(std::shared_ptr<const KTMFVideoDescription> format) { sourceFormat_ = std::move(format); }
    std::shared_ptr<OpenGLShader> swizzlerShader() const { return swizzlerShader_; }
    void setSwizzlerShader(std::shared_ptr<OpenGLShader> shader) { swizzlerShader_ = std::move(shader); }
    uint32_t currentSourceFourCC() const { return currentSourceFourCC_; }

    // 0 none, 1 a 1-D table, 3 a 3-D table.
    int32_t lutFormat() const { return lutFormat_; }
    int32_t lutDepth() const { return lutDepth_; }
    // The side of the 3-D texture: the smallest of 16, 32, 64, ... not below the table's depth.
    static uint32_t lutAxisSizeFor(uint32_t depth);
    // The define line for a 3-D table's depth, its number printed as "%f" in the C locale.
    static QString lutScalingDefine(uint32_t depth);
    // The tables as uploaded, 4 bytes per entry (blue, green, red, 255).
    const std::vector<uint8_t>& lut1DTable() const { return LUT1Dptr_; }
    const std::vector<uint8_t>& lut3DTable() const { return LUT3Dptr_; }

    // The resource for a pixel format and Y'CbCr matrix ("swizzle2vuy709"); empty for formats
    // without a shader. The matrix is the frame's (ycbcrMatrixOf), as the engine's is.
    static QString shaderResourceNameFor(uint32_t pixelFormat, YCbCrMatrix matrix);
    // The define lines that give the Y'CbCr shaders the matrix's coefficients, from the one table.
    static QStringList ycbcrCoefficientDefines(YCbCrMatrix matrix);

private:
    KTMFFBOTextureSwizzler() = default;
    void buildLookupTables(const KTLutObjectInterface* lut, int bitsPerChannel);

    std::shared_ptr<OpenGLTexture> sourceTexture_;
    std::shared_ptr<const KTMFVideoDescription> sourceFormat_;
    std::shared_ptr<OpenGLShader> swizzlerShader_;
    uint32_t currentSourceFourCC_ = 0;
    YCbCrMatrix currentMatrix_ = YCbCrMatrix::Rec601;
    uint32_t LUT1D_ = 0;
    uint32_t LUT3D_ = 0;
    std::vector<uint8_t> LUT1Dptr_;
    std::vector<uint8_t> LUT3Dptr_;
    int32_t lutFormat_ = 0;
    int32_t lutDepth_ = 0;
};
