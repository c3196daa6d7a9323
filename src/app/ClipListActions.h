#pragma once
// The clip list's menu commands for a window that shows one (the main window's pane, a clip list
// window): open, reveal, remove and trash the selected rows, export the selection or every clip
// through the export panel, switch between the list and the thumbnail grid, and the grid's
// thumbnail size. Each is validated against the view: the row commands need a selected row,
// "export all" needs a clip, and the size items carry a check mark on the grid's current size.

#include "app/ActionRouter.h"

#include "cliplist/ClipListViewController.h"

#include <QPointer>


class ClipListActions : public ActionResponder {
public:
    explicit ClipListActions(ClipListViewController* view) : m_view(view) {}

    // The command names, in the order the Clips menu lists them.
    static const QStringList& actionNames();

    bool respondsToAction(const QString& action) const override;
    void validateAction(const QString& action, ActionState& state) override;
    void performAction(const QString& action, const ActionSender& sender) override;

private:
    QPointer<ClipListViewController> m_view;
};
