/*
 * Fills the kind table of SideBarItem with the sliders, fields, menus, buttons, groups and lists
 * that hosts can ask for by name.
 */
#include "controls/SideBarKinds.h"

#include "controls/GroupSideBarItems.h"
#include "controls/PathSourceListSideBarItems.h"
#include "controls/TimeCodeFieldSideBarItem.h"
#include "controls/ValueSideBarItems.h"

void registerBuiltinSideBarKinds()
{
    // The string is the exact, case-sensitive name a host passes to registerParameterOfType.
    // Changing one here without changing the hosts makes their parameters an unknown kind, which
    // logs a warning and adds no row. The class must have a constructor taking the attribute map,
    // because registerKind builds it with that. Calling this function again just replaces the
    // entries with equal ones.
    SideBarItem::registerKind<SliderSideBarItem>(QStringLiteral("SliderItem"));
    SideBarItem::registerKind<TextFieldSideBarItem>(QStringLiteral("TextFieldItem"));
    SideBarItem::registerKind<PopupSideBarItem>(QStringLiteral("PopupItem"));
    SideBarItem::registerKind<CheckBoxSideBarItem>(QStringLiteral("CheckBoxItem"));
    SideBarItem::registerKind<ColorSideBarItem>(QStringLiteral("ColorItem"));
    SideBarItem::registerKind<ButtonSideBarItem>(QStringLiteral("ButtonItem"));
    SideBarItem::registerKind<TextSideBarItem>(QStringLiteral("TextItem"));
    SideBarItem::registerKind<RectSizeSideBarItem>(QStringLiteral("RectSizeItem"));
    SideBarItem::registerKind<TwoLabelSideBarItem>(QStringLiteral("TwoLabelItem"));
    SideBarItem::registerKind<CheckBoxAndButtonSideBarItem>(QStringLiteral("CheckBoxAndButtonItem"));
    SideBarItem::registerKind<ButtonMenuSideBarItem>(QStringLiteral("ButtonMenuItem"));
    SideBarItem::registerKind<TimeCodeFieldSideBarItem>(QStringLiteral("TimeCodeFieldItem"));
    SideBarItem::registerKind<GroupSideBarItem>(QStringLiteral("GroupItem"));
    SideBarItem::registerKind<CheckBoxGroupSideBarItem>(QStringLiteral("CheckBoxGroupItem"));
    SideBarItem::registerKind<ButtonGroupSideBarItem>(QStringLiteral("ButtonGroupItem"));
    SideBarItem::registerKind<ButtonMenuGroupSideBarItem>(QStringLiteral("ButtonMenuGroupItem"));
    SideBarItem::registerKind<PathFieldSideBarItem>(QStringLiteral("PathFieldItem"));
    SideBarItem::registerKind<SourceSelectionSideBarItem>(QStringLiteral("SourceItem"));
    SideBarItem::registerKind<UserDefinedListSideBarItem>(QStringLiteral("UserDefinedListItem"));
}
