#pragma once
// The channel plot's graticule: two axes crossing at the centre of the largest centred square, an
// inner square of half its side (the legal range of each channel), and the two channel names.

#include "palettes/OVPaletteGrats.h"

#include <QRectF>
#include <QString>

#include <mutex>

class ChannelPlotPaletteGrats : public OVPaletteGrats {
    Q_OBJECT
public:
    struct Geometry {
        QLineF horizontal, vertical;
        QRectF innerSquare, xLabelBox, yLabelBox;
    };

    ChannelPlotPaletteGrats();

    // y-up palette coordinates for a W x H palette.
    static Geometry geometry(double width, double height);

    QString xAxisLabel() const;
    QString yAxisLabel() const;
    // Store a changed name and redraw.
    void setXAxisLabel(const QString& label);
    void setYAxisLabel(const QString& label);

    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using OVPaletteGrats::drawContents;

private:
    mutable std::mutex labelLock_; // leaf
    QString xAxisLabel_, yAxisLabel_;
};
