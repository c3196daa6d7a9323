#pragma once
// Registers the sidebar item kinds of this folder. Call once at start-up, before any host registers
// a parameter (the application does it next to applyDarkStyle; tests and tools do it in main).

void registerBuiltinSideBarKinds();
