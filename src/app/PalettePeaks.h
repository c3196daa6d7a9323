#pragma once
// Reaching the contents of a frame for the commands that address them all: the scopes' envelopes
// and meters' peak holds are reset through their "resetPeaks" method, and the meters' graticules
// through their "showGrats" property, wherever a content offers them.

class OrvanePalette;

namespace PalettePeaks {

// Every direct sub-palette of `frame` that offers "resetPeaks" gets it.
void resetPeaks(OrvanePalette& frame);
// Sets "showGrats" on a content that has it; false when it has none.
bool setShowGrats(OrvanePalette& content, bool show);

} // namespace PalettePeaks
