#include "NoteCommandTable.h"

namespace {

using T = NoteCommandTarget;

// Columns: page counter, video pane, PDF pane, web pane, otherwise. A video pane steps 15 s on
// the big keys and 3 s on the small ones; books and web pages step one page or one entry.
constexpr NoteCommandRule kRules[] = {
    {NoteCommand::FfwdPressed, "ffwdPressed:", T::PageCounter, 1, T::Video, 15, T::Book, 1, T::Web, 1,
     T::Document},
    {NoteCommand::RwdPressed, "rwdPressed:", T::PageCounter, -1, T::Video, -15, T::Book, -1, T::Web, -1,
     T::Document},
    {NoteCommand::Ffwd3Pressed, "ffwd3Pressed:", T::Nothing, 0, T::Video, 3, T::Nothing, 0, T::Nothing, 0,
     T::Document},
    {NoteCommand::Rwd3Pressed, "rwd3Pressed:", T::Nothing, 0, T::Video, -3, T::Nothing, 0, T::Nothing, 0,
     T::Document},
    {NoteCommand::PlayMenuItem, "playMenuItem:", T::Nothing, 0, T::Video, 0, T::Nothing, 0, T::Nothing, 0,
     T::Document},
    // Next and Previous Page turn a paper book's counter as they turn a PDF's page.
    {NoteCommand::ForwardPage, "forwardPage:", T::PageCounter, 1, T::Nothing, 0, T::Book, 1, T::Nothing, 0,
     T::Universal},
    {NoteCommand::BackwardPage, "backwardPage:", T::PageCounter, -1, T::Nothing, 0, T::Book, -1, T::Nothing,
     0, T::Universal},
};

} // namespace

std::span<const NoteCommandRule> noteCommandRules()
{
    return kRules;
}

const NoteCommandRule &noteCommandRule(NoteCommand command)
{
    for (const NoteCommandRule &rule : kRules) {
        if (rule.command == command)
            return rule;
    }
    return kRules[0]; // every command has a row
}

QString noteCommandAction(NoteCommand command)
{
    return QString::fromLatin1(noteCommandRule(command).action);
}

bool noteCommandFromAction(const QString &action, NoteCommand *command)
{
    for (const NoteCommandRule &rule : kRules) {
        if (action == QLatin1String(rule.action)) {
            if (command)
                *command = rule.command;
            return true;
        }
    }
    return false;
}

NoteCommandDispatch dispatchNoteCommand(NoteCommand command, const NoteCommandPanes &panes)
{
    const NoteCommandRule &rule = noteCommandRule(command);
    if (panes.pageCounterShown && rule.pageCounter != T::Nothing)
        return {rule.pageCounter, rule.pageCounterStep};
    if (panes.video && rule.video != T::Nothing)
        return {rule.video, rule.videoStep};
    if (panes.book && rule.book != T::Nothing)
        return {rule.book, rule.bookStep};
    if (panes.web && rule.web != T::Nothing)
        return {rule.web, rule.webStep};
    if (rule.otherwise == T::Universal) {
        if (!panes.universal)
            return {T::Nothing, 0};
        return {T::Universal, command == NoteCommand::BackwardPage ? -1.0 : 1.0};
    }
    return {rule.otherwise, 0};
}
