/*
 * Turns layout bytes or files into a LayoutState and back, and cleans the dictionary of a single
 * window. Reading goes from readFile, which checks the file and its size, to read, which parses
 * the property list and sorts its dictionaries into four lists. Those dictionaries are passed on
 * as they are, so a caller runs each through sanitizeWindowState before applying it. Writing goes
 * through toPropertyList, and kKeys keeps both directions on the same names. No state is kept
 * between calls.
 */
#include "app/LayoutFile.h"

#include "foundation/KTLogging.h"
#include "platform/PropertyList.h"
#include "platform/RectText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace LayoutFile {

namespace {

// The position matters: read and toPropertyList both use index 0 for main, 1 for clip list, 2 for
// source chooser and 3 for single palette windows. Renaming a key makes existing files lose that
// list.
const char* const kKeys[] = {"mainwindows", "cliplistwindows", "sourcechooserwindows", "singlepalettewindows"};

bool usableRect(const QRectF& rect)
{
    // The finite test is needed because a comparison with NaN is false, so the size test alone
    // would accept it. Each number is tested by itself: 1000000 passes and 1000000.5 does not.
    for (double v : {rect.x(), rect.y(), rect.width(), rect.height()})
        if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate)
            return false;
    return true;
}

// The rectangle text of a value, or empty when it is not a string holding a usable rectangle.
QString usableRectText(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return QString();
    const QRectF rect = orvane::rectFromString(value.toString());
    // A rectangle of zero or negative width or height passes usableRect but is refused here. An
    // accepted text is returned unchanged, not rebuilt from the parsed numbers.
    return usableRect(rect) && !rect.isEmpty() ? value.toString() : QString();
}

QList<QVariantMap> windowList(const QVariantMap& root, const char* key, bool* present)
{
    QList<QVariantMap> out;
    const QVariant value = root.value(QLatin1String(key));
    *present = value.typeId() == QMetaType::QVariantList;
    // A missing key is normal and stays silent, while a key of another type is logged. Both give
    // an empty list.
    if (!*present) {
        if (value.isValid())
            KTLOG(KTLogging::Warning, "layout: \"%s\" is not a list; ignored", key);
        return out;
    }
    // Entries that are not dictionaries are left out without a log line, and the others keep their
    // order.
    for (const QVariant& entry : value.toList())
        if (entry.typeId() == QMetaType::QVariantMap)
            out << entry.toMap();
    return out;
}

