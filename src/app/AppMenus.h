#pragma once
// The menu bar every shell window carries: File, Edit, View, Sources, Palettes, Layouts, Window
// and Help. Each item names a command that the router sends to the key window's responders, then
// to what other subsystems registered, then to the application controller. Items are validated
// when their menu opens (enabled, title, check mark) and again when triggered, so a shortcut of an
// item that has no responder does nothing.

#include <QString>

class LayoutManager;
class QAction;
class QKeySequence;
class QMenu;
class QMenuBar;
class QWidget;

namespace AppMenus {

// The layout manager the Layouts menu lists from; null leaves the menu with its fixed items.
void setLayoutManager(LayoutManager* layouts);

// Builds the menu bar into the window's layout (the window owns it).
QMenuBar* install(QWidget* window);

// A routed item: triggers `action` through the router.
QAction* addRoutedAction(QMenu* menu, const QString& title, const QString& action, const QKeySequence& shortcut);
// The command of a routed or validated item; empty for other items.
QString actionOf(const QAction* item);
// Applies the router's validation to every routed item of the menu (not its submenus).
void validateMenu(QMenu* menu);
// Makes every add-palette item of a menu a routed item with tag `tag` (the palette area's context
// menu asks for placement at the click with tag 1).
void routePaletteItems(QMenu* menu, int tag);
// The Window menu's list of open shell windows, after its fixed items: one checkable item per
// visible window in the order the windows were made, titled with its title, the active one
// checked; choosing one brings that window to the front. Rebuilt each time the menu opens.
void fillWindowList(QMenu* menu);
// Runs a routed item as a click would: validated, then performed. False when nothing ran.
bool trigger(QAction* item);

} // namespace AppMenus
