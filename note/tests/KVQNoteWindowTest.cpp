#include <gtest/gtest.h>

#include "KVQNote.h"
#include "KVQNoteWindow.h"

TEST(KVQNoteWindowTest, WindowRegistersWithItsNote)
{
    KVQNote note;
    {
        KVQNoteWindow window(&note);
        EXPECT_EQ(note.noteWindow(), &window);
    }
    EXPECT_EQ(note.noteWindow(), nullptr);
}
