#pragma once
// The content palettes layouts may make, registered by name at start-up. A layout entry names its
// content ("paletteType"); only a registered name makes a palette, so a layout file can never make
// an arbitrary class. The palettes folder registers its own kinds with registerPaletteKinds(); the
// scopes and meters register theirs with registerPaletteKind().

#include "palettes/OrvanePalette.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace PaletteKinds {

using Factory = std::function<std::shared_ptr<OrvanePalette>()>;

// A later registration of the same name replaces the earlier one.
void registerPaletteKind(const QString& name, Factory factory);
// A new palette of the registered kind; null (and a log line) for an unknown name.
std::shared_ptr<OrvanePalette> makePalette(const QString& name);
bool isRegistered(const QString& name);
QStringList registeredPaletteKinds();
// The registered name of a palette's kind (its class name when registered under it), or empty.
QString kindNameOf(const OrvanePalette& palette);

} // namespace PaletteKinds

// Registers the content kinds of the palettes folder. Call once at start-up.
void registerPaletteKinds();
