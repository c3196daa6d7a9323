/*
 * Paints the meter's scale for the circle that the parent's LFE transition gives. The setters
 * store into atomics and ask for a redraw only on a real change; drawContents reads them when it
 * paints. Positions are worked out in the palette's coordinates and converted with the rect's
 * height just before painting. The rings must come before the dB labels, which erase what lies
 * under them.
 */
#include "scopes/SurroundMeterPaletteGrats.h"

#include "palettes/PaletteDrawing.h"
#include "scopes/AudioMeterGeometry.h"
#include "scopes/SurroundMeterGeometry.h"
#include "scopes/SurroundMeterPaletteContent.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr double kLabelPixels = 9;
constexpr double kChannelLabelPixels = 11; // the small control size
constexpr float kLowestLabelledMark = -60;

struct Direction {
    const char* label;
    int angle;
};
// These angles repeat the wedge tables in SurroundMeterGeometry.cpp, with C added at 90. Change
// both together, or a channel's label no longer stands at the end of its wedge.
constexpr Direction kWithoutRc[] = {{"C", 90}, {"L", 116}, {"Ls", 180}, {"Lr", 232}, {"Rr", 308}, {"Rs", 0}, {"R", 64}};
constexpr Direction kWithRc[] = {{"C", 90}, {"L", 136}, {"Ls", 232}, {"Lc", 116}, {"Rs", 308}, {"Rc", 64}, {"R", 44}};
} // namespace

void SurroundMeterPaletteGrats::setShowGrats(bool show)
{
    if (showGrats_.exchange(show) != show)
        forceRedraw();
}

void SurroundMeterPaletteGrats::setScaleSelection(int selection)
{
    if (scaleSelection_.exchange(selection) != selection)
        forceRedraw();
}

void SurroundMeterPaletteGrats::setChannelMapping(int order)
{
    if (channelMapping_.exchange(order) != order)
        forceRedraw();
}

bool SurroundMeterPaletteGrats::lfeEnabled() const
{
    return SurroundMeterGeometry::orderHasLFE(channelMapping());
}

