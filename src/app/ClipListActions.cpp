/*
 * Answers the clip list's menu commands from one table that ties each command name to its
 * validation rule, its call on the view and its thumbnail size. The router's questions and the
 * perform call all look the name up there, so a new command needs only a new row. The view is held
 * by a QPointer, which turns null when the view is deleted; from then on no command is answered.
 */
#include "app/ClipListActions.h"

#include "cliplist/ClipListViewController.h"
#include "controls/ThumbGrid.h"

namespace {

using Action = ClipListViewController::Action;

struct Command {
    const char* name;
    std::optional<Action> validation; // unset: always enabled
    void (*perform)(ClipListViewController&);
    int thumbnailSize; // the size items: their size, else 0
};

// Each size appears twice in its row, in the call and in the last column, and the two must agree
// or the check mark will not follow the command.
const Command kCommands[] = {
    {"openAsSource:", Action::OpenAsSource, [](ClipListViewController& v) { v.openAsSource(); }, 0},
    {"openInQTPlayer:", Action::OpenInPlayer, [](ClipListViewController& v) { v.openInPlayer(); }, 0},
    {"revealInFinder:", Action::RevealInFileManager, [](ClipListViewController& v) { v.revealInFileManager(); }, 0},
    {"removeFromList:", Action::RemoveFromList, [](ClipListViewController& v) { v.removeFromList(); }, 0},
    {"moveToTrash:", Action::MoveToTrash, [](ClipListViewController& v) { v.moveToTrash(); }, 0},
    {"clipListExportSelected:", Action::ExportSelected, [](ClipListViewController& v) { v.exportSelected(); }, 0},
    {"clipListExportAll:", Action::ExportAll, [](ClipListViewController& v) { v.exportAll(); }, 0},
    {"clipListIconToggle:", std::nullopt, [](ClipListViewController& v) { v.clipListIconToggle(); }, 0},
    {"setThumbnailSizeSmall:", std::nullopt, [](ClipListViewController& v) { v.animateThumbSizeTo(75); }, 75},
    {"setThumbnailSizeMedium:", std::nullopt, [](ClipListViewController& v) { v.animateThumbSizeTo(100); }, 100},
    {"setThumbnailSizeLarge:", std::nullopt, [](ClipListViewController& v) { v.animateThumbSizeTo(150); }, 150},
};

// The match is exact and includes the trailing colon: "moveToTrash:" is found, "moveToTrash" gives
// null.
const Command* commandNamed(const QString& action)
{
    for (const Command& command : kCommands)
        if (action == QLatin1String(command.name))
            return &command;
    return nullptr;
}

} // namespace

const QStringList& ClipListActions::actionNames()
{
    // Built from the table on the first call and kept, so the returned reference stays valid and
    // the order is that of the rows.
    static const QStringList names = [] {
        QStringList list;
        for (const Command& command : kCommands)
            list.append(QString::fromLatin1(command.name));
        return list;
    }();
    return names;
}

bool ClipListActions::respondsToAction(const QString& action) const
{
    return m_view && commandNamed(action) != nullptr;
}

void ClipListActions::validateAction(const QString& action, ActionState& state)
{
    const Command* command = commandNamed(action);
    if (!m_view || !command)
        return;
    // Commands without a rule leave state.enabled as the caller set it.
    if (command->validation)
        state.enabled = m_view->validateAction(*command->validation);
    // Zero marks a command that is not a size item and leaves state.checked alone. The exact float
    // comparison works because 75, 100 and 150 are represented exactly; a size between them, such
    // as 120, checks none of the three.
    if (command->thumbnailSize)
        state.checked = m_view->clipPhotoView()->photoSize() == float(command->thumbnailSize);
    // The title names the view the command switches to, not the one on show.
    if (action == QLatin1String("clipListIconToggle:"))
        state.title = m_view->showClipsAsList() ? QObject::tr("Show Clips as Thumbnails")
                                                : QObject::tr("Show Clips as List");
}

void ClipListActions::performAction(const QString& action, const ActionSender&)
{
    if (const Command* command = commandNamed(action); m_view && command)
        command->perform(*m_view);
}
