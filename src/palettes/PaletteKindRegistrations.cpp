#include "palettes/PaletteKinds.h"

void registerPaletteKinds()
{
    // Content kinds of this folder are added here as they are built.
}
