#include "CAFReader.h"
#include "CAFWriter.h"

#include "MediaTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mediatest;

TEST(CAFFileTest, Placeholder)
{
    SUCCEED();
}
