#pragma once
// Drawing shared by the chroma-plane scopes (vectorscope, HML balance): the plane texture's set-up
// and upload, and the 36-sector envelope outline.

#include "foundation/YCbCrMatrix.h"

#include <QColor>
#include <QPointF>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class KTOpenGLDrawableProtocol;
class OpenGLTextureNSMutableData;

namespace ChromaPlaneDrawing {

// Three vertices of one sector's arc: at the start angle, halfway and at the end (radians, 0 up,
// growing clockwise), each (cx + sin(t) d xScale, cy + cos(t) d yScale).
std::array<QPointF, 3> arc(const QPointF& centre, float startRadian, float endRadian, float distance, float xScale,
                           float yScale);

// The closed outline of 36 sector values: sector k from k x 10 degrees to (k + 1) x 10 degrees at
// (value + 1) cells, then back to the first vertex (109 vertices). Appends into `out` (cleared).
void envelopeOutline(const std::array<uint32_t, 36>& values, const QPointF& centre, float cell, float xScale,
                     float yScale, std::vector<QPointF>& out);
void drawOutline(KTOpenGLDrawableProtocol& target, const std::vector<QPointF>& outline, const QColor& colour);

// Sets a plane texture up for `levels` x `levels` one-byte texels, adding light (GL_SRC_ALPHA, GL_ONE),
// row 0 at the bottom, tinted with the "TraceColor" default (white without one); `weighted` gives it
// the weighted trace shader.
void configurePlaneTexture(OpenGLTextureNSMutableData& texture, uint32_t levels, bool weighted);
// The same for Color cells: `levels` x `levels` 4-byte '2vuy' pairs unpacked with `matrix`, untinted.
void configureCellTexture(OpenGLTextureNSMutableData& texture, uint32_t levels, YCbCrMatrix matrix);
// Re-reads "TraceColor" into a byte-plane texture (a Color texture stays white).
void applyTraceColor(OpenGLTextureNSMutableData& texture);
// `levels` rows of `levels` cells of `cellBytes` bytes (1 byte planes, 4 Color cells).
void uploadPlane(OpenGLTextureNSMutableData& texture, const uint8_t* plane, uint32_t levels, uint32_t cellBytes = 1);

} // namespace ChromaPlaneDrawing
