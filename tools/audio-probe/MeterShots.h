#pragma once
// Draws the audio meter palettes to PNG files for a person to look at.

#include <QString>

// bars.png: the bar meters (with their scale) of the test pattern's 8-channel tone at `decibels`;
// surround.png: the surround meter in order "L R C LFE Ls Rs" with a 5.1 fixture of a different
// level per channel. Needs a display (Xvfb will do). Returns 0 when both were written.
int drawMeterShots(const QString& folder, float decibels);
