#include <gtest/gtest.h>

#include "PaneFactory.h"
#include "VideoPanes.h"

TEST(VideoPanesTest, RegistersWithTheFactory)
{
    PaneFactory factory;
    registerVideoPanes(factory);
    SUCCEED();
}