bool isInteger(const QVariant& value)
{
    // Tests the stored type and not whether a conversion would work, so a boolean, a double or the
    // string "5" does not count.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isValidLayoutName(const QString& name)
{
    // The name becomes one file name in the layout folder. A slash would point into another
    // folder, and a leading dot would make a hidden file that layoutFilesIn does not list. Dots
    // further on are fine, as in "a.b".
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
           && !name.startsWith(QLatin1Char('.'));
}

std::optional<LayoutState> read(const QByteArray& bytes, QString* error)
{
    QString reason;
    const QVariant root = orvane::PropertyList::read(bytes, &reason);
    if (root.typeId() != QMetaType::QVariantMap) {
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("not a dictionary") : reason;
        return std::nullopt;
    }
    const QVariantMap map = root.toMap();
    LayoutState state;
    const QVariant count = map.value(QStringLiteral("sourceCount"));
    if (isInteger(count)) {
        // For example, 5 stays 5, 65 becomes 64, and -1 becomes the largest unsigned value and
        // then 64. A missing or non-integer count skips this and leaves 0.
        const qlonglong value = count.toLongLong();
        // Unsigned values above INT64_MAX read back negative: they are as absurd as any huge count.
        const quint64 wanted = value < 0 ? std::numeric_limits<quint64>::max() : quint64(value);
        state.sourceCount = std::min(wanted, kMaxSourceCount);
        if (wanted > kMaxSourceCount)
            KTLOG(KTLogging::Warning, "layout: sourceCount %llu clamped to %llu", (unsigned long long)wanted,
                  (unsigned long long)kMaxSourceCount);
    }
    // Only the main windows' presence is kept in the state. This variable just takes the answer
    // for the other three.
    bool present = false;
    state.mainWindows = windowList(map, kKeys[0], &state.hasMainWindows);
    state.clipListWindows = windowList(map, kKeys[1], &present);
    state.sourceChooserWindows = windowList(map, kKeys[2], &present);
    state.singlePaletteWindows = windowList(map, kKeys[3], &present);
    return state;
}

std::optional<LayoutState> readFile(const QString& path, QString* error)
{
    // The link test comes first because isFile and size follow a link and would describe its
    // target.
    const QFileInfo info(path);
    QString reason;
    if (info.isSymLink())
        reason = QStringLiteral("is a symbolic link");
    else if (!info.isFile())
        reason = QStringLiteral("is not a file");
    else if (info.size() > kMaxFileSize)
        reason = QStringLiteral("is larger than %1 bytes").arg(kMaxFileSize);
    QByteArray bytes;
    // One byte more than the limit is requested, so a file that grew after the size check still
    // shows up: 16777217 bytes read means it is too large.
    if (reason.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            reason = file.errorString();
        else
            bytes = file.read(kMaxFileSize + 1);
        if (bytes.size() > kMaxFileSize)
            reason = QStringLiteral("is larger than %1 bytes").arg(kMaxFileSize);
    }
    std::optional<LayoutState> state;
    if (reason.isEmpty())
        state = read(bytes, &reason);
    if (!state) {
        KTLOG(KTLogging::Error, "layout %s not read: %s", qUtf8Printable(path), qUtf8Printable(reason));
        if (error)
            *error = reason;
    }
    return state;
}

QVariantMap toPropertyList(const LayoutState& state)
{
    const auto list = [](const QList<QVariantMap>& windows) {
        QVariantList out;
        for (const QVariantMap& window : windows)
            out << window;
        return out;
    };
    QVariantMap root;
    // Written as an unsigned 64-bit integer, one of the types isInteger accepts.
    root.insert(QStringLiteral("sourceCount"), QVariant::fromValue<qulonglong>(state.sourceCount));
    root.insert(QLatin1String(kKeys[0]), list(state.mainWindows));
    root.insert(QLatin1String(kKeys[1]), list(state.clipListWindows));
    root.insert(QLatin1String(kKeys[2]), list(state.sourceChooserWindows));
    root.insert(QLatin1String(kKeys[3]), list(state.singlePaletteWindows));
    return root;
}

bool writeFile(const QString& path, const LayoutState& state, QString* error)
{
    return orvane::PropertyList::writeFile(path, toPropertyList(state), orvane::PropertyList::Format::Xml, error);
}

QVariantMap sanitizeWindowState(const QVariantMap& state, const QList<QRect>& screens)
{
    QVariantMap out = state;
    if (out.contains(QStringLiteral("windowFrame"))) {
        const QString text = usableRectText(out.value(QStringLiteral("windowFrame")));
        // Without screens the position test counts as passed. Otherwise one shared pixel is
        // enough: on a single 1920 wide screen at 0, a frame 800 wide starting at x 1900 is kept
        // if it also overlaps in height, and one starting at 3000 is dropped.
        bool onScreen = screens.isEmpty();
        const QRect frame = orvane::rectFromString(text).toRect();
        for (const QRect& screen : screens)
            onScreen = onScreen || screen.intersects(frame);
        if (text.isEmpty() || !onScreen)
            out.remove(QStringLiteral("windowFrame"));
    }
    // A value of the wrong type is removed and not converted, so the integer 1 does not stand for
    // true and the key reads as missing.
    for (const char* key : {"windowFullScreen", "sourceBarVisible", "paletteSettingsVisible", "snappingEnabled"})
        if (out.contains(QLatin1String(key)) && out.value(QLatin1String(key)).typeId() != QMetaType::Bool)
            out.remove(QLatin1String(key));
    if (out.contains(QStringLiteral("clipListSize")) && !isInteger(out.value(QStringLiteral("clipListSize"))))
        out.remove(QStringLiteral("clipListSize"));
    if (out.contains(QStringLiteral("clipListController"))
        && out.value(QStringLiteral("clipListController")).typeId() != QMetaType::QVariantMap)
        out.remove(QStringLiteral("clipListController"));
    // An absent key stays absent, but one that is present and not a list becomes an empty list.
    if (out.contains(QStringLiteral("palettes"))) {
        QVariantList palettes;
        if (out.value(QStringLiteral("palettes")).typeId() == QMetaType::QVariantList) {
            for (const QVariant& entry : out.value(QStringLiteral("palettes")).toList()) {
                if (entry.typeId() != QMetaType::QVariantMap)
                    continue;
                QVariantMap palette = entry.toMap();
                if (palette.value(QStringLiteral("paletteType")).typeId() != QMetaType::QString)
                    palette.remove(QStringLiteral("paletteType"));
                if (palette.contains(QStringLiteral("paletteSettings"))
                    && palette.value(QStringLiteral("paletteSettings")).typeId() != QMetaType::QVariantMap)
                    palette.remove(QStringLiteral("paletteSettings"));
                // Inserted even when the entry had no bounds, so each palette kept here has a
                // string under this key.
                palette.insert(QStringLiteral("bounds"), usableRectText(palette.value(QStringLiteral("bounds"))));
                palettes << palette;
            }
        }
        out.insert(QStringLiteral("palettes"), palettes);
    }
    return out;
}

QStringList layoutFilesIn(const QString& folder)
{
    QStringList relative;
    if (!QFileInfo(folder).isDir())
        return relative;
    const QDir root(folder);
    // The iterator is not told to follow links, so it does not descend into a linked folder.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        // The suffix is the part after the last dot and is compared with case: "a.b.ovl3" is
        // taken, "a.OVL3" is not.
        if (entry.isSymLink() || !entry.isFile() || entry.suffix() != QLatin1String(kExtension))
            continue;
        relative << root.relativeFilePath(entry.filePath());
    }
    // Directory order is arbitrary, and the menu tags and shortcuts are counted from this order.
    // Upper case sorts before lower case.
    relative.sort();
    QStringList paths;
    for (const QString& path : relative)
        paths << root.filePath(path);
    return paths;
}

} // namespace LayoutFile
