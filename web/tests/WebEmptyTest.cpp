#include <gtest/gtest.h>

#include "PaneFactory.h"
#include "WebPanes.h"

TEST(WebPanesTest, RegistersWithTheFactory)
{
    PaneFactory factory;
    registerWebPanes(factory);
    SUCCEED();
}
