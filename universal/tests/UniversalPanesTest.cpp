#include <gtest/gtest.h>

#include "PaneFactory.h"
#include "UniversalPanes.h"

TEST(UniversalPanesTest, RegistersWithTheFactory)
{
    PaneFactory factory;
    registerUniversalPanes(factory);
    SUCCEED();
}
