#pragma once
// Drawing a scope's envelopes: line strips through one point per source column, the instantaneous
// pair in the envelope colour and the peak pair in the peak colour of the trace base.

#include "scopes/ScopeKernelSet.h"

#include <QRectF>

class KTOpenGLDrawableProtocol;
class OVPaletteTrace;

namespace ScopeEnvelopeDrawing {

// Column c with value v lies at (x + c x w / columns, y + v x h / e.levels); nothing while the
// envelopes hold no frame.
void draw(KTOpenGLDrawableProtocol& target, const OVPaletteTrace& colours, const ScopeKernelSet::Envelopes& e,
          const QRectF& rect, bool instantaneous, bool peak);

} // namespace ScopeEnvelopeDrawing