void SurroundMeterPaletteGrats::drawContents(QPainter& painter, const QRectF& rect, int)
{
    const auto* content = dynamic_cast<const SurroundMeterPaletteContent*>(parentPalette());
    // Without a surround meter as parent the circle is laid out as if no LFE bar were shown.
    const float lfe = content ? content->lfeTransitionAnimation() : 0.0f;
    const double h = rect.height();
    const QRectF circle = SurroundMeterGeometry::surroundCircleInBounds(QRectF(0, 0, rect.width(), h), lfe);
    const QPointF c = circle.center();
    const double r = circle.width() / 2;
    // The side is 30 less than the room available, so a height of 30 or less, or a width of 98 or
    // less at full transition, leaves nothing to draw.
    if (r <= 0)
        return;
    const int order = channelMapping();
    const std::vector<AudioMeterGeometry::Mark> marks = AudioMeterGeometry::scaleMarks(scaleSelection(), false);
    auto toPainter = [h](QPointF p) { return PaletteDrawing::toPainterPoint(p, h); };

    // Rings.
    QPainterPath rings;
    for (const AudioMeterGeometry::Mark& mark : marks) {
        // The dB labels use the same call with the same r, which puts each one on its ring.
        const double radius = AudioMeterGeometry::pixelForValue(double(mark.value), r);
        rings.addEllipse(toPainter(c), radius, radius);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(gratColor(), 1.4));
    painter.drawPath(rings);

    const QFont labelFont = PaletteDrawing::paletteFont(kLabelPixels, true);
    // The LFE bar's scale, while the order has an LFE channel.
    if (lfeEnabled()) {
        // Measured from the circle's right edge, so the scale moves along with the slide.
        const double d = circle.x() + circle.width();
        KTTextAttributes attributes;
        attributes.font = labelFont;
        attributes.color = Qt::white;
        attributes.alignment = Qt::AlignRight;
        std::vector<PaletteDrawing::Label> scale;
        QPainterPath ticks;
        for (const AudioMeterGeometry::Mark& mark : marks) {
            // The scale leaves 10 points at each end, as the content's bar does: with h = 200 it
            // spans 10 to 190.
            const double v = AudioMeterGeometry::pixelForValue(double(mark.value), h - 20) + 10;
            // Text ends at d + 53 and the tick runs on to d + 56, where the bar begins
            // (kLfeBarOffset in the content).
            scale.push_back({PaletteDrawing::toPainterRect(QRectF(std::floor(d + 19), std::floor(v - 4), 34, 12), h),
                             mark.label, attributes});
            ticks.moveTo(toPainter({d + 53, v}));
            ticks.lineTo(toPainter({d + 56, v}));
        }
        PaletteDrawing::drawLabelsThatFit(painter, scale);
        painter.setPen(Qt::white);
        painter.drawPath(ticks);
    }

    // Channel labels around the circle.
    const bool rc = SurroundMeterGeometry::channelMappingForLabel(order, QStringLiteral("Rc")) >= 0;
    // Set before the metrics are read, as they follow the painter's current font.
    painter.setFont(PaletteDrawing::paletteFont(kChannelLabelPixels, true));
    painter.setPen(labelColor());
    const double textHeight = painter.fontMetrics().height();
    for (const Direction& direction : rc ? kWithRc : kWithoutRc) {
        const QString label = QLatin1String(direction.label);
        if (SurroundMeterGeometry::channelMappingForLabel(order, label) < 0)
            continue;
        // Half the text height plus 2 puts the label's centre outside the circle: with r = 85 and
        // text 14 high, at 94.
        const double distance = r + 2 + textHeight / 2;
        const QPointF at(c.x() + computeXforDegrees(float(direction.angle), float(distance)),
                         c.y() + computeYforDegrees(float(direction.angle), float(distance)));
        const double width = painter.fontMetrics().horizontalAdvance(label) + 4;
        QRectF box(0, 0, width, textHeight);
        box.moveCenter(toPainter(at));
        painter.drawText(box, Qt::AlignCenter, label);
    }

    // dB labels along the spokes: the rings are cut away under every label first.
    painter.setFont(labelFont);
    // Taken again after the font change, since these labels are smaller than the channel labels.
    const QFontMetrics metrics = painter.fontMetrics();
    std::vector<std::pair<QRectF, QString>> labels;
    for (int spoke : SurroundMeterGeometry::labelSpokes(order)) {
        for (const AudioMeterGeometry::Mark& mark : marks) {
            // Marks at -60 and below keep their ring but get no label on the spokes.
            if (mark.value <= kLowestLabelledMark)
                continue;
            const double distance = AudioMeterGeometry::pixelForValue(double(mark.value), r);
            const QPointF at(c.x() + computeXforDegrees(float(spoke), float(distance)),
                             c.y() + computeYforDegrees(float(spoke), float(distance)));
            QRectF box(0, 0, metrics.horizontalAdvance(mark.label) + 2, metrics.height());
            box.moveCenter(toPainter(at));
            labels.emplace_back(box, mark.label);
        }
    }
    // Spokes close together (L, C and R) bring their labels of one ring together near the centre:
    // a label that would print over one already placed is dropped.
    std::vector<QRectF> boxes;
    // Same sequence as labels, so the indexes in kept serve for both lists.
    for (const auto& label : labels)
        boxes.push_back(label.first);
    const std::vector<size_t> kept = PaletteDrawing::labelsThatFit(boxes);
    // Clear mode makes the pixels transparent, whatever the brush. All boxes are cleared before
    // any text is drawn, so that no box can wipe a neighbour's text.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    for (size_t i : kept)
        painter.fillRect(labels[i].first.translated(0, 2), Qt::transparent);
    // Without this the text would erase pixels instead of painting them.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(Qt::white);
    for (size_t i : kept)
        painter.drawText(labels[i].first, Qt::AlignRight | Qt::AlignVCenter, labels[i].second);
}
