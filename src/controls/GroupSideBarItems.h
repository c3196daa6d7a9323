#pragma once
// The group rows of a sidebar: a section header ("GroupItem"), a check-box group whose nested rows
// show only while its check box is on ("CheckBoxGroupItem"), a header with a close button
// ("ButtonGroupItem") and a header with a pull-down menu button ("ButtonMenuGroupItem").

#include "controls/FlippedView.h"
#include "controls/KTAnimationManager.h"
#include "controls/ListView.h"
#include "controls/SideBarItem.h"

#include <QLabel>
#include <QPointer>

class KTDarkButton;
class KTDarkCheckBox;
class KTDarkMenuButton;

// A section header: types 0, 1 and 2 fill the view with the dark gradient, any other draws nothing.
class GroupSideBarItemView : public RowView {
    Q_OBJECT
public:
    explicit GroupSideBarItemView(QWidget* parent = nullptr) : RowView(parent) {}
    int headerType() const { return m_headerType; }
    void setHeaderType(int type);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_headerType = 0;
};

// The white name label of group headers ("<name>:", left-aligned, not selectable).
QLabel* makeGroupNameLabel(const QString& text, int pixelSize, QWidget* parent);

class GroupSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit GroupSideBarItem(const QVariantMap& attributes);
    QLabel* nameLabel() const { return m_name; }

private:
    QLabel* m_name;
};

// A check box heading an inner list of nested rows. Collapsed (check box off) the row is 30 high
// whatever it holds; expanded it is 30 plus the inner list. Hosts route parameters into it by its
// name (SideBarParameterGroup).
class CheckBoxGroupSideBarItem : public SideBarItem,
                                 public SideBarParameterGroup,
                                 public ListViewDataSource,
                                 public KTAnimationDelegate {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 30;

    explicit CheckBoxGroupSideBarItem(const QVariantMap& attributes);
    ~CheckBoxGroupSideBarItem() override;

    QString groupName() const override { return m_groupName; }
    void setGroupName(const QString& name) { m_groupName = name; }
    bool collapseWhenNotEnabled() const { return m_collapseWhenNotEnabled; }
    void setCollapseWhenNotEnabled(bool collapse) { m_collapseWhenNotEnabled = collapse; }

    void registerParameterOfType(const QString& type, const QVariantMap& attributes) override;
    void deregisterParametersWithRepresentedObject(const QVariant& object) override;
    const QList<SideBarItemPtr>& nestedItems() const { return m_controlArray; }

    int numberOfRowsInListView(ListView* list) override;
    ListViewDataItem* listViewObjectValueForListRow(ListView* list, int row) override;

    KTDarkCheckBox* checkBox() const { return m_checkBox; }
    ListView* innerList() const { return m_controlList; }
    bool animationIsRunning() const { return m_animationIsRunning; }
    KTAnimationManager* groupAnimation() const { return m_animation; }

    void animationDidEnd(KTAnimationManager* animation, const QVariant& userData) override;

private:
    // Sizes the row to the header alone (off) or the header and the inner list (on). Skipped while
    // the group's own animation runs; its end lays the group out again.
    void layoutWithCheckBoxState(bool on, bool animate);
    bool checkBoxIsOn() const;
    void reloadAndLayout();

    bool m_collapseWhenNotEnabled = true;
    QString m_groupName;
    ListView* m_controlList = nullptr;
    QList<SideBarItemPtr> m_controlArray;
    KTDarkCheckBox* m_checkBox = nullptr;
    bool m_animationIsRunning = false;
    QPointer<KTAnimationManager> m_animation;
};

// A header with a small close button; "GroupStyle" 1 is the compact header (25 high, 12 px name).
class ButtonGroupSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit ButtonGroupSideBarItem(const QVariantMap& attributes);
    GroupSideBarItemView* header() const { return m_header; }
    QLabel* nameLabel() const { return m_name; }
    KTDarkButton* closeButton() const { return m_close; }

private:
    GroupSideBarItemView* m_header;
    QLabel* m_name;
    KTDarkButton* m_close;
};

// A header row with a pull-down menu button (the recorder's "Add Alert").
class ButtonMenuGroupSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit ButtonMenuGroupSideBarItem(const QVariantMap& attributes);
    QLabel* nameLabel() const { return m_name; }
    KTDarkMenuButton* menuButton() const { return m_button; }

private:
    QLabel* m_name = nullptr;
    KTDarkMenuButton* m_button;
};

// The image of the group's close button, from the application's resources.
QString closeButtonImagePath();
