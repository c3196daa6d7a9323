/*
 * Holds the table that maps an add-palette action to its content type, title and size, and the
 * helpers that turn a row into a placed palette. A caller looks up the row with find, gets a size
 * from paletteSize and the content from makeContent, and in a palette area a position from
 * placeInArea. The functions keep no state of their own.
 */
#include "app/AddPaletteActions.h"

#include "app/PalettePeaks.h"
#include "app/PaletteTypes.h"
#include "palettes/OrvanePalette.h"
#include "sources/VideoSource.h"

#include <QPointer>

#include <cmath>

namespace {

// A width of 0 marks a row whose size follows the source; paletteSize tests the width alone. The
// action text is the lookup key and must match the menu's spelling exactly, colon included.
const AddPaletteAction kActions[] = {
    {"addNewPreview:", "PreviewPaletteContent", "Preview", 0, 0, false},
    {"addNewQuartzComposerPalette:", "QuartzComposerPaletteContent", "Quartz Composer", 0, 0, false},
    {"addNew3DPalette:", "ThreeDeePaletteContent", "3D Preview", 0, 0, false},
    {"addNewChannelPlot:", "ChannelPlotContent", "Channel Plot", 300, 200, false},
    {"addNewVectorscope:", "VectorscopePaletteContent", "Vectorscope", 300, 200, false},
    {"addNewWaveform:", "WaveFormPaletteContent", "Waveform", 300, 200, false},
    {"addNewYCbCrParade:", "YCbCrParadePaletteContent", "YCbCrParade", 300, 200, false},
    {"addNewRGBParade:", "RGBParadePaletteContent", "RGBParade", 300, 200, false},
    {"addNewLumaHist:", "LumaHistogramContent", "Luma Histogram", 300, 200, false},
    {"addNewRGBHist:", "RGBHistogramContent", "RGB Histogram", 300, 200, false},
    {"addNewTCPalette:", "TimeCodePaletteContent", "Timecode", 300, 200, false},
    {"addNewAudioMeterPalette:", "AudioMeterPaletteContent", "Audio Levels", 100, 200, true},
    {"addNewSurroundMeterPalette:", "SurroundMeterPaletteContent", "Surround Levels", 250, 250, true},
    {"addNewHMLBalance:", "HMLBalancePaletteContent", "HML Balance", 200, 200, false},
};

} // namespace

namespace AddPaletteActions {

const AddPaletteAction* find(const QString& action)
{
    for (const AddPaletteAction& row : kActions)
        if (action == QLatin1String(row.action))
            return &row;
    return nullptr;
}

bool isAddAction(const QString& action)
{
    return find(action) != nullptr;
}

QSizeF paletteSize(const AddPaletteAction& row, const QSizeF& sourceSize, bool inMainWindow)
{
    if (row.width > 0)
        return QSizeF(row.width, row.height);
    // The fallback needs both sides to be 0; a size with one zero side is still halved.
    if (sourceSize.width() == 0 && sourceSize.height() == 0)
        return QSizeF(440, 340);
    // A 1279 x 719 source gives 639.5 x 359.5, which becomes 639 x 359 for the preview in a main
    // window and keeps its fractions otherwise.
    QSizeF half(sourceSize.width() * 0.5, sourceSize.height() * 0.5);
    if (inMainWindow && QLatin1String(row.action) == QLatin1String("addNewPreview:"))
        half = QSizeF(std::floor(half.width()), std::floor(half.height()));
    return half;
}

QRectF integralRect(const QRectF& rect)
{
    // An empty rectangle collapses to a null one at the origin, so its position is lost.
    if (rect.isEmpty())
        return QRectF();
    // The far edges are rounded, not the size: x 10.5 with width 20 ends at 30.5, giving x 10 and
    // width 21.
    const qreal x = std::floor(rect.x());
    const qreal y = std::floor(rect.y());
    return QRectF(x, y, std::ceil(rect.right()) - x, std::ceil(rect.bottom()) - y);
}

QRectF placeInArea(const QSizeF& size, int tag, const QPointF& lastClick, const QRectF& frame)
{
    // With y pointing up, the origin is the bottom left corner. A click at y 300 and a height of
    // 200 put the origin at y 100, so the top edge is at the click.
    if (tag != 0)
        return QRectF(lastClick.x(), lastClick.y() - size.height(), size.width(), size.height());
    return integralRect(QRectF(frame.x() + (frame.width() - size.width()) * 0.5,
                               frame.y() + (frame.height() - size.height()) * 0.5, size.width(), size.height()));
}

VideoSource* representedSource(const QVariant& represented)
{
    // The QPointer reads as null once its source is deleted, so a stale menu item yields no
    // source.
    if (represented.canConvert<QPointer<VideoSource>>())
        return represented.value<QPointer<VideoSource>>().data();
    return qobject_cast<VideoSource*>(represented.value<QObject*>());
}

std::shared_ptr<OrvanePalette> makeContent(const AddPaletteAction& row, const QVariant& represented,
                                           VideoSource** source)
{
    *source = nullptr;
    std::shared_ptr<OrvanePalette> content = PaletteTypes::makeContent(QLatin1String(row.type));
    if (!content)
        return nullptr;
    // The graticules are switched on only for rows that ask; other contents keep their own
    // setting.
    if (row.showGrats)
        PalettePeaks::setShowGrats(*content, true);
    if (QLatin1String(row.action) == QLatin1String("addNewQuartzComposerPalette:")) {
        // A composition item carries its file's path; the fixed item a preset source, not used here.
        if (represented.typeId() == QMetaType::QString)
            content->setStateFromDict({{QStringLiteral("qtzCompositionPath"), represented.toString()}});
        // Returns with the source still null, so the caller has to choose one itself.
        return content;
    }
    *source = representedSource(represented);
    return content;
}

} // namespace AddPaletteActions
