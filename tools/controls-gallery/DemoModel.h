/*
 * Supplies a sidebar with sample rows and the values behind them. The constructor registers the
 * rows in the order they are listed, and a bound row carries a pointer to this object and the name
 * of one of its properties. Reads go through the property's getter and edits through its setter,
 * which stores the value and emits the one signal that all the properties share. Binding names are
 * plain strings, so renaming a property means changing the rows that name it. The gallery's main
 * registers the built-in row kinds before it creates this object, and then hands it to a
 * presenter.
 */
#pragma once
// A demonstration host: one key of each bound kind, and a parameter of every row kind.

#include "controls/SideBarHost.h"
#include "controls/SideBarKeys.h"
#include "foundation/KTMFTimeCodeDescription.h"

#include <QColor>
#include <QObject>

// QObject has to be the first base, as moc requires. The other base provides the row registration
// used in the constructor.
class DemoModel : public QObject, public SideBarHost {
    Q_OBJECT
    Q_PROPERTY(double gain READ gain WRITE setGain NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool advanced READ advanced WRITE setAdvanced NOTIFY changed)
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY changed)
    Q_PROPERTY(QString reel READ reel WRITE setReel NOTIFY changed)
    Q_PROPERTY(int width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(int height READ height WRITE setHeight NOTIFY changed)
    Q_PROPERTY(float level READ level NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(KTMFTimeCodeDescription::Ptr duration READ duration WRITE setDuration NOTIFY changed)
public:
    DemoModel()
    {
        // Stored as a plain QObject pointer, so a reader of the variant needs no knowledge of this
        // class. It does not own the object: the model has to outlive the rows bound to it.
        const QVariant self = QVariant::fromValue<QObject*>(this);
        registerParameterOfType("TextItem", {{SideBarItemBindObject, self}, {SideBarItemValueBinding, "note"}});
        // One row can bind several keys: the value follows gain, which starts at 1.25 inside the
        // range 0 to 2, while the enabled state follows a separate property.
        registerParameterOfType("SliderItem", {{SideBarItemNameKey, "Gain"}, {SideBarItemBindObject, self},
                                               {SideBarItemValueBinding, "gain"}, {SideBarItemMinValue, 0.0},
                                               {SideBarItemMaxValue, 2.0}, {SideBarItemEnabledBinding, "enabled"}});
        // Bound to the same key as the slider above, so an edit in either row changes the value
        // that both show.
        registerParameterOfType("TextFieldItem", {{SideBarItemNameKey, "Gain"}, {SideBarItemBindObject, self},
                                                  {SideBarItemValueBinding, "gain"}, {SideBarItemRightLabel, "dB"}});
        registerParameterOfType("CheckBoxItem", {{SideBarItemNameKey, "Enabled"}, {SideBarItemBindObject, self},
                                                 {SideBarItemValueBinding, "enabled"}});
        // Entries are tied to the mode by tag and not by position. The "-" entry has no tag, so
        // "Mono" stands at index 2 but carries tag 1, which is the mode's starting value. "Stereo"
        // is listed with its own enabled flag off.
        const QVariantList modes{QVariantMap{{ItemName, "Weighted"}, {ItemTag, 0}}, QVariantMap{{ItemName, "-"}},
                                 QVariantMap{{ItemName, "Mono"}, {ItemTag, 1}},
                                 QVariantMap{{ItemName, "Stereo"}, {ItemTag, 2}, {ItemEnabled, false}}};
        // Takes a list of two keys for its enabled state. They start out different, enabled true
        // and advanced false, so the row shows how a mixed pair is handled.
        registerParameterOfType("PopupItem", {{SideBarItemNameKey, "Mode"}, {SideBarItemBindObject, self},
                                              {SideBarItemMenuItems, modes}, {SideBarItemTagBinding, "mode"},
                                              {SideBarItemEnabledBinding, QStringList{"enabled", "advanced"}}});
        registerParameterOfType("ColorItem", {{SideBarItemNameKey, "Tint"}, {SideBarItemBindObject, self},
                                              {SideBarItemValueBinding, "tint"}});
        // The level property has no setter, so this row can show the value but not write it.
        registerParameterOfType("TwoLabelItem", {{SideBarItemNameKey, "Level"}, {SideBarItemBindObject, self},
                                                 {SideBarItemValueBinding, "level"}});
        // Edits two properties in one row, so it names a width key and a height key in place of
        // the single value key.
        registerParameterOfType("RectSizeItem", {{SideBarItemNameKey, "Size"}, {SideBarItemBindObject, self},
                                                 {SideBarItemWidthValueBinding, "width"},
                                                 {SideBarItemHeightValueBinding, "height"}});
        registerParameterOfType("TimeCodeFieldItem", {{SideBarItemNameKey, "Duration"}, {SideBarItemBindObject, self},
                                                      {SideBarItemValueBinding, "duration"}});
        // Ticking this box sets advanced, which also feeds the Mode row's enabled state and the
        // visibility of the last row.
        registerParameterOfType("CheckBoxAndButtonItem", {{SideBarItemNameKey, "Log"}, {SideBarItemBindObject, self},
                                                          {SideBarItemValueBinding, "advanced"},
                                                          {SideBarButtonNameKey, "Choose..."}});
        registerParameterOfType("ButtonItem", {{SideBarItemNameKey, "Reset Settings"}});
        const QVariantList actions{QVariantMap{{ItemName, ""}}, QVariantMap{{ItemName, "Add Marker"}, {ItemTag, 1}}};
        registerParameterOfType("ButtonMenuItem", {{SideBarItemNameKey, "Markers"}, {SideBarItemMenuItems, actions}});
        // Its visibility follows advanced, which starts false. It has no value key, since it is
        // here to show the visibility binding.
        registerParameterOfType("SliderItem", {{SideBarItemNameKey, "Hidden"}, {SideBarItemBindObject, self},
                                               {SideBarItemVisibleBinding, "advanced"}});
    }

    double gain() const { return m_gain; }
    // Like the other setters, stores the value and emits without comparing it to the old one.
    // Writing an equal value therefore notifies as well, and a listener that writes back on each
    // signal would keep itself going.
    void setGain(double v) { m_gain = v; emit changed(); }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool v) { m_enabled = v; emit changed(); }
    bool advanced() const { return m_advanced; }
    void setAdvanced(bool v) { m_advanced = v; emit changed(); }
    int mode() const { return m_mode; }
    void setMode(int v) { m_mode = v; emit changed(); }
    QColor tint() const { return m_tint; }
    void setTint(const QColor& v) { m_tint = v; emit changed(); }
    QString reel() const { return m_reel; }
    void setReel(const QString& v) { m_reel = v; emit changed(); }
    int width() const { return m_width; }
    void setWidth(int v) { m_width = v; emit changed(); }
    int height() const { return m_height; }
    void setHeight(int v) { m_height = v; emit changed(); }
    // A constant, so the row shows the same reading after each notification.
    float level() const { return -18.25f; }
    QString note() const
    {
        return QStringLiteral("A demonstration host: every row below is bound to a key of this model.");
    }
    KTMFTimeCodeDescription::Ptr duration() const { return m_duration; }
    void setDuration(const KTMFTimeCodeDescription::Ptr& v) { m_duration = v; emit changed(); }

signals:
    // Carries no arguments and serves as the notifier of all the properties, so a listener isn't
    // told which one changed and has to read its own key again.
    void changed();

private:
    double m_gain = 1.25;
    bool m_enabled = true;
    bool m_advanced = false;
    int m_mode = 1;
    QColor m_tint = QColor(200, 120, 40);
    QString m_reel = "A001";
    int m_width = 1920;
    int m_height = 1080;
    // One hour, built with the same last argument as the timecodes of the clip list tool.
    KTMFTimeCodeDescription::Ptr m_duration = KTMFTimeCodeDescription::timecodeWithHours(1, 0, 0, 0, 4);
};
