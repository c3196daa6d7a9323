#pragma once
// Files handed to the desktop, item by item: show a file selected in the file manager (the
// freedesktop FileManager1 D-Bus interface, else its folder), open it with the default
// application, move it to the trash. Paths come from the clip list (outside input, once
// archived), so nothing here runs a shell or a program named by the path.

#include <QString>

namespace orvane::workspace {

// Asks the file manager to show `path` selected (org.freedesktop.FileManager1.ShowItems); when no
// file manager answers on the session bus, opens the folder holding it. False when `path` does
// not exist or nothing answered.
bool showItemInFileManager(const QString& path);
// Opens an existing regular file with the desktop's default application.
bool openWithDefaultApplication(const QString& path);
// Moves an existing regular file to the user's trash (freedesktop Trash); never a folder.
bool moveFileToTrash(const QString& path);
// True when `path` lies inside a freedesktop trash: the user's own ($XDG_DATA_HOME/Trash) or a
// disk's ($topdir/.Trash/$uid, $topdir/.Trash-$uid). An empty or relative path answers true, as
// there is no file it could name.
bool isTrashedFileAtPath(const QString& path);

} // namespace orvane::workspace
