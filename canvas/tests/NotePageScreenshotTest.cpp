#include <QDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "Background.h"
#include "CharacterStamps.h"
#include "RichTextView.h"

// A page put together as the note puts it (paper, editable text, page text view on top), grabbed
// to a PNG and checked for the label and highlight colours where they belong.
TEST(NotePageScreenshotTest, PaperTextLabelsAndHighlightedWord)
{
    QWidget page;
    page.resize(600, 220);
    Background paper(&page);
    paper.setGeometry(page.rect());
    paper.setStyle(Background::Lined);
    paper.setOffset(-27); // rules at the line tops of the text

    QTextEdit edit(&page);
    edit.setFrameStyle(0);
    edit.setGeometry(58, 8, 530, 200);
    edit.viewport()->setAutoFillBackground(false);
    QPalette clear = edit.palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    edit.setPalette(clear);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    edit.document()->setDefaultFont(font);
    edit.setPlainText(QStringLiteral("alpha beta gamma\nsecond paragraph"));

    CharacterStamps stamps;
    stamps.seed(edit.document()->characterCount() - 1, 1000);
    for (int i = 0; i < stamps.count(); ++i)
        stamps.charTimecodes.set(i, i < 17 ? 75.4 : 130);

    RichTextView view(&page);
    view.setGeometry(page.rect());
    view.setAltText(&edit);
    view.setCharacterStamps(&stamps);
    view.setHighlighter(false);
    paper.setLineHeightDelegate(&view);
    view.setHighlight({7, 1});

    const QImage shot = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path = QDir::current().filePath(QStringLiteral("NotePageScreenshot.png"));
    ASSERT_TRUE(shot.save(path));

    auto count = [&](const QRect &area, auto predicate) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += predicate(shot.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    auto dark = [](const QColor &c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; };
    auto blue = [](const QColor &c) { return c.blue() > 150 && c.red() < 110 && c.green() < 110; };

    const QList<MarginLabel> labels = view.marginLabelsInRect(view.rect());
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels.at(0).text, QStringLiteral("01:15"));
    EXPECT_EQ(labels.at(1).text, QStringLiteral("02:10"));
    // Label text is drawn in its box, left of the text column.
    for (const MarginLabel &label : labels)
        EXPECT_GT(count(label.box.toAlignedRect().intersected(QRect(0, 0, 58, 220)), dark), 10);

    // The played word is blue; the words around it are not.
    const QTextBlock first = edit.document()->firstBlock();
    const QTextLine line = first.layout()->lineAt(0);
    const QPointF origin = edit.geometry().topLeft() + first.layout()->position();
    auto wordRect = [&](int from, int to) {
        const double x1 = line.cursorToX(from);
        const double x2 = line.cursorToX(to);
        return QRectF(origin.x() + x1, origin.y() + line.y(), x2 - x1, line.height()).toAlignedRect();
    };
    EXPECT_GT(count(wordRect(6, 10), blue), 10);
    EXPECT_EQ(count(wordRect(0, 5), blue), 0);
    EXPECT_GT(count(wordRect(0, 5), dark), 10);

    // The paper shows through: its red margin line runs through the label column.
    EXPECT_GT(count(QRect(48, 150, 5, 40), [](const QColor &c) { return c.red() > 200 && c.green() < 220; }),
              10);
}
