#pragma once
// Finds the application's resources.
//
// Two kinds exist:
// - embedded Qt resources (shaders, images, pages, ui), always at ":/<folder>/<file>";
// - files on disk, chiefly kernel bitcode "kernels/<name>.bc", built into <build>/resources and
//   installed into <prefix>/share/orvane.
//
// Folders searched for files, in order:
//   1. $ORVANE_RESOURCE_DIR (a developer or test override),
//   2. the build tree of the running executable: the nearest ancestor folder of the executable that
//      holds CMakeCache.txt, plus "/resources",
//   3. the install tree: <executable folder>/../share/orvane,
//   4. the install folder this build was configured for (<CMAKE_INSTALL_PREFIX>/share/orvane).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvane {

class ResourceLocator {
public:
    // The folders above that exist, in search order.
    static QStringList searchFolders();

    // ":/<relativePath>" when it is an embedded resource, else the first file found in the search
    // folders, else an empty string (with a log line).
    static QString locate(const QString& relativePath);

    // The built bitcode of one kernel ("kernels/<name>.bc"), or empty.
    static QString kernelBitcodePath(const QString& kernelName);

    // The whole content of a located resource; empty (with a log line) when it cannot be read.
    static QByteArray read(const QString& relativePath, bool* ok = nullptr);
};

} // namespace orvane
