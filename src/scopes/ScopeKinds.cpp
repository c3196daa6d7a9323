/*
 * Fills the palette registry with the scope contents, pairing each kind name with a factory that
 * makes a new content object. The registry can then create a scope from its name alone, without
 * the caller knowing the class.
 */
#include "scopes/ScopeKinds.h"

#include "palettes/PaletteKinds.h"
#include "scopes/WaveFormPaletteContent.h"
#include "scopes/HMLBalancePaletteContent.h"
#include "scopes/HistogramPaletteContent.h"
#include "scopes/VectorscopePaletteContent.h"
#include "scopes/ThreeDeePaletteContent.h"
#include "scopes/YCbCrParadePaletteContent.h"
#include "scopes/RGBParadePaletteContent.h"
#include "scopes/ChannelPlotContent.h"

// To add a scope, include its header and register a name with a factory here. The factories
// capture nothing and pass no arguments, so each class must be constructible without any.
void registerScopeKinds()
{
    // The kind names are plain strings, independent of the C++ class names. Layouts refer to
    // contents by them, so renaming a class should leave its string alone or keep the old one as a
    // second entry, as the YCbCr parade does below.
    PaletteKinds::registerPaletteKind(QStringLiteral("WaveFormPaletteContent"),
                                      [] { return std::make_shared<WaveFormPaletteContent>(); });
    PaletteKinds::registerPaletteKind(QStringLiteral("VectorscopePaletteContent"),
                                      [] { return std::make_shared<VectorscopePaletteContent>(); });
    PaletteKinds::registerPaletteKind(QStringLiteral("HMLBalancePaletteContent"),
                                      [] { return std::make_shared<HMLBalancePaletteContent>(); });
    PaletteKinds::registerPaletteKind(QStringLiteral("LumaHistogramContent"),
                                      [] { return std::make_shared<LumaHistogramContent>(); });
    PaletteKinds::registerPaletteKind(QStringLiteral("RGBHistogramContent"),
                                      [] { return std::make_shared<RGBHistogramContent>(); });
    PaletteKinds::registerPaletteKind(QStringLiteral("ThreeDeePaletteContent"),
                                      [] { return std::make_shared<ThreeDeePaletteContent>(); });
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
