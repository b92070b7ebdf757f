#include <gtest/gtest.h>

#include "KVQNote.h"
#include "NoteBookPane.h"
#include "NotePrintPane.h"
#include "NoteTabsPane.h"
#include "NoteVideoPane.h"
#include "NoteWebPane.h"
#include "PaneFactory.h"
#include "SimpleWebView.h"
#include "WebPanes.h"

TEST(WebPanesTest, RegistersWithTheFactory)
{
    PaneFactory factory;
    EXPECT_FALSE(factory.canMake(NotePaneKind::Web));
    registerWebPanes(factory);
    ASSERT_TRUE(factory.canMake(NotePaneKind::Web));
    KVQNote note;
    NotePane *pane = factory.makePane(note, NotePaneKind::Web);
    EXPECT_NE(dynamic_cast<SimpleWebView *>(pane), nullptr) << "a web note gets the browser pane";
    // It browses and prints its page; the book commands (and the book's printing) are not its.
    EXPECT_NE(paneRole<NoteWebPane>(pane), nullptr);
    EXPECT_NE(paneRole<NotePrintPane>(pane), nullptr);
    EXPECT_EQ(paneRole<NoteBookPane>(pane), nullptr);
    EXPECT_EQ(paneRole<NoteTabsPane>(pane), nullptr);
    EXPECT_EQ(paneRole<NoteVideoPane>(pane), nullptr);
}
