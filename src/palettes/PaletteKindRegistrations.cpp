#include "palettes/PaletteKinds.h"
#include "palettes/PreviewPaletteContent.h"

void registerPaletteKinds()
{
    PaletteKinds::registerPaletteKind(QStringLiteral("PreviewPaletteContent"),
                                      [] { return std::make_shared<PreviewPaletteContent>(); });
}
