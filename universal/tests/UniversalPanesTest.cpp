#include <gtest/gtest.h>

#include "KVQNote.h"
#include "PaneFactory.h"
#include "UniversalPanes.h"
#include "UniversalTabbedView.h"

TEST(UniversalPanesTest, RegistersWithTheFactory)
{
    PaneFactory factory;
    EXPECT_FALSE(factory.canMake(NotePaneKind::Universal));
    registerUniversalPanes(factory);
    ASSERT_TRUE(factory.canMake(NotePaneKind::Universal));
    KVQNote note;
    NotePane *pane = factory.makePane(note, NotePaneKind::Universal);
    EXPECT_NE(dynamic_cast<UniversalTabbedView *>(pane), nullptr) << "a universal note gets the tabbed pane";
}
