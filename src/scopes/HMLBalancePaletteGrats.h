#pragma once
// The HML balance graticule: a bullseye per luma band ("Lows", "Mids", "Highs") in the zig-zag of
// touching circles the content draws its three planes in, each labelled just above it.

#include "palettes/OVPaletteGrats.h"

#include <QRectF>

#include <array>

class HMLBalancePaletteGrats : public OVPaletteGrats {
    Q_OBJECT
public:
    HMLBalancePaletteGrats(); // registers "Graticules" and "Grat Intensity"
    struct Layout {
        std::array<QRectF, 3> squares; // Lows, Mids, Highs; y-up, relative to the area's lower left
        double diameter = 0;           // D
        double labelHeight = 0;        // t
    };
    // The plot squares of a w x h area: the available height is H = h - t - 10; limited by height
    // (s = H / (2 + sqrt 2)) when w > H sqrt 2, else by width (s = w / (2 + 2 sqrt 2)); D = 2s and
    // neighbouring centres lie D apart. `labelHeight` is t.
    static Layout layout(double width, double height, double labelHeight);
    // The height of "Lows" in the graticule's centred label font.
    static double labelHeight();

    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using OVPaletteGrats::drawContents;
};
