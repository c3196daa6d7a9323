#pragma once
// Sidebar rows and saved values shared by the trace scopes' contents and graticules.

#include "controls/SideBarHost.h"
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
// A popup bound by tag to `key` with those items.
QVariantMap tagPopup(QObject* object, const char* key, const QString& name, const QVariantList& items);

// Rows several scopes share, registered on `host` and bound to `object` (the same palette):
// "Sampling" (tag popup of "sampling").
void registerSamplingRow(SideBarHost& host, QObject* object);
// "Intensity" (slider of "intensity", enabled by "intensityEnabled").
void registerIntensityRow(SideBarHost& host, QObject* object);
// "Envelopes": "Instantaneous" ("showEnvelope"), "Peak" ("showPeakEnvelope") with a "Reset" button
// invoking the object's resetPeaks.
void registerEnvelopeRows(SideBarHost& host, QObject* object);
// A graticule's "Graticules" group and its "Grat Intensity" slider (what follows the group is the
// caller's).
void registerGraticuleGroup(SideBarHost& host, QObject* object);
void registerGratIntensityRow(SideBarHost& host, QObject* object);

// Saved values are outside input: a value of the wrong kind, NaN or infinite reads as absent.
std::optional<int> savedInteger(const QVariant& value);
std::optional<float> savedUnitFloat(const QVariant& value); // also clamped to 0..1
std::optional<bool> savedBool(const QVariant& value);

} // namespace ScopeSideBar
