#pragma once
#include <optional>

// The note's tool mode: which layer of the page takes the mouse and keys, and what the side panes
// do with a click. The values are the tool-mode segments' indexes (0..4); Initial is the mode of
// a note before its first switch, which no segment shows.
enum class NoteMode
{
    Selection = 0,
    Text = 1,
    Drawing = 2,
    Highlight = 3,
    Camera = 4,
    Initial = 5
};

// The mode a tool-mode segment chooses; none for an index outside 0..4.
inline std::optional<NoteMode> noteModeForSegment(int segment)
{
    if (segment < int(NoteMode::Selection) || segment > int(NoteMode::Camera))
        return std::nullopt;
    return NoteMode(segment);
}

// The tool-mode segment that shows mode; -1 for Initial.
inline int segmentForNoteMode(NoteMode mode)
{
    return mode == NoteMode::Initial ? -1 : int(mode);
}
