/*
 * Computes the geometry of sector outlines and prepares and fills the textures behind the chroma
 * planes. An outline is built from 36 values by joining one arc per sector into a vertex list,
 * which is then stroked segment by segment. Texture set-up picks either tinted byte planes or
 * 4-byte colour cells, and later recolouring and uploading tell the two apart by the texture's
 * pixel size. Each change to a texture sits between beginLoading and endLoading.
 */
#include "scopes/ChromaPlaneDrawing.h"

#include "engine/gl/KTOpenGLDrawableProtocol.h"
#include "engine/gl/OpenGLTextureNSMutableData.h"
#include "palettes/OVPaletteTrace.h"
#include "platform/UserDefaults.h"
#include "platform/gl/GLHeaders.h"
#include "scopes/ScopeColorCells.h"

#include <cmath>

namespace ChromaPlaneDrawing {

// Sine drives x and cosine y, so with unit scales a distance of 10 at a quarter turn lands at
// about (cx + 10, cy), to the right of the centre.
std::array<QPointF, 3> arc(const QPointF& centre, float startRadian, float endRadian, float distance, float xScale,
                           float yScale)
{
    auto at = [&](float t) {
        return QPointF(centre.x() + double(std::sin(t) * distance * xScale),
                       centre.y() + double(std::cos(t) * distance * yScale));
    };
    return {at(startRadian), at((startRadian + endRadian) / 2), at(endRadian)};
}

void envelopeOutline(const std::array<uint32_t, 36>& values, const QPointF& centre, float cell, float xScale,
                     float yScale, std::vector<QPointF>& out)
{
    out.clear();
    for (int k = 0; k < 36; ++k) {
        // The sum is taken in double so the largest uint32_t cannot wrap to 0; a value of 0 still
        // gives a radius of one cell, and 99 with 2-unit cells gives 200.
        const auto v = arc(centre, float(k * 10) * 0.01745328f, float((k + 1) * 10) * 0.01745328f,
                           float(double(values[size_t(k)]) + 1.0) * cell, xScale, yScale);
        out.insert(out.end(), v.begin(), v.end());
    }
    out.push_back(out.front());
}

void drawOutline(KTOpenGLDrawableProtocol& target, const std::vector<QPointF>& outline, const QColor& colour)
{
    // Starting at 1 draws nothing for an empty or one-vertex list.
    for (size_t i = 1; i < outline.size(); ++i)
        target.drawLineFromPoint(outline[i - 1], outline[i], 1.0f, colour);
}

namespace {

QColor traceColor()
{
    const std::optional<QColor> colour = orvane::UserDefaults::standardUserDefaults().colorForKey("TraceColor");
    return colour ? *colour : QColor(Qt::white);
}

void addLight(OpenGLTextureNSMutableData& texture)
{
    texture.setBlend(true);
    texture.setBlendModeSrc(GL_SRC_ALPHA);
    texture.setBlendModeDest(GL_ONE);
}

} // namespace

void configurePlaneTexture(OpenGLTextureNSMutableData& texture, uint32_t levels, bool weighted)
{
    texture.beginLoading();
    texture.setShader(weighted ? OVPaletteTrace::createWeightedShaderSmall() : nullptr);
    addLight(texture);
    texture.setTextureFormat(GL_LUMINANCE, GL_UNSIGNED_BYTE, 1);
    texture.setImageFormat(GL_LUMINANCE);
    texture.setModColor(traceColor());
    texture.generateInternalBuffersOfSize(size_t(levels) * levels);
    texture.endLoading();
}

void configureCellTexture(OpenGLTextureNSMutableData& texture, uint32_t levels, YCbCrMatrix matrix)
{
    texture.beginLoading();
    ScopeColorCells::configureTexture(texture, matrix);
    addLight(texture);
    // Four bytes per cell, so 256 levels need 262144 bytes against 65536 for a byte plane.
    texture.generateInternalBuffersOfSize(size_t(levels) * levels * 4);
    texture.endLoading();
}

void applyTraceColor(OpenGLTextureNSMutableData& texture)
{
    texture.beginLoading();
    if (texture.pixelSize() == 1)
        texture.setModColor(traceColor());
    texture.endLoading();
}

void uploadPlane(OpenGLTextureNSMutableData& texture, const uint8_t* plane, uint32_t levels, uint32_t cellBytes)
{
    texture.beginLoading();
    // A frame of the other kind (the mode changed since this texture was set up) is not shown.
    if (uint32_t(texture.pixelSize()) == cellBytes)
        texture.cacheAndLoadData(plane, size_t(levels) * levels * cellBytes, levels, levels, size_t(levels) * cellBytes);
    texture.endLoading();
}

} // namespace ChromaPlaneDrawing
