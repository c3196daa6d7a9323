/*
 * Lays out the rows and connects their controls to the model. A constructor sets the row size,
 * adds a name label where the row has one, places its controls in the row's view and then binds
 * them. Menu maps pass through MenuEntry, and clicks leave through a SideBarAction. The text row
 * works differently: it follows its key through a ValueFollower and resizes itself in
 * setDisplayText.
 */
#include "controls/ValueSideBarItems.h"

#include "controls/DarkStyle.h"
#include "controls/DarkTheme.h"
#include "controls/KTDarkButton.h"
#include "controls/KTDarkColorWell.h"
#include "controls/KTDarkMenuButton.h"
#include "controls/KTDarkPopUpButton.h"
#include "controls/KTDarkSlider.h"
#include "controls/KTDarkTextField.h"
#include "controls/KeyBinding.h"
#include "controls/KeyValue.h"
#include "controls/SideBarKeys.h"

namespace {

constexpr int kRowHeight = 30;
constexpr int kButtonRowHeight = 35;
constexpr int kUnitLabelPixels = 13;
constexpr int kButtonTitlePixels = 11;

// Gives the widget to the row's view, which owns it from then on, and converts a frame counted
// from the row's bottom edge. Constructors set the row size before calling this, because such a
// frame can only be converted once the height is known.
template <typename Widget>
Widget* place(Widget* widget, SideBarItem& item, const QRectF& yUpFrame)
{
    widget->setParent(item.view());
    widget->setGeometry(item.rowFrame(yUpFrame));
    return widget;
}

KTDarkButton* makeButton(const QString& title, const SideBarAction& action)
{
    return makeSideBarButton(title, action);
}

} // namespace

QString sideBarLabelText(const QVariantMap& attributes)
{
    // A name of "Opacity" gives "Opacity:"; a missing name leaves just ":".
    return QStringLiteral("%1:").arg(attributes.value(SideBarItemNameKey).toString());
}

namespace {

QString labelText(const QVariantMap& attributes) { return sideBarLabelText(attributes); }

// One menu item read from its map. hasName and hasEnabled record whether the key was present, so
// an absent state can be told from an explicit true.
struct MenuEntry {
    bool separator = false;
    bool hasName = false;
    QString name;
    int tag = 0;
    bool hasEnabled = false;
    bool enabled = true;
};

MenuEntry menuEntry(const QVariant& value)
{
    // A value that is not a map becomes an empty one, giving an untitled, enabled entry with tag
    // 0.
    const QVariantMap entry = value.toMap();
    MenuEntry e;
    e.hasName = entry.contains(ItemName);
    e.name = entry.value(ItemName).toString();
    e.separator = e.hasName && e.name == QLatin1String("-");
    e.tag = entry.value(ItemTag).toInt();
    e.hasEnabled = entry.contains(ItemEnabled);
    e.enabled = entry.value(ItemEnabled, true).toBool();
    return e;
}

} // namespace

// The button is returned without a parent, so the caller must place it or delete it.
KTDarkButton* makeSideBarButton(const QString& title, const SideBarAction& action)
{
    auto* button = new KTDarkButton(title);
    QFont font = button->font();
    font.setPixelSize(kButtonTitlePixels);
    button->setFont(font);
    // The lambda holds its own copy of the action, so the attributes need not outlive this call.
    // With the button as context, the connection ends when the button is destroyed.
    QObject::connect(button, &QAbstractButton::clicked, button, [button, action] { action.send(button); });
    return button;
}

SideBarAction sideBarActionOf(const QVariantMap& attributes)
{
    SideBarAction action;
    // A missing target reads as null and a missing action as an empty name.
    action.target = attributes.value(SideBarItemPathSetButtonTarget).value<QObject*>();
    action.method = attributes.value(SideBarItemPathSetButtonAction).toByteArray();
    return action;
}

// Looks up in two steps: keyAttribute names the attribute, and that attribute holds the model key
// whose current value picks the format. Returns null without a model or a key.
std::unique_ptr<KTFormatter> numberFormatterForKey(const QVariantMap& attributes, const char* keyAttribute)
{
    QObject* model = SideBarItem::bindObjectOf(attributes);
    const QString key = attributes.value(keyAttribute).toString();
    if (!model || key.isEmpty())
        return nullptr;
    return std::unique_ptr<KTFormatter>(KTNumberFormatter::forValue(kv::get(model, key)));
}

// With a null parent the caller owns the label until place() hands it to a row.
QLabel* makeCaption(const QString& text, int pixelSize, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(systemFontOfPixelSize(pixelSize));
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(p);
    return label;
}

ValueLabel::ValueLabel(QWidget* parent) : QLabel(parent) {}

void ValueLabel::setValue(const QVariant& value)
{
    m_value = value;
    // Without a formatter the variant's own string conversion is shown.
    setText(m_formatter ? m_formatter->stringForObjectValue(value) : value.toString());
}

