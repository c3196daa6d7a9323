#pragma once
// The base of every graticule: the line and label colours and the graticule intensity, following
// the "GratColor" and "LabelColor" defaults until the user sets an intensity of their own, and the
// geometry helpers graticules place scales and labels with. Subclasses draw in drawContents with
// gratColor() and labelColor().

#include "palettes/ImageBasedPalette.h"

#include <QColor>
#include <QMetaObject>

#include <mutex>

class OVPaletteGrats : public ImageBasedPalette {
    Q_OBJECT
    Q_PROPERTY(float gratIntensity READ gratIntensity WRITE setGratIntensity NOTIFY gratIntensityChanged)
public:
    OVPaletteGrats();
    ~OVPaletteGrats() override;

    // Takes the graticule colour (and its alpha as the intensity) from the defaults unless the user
    // set an intensity, and the label colour; marks the bitmap for redrawing.
    void updateColorsWithPrefs();

    float gratIntensity() const;
    void setGratIntensity(float intensity);
    // True when the intensity differs from the graticule colour's own alpha; the contents save
    // "gratIntensity" only then.
    bool hasUserSetGratIntensity() const;
    // The graticule colour at the graticule intensity.
    QColor gratColor() const;
    void setGratColor(const QColor& color);
    // The label colour, its alpha moved by as much as the intensity moved from the colour's alpha.
    QColor labelColor() const;
    void setLabelColor(const QColor& color);

    // Keeps a label box inside a size: a box narrower (lower) than the size is moved in from an edge
    // it crosses; a box as wide (high) or wider is left alone in that direction.
    static QRectF makeRectFitInSize(const QRectF& rect, const QSizeF& size);
    // The height within the palette at which a scale value lies.
    float locationForValue(float value, float rangeMin, float rangeMax) const;
    static float computeXforDegrees(float degrees, float distance);
    static float computeYforDegrees(float degrees, float distance);

signals:
    void gratIntensityChanged(float intensity);

private:
    bool userSetLocked() const;

    mutable std::mutex colorLock_; // leaf
    float gratIntensity_ = 0.0f;
    QColor gratColor_;  // invalid until the defaults or the user give one
    QColor labelColor_;
    QMetaObject::Connection defaultsConnection_;
};
