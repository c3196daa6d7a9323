/*
 * Turns the type names used in layouts into content palettes and frame titles by way of one static
 * table. title() and makeContent() both get their row from find(), and makeContent() then passes
 * the row's kind to PaletteKinds, which builds the palette. preset() carries its own titles
 * instead of reading the table, and statesOf() goes the other way, from a view's palettes back to
 * layout entries.
 */
#include "app/PaletteTypes.h"

#include "foundation/KTLogging.h"
#include "engine/gl/VideoView.h"
#include "palettes/PaletteKinds.h"

#include <QCoreApplication>

namespace {

// The titles are only marked for translation here; title() translates them when asked, in the
// context "PaletteTypes", which has to be the same in both places.
const PaletteType kTypes[] = {
    {"PreviewPaletteContent", "PreviewPaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "Preview")},
    {"QuartzComposerPaletteContent", "QuartzComposerPaletteContent",
     QT_TRANSLATE_NOOP("PaletteTypes", "Quartz Composer")},
    {"ThreeDeePaletteContent", "ThreeDeePaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "3D Preview")},
    {"ChannelPlotContent", "ChannelPlotContent", QT_TRANSLATE_NOOP("PaletteTypes", "Channel Plot")},
    {"VectorscopePaletteContent", "VectorscopePaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "Vectorscope")},
    {"HMLBalancePaletteContent", "HMLBalancePaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "HML Balance")},
    {"WaveFormPaletteContent", "WaveFormPaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "Waveform")},
    {"YCbCrParadePaletteContent", "YCbCrParadePaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "YCbCrParade")},
    {"YUVParadePaletteContent", "YCbCrParadePaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "YCbCrParade")},
    {"RGBParadePaletteContent", "RGBParadePaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "RGBParade")},
    {"LumaHistogramContent", "LumaHistogramContent", QT_TRANSLATE_NOOP("PaletteTypes", "Luma Histogram")},
    {"RGBHistogramContent", "RGBHistogramContent", QT_TRANSLATE_NOOP("PaletteTypes", "RGB Histogram")},
    {"TimeCodePaletteContent", "TimeCodePaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "Timecode")},
    {"AudioMeterPaletteContent", "AudioMeterPaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "Audio Levels")},
    {"SurroundMeterPaletteContent", "SurroundMeterPaletteContent",
     QT_TRANSLATE_NOOP("PaletteTypes", "Surround Levels")},
};

} // namespace

namespace PaletteTypes {

// The match is exact, including case. The pointer refers to the static table, so callers may keep
// it and must not delete it.
const PaletteType* find(const QString& type)
{
    for (const PaletteType& row : kTypes)
        if (type == QLatin1String(row.type))
            return &row;
    return nullptr;
}

QString title(const QString& type)
{
    const PaletteType* row = find(type);
    return row ? QCoreApplication::translate("PaletteTypes", row->title) : QString();
}

std::shared_ptr<OrvanePalette> makeContent(const QString& type)
{
    const PaletteType* row = find(type);
    if (!row) {
        KTLOG(KTLogging::Warning, "unknown palette type %s", qUtf8Printable(type));
        return nullptr;
    }
    const QString kind = QLatin1String(row->kind);
    // A type can be in the table while its kind is absent from this build, so the registration is
    // checked before anything is made and the two cases log different warnings.
    if (!PaletteKinds::isRegistered(kind)) {
        KTLOG(KTLogging::Warning, "palette kind %s is not part of this build; skipped", qUtf8Printable(kind));
        return nullptr;
    }
    return PaletteKinds::makePalette(kind);
}

// Titles come back as untranslated literals, unlike those from title().
std::array<PresetPalette, 3> preset(bool greenscreen)
{
    if (greenscreen)
        return {{{"PreviewPaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "Preview")},
                 {"RGBParadePaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "RGBParade")},
                 {"RGBHistogramContent", QT_TRANSLATE_NOOP("PaletteTypes", "RGBHistogram")}}};
    return {{{"PreviewPaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "Preview")},
             {"WaveFormPaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "Waveform")},
             {"VectorscopePaletteContent", QT_TRANSLATE_NOOP("PaletteTypes", "Vectorscope")}}};
}

QVariantList statesOf(const VideoView& view)
{
    QVariantList states;
    // Palettes that aren't an OrvanePalette are passed over, so the list can be shorter than
    // view.palettes().
    for (const auto& palette : view.palettes())
        if (auto shown = std::dynamic_pointer_cast<OrvanePalette>(palette))
            states << shown->getStateAsDict();
    return states;
}

} // namespace PaletteTypes
