/*
 * Draws the ticks and dB labels between the two bars of each pair. The setters store into atomics
 * and ask for a redraw when a value changed; drawContents reads them back. It walks the meters
 * with the widths and gaps of the bar drawing, works with y upwards and converts for the painter.
 * Labels are gathered in a list first, so that they can be checked against each other before they
 * are drawn.
 */
#include "scopes/AudioMeterPaletteGrats.h"

#include "controls/SideBarKeys.h"
#include "palettes/PaletteDrawing.h"
#include "scopes/AudioMeterGeometry.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr double kScaleGap = 34;  // the scale's room between the meters of a pair
constexpr double kLabelRoom = 10; // free at the top for the "0 dB" label
} // namespace

AudioMeterPaletteGrats::AudioMeterPaletteGrats()
{
    const QVariant self = QVariant::fromValue<QObject*>(this);
    registerParameterOfType(QStringLiteral("GroupItem"), {{QString::fromLatin1(SideBarItemNameKey), tr("Graticules")}});
    registerParameterOfType(QStringLiteral("SliderItem"), {{QString::fromLatin1(SideBarItemNameKey), tr("Grat Intensity")},
                                                           {QString::fromLatin1(SideBarItemBindObject), self},
                                                           {QString::fromLatin1(SideBarItemValueBinding), QStringLiteral("gratIntensity")},
                                                           {QString::fromLatin1(SideBarItemMinValue), 0.0},
                                                           {QString::fromLatin1(SideBarItemMaxValue), 1.0}});
}

void AudioMeterPaletteGrats::setShowGrats(bool show)
{
    // The exchange stores and returns the old value in one step, so setting the same value again
    // costs no redraw.
    if (showGrats_.exchange(show) != show)
        forceRedraw();
}

void AudioMeterPaletteGrats::setScaleSelection(int selection)
{
    if (scaleSelection_.exchange(selection) != selection)
        forceRedraw();
}

void AudioMeterPaletteGrats::setChannelCount(int count)
{
    if (channelCount_.exchange(count) != count)
        forceRedraw();
}

void AudioMeterPaletteGrats::drawContents(QPainter& painter, const QRectF& rect, int)
{
    const int count = channelCount();
    // A count of -1 is an automatic count that no poll has resolved yet, so there are no pairs to
    // lay out.
    if (!showGrats() || count < 1)
        return;
    const double w = rect.width(), h = rect.height();
    const double meterWidth = AudioMeterGeometry::meterWidth(w, count, true);
    const std::vector<AudioMeterGeometry::Mark> marks = AudioMeterGeometry::scaleMarks(scaleSelection(), true);
    KTTextAttributes attributes;
    attributes.font = PaletteDrawing::paletteFont(9, true);
    attributes.color = Qt::white;
    attributes.alignment = Qt::AlignHCenter;
    std::vector<PaletteDrawing::Label> labels;
    QPainterPath ticks;
    double x = 0;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            // With meters 20 wide, the first pair has ticks at 20 to 23 and 51 to 54, its labels
            // are centred between 20 and 54, and the second meter starts at 54.
            const double right = x + meterWidth;
            for (const AudioMeterGeometry::Mark& mark : marks) {
                // The height passed is that of the bars, so both use the same range: 200 in a
                // palette 210 high.
                const double y = AudioMeterGeometry::pixelForValue(double(mark.value), h - kLabelRoom);
                ticks.moveTo(PaletteDrawing::toPainterPoint({right, y}, h));
                ticks.lineTo(PaletteDrawing::toPainterPoint({right + 3, y}, h));
                ticks.moveTo(PaletteDrawing::toPainterPoint({right + 31, y}, h));
                ticks.lineTo(PaletteDrawing::toPainterPoint({right + kScaleGap, y}, h));
                // The box reaches from 4 below the mark to 8 above it, so a mark at h - 10 still
                // has its label end inside the palette, at h - 2.
                labels.push_back({PaletteDrawing::toPainterRect(QRectF(right, y - 4, kScaleGap, 12), h), mark.label, attributes});
            }
            x += meterWidth + kScaleGap;
        } else {
            x += meterWidth + 2;
        }
    }
    // Each pair's scale sits in its own gap; in a palette too narrow for its meters the gaps close
    // in on each other, and in a short one the marks crowd: labels that would collide are dropped.
    PaletteDrawing::drawLabelsThatFit(painter, labels);
    painter.setPen(Qt::white);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ticks);
}
