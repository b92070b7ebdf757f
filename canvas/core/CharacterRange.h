#pragma once

// A range of UTF-16 units of the note text: location and length. location -1 means "not found".
// Plain value; any thread.
struct CharacterRange
{
    int location = 0;
    int length = 0;

    int end() const { return location + length; }
    bool contains(int index) const { return index >= location && index < end(); }
    bool operator==(const CharacterRange &o) const = default;
};
