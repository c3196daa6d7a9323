/*
 * Puts the dark look on Qt widgets as a proxy over the Fusion style. The draw methods pick out the
 * elements they know, read the state from the style option and call the darkdraw functions. In
 * their switches a return means the element is finished, while a break passes it on to Fusion, as
 * happens when the option has an unexpected type. subControlRect and pixelMetric supply geometry
 * that the drawing relies on too, so what is painted and what reacts to the mouse stay in step.
 * makeDark applies the look to one widget, applyDarkStyle to the whole application.
 */
#include "controls/DarkStyle.h"

#include "controls/DarkDrawing.h"
#include "controls/DarkTheme.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

constexpr int kTitlePixels = kSmallSystemFontPixels;
constexpr int kComboTitleShift = 2;

// Only the size is replaced; family and weight still come from the widget, or from the application
// when there is no widget.
QFont titleFont(const QWidget* widget, int pixels = kTitlePixels)
{
    QFont font = widget ? widget->font() : QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

bool enabled(const QStyleOption* option) { return option->state & QStyle::State_Enabled; }

// Scroll bar geometry without arrow buttons: the groove is the whole bar.
QRect scrollBarSliderRect(const QStyleOptionSlider* bar, int minLength)
{
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRect r = bar->rect;
    const int length = horizontal ? r.width() : r.height();
    // Computed in 64 bits, because the span between extreme int limits, and the product below, can
    // overflow an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int sliderLength = length;
    // The knob takes the share of the bar that one page has of the whole. With a range of 300, a
    // page of 100 and a bar of 200 it is 100 * 200 / 400 = 50 long. With no range it fills the
    // bar.
    if (range > 0)
        sliderLength = int(qint64(bar->pageStep) * length / (range + bar->pageStep));
    // The lower bound is itself capped at the bar's length, since std::clamp requires its bounds
    // in order: a bar 12 long with a minimum of 20 gives a 12-long knob.
    sliderLength = std::clamp(sliderLength, std::min(minLength, length), length);
    // The position is mapped onto the free travel only. In the example above that is 150, so
    // position 150 of 300 starts the knob at 75. sliderPosition follows a drag even when tracking
    // is off and the value lags behind.
    const int start = QStyle::sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                      length - sliderLength, bar->upsideDown);
    return horizontal ? QRect(r.x() + start, r.y(), sliderLength, r.height())
                      : QRect(r.x(), r.y() + start, r.width(), sliderLength);
}

} // namespace

// QProxyStyle takes ownership of the Fusion style passed to it.
DarkStyle::DarkStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

DarkStyle* DarkStyle::instance()
{
    // Never deleted: widgets keep a plain pointer to their style until they die.
    static DarkStyle* style = new DarkStyle;
    return style;
}

QPalette DarkStyle::darkPalette()
{
    QPalette p;
    const QColor white(Qt::white);
    p.setColor(QPalette::Window, darkWhite(0.08));
    p.setColor(QPalette::WindowText, white);
    p.setColor(QPalette::Text, white);
    p.setColor(QPalette::ButtonText, white);
    p.setColor(QPalette::BrightText, white);
    p.setColor(QPalette::HighlightedText, white);
    p.setColor(QPalette::Base, darkWhite(0.05));
    p.setColor(QPalette::AlternateBase, darkWhite(0.07));
    p.setColor(QPalette::Button, darkWhite(0.18));
    p.setColor(QPalette::Light, darkWhite(0.3));
    p.setColor(QPalette::Midlight, darkWhite(0.22));
    p.setColor(QPalette::Mid, darkWhite(0.15));
    p.setColor(QPalette::Dark, darkWhite(0.05));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, KTDarkHighlightColor());
    p.setColor(QPalette::ToolTipBase, darkWhite(0.15));
    p.setColor(QPalette::ToolTipText, white);
    p.setColor(QPalette::PlaceholderText, darkWhite(0.5));
    p.setColor(QPalette::Link, QColor::fromRgbF(0.5, 0.6, 1.0));
    // setColor without a group writes all the groups, so the disabled colours must come after the
    // general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, KTDarkDisabledTextColor());
    p.setColor(QPalette::Disabled, QPalette::Text, KTDarkDisabledTextColor());
    p.setColor(QPalette::Disabled, QPalette::ButtonText, darkWhite(0.4));
    return p;
}

