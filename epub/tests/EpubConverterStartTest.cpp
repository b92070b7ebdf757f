/*
 * Checks that convertEpub, given a book path that does not exist and no owner, answers false with
 * a reason.
 */
#include <gtest/gtest.h>

#include "EpubConverter.h"

#include <QDir>

TEST(EpubConverterStartTest, AMissingBookIsRefusedAtOnce)
{
    EpubConverter converter;
    QString error;
    EXPECT_FALSE(converter.convertEpub(QDir::temp().filePath("no-such-book.epub"), QDir::tempPath(),
                                       QDir::temp().filePath("no-such-book.pdf"), nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
}
