#include "scopes/MeterPaletteKinds.h"

#include "palettes/PaletteKinds.h"
#include "scopes/AudioMeterPaletteContent.h"
#include "scopes/SurroundMeterPaletteContent.h"

void registerMeterPaletteKinds()
{
    PaletteKinds::registerPaletteKind(QStringLiteral("AudioMeterPaletteContent"), [] {
        auto meters = std::make_shared<AudioMeterPaletteContent>();
        meters->setShowGrats(true);
        return meters;
    });
    PaletteKinds::registerPaletteKind(QStringLiteral("SurroundMeterPaletteContent"), [] {
        auto meter = std::make_shared<SurroundMeterPaletteContent>();
        meter->setShowGrats(true);
        return meter;
    });
}
