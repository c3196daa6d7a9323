/*
 * Connects menu command names to calls on an embedded clip list view through a fixed table. The
 * caller asks respondsToAction first; validateAction and performAction then look the same name up
 * again and act on the view. Nothing is stored between calls except the view pointer, so each
 * answer reflects the view's state at that moment.
 */
#include "app/ClipListResponder.h"

#include "cliplist/ClipListViewController.h"

#include <optional>

namespace {

using Action = ClipListViewController::Action;

struct Command {
    const char* name;
    std::optional<Action> validated; // the list's own rule, when it has one
    void (*perform)(ClipListViewController&);
};

// The size commands carry a rule here, so the view decides whether they are enabled; the list/grid
// toggle is the one row without a rule.
const Command kCommands[] = {
    {"openAsSource:", Action::OpenAsSource, [](ClipListViewController& v) { v.openAsSource(); }},
    {"openInQTPlayer:", Action::OpenInPlayer, [](ClipListViewController& v) { v.openInPlayer(); }},
    {"revealInFinder:", Action::RevealInFileManager, [](ClipListViewController& v) { v.revealInFileManager(); }},
    {"moveToTrash:", Action::MoveToTrash, [](ClipListViewController& v) { v.moveToTrash(); }},
    {"removeFromList:", Action::RemoveFromList, [](ClipListViewController& v) { v.removeFromList(); }},
    {"clipListExportSelected:", Action::ExportSelected, [](ClipListViewController& v) { v.exportSelected(); }},
    {"clipListExportAll:", Action::ExportAll, [](ClipListViewController& v) { v.exportAll(); }},
    {"clipListIconToggle:", std::nullopt, [](ClipListViewController& v) { v.clipListIconToggle(); }},
    {"setThumbnailSizeSmall:", Action::ThumbnailSmall, [](ClipListViewController& v) { v.animateThumbSizeTo(75); }},
    {"setThumbnailSizeMedium:", Action::ThumbnailMedium, [](ClipListViewController& v) { v.animateThumbSizeTo(100); }},
    {"setThumbnailSizeLarge:", Action::ThumbnailLarge, [](ClipListViewController& v) { v.animateThumbSizeTo(150); }},
};

// Compares the whole name, colon included, and gives null for a name not in the table.
const Command* find(const QString& action)
{
    for (const Command& command : kCommands)
        if (action == QLatin1String(command.name))
            return &command;
    return nullptr;
}

} // namespace

bool ClipListResponder::respondsToAction(const QString& action) const
{
    // The one place where m_view is tested for null. Call the two methods below only for an action
    // that was accepted here.
    return m_view && find(action);
}

void ClipListResponder::validateAction(const QString& action, ActionState& state)
{
    const Command* command = find(action);
    // For "clipListIconToggle:" validated is unset, so state.enabled keeps the value it came with.
    if (command && command->validated)
        state.enabled = m_view->validateAction(*command->validated);
}

void ClipListResponder::performAction(const QString& action, const ActionSender&)
{
    if (const Command* command = find(action))
        command->perform(*m_view);
}
