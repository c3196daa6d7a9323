#include "scopes/ScopeKinds.h"

#include "palettes/PaletteKinds.h"
#include "scopes/WaveFormPaletteContent.h"

void registerScopeKinds()
{
    PaletteKinds::registerPaletteKind(QStringLiteral("WaveFormPaletteContent"),
                                      [] { return std::make_shared<WaveFormPaletteContent>(); });
}
