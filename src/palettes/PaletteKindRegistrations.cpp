/*
 * Fills the palette registry with factories by name and sets the factory that builds a movie's
 * HUD. It has to run before palettes are made by name, since makePalette answers null for an
 * unregistered one.
 */
#include "palettes/MovieSourceHUDPalette.h"
#include "palettes/PaletteKinds.h"
#include "palettes/PreviewPaletteContent.h"
#include "palettes/QuartzComposerPaletteContent.h"
#include "palettes/TimeCodePaletteContent.h"

void registerPaletteKinds()
{
    // The names equal the class names because kindNameOf looks up a palette's Qt class name in the
    // same registry.
    PaletteKinds::registerPaletteKind(QStringLiteral("PreviewPaletteContent"),
                                      [] { return std::make_shared<PreviewPaletteContent>(); });
    PaletteKinds::registerPaletteKind(QStringLiteral("TimeCodePaletteContent"),
                                      [] { return std::make_shared<TimeCodePaletteContent>(); });
    PaletteKinds::registerPaletteKind(QStringLiteral("QuartzComposerPaletteContent"),
                                      [] { return std::make_shared<QuartzComposerPaletteContent>(); });
    // A movie device's HUD.
    movieHUDPaletteFactory() = [](std::shared_ptr<MoviePlayback> movie,
                                  VideoSource* source) -> std::shared_ptr<OrvanePaletteInterface> {
        auto hud = std::make_shared<MovieSourceHUDPalette>();
        hud->setMovie(std::move(movie));
        hud->setSource(source);
        return hud;
    };
}
