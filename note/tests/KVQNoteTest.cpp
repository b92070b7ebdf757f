#include <gtest/gtest.h>

#include "KVQNote.h"

TEST(KVQNoteTest, TextOnlyRequestHidesTheBars)
{
    KVQNoteRequest request;
    request.textOnly = true;
    KVQNote note(request);
    EXPECT_TRUE(note.hideAudioControls());
    EXPECT_EQ(note.currentMode(), 5);
}
