/*
 * Maps pixel format codes to main module names and row sizes, and finds bitcode files by probing
 * an ordered list of folders. The list is rebuilt on each lookup, so an added folder or a changed
 * environment variable counts from the next call. The added folders are the only shared state, and
 * gMutex guards them.
 */
#include "engine/KernelLocator.h"

#include "foundation/FourCC.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace KernelLocator {

namespace {
std::mutex gMutex;
// Callers hold gMutex while they use the returned reference.
QStringList& addedDirectories()
{
    static QStringList directories;
    return directories;
}
} // namespace

std::optional<QString> mainModuleForCodec(uint32_t codec)
{
    switch (codec) {
    case FourCC("ARGB"):
    case 32:
    case 0x20000000:
        return QStringLiteral("MainARGB8");
    case FourCC("2vuy"):
        return QStringLiteral("Main2vuy");
    case FourCC("BGRA"):
        return QStringLiteral("MainBGRA8");
    case FourCC("R10k"):
        return QStringLiteral("MainR10k");
    case FourCC("RGBA"):
        return QStringLiteral("MainRGBA8");
    case FourCC("r210"):
        return QStringLiteral("Mainr210");
    case FourCC("v210"):
        return QStringLiteral("Mainv210");
    case FourCC("v408"):
        return QStringLiteral("Mainv408");
    case FourCC("yuvs"):
        return QStringLiteral("Mainyuvs");
    default:
        return std::nullopt;
    }
}

size_t minimumRowBytes(uint32_t codec, int width)
{
    // Unknown formats leave here, so the default below only meets known formats of four bytes a
    // pixel.
    if (width <= 0 || !mainModuleForCodec(codec))
        return 0;
    switch (codec) {
    case FourCC("v210"):
        // Rounds up to whole groups of 16 bytes: width 7 gives (7 + 5) / 6 = 2 groups, 32 bytes.
        return size_t((width + 5) / 6) * 16;
    case FourCC("2vuy"):
    case FourCC("yuvs"):
        // An odd width is rounded up to a pair: width 3 gives 2 pairs, 8 bytes.
        return size_t((width + 1) / 2) * 4;
    default:
        return size_t(width) * 4;
    }
}

void addSearchDirectory(const QString& directory)
{
    std::lock_guard lock(gMutex);
    // A folder added again keeps its old place instead of moving to the front.
    if (!addedDirectories().contains(directory))
        addedDirectories().prepend(directory);
}

QStringList searchDirectories()
{
    QStringList directories;
    {
        std::lock_guard lock(gMutex);
        directories = addedDirectories();
    }
    const QString fromEnvironment = qEnvironmentVariable("ORVANE_KERNEL_DIR");
    if (!fromEnvironment.isEmpty())
        directories << fromEnvironment;
    // The application folder is known only once a QCoreApplication exists; before that this entry
    // is left out.
    if (QCoreApplication::instance())
        directories << QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/orvane/kernels");
#ifdef ORVANE_BUILD_KERNEL_DIR
    directories << QStringLiteral(ORVANE_BUILD_KERNEL_DIR);
#endif
    return directories;
}

QString pathForKernel(const QString& name)
{
    const QStringList directories = searchDirectories();
    for (const QString& directory : directories) {
        const QString path = directory + '/' + name + ".bc";
        if (QFileInfo::exists(path))
            return path;
    }
    return (directories.isEmpty() ? QString() : directories.first() + '/') + name + ".bc";
}

} // namespace KernelLocator
