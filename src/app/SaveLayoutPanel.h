#pragma once
// The save-layout panel: a name field with OK and Cancel. A refused name (empty, with "/", NUL or a
// leading ".") plays the alert sound and keeps the panel open; an existing name asks whether to
// overwrite, and "Cancel" keeps the panel open with the name as typed.

#include <QDialog>

class LayoutManager;
class QLineEdit;

class SaveLayoutPanel : public QDialog {
    Q_OBJECT
public:
    explicit SaveLayoutPanel(LayoutManager& layouts, QWidget* parent = nullptr);

    // Opens the panel modally; the layout is saved when OK succeeds.
    static void run(LayoutManager& layouts);

    QLineEdit* nameField() const { return m_name; }
    // What OK does: true when the layout was saved and the panel closed.
    bool okNewLayout();

signals:
    void layoutSaved(const QString& path);

private:
    LayoutManager& m_layouts;
    QLineEdit* m_name;
};
