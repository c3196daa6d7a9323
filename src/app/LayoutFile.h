#pragma once
// Layout files: "<name>.ovl3", an XML property list of the windows' arrangement and the number of
// source slots. They come from the user's folder and may be damaged or hostile: reading caps the
// size, follows no symbolic link, reads a key of the wrong type as missing, a rectangle that is not
// finite or absurdly large as empty, and clamps "sourceCount".

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

struct LayoutState {
    quint64 sourceCount = 0;
    QList<QVariantMap> mainWindows;          // "mainwindows"
    QList<QVariantMap> clipListWindows;      // "cliplistwindows"
    QList<QVariantMap> sourceChooserWindows; // "sourcechooserwindows"
    QList<QVariantMap> singlePaletteWindows; // "singlepalettewindows"
    // Which of the four keys the file had (a missing one leaves that kind of window alone).
    bool hasMainWindows = false;
};

namespace LayoutFile {

inline constexpr const char* kExtension = "ovl3";
inline constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
inline constexpr quint64 kMaxSourceCount = 64;
// Window frames and palette rectangles beyond this many points on any side are not real ones.
inline constexpr double kMaxCoordinate = 1.0e6;

// A name a layout may be saved under: not empty, no "/" or NUL, no leading ".".
bool isValidLayoutName(const QString& name);

// Reads a layout from property-list bytes; nullopt (with a reason) when it is not a dictionary.
std::optional<LayoutState> read(const QByteArray& bytes, QString* error = nullptr);
// The same from a file: refused when it is a symbolic link, not a regular file, or too large.
std::optional<LayoutState> readFile(const QString& path, QString* error = nullptr);

// The property-list dictionary of a layout (all four arrays present).
QVariantMap toPropertyList(const LayoutState& state);
// Written as an XML property list, atomically.
bool writeFile(const QString& path, const LayoutState& state, QString* error = nullptr);

// A window dictionary as the window may apply it: "windowFrame" dropped when it is not a string,
// not a usable rectangle, or (with `screens` given) meets no screen; "palettes" kept only as a list
// of dictionaries whose "paletteType" is a string, "paletteSettings" a dictionary and "bounds" a
// usable rectangle string (else empty).
QVariantMap sanitizeWindowState(const QVariantMap& state, const QList<QRect>& screens);

// The layout files under a folder (subfolders too, no symbolic links), sorted by relative path.
QStringList layoutFilesIn(const QString& folder);

} // namespace LayoutFile
