#pragma once
// The timecode row: a right-aligned dark text field showing a timecode key
// (KTMFTimeCodeDescription::Ptr in a QVariant) through TimeCodeFormatter, with an optional unit.

#include "controls/KTFormatter.h"
#include "controls/SideBarItem.h"

class KTDarkTextField;
class QLabel;

// Shows a timecode as its timecodeString (anything else as ""), and parses text into a timecode.
// Text is read at the rate code of the timecode the field held, so an edit never changes the key's
// rate (29.97 drop frame, code 5, only when it held none); text without a single digit is refused,
// so the field reverts instead of writing 00:00:00;00 as if it had been typed.
class TimeCodeFormatter : public KTFormatter {
public:
    static constexpr int kDefaultFramerate = 5;

    QString stringForObjectValue(const QVariant& value) const override;
    bool getObjectValue(QVariant* out, const QString& text, const QVariant& current, QString* error) const override;
};

class TimeCodeFieldSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit TimeCodeFieldSideBarItem(const QVariantMap& attributes);
    KTDarkTextField* field() const { return m_field; }
    QLabel* unitLabel() const { return m_unit; }

private:
    KTDarkTextField* m_field;
    QLabel* m_unit = nullptr;
};
