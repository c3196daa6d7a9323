#include "scopes/ScopeKinds.h"

#include "palettes/PaletteKinds.h"
#include "scopes/WaveFormPaletteContent.h"
#include "scopes/YCbCrParadePaletteContent.h"
#include "scopes/RGBParadePaletteContent.h"
#include "scopes/ChannelPlotContent.h"

void registerScopeKinds()
{
    PaletteKinds::registerPaletteKind(QStringLiteral("WaveFormPaletteContent"),
                                      [] { return std::make_shared<WaveFormPaletteContent>(); });
    PaletteKinds::registerPaletteKind(QStringLiteral("YCbCrParadePaletteContent"),
                                      [] { return std::make_shared<YCbCrParadePaletteContent>(); });
    // Older layouts name the YCbCr parade by its former class name.
    PaletteKinds::registerPaletteKind(QStringLiteral("YUVParadePaletteContent"),
                                      [] { return std::make_shared<YCbCrParadePaletteContent>(); });
    PaletteKinds::registerPaletteKind(QStringLiteral("RGBParadePaletteContent"),
                                      [] { return std::make_shared<RGBParadePaletteContent>(); });
    PaletteKinds::registerPaletteKind(QStringLiteral("ChannelPlotContent"),
                                      [] { return std::make_shared<ChannelPlotContent>(); });
}
