#pragma once
// The embedded clip list view as a responder of its window: the menu commands that the window's
// controller and the source bar do not answer reach the clip list next (open, reveal, trash,
// remove, export, the list/grid toggle and the thumbnail sizes), enabled as the list validates them.

#include "app/ActionRouter.h"

class ClipListViewController;

class ClipListResponder : public ActionResponder {
public:
    explicit ClipListResponder(ClipListViewController* view) : m_view(view) {}

    bool respondsToAction(const QString& action) const override;
    void validateAction(const QString& action, ActionState& state) override;
    void performAction(const QString& action, const ActionSender& sender) override;

private:
    ClipListViewController* m_view; // owned by the window's clip list split, which outlives this
};
