#pragma once
// Sidebar rows that do more than bind one control: a read-only path with copy and reveal entries
// and a "Set Path" button ("PathFieldItem"), the choice of a second picture's source among the open
// sources or a dropped still ("SourceItem"), and a list of rows its producer keeps
// ("UserDefinedListItem").

#include "controls/FlippedView.h"
#include "controls/KTAnimationManager.h"
#include "controls/ListView.h"
#include "controls/OverlayView.h"
#include "controls/SideBarItem.h"
#include "controls/VideoSourceList.h"

#include <QMenu>
#include <QPointer>

#include <memory>
#include <vector>

class KTDarkButton;
class KTDarkPopUpButton;
class KTDarkTextField;
class QLabel;

class PathFieldSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit PathFieldSideBarItem(const QVariantMap& attributes);
    ~PathFieldSideBarItem() override;

    KTDarkTextField* pathField() const { return m_control; }
    KTDarkButton* setPathButton() const { return m_button; }
    QMenu* contextMenu() const { return m_menu.get(); }

    // "Copy to Clipboard": the path text becomes the clipboard's text.
    Q_INVOKABLE void copyValue(QObject* sender = nullptr);
    // "Show in Finder": opens the folder (or a file's folder) in the file manager, never the file.
    Q_INVOKABLE void showInFinder(QObject* sender = nullptr);

private:
    KTDarkTextField* m_control;
    KTDarkButton* m_button;
    std::unique_ptr<QMenu> m_menu;
};

// Writes the chosen source into the host's key as a SelectedVideoSource. Entries: with still images
// "Custom Image" first (the last dropped picture), then every open source with a device. Choices
// and the host's reports map through the sources behind the entries shown.
class SourceSelectionSideBarItem : public SideBarItem, public OverlayViewDelegate {
    Q_OBJECT
    Q_PROPERTY(int sourceSelectedIndex READ sourceSelectedIndex WRITE setSourceSelectedIndex NOTIFY
                   sourceSelectedIndexChanged)
    Q_PROPERTY(QVariantList sourcesArray READ sourcesArray NOTIFY sourcesArrayChanged)
public:
    explicit SourceSelectionSideBarItem(const QVariantMap& attributes);

    int sourceSelectedIndex() const { return m_sourceSelectedIndex; }
    // The user's choice of entry i: writes the source behind it (nothing when there is none).
    void setSourceSelectedIndex(int index);
    QVariantList sourcesArray() const { return m_sourcesArray; }

    // Rebuilds the entries from the installed source list.
    void updateSourceList();
    // The well's action: a still source of the well's picture goes to the host's key.
    Q_INVOKABLE void newImageInWell(QObject* well);
    void overlayViewImageChanged(OverlayView*) override {}

    bool allowStillImages() const { return m_allowStillImage; }
    KTDarkPopUpButton* popUp() const { return m_popUp; }
    OverlayView* well() const { return m_well; }
    std::shared_ptr<StillImageVideoSource> stillStore() const { return m_stillStore; }

signals:
    void sourceSelectedIndexChanged();
    void sourcesArrayChanged();

private:
    // Shows the entry of the source the host's key holds, writing nothing back.
    void followHostKey();
    void setIndexWithoutWriting(int index);
    void writeToHost(const SelectedVideoSource& value);
    int entryOfSource(const VideoSource* source) const;

    QVariantList m_sourcesArray;
    int m_sourceSelectedIndex = 0;
    QString m_textureAccessor;
    QPointer<QObject> m_textureObject;
    bool m_allowStillImage = true;
    KTDarkPopUpButton* m_popUp = nullptr;
    OverlayView* m_well = nullptr;
    std::shared_ptr<StillImageVideoSource> m_stillStore;
    // The sources behind the source entries, in entry order (not kept alive by the row).
    std::vector<std::weak_ptr<VideoSource>> m_entrySources;
};

// The rows of a "UserDefinedListItem" that its producer shares: the producer changes the list and
// posts the notification named by "SideBarItemListControlArrayNotification".
using SideBarItemList = std::shared_ptr<QList<SideBarItemPtr>>;
Q_DECLARE_METATYPE(SideBarItemList)

class UserDefinedListSideBarItem : public SideBarItem, public ListViewDataSource, public KTAnimationDelegate {
    Q_OBJECT
public:
    explicit UserDefinedListSideBarItem(const QVariantMap& attributes);
    ~UserDefinedListSideBarItem() override;

    void registerParameterOfType(const QString& type, const QVariantMap& attributes);
    // Reloads the inner list and lays the row out again.
    void reSyncListControls();

    int numberOfRowsInListView(ListView* list) override;
    ListViewDataItem* listViewObjectValueForListRow(ListView* list, int row) override;
    void animationDidEnd(KTAnimationManager* animation, const QVariant& userData) override;

    ListView* innerList() const { return m_controlList; }
    bool animationIsRunning() const { return m_animationIsRunning; }

private:
    void layout();

    ListView* m_controlList;
    SideBarItemList m_controlArray;
    bool m_animationIsRunning = false;
    QPointer<KTAnimationManager> m_animation;
};
