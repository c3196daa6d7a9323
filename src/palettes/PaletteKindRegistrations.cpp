#include "palettes/MovieSourceHUDPalette.h"
#include "palettes/PaletteKinds.h"
#include "palettes/PreviewPaletteContent.h"

void registerPaletteKinds()
{
    PaletteKinds::registerPaletteKind(QStringLiteral("PreviewPaletteContent"),
                                      [] { return std::make_shared<PreviewPaletteContent>(); });
    // A movie device's HUD.
    movieHUDPaletteFactory() = [](std::shared_ptr<MoviePlayback> movie,
                                  VideoSource* source) -> std::shared_ptr<OrvanePaletteInterface> {
        auto hud = std::make_shared<MovieSourceHUDPalette>();
        hud->setMovie(std::move(movie));
        hud->setSource(source);
        return hud;
    };
}
