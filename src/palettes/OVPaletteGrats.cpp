/*
 * Keeps a line colour, a label colour and an intensity under one lock and combines them only when
 * they are read. The stored colours keep their own alpha; comparing the line colour's alpha with
 * the intensity is what tells a user's choice from a default. The defaults are read at
 * construction and again on each change signal, and the setters ask for a redraw after releasing
 * the lock.
 */
#include "palettes/OVPaletteGrats.h"

#include "platform/UserDefaults.h"

#include <cmath>

OVPaletteGrats::OVPaletteGrats()
{
    updateColorsWithPrefs();
    // The direct connection runs the update on whichever thread changed a default, which is why
    // the colours need a lock. The key is ignored, so a change to any default reads both colours
    // again.
    defaultsConnection_ = QObject::connect(&orvane::UserDefaults::standardUserDefaults(),
                                           &orvane::UserDefaults::valueChanged, this,
                                           [this](const QString&) { updateColorsWithPrefs(); }, Qt::DirectConnection);
}

OVPaletteGrats::~OVPaletteGrats()
{
    // QObject's own disconnection would come only after the mutex and colours are destroyed.
    QObject::disconnect(defaultsConnection_);
}

void OVPaletteGrats::updateColorsWithPrefs()
{
    orvane::UserDefaults& defaults = orvane::UserDefaults::standardUserDefaults();
    if (const std::optional<QColor> grat = defaults.colorForKey("GratColor")) {
        // The check compares the old colour with the intensity, so it must come before the new
        // colour is stored. With alpha 0.5 and intensity 0.5 the default is taken; once the user
        // picks 0.8, a new default colour is ignored altogether, hue included.
        if (!hasUserSetGratIntensity()) {
            {
                // This scope ends before setGratIntensity, which takes the same non-recursive lock
                // and would deadlock.
                std::lock_guard guard(colorLock_);
                gratColor_ = *grat;
            }
            setGratIntensity(float(grat->alphaF()));
        }
    }
    if (const std::optional<QColor> label = defaults.colorForKey("LabelColor")) {
        std::lock_guard guard(colorLock_);
        labelColor_ = *label;
    }
    // The texture's modulation colour stays white: the bitmap carries the colours.
    forceRedraw();
}

float OVPaletteGrats::gratIntensity() const
{
    std::lock_guard guard(colorLock_);
    return gratIntensity_;
}

void OVPaletteGrats::setGratIntensity(float intensity)
{
    {
        std::lock_guard guard(colorLock_);
        if (gratIntensity_ == intensity)
            return;
        gratIntensity_ = intensity;
    }
    // The lock is released by now, so slots may call gratIntensity() or gratColor().
    forceRedraw();
    emit gratIntensityChanged(intensity);
}

bool OVPaletteGrats::hasUserSetGratIntensity() const
{
    std::lock_guard guard(colorLock_);
    // Before any colour is known the intensity counts as not set, so the defaults apply.
    return gratColor_.isValid() && gratIntensity_ != float(gratColor_.alphaF());
}

QColor OVPaletteGrats::gratColor() const
{
    std::lock_guard guard(colorLock_);
    QColor color = gratColor_.isValid() ? gratColor_ : QColor(Qt::white);
    color.setAlphaF(qBound(0.0f, gratIntensity_, 1.0f));
    return color;
}

// The intensity stays as it is, so a colour whose alpha differs from it makes
// hasUserSetGratIntensity() true and stops the default line colour from being applied.
void OVPaletteGrats::setGratColor(const QColor& color)
{
    {
        std::lock_guard guard(colorLock_);
        if (gratColor_ == color)
            return;
        gratColor_ = color;
    }
    forceRedraw();
}

QColor OVPaletteGrats::labelColor() const
{
    std::lock_guard guard(colorLock_);
    QColor color = labelColor_.isValid() ? labelColor_ : QColor(Qt::white);
    const float gratAlpha = gratColor_.isValid() ? float(gratColor_.alphaF()) : 1.0f;
    // With label alpha 0.9 and line alpha 0.5, intensity 0.3 gives 0.7, while 0.7 gives 1.1, which
    // is limited to 1. Without a line colour its alpha counts as 1.
    color.setAlphaF(qBound(0.0f, float(color.alphaF()) + (gratIntensity_ - gratAlpha), 1.0f));
    return color;
}

void OVPaletteGrats::setLabelColor(const QColor& color)
{
    {
        std::lock_guard guard(colorLock_);
        if (labelColor_ == color)
            return;
        labelColor_ = color;
    }
    forceRedraw();
}

QRectF OVPaletteGrats::makeRectFitInSize(const QRectF& rect, const QSizeF& size)
{
    QRectF r = rect;
    if (r.width() < size.width()) {
        // Moving keeps the box's size: in a width of 100, a box 20 wide at 95 would end at 115 and
        // is moved to 80.
        if (r.x() < 0)
            r.moveLeft(0);
        else if (r.x() + r.width() > size.width())
            r.moveLeft(size.width() - r.width());
    }
    if (r.height() < size.height()) {
        if (r.y() < 0)
            r.moveTop(0);
        else if (r.y() + r.height() > size.height())
            r.moveTop(size.height() - r.height());
    }
    return r;
}

// At height 200 and range 0 to 100, the value 25 lies at 50. The two range ends must differ, as
// their difference is the divisor; values outside the range fall outside the palette.
float OVPaletteGrats::locationForValue(float value, float rangeMin, float rangeMax) const
{
    return (value - rangeMin) * (height() / (rangeMax - rangeMin));
}

float OVPaletteGrats::computeXforDegrees(float degrees, float distance)
{
    return std::cos(degrees * 0.017453313f) * distance;
}

float OVPaletteGrats::computeYforDegrees(float degrees, float distance)
{
    return std::sin(degrees * 0.017453313f) * distance;
}
