/*
 * Builds the group rows of a sidebar from attribute maps, placing header, name label and button at
 * fixed positions inside a row view. The check-box group does more: it is the data source of its
 * inner list and the delegate of its own animation. Edits of the check box, reports of the bound
 * model value, added or removed rows and changes of the list's frame all lead to
 * layoutWithCheckBoxState, which sets the row's height. While the animation runs those calls are
 * ignored, and animationDidEnd then lays the row out from the current state.
 */
#include "controls/GroupSideBarItems.h"

#include "controls/DarkTheme.h"
#include "controls/KTDarkButton.h"
#include "controls/KTDarkMenuButton.h"
#include "controls/KeyBinding.h"
#include "controls/SideBarKeys.h"
#include "controls/ValueSideBarItems.h"

#include <QPainter>

namespace {

constexpr int kGroupNamePixels = 13;
constexpr int kCompactGroupNamePixels = 12;
constexpr int kCloseButtonSide = 13;

} // namespace

QString closeButtonImagePath() { return QStringLiteral(":/images/close_button.png"); }

void GroupSideBarItemView::setHeaderType(int type)
{
    if (type == m_headerType)
        return;
    m_headerType = type;
    update();
}

void GroupSideBarItemView::paintEvent(QPaintEvent*)
{
    if (m_headerType < 0 || m_headerType > 2)
        return;
    QPainter painter(this);
    // A plain (y-up) view: the gradient's first colour lies along the bottom edge.
    fillGradient(painter, QRectF(rect()), orvaneDarkGradient(), 90, false);
}

QLabel* makeGroupNameLabel(const QString& text, int pixelSize, QWidget* parent)
{
    // Clicks on the label go to the widget beneath it, as if the label were not there.
    QLabel* label = makeCaption(text, pixelSize, Qt::AlignLeft, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

GroupSideBarItem::GroupSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemView(new GroupSideBarItemView);
    setItemViewSize(QSizeF(kSideBarRowWidth, 30));
    m_name = makeGroupNameLabel(sideBarLabelText(a), kGroupNamePixels, view());
    m_name->setGeometry(rowFrame(QRectF(10, 0, 260, 25)));
}

// ---- check-box group ------------------------------------------------------------------------------

CheckBoxGroupSideBarItem::CheckBoxGroupSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    auto* row = new FlippedView;
    setItemView(row);
    setItemViewSize(QSizeF(kSideBarRowWidth, kHeaderHeight));
    auto* header = new GroupSideBarItemView(row);
    header->setGeometry(0, 0, kSideBarRowWidth, kHeaderHeight);
    makeGroupNameLabel(sideBarLabelText(a), kGroupNamePixels, row)->setGeometry(35, 5, 150, 25);
    // The group is known by the plain name from the attributes, not by the text shown in the
    // label.
    m_groupName = a.value(SideBarItemNameKey).toString();

    // The inner list exists before the bound value is first reported: that report lays the group
    // out, and the layout reads the list's height.
    m_controlList = new ListView(row);
    m_controlList->setGeometry(0, kHeaderHeight, kSideBarRowWidth, 0);
    m_controlList->setDataSource(this);
    m_controlList->setExpandToFitContents(true);
    // The row follows the list as it grows or shrinks. During the group's animation the list's
    // frame is being moved by the animation itself, so those changes are left alone.
    connect(m_controlList, &RowView::frameChanged, this, [this] {
        if (!m_animationIsRunning)
            layoutWithCheckBoxState(checkBoxIsOn(), false);
    });

    m_checkBox = new KTDarkCheckBox(QString(), row);
    m_checkBox->setGeometry(10, 3, 140, 25);
    // A user's edit animates the change, whereas a change of the list's frame is applied at once.
    connect(m_checkBox, &KTDarkCheckBox::valueEdited, this, [this] { layoutWithCheckBoxState(checkBoxIsOn(), true); });
    QObject* model = bindObjectOf(a);
    const QString key = a.value(SideBarItemValueBinding).toString();
    // Without a model object and a key there is nothing to follow, and the check box works on its
    // own.
    if (model && !key.isEmpty()) {
        bindControl(m_checkBox, "value", a, SideBarItemValueBinding);
        // The layout takes the reported value itself, so it does not depend on the check box
        // having received it yet. Only 1 counts as on; other numbers collapse the group.
        new ValueFollower(this, model, key,
                          [this](const QVariant& value) { layoutWithCheckBoxState(value.toInt() == 1, true); });
    }
    setEnabledBindings(a, m_checkBox);
    if (a.contains(CollapseWhenNotEnabled))
        m_collapseWhenNotEnabled = a.value(CollapseWhenNotEnabled).toBool();
    // The check box lies over the header's left end; the name stays readable beside it.
    m_checkBox->raise();
}

CheckBoxGroupSideBarItem::~CheckBoxGroupSideBarItem()
{
    // The manager deletes itself after a run, which clears the guarded pointer. Stopping it here
    // ends the run without a call to animationDidEnd on this object.
    if (m_animation)
        m_animation->stopAnimation();
    // The list belongs to the row view and fetches its rows from this object, so the tie is cut
    // before the nested items are destroyed.
    m_controlList->setDataSource(nullptr);
}

