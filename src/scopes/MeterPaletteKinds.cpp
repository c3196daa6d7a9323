#include "scopes/MeterPaletteKinds.h"

#include "palettes/PaletteKinds.h"
#include "scopes/AudioMeterPaletteContent.h"
#include "scopes/SurroundMeterPaletteContent.h"

void registerMeterPaletteKinds()
{
    // Plain palettes: a layout's saved state (or the window adding a new meter) turns the scale on.
    PaletteKinds::registerPaletteKind(QStringLiteral("AudioMeterPaletteContent"),
                                      [] { return std::make_shared<AudioMeterPaletteContent>(); });
    PaletteKinds::registerPaletteKind(QStringLiteral("SurroundMeterPaletteContent"),
                                      [] { return std::make_shared<SurroundMeterPaletteContent>(); });
}
