#pragma once
// Conversions between a text field's text and the value it stands for.

#include <QString>
#include <QVariant>

class KTFormatter {
public:
    virtual ~KTFormatter() = default;
    // The text shown for a value.
    virtual QString stringForObjectValue(const QVariant& value) const = 0;
    // Parses edited text; false (with a reason when `error` is given) refuses it, and the field then
    // shows its value again. `current` is the value the field held before the edit.
    virtual bool getObjectValue(QVariant* out, const QString& text, const QVariant& current, QString* error) const;
};

// Numbers: integers without group separators (so they parse back), or two decimals for float keys.
// Integer text with decimals is truncated toward zero ("3.7" -> 3), so an integer key never holds a fraction.
class KTNumberFormatter : public KTFormatter {
public:
    enum class Style { Integer, TwoDecimals };
    explicit KTNumberFormatter(Style style) : m_style(style) {}

    // The formatter for a key's current value: two decimals for float and double, integers for
    // other numbers, none (null) for anything that is not a number.
    static KTNumberFormatter* forValue(const QVariant& value);

    Style style() const { return m_style; }
    QString stringForObjectValue(const QVariant& value) const override;
    bool getObjectValue(QVariant* out, const QString& text, const QVariant& current, QString* error) const override;

private:
    Style m_style;
};

// A file path shown as its volume's name followed by its folders, joined by " ▸ ". Display only.
class PathFormatter : public KTFormatter {
public:
    QString stringForObjectValue(const QVariant& value) const override;
};