// Reads as off while the check box does not exist yet, because the list is connected to the layout
// earlier in the constructor.
bool CheckBoxGroupSideBarItem::checkBoxIsOn() const { return m_checkBox && m_checkBox->value() == 1; }

void CheckBoxGroupSideBarItem::layoutWithCheckBoxState(bool on, bool animate)
{
    if (m_animationIsRunning || !view())
        return;
    QRectF rowTarget = view()->frame();
    // With a list 60 high the row becomes 90 when on and 30 when off. The list keeps its height
    // either way; only its top is put at the header's lower edge.
    rowTarget.setHeight(on ? m_controlList->height() + kHeaderHeight : kHeaderHeight);
    QRectF listTarget = m_controlList->frame();
    listTarget.moveTop(kHeaderHeight);
    const bool changes = rowTarget.size() != view()->frame().size() || listTarget != m_controlList->frame();
    if (animate && changes) {
        // The flag is set before the animation is created, so frame changes that come from it
        // cannot re-enter the layout.
        m_animationIsRunning = true;
        m_animation = animateRowWithInnerList(view(), rowTarget, m_controlList, listTarget, this);
        return;
    }
    // Nothing to move needs no animation: the layout lands where an animation would have ended.
    view()->setFrame(rowTarget);
    m_controlList->setFrame(listTarget);
}

void CheckBoxGroupSideBarItem::animationDidEnd(KTAnimationManager*, const QVariant&)
{
    // The flag has to drop first, or the layout would return at once. The check box is read again,
    // so a change made during the animation takes effect here.
    m_animationIsRunning = false;
    layoutWithCheckBoxState(checkBoxIsOn(), false);
}

void CheckBoxGroupSideBarItem::reloadAndLayout()
{
    // The reload comes first because the layout reads the list's height, which depends on its
    // rows.
    m_controlList->reloadList();
    layoutWithCheckBoxState(checkBoxIsOn(), false);
}

void CheckBoxGroupSideBarItem::registerParameterOfType(const QString& type, const QVariantMap& attributes)
{
    if (SideBarItemPtr item = SideBarItem::sideBarItemOfType(type, attributes))
        m_controlArray.append(item);
    reloadAndLayout();
}

void CheckBoxGroupSideBarItem::deregisterParametersWithRepresentedObject(const QVariant& object)
{
    // The list was given raw item pointers, so the removed items are kept alive here until the
    // reload has made it ask for its rows again.
    QList<SideBarItemPtr> removed;
    for (auto it = m_controlArray.begin(); it != m_controlArray.end();) {
        if ((*it)->representedObject() == object) {
            removed.append(*it);
            it = m_controlArray.erase(it);
        } else {
            ++it;
        }
    }
    reloadAndLayout();
}

int CheckBoxGroupSideBarItem::numberOfRowsInListView(ListView*) { return int(m_controlArray.size()); }

ListViewDataItem* CheckBoxGroupSideBarItem::listViewObjectValueForListRow(ListView*, int row)
{
    return row >= 0 && row < m_controlArray.size() ? m_controlArray[row].get() : nullptr;
}

// ---- button groups --------------------------------------------------------------------------------

ButtonGroupSideBarItem::ButtonGroupSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    const bool compact = a.value(GroupStyle).toInt() == 1;
    const int h = compact ? 25 : 30;
    const int nameY = compact ? 3 : 5;
    // Integer division gives the button a top of 5 in the 25 high header and 7 in the 30 high one.
    const int c = (h - 15) / 2;
    setItemView(new FlippedView);
    // The row is 30 high in both styles; the compact style shrinks just the header within it.
    setItemViewSize(QSizeF(kSideBarRowWidth, 30));
    m_header = new GroupSideBarItemView(view());
    m_header->setGeometry(0, 0, kSideBarRowWidth, h);
    m_header->setHeaderType(a.contains(GroupStyle) ? a.value(GroupStyle).toInt() : 0);
    m_name = makeGroupNameLabel(sideBarLabelText(a), compact ? kCompactGroupNamePixels : kGroupNamePixels, view());
    m_name->setGeometry(10, nameY, 150, 25);

    m_close = makeSideBarButton(QString(), sideBarActionOf(a));
    m_close->setParent(view());
    m_close->setGeometry(245, c, kCloseButtonSide, kCloseButtonSide);
    m_close->setFlat(true);
    m_close->setIcon(QIcon(closeButtonImagePath()));
    m_close->setIconSize(QSize(kCloseButtonSide, kCloseButtonSide));
    m_close->setEnabled(true);
    setEnabledBindings(a, m_close);
}

ButtonMenuGroupSideBarItem::ButtonMenuGroupSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemView(new FlippedView);
    setItemViewSize(QSizeF(kSideBarRowWidth, 30));
    // No label is made for an empty name, so nameLabel() can return null for this row.
    if (!a.value(SideBarItemNameKey).toString().isEmpty()) {
        m_name = makeGroupNameLabel(sideBarLabelText(a), kGroupNamePixels, view());
        m_name->setGeometry(10, 5, 150, 25);
    }
    m_button = new KTDarkMenuButton(a.value(SideBarItemButtonNameKey).toString(), view());
    m_button->setGeometry(150, 1, 115, 28);
    addMenuEntries(m_button, a);
    m_button->setEnabled(true);
    setEnabledBindings(a, m_button);
}
