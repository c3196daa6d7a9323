#pragma once
// The file chooser a movie source asks when it has no path (the "Movie File…" menu item): one
// movie file, starting in the user's Movies folder.

#include <QString>

namespace MovieFileChooser {

// The folder the chooser starts in: the Movies folder, else the home folder.
QString startFolder();
// Installs the chooser for movie-file devices; needs a running QApplication when it is used.
void install();

} // namespace MovieFileChooser
