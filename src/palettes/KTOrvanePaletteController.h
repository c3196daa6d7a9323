#pragma once
// Fills menus with the add item of every palette kind (optionally with Ctrl-digit shortcuts and a
// preset source) and one item per composition file found on disk: the ".frag" files under
// ~/.local/share/Orvane and under the installed compositions folder, walked recursively without
// following symbolic links.

#include <QStringList>

#include <memory>

class QMenu;
class VideoSource;

class KTOrvanePaletteController {
public:
    static KTOrvanePaletteController& sharedOrvanePaletteController();

    // A new menu of the items without a preset source or shortcuts (the caller owns it).
    std::unique_ptr<QMenu> getPaletteMenu();
    void addPaletteItemsInline(QMenu* menu, VideoSource* presetSource, bool includeKeyBoardShortCuts);

    // The folders searched for compositions, in order; tests replace them.
    QStringList compositionFolders() const;
    void setCompositionFolders(const QStringList& folders) { folders_ = folders; }
    // The composition files under a folder, sorted by path.
    static QStringList compositionFilesIn(const QString& folder);

private:
    KTOrvanePaletteController() = default;
    QStringList folders_;
};