void ValueLabel::setFormatter(std::unique_ptr<KTFormatter> formatter)
{
    m_formatter = std::move(formatter);
    // Shows the stored value again in the new format, so a formatter may be set after the value
    // has arrived.
    setValue(m_value);
}

SliderSideBarItem::SliderSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemViewSize(QSizeF(kSideBarRowWidth, kRowHeight));
    addSidebarLabelWithText(labelText(a));
    m_slider = place(new KTDarkSlider, *this, QRectF(130, 4, 135, 22));
    // The range is set before the value is bound, so an incoming value meets the final limits. A
    // missing limit reads as 0.
    m_slider->setMinValue(a.value(SideBarItemMinValue).toDouble());
    m_slider->setMaxValue(a.value(SideBarItemMaxValue).toDouble());
    bindControl(m_slider, "value", a, SideBarItemValueBinding);
    setEnabledBindings(a, m_slider);
}

TextFieldSideBarItem::TextFieldSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemViewSize(QSizeF(kSideBarRowWidth, kRowHeight));
    addSidebarLabelWithText(labelText(a));
    const bool hasUnit = a.contains(SideBarItemRightLabel);
    m_field = place(new KTDarkTextField, *this, QRectF(130, 2, hasUnit ? 90 : 135, 25));
    bindControl(m_field, "value", a, SideBarItemValueBinding);
    // The format is chosen from the key's value now; a later change of the value's type does not
    // choose another.
    m_field->setFormatter(numberFormatterForKey(a, SideBarItemValueBinding));
    setEnabledBindings(a, m_field);
    if (hasUnit)
        m_unit = place(makeCaption(a.value(SideBarItemRightLabel).toString(), kUnitLabelPixels, Qt::AlignLeft, nullptr),
                       *this, QRectF(225, 0, 45, 25));
}

PopupSideBarItem::PopupSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemViewSize(QSizeF(kSideBarRowWidth, kRowHeight));
    addSidebarLabelWithText(labelText(a));
    m_popUp = place(new KTDarkPopUpButton, *this, QRectF(130, 2, 135, 25));
    // The fixed entries go in before the selection is bound, so a bound value, tag or index has
    // entries to refer to. A separator uses neither its tag nor its enabled state.
    for (const QVariant& value : a.value(SideBarItemMenuItems).toList()) {
        const MenuEntry e = menuEntry(value);
        if (e.separator)
            m_popUp->addSeparator();
        else
            m_popUp->addMenuItem(e.name, e.tag, e.hasEnabled, e.enabled);
    }
    // The order matters: with several selection bindings the last one applied decides.
    bindControl(m_popUp, "selectedValue", a, SideBarItemValueBinding);
    bindControl(m_popUp, "selectedTag", a, SideBarItemTagBinding);
    bindControl(m_popUp, "selectedIndex", a, SideBarItemIndexBinding);
    bindControl(m_popUp, "selectedObject", a, SideBarItemObjectBinding);
    bindControl(m_popUp, "content", a, SideBarItemContentsBinding, false);
    bindControl(m_popUp, "contentObjects", a, SideBarItemContentObjectsBinding, false);
    setEnabledBindings(a, m_popUp);
}

CheckBoxSideBarItem::CheckBoxSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemViewSize(QSizeF(kSideBarRowWidth, kRowHeight));
    addSidebarLabelWithText(labelText(a));
    m_checkBox = place(new KTDarkCheckBox, *this, QRectF(130, 0, 140, 30));
    bindControl(m_checkBox, "value", a, SideBarItemValueBinding);
    setEnabledBindings(a, m_checkBox);
}

ColorSideBarItem::ColorSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemViewSize(QSizeF(kSideBarRowWidth, kRowHeight));
    addSidebarLabelWithText(labelText(a));
    // A 20 pixel square with 5 below and 5 above, centred in the 30 pixel row.
    m_well = place(new KTDarkColorWell, *this, QRectF(130, 5, 20, 20));
    bindControl(m_well, "value", a, SideBarItemValueBinding);
    setEnabledBindings(a, m_well);
}

// This row has no name label; the name becomes the button's title.
ButtonSideBarItem::ButtonSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemViewSize(QSizeF(kSideBarRowWidth, kButtonRowHeight));
    m_button = place(makeButton(a.value(SideBarItemNameKey).toString(), sideBarActionOf(a)), *this,
                     QRectF(130, 1, 135, 28));
    setEnabledBindings(a, m_button);
}

TextSideBarItem::TextSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemViewSize(QSizeF(kSideBarRowWidth, kRowHeight));
    m_control = place(makeCaption(QString(), kLabelFontPixels, Qt::AlignLeft | Qt::AlignTop, nullptr), *this,
                      QRectF(10, 10, 250, 10));
    m_control->setWordWrap(true);
    // Without a model or a key no follower is made, and the text changes only through
    // setDisplayText.
    QObject* model = bindObjectOf(a);
    const QString key = a.value(SideBarItemValueBinding).toString();
    if (model && !key.isEmpty())
        new ValueFollower(this, model, key, [this](const QVariant& value) { setDisplayText(value.toString()); });
}

