/*
 * Keeps the double value beside QSlider's integer position, so a value set by the program reads
 * back exactly, without rounding to a step.
 */
#pragma once
// Dark slider over a double range. "value" changes are signalled for user moves only.

#include <QSlider>

class KTDarkSlider : public QSlider {
    Q_OBJECT
    Q_PROPERTY(double value READ doubleValue WRITE setDoubleValue NOTIFY valueEdited)
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
public:
    explicit KTDarkSlider(QWidget* parent = nullptr);

    double doubleValue() const { return m_value; }
    void setDoubleValue(double value);
    double minValue() const { return m_min; }
    double maxValue() const { return m_max; }
    void setMinValue(double minimum);
    void setMaxValue(double maximum);

signals:
    void valueEdited();

private:
    // Sets how finely the user can choose: over a range of 0 to 100, one step is 0.01.
    static constexpr int kSteps = 10000;
    void push();
    void onPositionChanged(int position);

    double m_value = 0;
    double m_min = 0;
    double m_max = 0;
    bool m_pushing = false;
};
