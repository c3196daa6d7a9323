#pragma once
// The dark look of the standard controls: a proxy over Fusion that draws push buttons, check boxes,
// combo boxes, sliders, line edits, scroll bars and header sections the dark way, plus the dark
// palette. Set it application-wide (applyDarkStyle) or per widget (the KTDark* controls do).

#include <QPalette>
#include <QProxyStyle>

class DarkStyle : public QProxyStyle {
    Q_OBJECT
public:
    DarkStyle();

    // One style for the whole process, never deleted (widgets keep a pointer to their style).
    static DarkStyle* instance();
    static QPalette darkPalette();

    void polish(QPalette& palette) override;
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

// Gives one widget the dark style and palette (the KTDark* controls call it for themselves, so they
// look dark whatever the application style is).
void makeDark(QWidget* widget);

// Makes every window of the application dark: the style and the palette.
void applyDarkStyle();
