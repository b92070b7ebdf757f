/*
 * Checks that registerUniversalPanes lets a factory make the tabbed pane for a universal note, and
 * which pane roles that pane then answers to.
 */
#include <gtest/gtest.h>

#include "KVQNote.h"
#include "NoteBookPane.h"
#include "NotePrintPane.h"
#include "NoteTabsPane.h"
#include "NoteVideoPane.h"
#include "NoteWebPane.h"
#include "PaneFactory.h"
#include "UniversalPanes.h"
#include "UniversalTabbedView.h"

TEST(UniversalPanesTest, RegistersWithTheFactory)
{
    PaneFactory factory;
    // Tested before registering too, so that the registration is shown to make the difference.
    EXPECT_FALSE(factory.canMake(NotePaneKind::Universal));
    registerUniversalPanes(factory);
    ASSERT_TRUE(factory.canMake(NotePaneKind::Universal));
    KVQNote note;
    NotePane *pane = factory.makePane(note, NotePaneKind::Universal);
    EXPECT_NE(dynamic_cast<UniversalTabbedView *>(pane), nullptr) << "a universal note gets the tabbed pane";
    // Its web tabs browse, its PDF tabs take the note's pen and search, its tabs page and print.
    EXPECT_NE(paneRole<NoteWebPane>(pane), nullptr);
    EXPECT_NE(paneRole<NoteBookPane>(pane), nullptr);
    EXPECT_NE(paneRole<NoteTabsPane>(pane), nullptr);
    EXPECT_NE(paneRole<NotePrintPane>(pane), nullptr);
    // The one role here that must be missing: the pane as a whole does not count as a video pane.
    EXPECT_EQ(paneRole<NoteVideoPane>(pane), nullptr);
}
