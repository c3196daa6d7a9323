/*
 * Converts timecodes to field text and back, and builds the row that edits them. Displaying goes
 * through stringForObjectValue; typed text goes through getObjectValue, which also takes the
 * current value for its frame rate. The row installs the formatter before binding the value.
 */
#include "controls/TimeCodeFieldSideBarItem.h"

#include "controls/KTDarkTextField.h"
#include "controls/SideBarKeys.h"
#include "controls/ValueSideBarItems.h"
#include "foundation/KTMFTimeCodeDescription.h"

#include <QLabel>

namespace {

KTMFTimeCodeDescription::Ptr timecodeOf(const QVariant& value)
{
    // Requires the exact pointer type, so a string or number held in the variant yields null
    // instead of being converted.
    if (value.metaType() != QMetaType::fromType<KTMFTimeCodeDescription::Ptr>())
        return nullptr;
    return value.value<KTMFTimeCodeDescription::Ptr>();
}

} // namespace

QString TimeCodeFormatter::stringForObjectValue(const QVariant& value) const
{
    const KTMFTimeCodeDescription::Ptr timecode = timecodeOf(value);
    return timecode ? timecode->timecodeString() : QString();
}

bool TimeCodeFormatter::getObjectValue(QVariant* out, const QString& text, const QVariant& current,
                                       QString* error) const
{
    // One digit is enough to pass. On refusal *out stays untouched, and error may be null.
    if (!std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); })) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a timecode").arg(text);
        return false;
    }
    const KTMFTimeCodeDescription::Ptr held = timecodeOf(current);
    const int32_t framerate = held ? held->framerate() : kDefaultFramerate;
    *out = QVariant::fromValue(KTMFTimeCodeDescription::timecodeWithString(text, framerate));
    return true;
}

TimeCodeFieldSideBarItem::TimeCodeFieldSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemViewSize(QSizeF(kSideBarRowWidth, 30));
    addSidebarLabelWithText(QStringLiteral("%1:").arg(a.value(SideBarItemNameKey).toString()));
    const bool hasUnit = a.contains(SideBarItemRightLabel);
    m_field = new KTDarkTextField(view());
    // With a unit the field ends at 220, leaving 5 before the unit at 225; without one it ends at
    // 265.
    m_field->setGeometry(rowFrame(QRectF(130, 2, hasUnit ? 90 : 135, 25)));
    m_field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_field->setFormatter(std::make_unique<TimeCodeFormatter>());
    bindControl(m_field, "value", a, SideBarItemValueBinding);
    setEnabledBindings(a, m_field);
    if (hasUnit) {
        m_unit = makeCaption(a.value(SideBarItemRightLabel).toString(), 13, Qt::AlignLeft, view());
        m_unit->setGeometry(rowFrame(QRectF(225, 0, 45, 25)));
    }
}