void DarkStyle::polish(QPalette& palette)
{
    // The incoming palette is replaced outright, not adjusted.
    palette = darkPalette();
}

void DarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    switch (element) {
    case PE_PanelButtonCommand: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        // Flat buttons are left to Fusion, which decides when they show a body.
        if (button && (button->features & QStyleOptionButton::Flat))
            break;
        const bool isDefault = button && (button->features & QStyleOptionButton::DefaultButton);
        // State_On keeps a checked toggle button looking pressed after the mouse is released.
        darkdraw::drawButtonBody(*painter, option->rect, isDefault, option->state & (State_Sunken | State_On));
        return;
    }
    case PE_IndicatorCheckBox:
        // A mixed box (State_NoChange) gets the same mark as a checked one.
        darkdraw::drawCheckBox(*painter, option->rect, enabled(option), option->state & State_Sunken,
                               option->state & (State_On | State_NoChange), false);
        return;
    case PE_PanelLineEdit: {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        // A line edit without a frame reports a line width of 0 and so gets only the plain
        // background.
        darkdraw::drawTextFieldBody(*painter, option->rect, frame && frame->lineWidth > 0);
        return;
    }
    // Returning without drawing suppresses Fusion's own frame and focus rectangle; the field's
    // outline is already part of PE_PanelLineEdit.
    case PE_FrameLineEdit:
    case PE_FrameFocusRect:
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void DarkStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
    switch (element) {
    case CE_PushButtonLabel: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        // A button with an icon goes to Fusion, as drawTitleWithShadow handles text only.
        if (!button || !button->icon.isNull())
            break;
        darkdraw::drawTitleWithShadow(*painter, option->rect, button->text, widget ? widget->font() : QApplication::font(),
                                      darkdraw::controlTitleColor(enabled(option)), Qt::AlignHCenter);
        return;
    }
    // Radio buttons share the label drawing, while their indicator has no case in drawPrimitive
    // and comes from Fusion.
    case CE_CheckBoxLabel:
    case CE_RadioButtonLabel: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (!button)
            break;
        darkdraw::drawTitleWithShadow(*painter, option->rect, button->text, titleFont(widget),
                                      darkdraw::controlTitleColor(enabled(option)), Qt::AlignLeft);
        return;
    }
    case CE_ComboBoxLabel: {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        // An editable combo box shows its text in a line edit of its own, so no title is painted
        // here. drawComplexControl leaves its body to Fusion as well.
        if (!combo || combo->editable)
            break;
        // This class has no combo box geometry, so the field is the one Fusion computes.
        const QRect field = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
        darkdraw::drawTitleWithShadow(*painter, field.translated(kComboTitleShift, 0), combo->currentText,
                                      titleFont(widget), darkdraw::controlTitleColor(enabled(option)), Qt::AlignLeft);
        return;
    }
    case CE_HeaderSection:
        darkdraw::drawHeaderSection(*painter, option->rect, option->state & (State_Sunken | State_On));
        return;
    case CE_HeaderLabel: {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (!header || !header->icon.isNull())
            break;
        // The padding of 4 keeps the text off the separator columns at the right end. Only the
        // horizontal part of the alignment is passed on.
        darkdraw::drawTitleWithShadow(*painter, option->rect.adjusted(4, 0, -4, 0), header->text,
                                      widget ? widget->font() : QApplication::font(), Qt::white,
                                      header->textAlignment & Qt::AlignHorizontal_Mask);
        return;
    }
    // subControlRect gives the arrow buttons empty rectangles, and nothing is painted for them.
    case CE_ScrollBarAddLine:
    case CE_ScrollBarSubLine:
        return;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void DarkStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                   const QWidget* widget) const
{
    switch (control) {
    case CC_ComboBox: {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (!combo || combo->editable)
            break;
        darkdraw::drawPopUpBody(*painter, option->rect, enabled(option));
        return;
    }
    case CC_Slider: {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!slider)
            break;
        const bool horizontal = slider->orientation == Qt::Horizontal;
        // The groove is painted first so that the knob and its shadow lie on top.
        darkdraw::drawSliderBar(*painter, subControlRect(CC_Slider, slider, SC_SliderGroove, widget), horizontal);
        darkdraw::drawSliderKnob(*painter, subControlRect(CC_Slider, slider, SC_SliderHandle, widget),
                                 enabled(option));
        return;
    }
    case CC_ScrollBar: {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar)
            break;
        const bool vertical = bar->orientation == Qt::Vertical;
        darkdraw::drawScrollerSlot(*painter, option->rect, vertical);
        // With nothing to scroll the slider rectangle would fill the whole bar, so only the slot
        // is shown.
        if (bar->maximum > bar->minimum)
            darkdraw::drawScrollerKnob(*painter, subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget),
                                       vertical);
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect DarkStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                const QWidget* widget) const
{
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            // The same rectangle serves painting and hit testing, and the page areas below are cut
            // from it.
            const QRect slider = scrollBarSliderRect(bar, pixelMetric(PM_ScrollBarSliderMin, option, widget));
            const bool horizontal = bar->orientation == Qt::Horizontal;
            const QRect r = bar->rect;
            switch (sub) {
            case SC_ScrollBarAddLine:
            case SC_ScrollBarSubLine: return QRect();
            case SC_ScrollBarGroove: return r;
            case SC_ScrollBarSlider: return slider;
            // The page areas are what the groove has left before and after the slider. In a
            // vertical bar of 200 at y 0 with a 50-long slider at 75, this one is 75 high.
            case SC_ScrollBarSubPage:
                return horizontal ? QRect(r.x(), r.y(), slider.x() - r.x(), r.height())
                                  : QRect(r.x(), r.y(), r.width(), slider.y() - r.y());
            // QRect's right and bottom name the last pixel inside, hence the + 1. In the same
            // example the slider's bottom is 124, so this area starts at 125 and is 199 - 124 = 75
            // high; the three parts add up to 200.
            case SC_ScrollBarAddPage:
                return horizontal ? QRect(slider.right() + 1, r.y(), r.right() - slider.right(), r.height())
                                  : QRect(r.x(), slider.bottom() + 1, r.width(), r.bottom() - slider.bottom());
            default: break;
            }
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

QRect DarkStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    return QProxyStyle::subElementRect(element, option, widget);
}

int DarkStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
    // drawCheckBox takes 2 off each side, which leaves a 14 x 14 box.
    case PM_IndicatorHeight: return 18;
    // The knob insets in scrollerKnobPathRect leave a vertical knob 9 wide out of these 15.
    case PM_ScrollBarExtent: return 15;
    // Read back by subControlRect, so that the knob in a very long document stays large enough to
    // grab.
    case PM_ScrollBarSliderMin: return 20;
    // One pixel more at each end than the 12-wide knob that drawSliderKnob centres in the handle.
    case PM_SliderLength: return 14;
    case PM_SliderThickness: return 22;
    case PM_SliderControlThickness: return 14;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int DarkStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const
{
    // Scroll bars that do not fade away keep their own space beside the content.
    if (hint == SH_ScrollBar_Transient)
        return 0;
    // The list opens over the control like a menu, which suits the pop-up body with its double
    // arrow.
    if (hint == SH_ComboBox_Popup)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// QWidget::setStyle does not reach child widgets, so each child that should be drawn dark needs
// its own call. The palette does pass down to children. The widget must not be null.
void makeDark(QWidget* widget)
{
    widget->setStyle(DarkStyle::instance());
    widget->setPalette(DarkStyle::darkPalette());
}

void applyDarkStyle()
{
    // The application owns (and deletes) the style it is given, so it gets one of its own.
    QApplication::setStyle(new DarkStyle);
    QApplication::setPalette(DarkStyle::darkPalette());
}
