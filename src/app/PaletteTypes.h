#pragma once
// The palette types a layout entry or an add action may name: the type, the content kind it makes
// (registered with PaletteKinds) and the frame's title. Older layouts call the YCbCr parade
// "YUVParadePaletteContent"; it maps onto the same kind.

#include "palettes/OrvanePalette.h"

#include <QString>
#include <QVariantList>

class VideoView;

#include <array>
#include <memory>

struct PaletteType {
    const char* type;
    const char* kind;
    const char* title;
};

namespace PaletteTypes {

// The row for `type`, or null.
const PaletteType* find(const QString& type);
// The localised frame title of a type; empty for an unknown type.
QString title(const QString& type);
// A new content palette of that type, or null (and a log line) when the type is unknown or its
// kind is not registered in this build.
std::shared_ptr<OrvanePalette> makeContent(const QString& type);

// One palette of a built-in preset: the type to make and the title its frame gets.
struct PresetPalette {
    const char* type;
    const char* title;
};
// The three palettes of the standard preset (preview, waveform, vectorscope) or of the greenscreen
// preset (preview, RGB parade, RGB histogram), left, top right, bottom right. The greenscreen
// histogram is titled "RGBHistogram", without the blank the add action gives it.
std::array<PresetPalette, 3> preset(bool greenscreen);

// The layout entries of a view's palettes, in the view's order.
QVariantList statesOf(const VideoView& view);

} // namespace PaletteTypes
