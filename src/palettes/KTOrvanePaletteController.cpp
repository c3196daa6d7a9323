/*
 * Builds the menus that add palettes, from fixed tables and from composition files on disk. Each
 * item carries an action string and a payload, either a preset source or a file path. When
 * triggered, it passes both to whichever handler is installed at that moment, so the menu code
 * knows nothing of how palettes are made. The handler is a single process-wide pointer, held
 * without ownership.
 */
#include "palettes/KTOrvanePaletteController.h"

#include "palettes/PaletteMenuActions.h"
#include "platform/ResourceLocator.h"
#include "platform/StandardFolders.h"
#include "platform/UserDefaults.h"
#include "sources/VideoSource.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>

#include <atomic>

namespace {

// Not owned: whoever installs a handler must install another or null before destroying it. With
// null, items stay enabled but do nothing.
std::atomic<PaletteMenuActions*> installedActions{nullptr};

// One table row; the action string is the key the handler receives, and the title is the text to
// translate.
struct FixedItem {
    const char* title;
    const char* action;
    int digit; // -1: none
};

const FixedItem kSourceItems[] = {
    {"Add Preview", "addNewPreview:", 1},
    {"Add Audio Meter", "addNewAudioMeterPalette:", 2},
    {"Add Surround Meter", "addNewSurroundMeterPalette:", -1},
};
const FixedItem kScopeItems[] = {
    {"Add Waveform", "addNewWaveform:", 3},        {"Add Vectorscope", "addNewVectorscope:", 4},
    {"Add RGB Parade", "addNewRGBParade:", 5},     {"Add YCbCr Parade", "addNewYCbCrParade:", 6},
    {"Add Luma Histogram", "addNewLumaHist:", 7},  {"Add RGB Histogram", "addNewRGBHist:", 8},
    {"Add Channel Plot", "addNewChannelPlot:", 9},
};
const FixedItem k3DItem = {"Add 3D Preview", "addNew3DPalette:", -1};
const FixedItem kLastScopeItems[] = {
    {"Add HML Balance", "addNewHMLBalance:", -1},
    {"Add Quartz Composer", "addNewQuartzComposerPalette:", -1},
};
const FixedItem kTimecodeItem = {"Add Timecode", "addNewTCPalette:", 0};

QAction* addItem(QMenu* menu, const QString& title, const QString& action, const QVariant& represented, int digit,
                 bool shortcuts)
{
    QAction* item = menu->addAction(title);
    item->setObjectName(action);
    item->setData(represented);
    item->setEnabled(true);
    // Qt's digit keys are consecutive, so digit 7 gives Ctrl+7; 0 is a valid digit, which is why
    // -1 marks none.
    if (shortcuts && digit >= 0)
        item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + digit)));
    // The handler is looked up on each trigger rather than captured, so a menu built earlier
    // follows a later install. The item is also the connection's context, so the connection ends
    // with it.
    QObject::connect(item, &QAction::triggered, item, [action, represented] {
        if (PaletteMenuActions* handler = installedActions.load())
            handler->performPaletteAction(action, represented);
    });
    return item;
}

} // namespace

PaletteMenuActions* PaletteMenuActions::installed()
{
    return installedActions.load();
}

void PaletteMenuActions::install(PaletteMenuActions* handler)
{
    installedActions.store(handler);
}

KTOrvanePaletteController& KTOrvanePaletteController::sharedOrvanePaletteController()
{
    static KTOrvanePaletteController controller;
    return controller;
}

std::unique_ptr<QMenu> KTOrvanePaletteController::getPaletteMenu()
{
    auto menu = std::make_unique<QMenu>();
    addPaletteItemsInline(menu.get(), nullptr, false);
    return menu;
}

QStringList KTOrvanePaletteController::compositionFolders() const
{
    // A non-empty list replaces both defaults; setting an empty one brings them back.
    if (!folders_.isEmpty())
        return folders_;
    // The user's own, then the shipped ones where the application's files are: the build tree when
    // it runs from there, else the install tree (the first resource folder that has them).
    QStringList folders{orvane::StandardFolders::applicationSupport()};
    for (const QString& resources : orvane::ResourceLocator::searchFolders()) {
        const QString shipped = QDir(resources).filePath(QStringLiteral("compositions"));
        if (QFileInfo(shipped).isDir()) {
            folders << QDir::cleanPath(shipped);
            break;
        }
    }
    return folders;
}

QStringList KTOrvanePaletteController::compositionFilesIn(const QString& folder)
{
    QStringList files;
    // A missing folder gives an empty list, so a user folder that was never created is no error.
    const QFileInfo info(folder);
    if (!info.isDir())
        return files;
    // Symbolic links are neither followed into nor listed: a link loop cannot trap the walk.
    QDirIterator it(folder, {QStringLiteral("*.frag")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        // The filter also lets directories through, so one named "x.frag" is dropped here.
        if (entry.isSymLink() || !entry.isFile())
            continue;
        files << entry.filePath();
    }
    // The iterator promises no order; sorting keeps the menu stable between builds. The comparison
    // is case-sensitive, so "B.frag" comes before "a.frag".
    files.sort();
    return files;
}

// Appends to whatever the menu already holds, so filling the same menu twice doubles the items.
void KTOrvanePaletteController::addPaletteItemsInline(QMenu* menu, VideoSource* presetSource, bool shortcuts)
{
    if (!menu)
        return;
    // The guarded pointer turns null if the source is destroyed while the menu still exists;
    // without a preset the payload is an invalid variant.
    const QVariant preset = presetSource ? QVariant::fromValue(QPointer<VideoSource>(presetSource)) : QVariant();
    auto fixed = [&](const FixedItem& item) {
        addItem(menu, QCoreApplication::translate("KTOrvanePaletteController", item.title),
                QString::fromLatin1(item.action), preset, item.digit, shortcuts);
    };
    for (const FixedItem& item : kSourceItems)
        fixed(item);
    menu->addSeparator();
    for (const FixedItem& item : kScopeItems)
        fixed(item);
    // Read at each fill, so a changed setting shows in the next menu built.
    if (orvane::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("enable3d")))
        fixed(k3DItem);
    for (const FixedItem& item : kLastScopeItems)
        fixed(item);
    menu->addSeparator();
    fixed(kTimecodeItem);

    // One separator covers all folders and is added only once a file turns up, so the menu never
    // ends in a bare line.
    bool first = true;
    for (const QString& folder : compositionFolders()) {
        for (const QString& file : compositionFilesIn(folder)) {
            if (first) {
                menu->addSeparator();
                first = false;
            }
            // Only the last suffix goes: "a.b.frag" is listed as "Add a.b".
            const QString title = QCoreApplication::translate("KTOrvanePaletteController", "Add %1")
                                      .arg(QFileInfo(file).completeBaseName());
            // The payload is the file path here, so a preset source does not reach composition
            // items. Equal names in two folders give two items, told apart by their paths.
            addItem(menu, title, QStringLiteral("addNewQuartzComposerPalette:"), file, -1, false);
        }
    }
}