void TextSideBarItem::setDisplayText(const QString& text)
{
    // Unchanged text skips the layout work. The text starts out empty, so a first empty value also
    // leaves the initial 30 pixel row as it is.
    if (text == m_displayText)
        return;
    m_displayText = text;
    m_control->setText(text);
    // Measured after setText, since the height depends on the new text at the fixed width of 250.
    // The lower bound turns a negative result, Qt's mark for no height, into 0.
    const int textHeight = std::max(m_control->heightForWidth(250), 0);
    // Adds 10 above and 10 below: text 48 high makes a row of 68. With equal margins the label's
    // top is 10 whether counted from the top or the bottom.
    const int rowHeight = textHeight + 20;
    m_control->setGeometry(10, 10, 250, textHeight);
    // The full frame follows the text too, so hiding and showing the row again keeps all its lines.
    setItemViewSize(QSizeF(kSideBarRowWidth, rowHeight));
}

// Edits two separate keys side by side: width at 130 to 180, the "x" at 180 to 200, height at 200
// to 250. Both fields use the integer format whatever the keys hold, and both follow the same
// enabled bindings.
RectSizeSideBarItem::RectSizeSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemViewSize(QSizeF(kSideBarRowWidth, kRowHeight));
    addSidebarLabelWithText(labelText(a));
    m_width = place(new KTDarkTextField, *this, QRectF(130, 2, 50, 25));
    m_width->setFormatter(std::make_unique<KTNumberFormatter>(KTNumberFormatter::Style::Integer));
    bindControl(m_width, "value", a, SideBarItemWidthValueBinding);
    setEnabledBindings(a, m_width);
    place(makeCaption(QStringLiteral("x"), kLabelFontPixels, Qt::AlignHCenter, nullptr), *this, QRectF(180, 0, 20, 25));
    m_height = place(new KTDarkTextField, *this, QRectF(200, 2, 50, 25));
    m_height->setFormatter(std::make_unique<KTNumberFormatter>(KTNumberFormatter::Style::Integer));
    bindControl(m_height, "value", a, SideBarItemHeightValueBinding);
    setEnabledBindings(a, m_height);
}

TwoLabelSideBarItem::TwoLabelSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemViewSize(QSizeF(kSideBarRowWidth, kRowHeight));
    addSidebarLabelWithText(labelText(a));
    m_value = place(new ValueLabel, *this, QRectF(130, 2, 135, 22));
    m_value->setFont(systemFontOfPixelSize(kLabelFontPixels));
    QPalette p = m_value->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    m_value->setPalette(p);
    bindControl(m_value, "value", a, SideBarItemValueBinding, false);
    // Set after binding; setFormatter redraws whatever value the label already holds.
    m_value->setFormatter(numberFormatterForKey(a, SideBarItemValueBinding));
    setEnabledBindings(a, m_value);
}

CheckBoxAndButtonSideBarItem::CheckBoxAndButtonSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemViewSize(QSizeF(kSideBarRowWidth, kRowHeight));
    addSidebarLabelWithText(labelText(a));
    m_checkBox = place(new KTDarkCheckBox, *this, QRectF(130, 0, 140, 30));
    bindControl(m_checkBox, "value", a, SideBarItemValueBinding);
    setEnabledBindings(a, m_checkBox);
    // The title has its own key because the name key already labels the row. The button spans 155
    // to 265 inside the check box's 130 to 270, and as the later sibling it lies on top there.
    m_button = place(makeButton(a.value(SideBarButtonNameKey).toString(), sideBarActionOf(a)), *this,
                     QRectF(155, 1, 110, 28));
    setEnabledBindings(a, m_button);
}

ButtonMenuSideBarItem::ButtonMenuSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemViewSize(QSizeF(kSideBarRowWidth, kButtonRowHeight));
    m_button = place(new KTDarkMenuButton(a.value(SideBarItemNameKey).toString()), *this, QRectF(130, 1, 135, 28));
    addMenuEntries(m_button, a);
    setEnabledBindings(a, m_button);
}

// Entries share the row's one action, so the tag is what tells the receiver which was chosen.
void addMenuEntries(KTDarkMenuButton* button, const QVariantMap& a)
{
    const SideBarAction action = sideBarActionOf(a);
    for (const QVariant& value : a.value(SideBarItemMenuItems).toList()) {
        const MenuEntry e = menuEntry(value);
        if (e.separator)
            button->addSeparatorEntry();
        else if (e.hasName && action.isValid())
            button->addEntry(e.name, e.tag, action, e.hasEnabled, e.enabled);
        else
            button->addEntry(QString(), e.tag, SideBarAction(), e.hasEnabled, e.enabled);
    }
}
