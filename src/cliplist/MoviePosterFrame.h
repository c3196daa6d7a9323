#pragma once
// The poster frame of a movie clip: its first picture, decoded with FFmpeg and scaled down for the
// clip grid. Runs on whatever thread calls it (ClipItem calls it off the main thread).

#include <QImage>
#include <QString>

// The movie's first picture at most `maxWidth` wide (display shape kept), or a null image when the
// file cannot be opened or holds no picture that decodes.
QImage decodeMoviePosterFrame(const QString& path, int maxWidth = 320);
