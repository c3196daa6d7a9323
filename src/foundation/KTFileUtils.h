#pragma once
// File helpers: unique file names for recordings, stills and grabs, and the alert for a failed
// write to a volume.

#include <QString>

class KTFileUtils {
public:
    KTFileUtils() = delete;

    // The first name of base.ext, base-1.ext, base-2.ext, ... that is free in `folder`, returned as
    // a name (not a path). The name is reserved by creating an empty file with O_CREAT|O_EXCL, so
    // two callers at the same moment never get the same name; the caller writes (or replaces) that
    // file, and removes it if it ends up writing nothing. A "/" in the base name becomes "-", so
    // the name cannot leave the folder. When the folder cannot be written, the first name for which
    // no file exists is returned unreserved (the caller's own write then reports the error).
    static QString makeFilenameUniqueByAppendingNumbers(const QString& folder, const QString& basename,
                                                        const QString& extension);

    // Tells the user that writing to `path` failed, naming the volume: the folder under
    // /Volumes/<name>, /media/<user>/<name>, /run/media/<user>/<name> or /mnt/<name>, otherwise
    // the whole path. With isCLI the message goes to the log; otherwise a critical alert
    // "There was an error writing the file." runs through the alert presenter.
    static void alertErrorWritingVolumeAtPath(const QString& path, bool isCLI);

    // The two parts of that alert, for callers and tests.
    static QString volumeNameForPath(const QString& path);
    static QString volumeErrorMessageForPath(const QString& path);
};
