/*
 * Keeps a value behind the line edit's text: showValue() turns the value into text and
 * commitEditing() turns edited text back into a value. Qt's modified flag tells typed text from
 * shown text, so only a user's edit is read back and can emit valueEdited.
 */
#include "controls/KTDarkTextField.h"

#include "controls/DarkStyle.h"
#include "controls/DarkTheme.h"
#include "foundation/KTLogging.h"

KTDarkTextField::KTDarkTextField(QWidget* parent) : QLineEdit(parent)
{
    makeDark(this);
    QPalette p = palette();
    p.setColor(QPalette::Base, darkWhite(0.1));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Highlight, darkWhite(0.33)); // dark grey selection under white text
    p.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(p);
    connect(this, &QLineEdit::editingFinished, this, &KTDarkTextField::commitEditing);
}

void KTDarkTextField::setValue(const QVariant& value)
{
    m_value = value;
    showValue();
}

void KTDarkTextField::setFormatter(std::unique_ptr<KTFormatter> formatter)
{
    m_formatter = std::move(formatter);
    showValue();
}

void KTDarkTextField::showValue()
{
    setText(m_formatter ? m_formatter->stringForObjectValue(m_value) : m_value.toString());
    setModified(false);
}

void KTDarkTextField::commitEditing()
{
    // Return followed by a loss of focus can end the same edit twice; the first commit clears the
    // flag, so the second does nothing.
    if (!isModified())
        return;
    if (!m_formatter) {
        // Without a formatter the value becomes a string, whatever type it had before.
        m_value = text();
        setModified(false);
        emit valueEdited();
        return;
    }
    QVariant parsed;
    QString error;
    if (!m_formatter->getObjectValue(&parsed, text(), m_value, &error)) {
        KTLOG(KTLogging::Routine, "text field: %s", qUtf8Printable(error));
        showValue();
        return;
    }
    m_value = parsed;
    // Shows the accepted value in the formatter's own form before listeners hear of it.
    showValue();
    emit valueEdited();
}
