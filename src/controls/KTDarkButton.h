#pragma once
// Dark push button, check box and the two stepper buttons.

#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>

class KTDarkButton : public QPushButton {
    Q_OBJECT
public:
    explicit KTDarkButton(const QString& title = QString(), QWidget* parent = nullptr);
};

// A switch-type button. "value" is 1 (on), 0 (off) or -1 (mixed, shown checked like on); its change
// signal fires for user clicks only, never for values set by the program.
class KTDarkCheckBox : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueEdited)
public:
    explicit KTDarkCheckBox(const QString& title = QString(), QWidget* parent = nullptr);

    int value() const;
    void setValue(int value);

signals:
    void valueEdited();

protected:
    void nextCheckState() override;
};

class KTStepperUpButton : public QToolButton {
    Q_OBJECT
public:
    explicit KTStepperUpButton(QWidget* parent = nullptr);
};

class KTStepperDownButton : public QToolButton {
    Q_OBJECT
public:
    explicit KTStepperDownButton(QWidget* parent = nullptr);
};
