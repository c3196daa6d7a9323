#pragma once
// The attribute keys of sidebar parameters, the menu entry keys and the notification names, as the
// hosts of every folder spell them.

// Attribute keys.
inline constexpr char SideBarItemNameKey[] = "SideBarItemNameKey";
inline constexpr char SideBarItemRepresentedObject[] = "SideBarItemRepresentedObject";
inline constexpr char SideBarItemTag[] = "SideBarItemTag";
inline constexpr char SideBarItemBindObject[] = "SideBarItemBindObject"; // QVariant::fromValue<QObject*>
inline constexpr char SideBarItemValueBinding[] = "SideBarItemValueBinding";
inline constexpr char SideBarItemEnabledBinding[] = "SideBarItemEnabledBinding"; // QString or QStringList
inline constexpr char SideBarItemVisibleBinding[] = "SideBarItemVisibleBinding";
inline constexpr char SideBarItemMinValue[] = "SideBarItemMinValue";
inline constexpr char SideBarItemMaxValue[] = "SideBarItemMaxValue";
inline constexpr char SideBarItemRightLabel[] = "SideBarItemRightLabel";
inline constexpr char SideBarItemMenuItems[] = "SideBarItemMenuItems"; // QVariantList of QVariantMap
inline constexpr char SideBarItemTagBinding[] = "SideBarItemTagBinding";
inline constexpr char SideBarItemIndexBinding[] = "SideBarItemIndexBinding";
inline constexpr char SideBarItemObjectBinding[] = "SideBarItemObjectBinding";
inline constexpr char SideBarItemContentsBinding[] = "SideBarItemContentsBinding";
inline constexpr char SideBarItemContentObjectsBinding[] = "SideBarItemContentObjectsBinding";
inline constexpr char CollapseWhenNotEnabled[] = "CollapseWhenNotEnabled";
inline constexpr char SideBarItemPathSetButtonTarget[] = "SideBarItemPathSetButtonTarget"; // QObject*
inline constexpr char SideBarItemPathSetButtonAction[] = "SideBarItemPathSetButtonAction"; // method name
inline constexpr char allowStillImages[] = "allowStillImages";
inline constexpr char SideBarItemWidthValueBinding[] = "SideBarItemWidthValueBinding";
inline constexpr char SideBarItemHeightValueBinding[] = "SideBarItemHeightValueBinding";
inline constexpr char SideBarButtonNameKey[] = "SideBarButtonNameKey";
inline constexpr char SideBarItemButtonNameKey[] = "SideBarItemButtonNameKey";
inline constexpr char SideBarItemListControlArray[] = "SideBarItemListControlArray";
inline constexpr char SideBarItemListControlArrayNotification[] = "SideBarItemListControlArrayNotification";
inline constexpr char GroupStyle[] = "GroupStyle";
inline constexpr char GroupName[] = "GroupName";

// Menu entry keys (entries of SideBarItemMenuItems).
inline constexpr char ItemName[] = "ItemName";
inline constexpr char ItemTag[] = "ItemTag";
inline constexpr char ItemEnabled[] = "ItemEnabled";

// Notifications.
inline constexpr char UpdatedSideBarParametersNotification[] = "updatedSideBarParameters";
inline constexpr char SelectedObjectChangedNotification[] = "selectedObjectChanged";
inline constexpr char SelectionZoneKey[] = "selectionZone";
// The user-information key carrying the session number of "updatedSideBarParameters".
inline constexpr char SideBarSessionKey[] = "session";

// Sidebar rows are this wide.
inline constexpr int kSideBarRowWidth = 270;
