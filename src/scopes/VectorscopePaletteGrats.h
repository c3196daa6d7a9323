#pragma once
// The vectorscope's graticule: colour-bar target boxes and rings (Standard) or hue shards (Hue
// Vectors), a dashed skin-tone line and a user hue line whose end can be dragged. Targets follow
// the colour space the vectorscope shows (Rec. 709, Rec. 601, or NTSC: Rec. 601 angles stretched).
// Angles are degrees counter-clockwise from +Cb; a power is a distance as a fraction of the ring
// radius R = 0.9375 x min(w, h) / 2. Geometry is y-up, in the palette's points.

#include "palettes/OVPaletteGrats.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <array>
#include <atomic>
#include <mutex>

class VectorscopePaletteGrats : public OVPaletteGrats {
    Q_OBJECT
    Q_PROPERTY(int gratStyle READ gratStyle WRITE setGratStyle)
    Q_PROPERTY(bool showFleshLine READ showFleshLine WRITE setShowFleshLine)
    Q_PROPERTY(bool showColorBarTargets READ showColorBarTargets WRITE setShowColorBarTargets)
    Q_PROPERTY(bool showHueLine READ showHueLine WRITE setShowHueLine NOTIFY showHueLineChanged)
    Q_PROPERTY(float hueLineDegree READ hueLineDegree WRITE setHueLineDegree)
    Q_PROPERTY(float hueLinePower READ hueLinePower WRITE setHueLinePower)
public:
    enum Target { Yellow, Red, Magenta, Blue, Cyan, Green };
    struct Targets {
        std::array<float, 6> degrees{}, power{};
        float fleshLineDegree = 0, xScaleVal = 0, yScaleVal = 0;
    };
    // The targets of a colour space (0 NTSC, 1 Rec. 601, 2 Rec. 709); false for any other.
    static bool targetsFor(int32_t colorSpace, Targets& out);

    VectorscopePaletteGrats();

    int32_t yuvyiq() const { return yuvyiq_.load(); }
    // Moves targets, skin-tone line and stretch to the colour space's (at once); the space already
    // shown changes nothing.
    void setYuvyiq(int32_t colorSpace);
    Targets targets() const;

    int32_t zoomVal() const { return zoomVal_.load(); }
    void setZoomVal(int32_t zoom);
    int32_t gratStyle() const { return gratStyle_.load(); }
    void setGratStyle(int32_t style);
    bool showHueLine() const { return showHueLine_.load(); }
    void setShowHueLine(bool show);
    bool showFleshLine() const { return showFleshLine_.load(); }
    void setShowFleshLine(bool show);
    bool showColorBarTargets() const { return showColorBarTargets_.load(); }
    void setShowColorBarTargets(bool show);
    float hueLineDegree() const { return hueLineDegree_.load(); }
    // Wrapped into 0..360 (360 stays 360); a value that is not finite is ignored.
    void setHueLineDegree(float degrees);
    float hueLinePower() const { return hueLinePower_.load(); }
    // Clamped to 0..1; not a number is ignored.
    void setHueLinePower(float power);

    // The point of an angle and power around the centre of a w x h rectangle, with this stretch.
    QPointF computePoint(float degrees, float power, const QSizeF& size) const;
    // The 6 x 6 square centred on the hue line's end.
    QRectF computeHueLineGrabPosition() const;
    // Sets angle and power so that the hue line ends at q (stretch undone).
    void setHueLineGrabPosition(const QPointF& q);
    // One target box: the annular sector of +-5 degrees and +-0.05 power around the offset (x, y)
    // from the centre of a rectangle of that size.
    static QPainterPath makeTargetRect(const QPointF& offset, const QSizeF& size);
    static float ringRadius(const QSizeF& size);

    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using OVPaletteGrats::drawContents;

signals:
    void showHueLineChanged();

private:
    void drawHueShard(QPainter& painter, const QSizeF& size, float a, float p, const QColor& target,
                      const QString& letter, const Targets& t);

    std::atomic<int32_t> yuvyiq_{-1}, zoomVal_{0}, gratStyle_{0};
    std::atomic<bool> showHueLine_{false}, showFleshLine_{true}, showColorBarTargets_{true};
    std::atomic<float> hueLineDegree_{0.0f}, hueLinePower_{0.5f};
    mutable std::mutex targetsLock_; // leaf
    Targets targets_;
};
