/*
 * Builds the attribute maps that describe sidebar rows and registers the rows the scopes share,
 * then reads saved settings back with type checks. boundRow() makes the common part of a bound
 * row; unitSlider() and tagPopup() add their own attributes to it, and the register functions hand
 * the result to the host. Rows are registered in the order of the calls, so a group heading has to
 * come before its rows.
 */
#include "scopes/ScopeSideBar.h"

#include "scopes/AudioMeterPaletteBase.h"

#include <algorithm>
#include <cmath>

namespace ScopeSideBar {

// `bindingKind` becomes a key of the map and `key`, the property name, its value. The row carries
// a plain pointer to the object and does not keep it alive.
QVariantMap boundRow(QObject* object, const char* bindingKind, const char* key, const QString& name)
{
    return {{QString::fromLatin1(SideBarItemNameKey), name},
            {QString::fromLatin1(SideBarItemBindObject), QVariant::fromValue<QObject*>(object)},
            {QString::fromLatin1(bindingKind), QString::fromLatin1(key)}};
}

QVariantList menu(const QList<QPair<QString, int>>& items)
{
    QVariantList list;
    for (const auto& [name, tag] : items)
        list.append(QVariantMap{{QString::fromLatin1(ItemName), name}, {QString::fromLatin1(ItemTag), tag}});
    return list;
}

// Each tag is the sampling step itself, so "4:1" stores 4 in the bound property with no lookup.
QVariantList samplingMenu()
{
    return menu({{QStringLiteral("1:1"), 1}, {QStringLiteral("2:1"), 2}, {QStringLiteral("4:1"), 4}, {QStringLiteral("8:1"), 8}});
}

// The range is the same 0 to 1 that savedUnitFloat() clamps to, so a restored value fits the
// slider.
QVariantMap unitSlider(QObject* object, const char* key, const QString& name)
{
    QVariantMap row = boundRow(object, SideBarItemValueBinding, key, name);
    row.insert(QString::fromLatin1(SideBarItemMinValue), 0.0);
    row.insert(QString::fromLatin1(SideBarItemMaxValue), 1.0);
    return row;
}

QVariantMap tagPopup(QObject* object, const char* key, const QString& name, const QVariantList& items)
{
    QVariantMap row = boundRow(object, SideBarItemTagBinding, key, name);
    row.insert(QString::fromLatin1(SideBarItemMenuItems), items);
    return row;
}

void registerSamplingRow(SideBarHost& host, QObject* object)
{
    host.registerParameterOfType(QStringLiteral("PopupItem"),
                                 tagPopup(object, "sampling", QObject::tr("Sampling"), samplingMenu()));
}

// A second binding, next to the one for the value, ties the row's enabled state to the object's
// "intensityEnabled".
void registerIntensityRow(SideBarHost& host, QObject* object)
{
    QVariantMap intensity = unitSlider(object, "intensity", QObject::tr("Intensity"));
    intensity.insert(QString::fromLatin1(SideBarItemEnabledBinding), QStringLiteral("intensityEnabled"));
    host.registerParameterOfType(QStringLiteral("SliderItem"), intensity);
}

void registerEnvelopeRows(SideBarHost& host, QObject* object)
{
    host.registerParameterOfType(QStringLiteral("GroupItem"),
                                 {{QString::fromLatin1(SideBarItemNameKey), QObject::tr("Envelopes")}});
    host.registerParameterOfType(QStringLiteral("CheckBoxItem"), boundRow(object, SideBarItemValueBinding, "showEnvelope",
                                                                          QObject::tr("Instantaneous")));
    // One row with two jobs: the check box is bound to the property, while the button names a
    // target object and a method. The method is given as text, so renaming resetPeaks on the
    // object means changing it here too.
    QVariantMap peak = boundRow(object, SideBarItemValueBinding, "showPeakEnvelope", QObject::tr("Peak"));
    peak.insert(QString::fromLatin1(SideBarButtonNameKey), QObject::tr("Reset"));
    peak.insert(QString::fromLatin1(SideBarItemPathSetButtonTarget), QVariant::fromValue<QObject*>(object));
    peak.insert(QString::fromLatin1(SideBarItemPathSetButtonAction), QByteArrayLiteral("resetPeaks"));
    host.registerParameterOfType(QStringLiteral("CheckBoxAndButtonItem"), peak);
}

// The heading binds to nothing, so the object is not used.
void registerGraticuleGroup(SideBarHost& host, QObject*)
{
    host.registerParameterOfType(QStringLiteral("GroupItem"),
                                 {{QString::fromLatin1(SideBarItemNameKey), QObject::tr("Graticules")}});
}

void registerGratIntensityRow(SideBarHost& host, QObject* object)
{
    host.registerParameterOfType(QStringLiteral("SliderItem"),
                                 unitSlider(object, "gratIntensity", QObject::tr("Grat Intensity")));
}

std::optional<int> savedInteger(const QVariant& value)
{
    return AudioMeterPaletteBase::savedInteger(value);
}

std::optional<float> savedUnitFloat(const QVariant& value)
{
    const QMetaType::Type t = QMetaType::Type(value.typeId());
    if (t != QMetaType::Double && t != QMetaType::Float && t != QMetaType::Int && t != QMetaType::LongLong &&
        t != QMetaType::UInt && t != QMetaType::ULongLong)
        return std::nullopt;
    const double d = value.toDouble();
    // Must come before the clamp: a NaN would pass through it unchanged and an infinity would turn
    // into 0 or 1. A finite 1.7 becomes 1.
    if (!std::isfinite(d))
        return std::nullopt;
    return float(std::clamp(d, 0.0, 1.0));
}

// A real bool is taken as it is; otherwise whatever savedInteger() accepts counts as true unless
// it is 0.
std::optional<bool> savedBool(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (const std::optional<int> i = savedInteger(value))
        return *i != 0;
    return std::nullopt;
}

} // namespace ScopeSideBar
