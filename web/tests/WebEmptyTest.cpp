#include <gtest/gtest.h>

#include "KVQNote.h"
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
}
