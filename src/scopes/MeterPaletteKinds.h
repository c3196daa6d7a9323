#pragma once
// Registers the audio meters' palette kinds ("AudioMeterPaletteContent", the bar meters, and
// "SurroundMeterPaletteContent") with the palette-kind registry. Call once at start-up.

void registerMeterPaletteKinds();
