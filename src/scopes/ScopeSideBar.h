#pragma once
// Sidebar rows and saved values shared by the trace scopes' contents and graticules.

#include "controls/SideBarKeys.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace ScopeSideBar {

// A row's attributes bound to `object`'s property `key` through `bindingKind`, labelled `name`.
QVariantMap boundRow(QObject* object, const char* bindingKind, const char* key, const QString& name);
// Popup menu items: names with their tags.
QVariantList menu(const QList<QPair<QString, int>>& items);
// "1:1" = 1 .. "8:1" = 8.
QVariantList samplingMenu();
// A slider 0..1 bound to `key`.
QVariantMap unitSlider(QObject* object, const char* key, const QString& name);

// Saved values are outside input: a value of the wrong kind, NaN or infinite reads as absent.
std::optional<int> savedInteger(const QVariant& value);
std::optional<float> savedUnitFloat(const QVariant& value); // also clamped to 0..1
std::optional<bool> savedBool(const QVariant& value);

} // namespace ScopeSideBar
