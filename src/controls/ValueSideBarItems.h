#pragma once
// The sidebar rows that show or edit one value of a host, or offer one button. Each is built
// entirely from its attributes (see SideBarKeys.h); geometry follows the 270-wide rows with frames
// counted from the row's bottom-left corner.

#include "controls/SideBarAction.h"
#include "controls/SideBarItem.h"

#include "controls/KTFormatter.h"

#include <QLabel>

#include <memory>

class KTDarkButton;
class KTDarkCheckBox;
class KTDarkColorWell;
class KTDarkMenuButton;
class KTDarkPopUpButton;
class KTDarkSlider;
class KTDarkTextField;

// The text of a row's name label: "<SideBarItemNameKey>:".
QString sideBarLabelText(const QVariantMap& attributes);

// Fills a menu button from "SideBarItemMenuItems": separators ("-"), titled entries sending the row's
// target and action with their tag, explicit enabled states.
void addMenuEntries(KTDarkMenuButton* button, const QVariantMap& attributes);

// A row's push button: its title in the small system font, a click sends the action.
KTDarkButton* makeSideBarButton(const QString& title, const SideBarAction& action);

// The target and action of a button row ("SideBarItemPathSetButtonTarget", "...Action").
SideBarAction sideBarActionOf(const QVariantMap& attributes);

// A read-only value shown through the number formatter rule (two decimals for float keys).
class ValueLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue)
public:
    explicit ValueLabel(QWidget* parent = nullptr);
    QVariant value() const { return m_value; }
    void setValue(const QVariant& value);
    void setFormatter(std::unique_ptr<KTFormatter> formatter);

private:
    QVariant m_value;
    std::unique_ptr<KTFormatter> m_formatter;
};

// The number formatter rule: decided once, from the key's value when the row is made.
std::unique_ptr<KTFormatter> numberFormatterForKey(const QVariantMap& attributes, const char* keyAttribute);

// A caption: white, no frame, not selectable.
QLabel* makeCaption(const QString& text, int pixelSize, Qt::Alignment alignment, QWidget* parent);

class SliderSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit SliderSideBarItem(const QVariantMap& attributes);
    KTDarkSlider* slider() const { return m_slider; }

private:
    KTDarkSlider* m_slider;
};

class TextFieldSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit TextFieldSideBarItem(const QVariantMap& attributes);
    KTDarkTextField* field() const { return m_field; }
    QLabel* unitLabel() const { return m_unit; }

private:
    KTDarkTextField* m_field;
    QLabel* m_unit = nullptr;
};

class PopupSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit PopupSideBarItem(const QVariantMap& attributes);
    KTDarkPopUpButton* popUp() const { return m_popUp; }

private:
    KTDarkPopUpButton* m_popUp;
};

class CheckBoxSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit CheckBoxSideBarItem(const QVariantMap& attributes);
    KTDarkCheckBox* checkBox() const { return m_checkBox; }

private:
    KTDarkCheckBox* m_checkBox;
};

class ColorSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit ColorSideBarItem(const QVariantMap& attributes);
    KTDarkColorWell* well() const { return m_well; }

private:
    KTDarkColorWell* m_well;
};

class ButtonSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit ButtonSideBarItem(const QVariantMap& attributes);
    KTDarkButton* button() const { return m_button; }

private:
    KTDarkButton* m_button;
};

// Read-only text that follows its key; the row grows to the text's height plus 20.
class TextSideBarItem : public SideBarItem {
    Q_OBJECT
    Q_PROPERTY(QString displayText READ displayText WRITE setDisplayText)
public:
    explicit TextSideBarItem(const QVariantMap& attributes);
    QString displayText() const { return m_displayText; }
    void setDisplayText(const QString& text);
    QLabel* textView() const { return m_control; }

private:
    QString m_displayText;
    QLabel* m_control;
};

class RectSizeSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit RectSizeSideBarItem(const QVariantMap& attributes);
    KTDarkTextField* widthField() const { return m_width; }
    KTDarkTextField* heightField() const { return m_height; }

private:
    KTDarkTextField* m_width;
    KTDarkTextField* m_height;
};

class TwoLabelSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit TwoLabelSideBarItem(const QVariantMap& attributes);
    ValueLabel* valueLabel() const { return m_value; }

private:
    ValueLabel* m_value;
};

class CheckBoxAndButtonSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit CheckBoxAndButtonSideBarItem(const QVariantMap& attributes);
    KTDarkCheckBox* checkBox() const { return m_checkBox; }
    KTDarkButton* button() const { return m_button; }

private:
    KTDarkCheckBox* m_checkBox;
    KTDarkButton* m_button;
};

class ButtonMenuSideBarItem : public SideBarItem {
    Q_OBJECT
public:
    explicit ButtonMenuSideBarItem(const QVariantMap& attributes);
    KTDarkMenuButton* menuButton() const { return m_button; }

private:
    KTDarkMenuButton* m_button;
};
