/*
 * Maps a double range onto integer slider positions and back. Program changes go through push()
 * and user moves through onPositionChanged(), with m_pushing keeping the first from being taken
 * for the second.
 */
#include "controls/KTDarkSlider.h"

#include "controls/DarkStyle.h"

#include <algorithm>
#include <cmath>

KTDarkSlider::KTDarkSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    makeDark(this);
    setRange(0, kSteps);
    connect(this, &QSlider::valueChanged, this, &KTDarkSlider::onPositionChanged);
}

void KTDarkSlider::setDoubleValue(double value)
{
    m_value = value;
    push();
}

void KTDarkSlider::setMinValue(double minimum)
{
    m_min = minimum;
    push();
}

void KTDarkSlider::setMaxValue(double maximum)
{
    m_max = maximum;
    push();
}

void KTDarkSlider::push()
{
    // An empty range (the default 0 to 0) parks the knob at the start rather than dividing by zero.
    const double span = m_max - m_min;
    // For a range of 0 to 2, a value of 0.5 gives 0.25 and position 2500. Only the knob is
    // clamped; m_value keeps a value outside the range.
    const int position = span > 0 ? int(std::lround(std::clamp((m_value - m_min) / span, 0.0, 1.0) * kSteps)) : 0;
    m_pushing = true;
    setValue(position);
    m_pushing = false;
}

void KTDarkSlider::onPositionChanged(int position)
{
    if (m_pushing)
        return;
    const double span = m_max - m_min;
    m_value = span > 0 ? m_min + span * position / kSteps : m_min;
    emit valueEdited();
}
