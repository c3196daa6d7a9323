#pragma once
// Dark pull-down menu button: a button body titled with its name that opens a menu of entries.
// Like a pull-down, the first entry given is its face and is never offered; the others are.

#include "controls/SideBarAction.h"

#include <QMenu>
#include <QPushButton>

class KTDarkMenuButton : public QPushButton {
    Q_OBJECT
public:
    explicit KTDarkMenuButton(const QString& title = QString(), QWidget* parent = nullptr);

    // An entry: a separator, or a titled action carrying its tag (in QAction::data()). `action`
    // is sent with the QAction as the sender; an entry without one does nothing.
    void addEntry(const QString& title, int tag, const SideBarAction& action, bool hasEnabledState = false,
                  bool enabled = true);
    void addSeparatorEntry();

    // The entries offered when the button opens (all but the face).
    QList<QAction*> offeredActions() const;
    QMenu* pullDownMenu() const { return m_menu; }

signals:
    void entryChosen(int tag);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void open();

    QMenu* m_menu;
    int m_entries = 0;
};
