#pragma once
// The kinds each subsystem offers (atom types, LUT parsers, sidebar item kinds, device classes)
// are registered explicitly, once, before anything looks one up: self-registering statics in our
// static libraries would be dropped by the linker.

namespace StartupRegistrations {
void registerBuiltInKinds();
}
