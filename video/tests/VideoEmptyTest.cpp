/*
 * Checks that a new pane factory cannot make a video pane until registerVideoPanes has run on it,
 * and that it then makes a SimpleVideoView.
 */
#include <gtest/gtest.h>

#include "KVQNote.h"
#include "PaneFactory.h"
#include "SimpleVideoView.h"
#include "VideoPanes.h"

TEST(VideoPanesTest, RegistersWithTheFactory)
{
    PaneFactory factory;
    EXPECT_FALSE(factory.canMake(NotePaneKind::Video));
    registerVideoPanes(factory);
    ASSERT_TRUE(factory.canMake(NotePaneKind::Video));
    KVQNote note;
    NotePane *pane = factory.makePane(note, NotePaneKind::Video);
    EXPECT_NE(dynamic_cast<SimpleVideoView *>(pane), nullptr) << "a video note gets the video pane";
}
