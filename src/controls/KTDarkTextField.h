#pragma once
// Dark text field. "value" is the value behind the text, shown through the formatter when there is
// one; it signals only when the user ends an edit that the formatter accepts. Refused text reverts
// to the value.

#include "controls/KTFormatter.h"

#include <QLineEdit>
#include <QVariant>

#include <memory>

class KTDarkTextField : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueEdited)
public:
    explicit KTDarkTextField(QWidget* parent = nullptr);

    QVariant value() const { return m_value; }
    void setValue(const QVariant& value);

    const KTFormatter* formatter() const { return m_formatter.get(); }
    void setFormatter(std::unique_ptr<KTFormatter> formatter);

    // A bezeled field draws its body and outline; an unbezeled one only the dark background.
    bool isBezeled() const { return hasFrame(); }
    void setBezeled(bool bezeled) { setFrame(bezeled); }

    // Ends the edit as losing focus or pressing Return does (public for tests and forms).
    void commitEditing();

signals:
    void valueEdited();

private:
    void showValue();

    QVariant m_value;
    std::unique_ptr<KTFormatter> m_formatter;
};
