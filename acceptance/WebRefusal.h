#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include "AppTestSupport.h"
#include "EpubTestBook.h"

namespace AppTest {

// Asks for the web features as a user would while `note` is open: File > New Note's "Note for Web
// Research", then an ePub book opened as a file. Each must be refused with an alert that `says`
// recognises, and the application and `note` must stay, its window shown. Call inside
// ASSERT_NO_FATAL_FAILURE.
inline void expectWebNoteAndBookRefused(KVQNote *note, Alerts &alerts,
                                        const std::function<bool(const QStringList &)> &says)
{
    const QPointer<KVQNote> kept(note);

    ASSERT_TRUE(clickPickerButton(windowOf(note), QStringLiteral("Note for Web Research")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return says(alerts.messages); }, 10000))
        << alerts.messages.join(" | ").toStdString();

    alerts.messages.clear();
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("Ecology.epub"));
    ASSERT_TRUE(epubtest::writeFile(book, epubtest::storedZip(epubtest::twoChapterBook())));
    EXPECT_FALSE(delegate()->applicationOpenFile(book));
    EXPECT_TRUE(says(alerts.messages)) << alerts.messages.join(" | ").toStdString();

    ASSERT_TRUE(kept);
    EXPECT_EQ(openNotes(), QList<KVQNote *>{note});
    ASSERT_TRUE(windowOf(note));
    EXPECT_TRUE(windowOf(note)->isVisible());
}

} // namespace AppTest
