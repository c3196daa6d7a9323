#pragma once
// The desktop's file manager, reached without ever opening or running the file itself: a path may
// come from a saved source or a layout (outside input), and opening it could start a program.

#include <QString>

namespace orvane::workspace {

// The folder a reveal opens: the folder itself, or the folder holding a file; empty when the path
// does not exist.
QString folderToReveal(const QString& path);

// Opens that folder in the file manager. False when there is nothing to open or no desktop answered.
bool revealInFileManager(const QString& path);

} // namespace orvane::workspace
