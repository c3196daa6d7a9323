#pragma once
// Registers the scope content kinds with the palette registry (PaletteKinds). Call once at
// start-up, next to registerPaletteKinds().

void registerScopeKinds();
