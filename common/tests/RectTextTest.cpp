/*
 * Checks the conversion between rectangles and text of the form "x,y,width,height". Writing must
 * give a decimal point and six decimals under any locale, so the same round trip runs twice, the
 * second time under a decimal-comma locale. Reading is lenient, and the photo variant also
 * enforces a minimum size.
 */
#include "RectText.h"

#include <QLocale>
#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

// Switches both Qt's default locale and the C library's numeric locale to a decimal-comma one for
// the life of the object (the C part only where such a locale is installed).
class DecimalCommaLocale
{
public:
    DecimalCommaLocale() : m_qtBefore(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const char *current = std::setlocale(LC_NUMERIC, nullptr);
        // Copied into a string because a later setlocale() call may overwrite the text behind the
        // pointer.
        m_cBefore = current ? current : "C";
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
            // A locale that is not installed gives null and changes nothing, so the next name is
            // tried.
            if (std::setlocale(LC_NUMERIC, name)) {
                m_cSwitched = true;
                break;
            }
        }
    }
    // Both settings are process-wide; without the restore, later tests would run under the comma
    // locale.
    ~DecimalCommaLocale()
    {
        std::setlocale(LC_NUMERIC, m_cBefore.c_str());
        QLocale::setDefault(m_qtBefore);
    }
    bool cSwitched() const { return m_cSwitched; }

private:
    QLocale m_qtBefore;
    std::string m_cBefore;
    bool m_cSwitched = false;
};

void expectRoundTrip()
{
    const QRectF rect(1.5, 2, 3, 4);
    const QString text = TextFromRect(rect);
    EXPECT_EQ(text, "1.500000,2.000000,3.000000,4.000000");
    EXPECT_EQ(RectFromText(text), rect);

    // 1e-7 is lost in six decimals, so this rectangle comes back with y = 0.
    const QRectF awkward(-12.25, 1e-7, 1234567.125, 0.333333);
    EXPECT_EQ(TextFromRect(awkward), "-12.250000,0.000000,1234567.125000,0.333333");
    EXPECT_EQ(RectFromText(TextFromRect(awkward)), QRectF(-12.25, 0, 1234567.125, 0.333333));
}

TEST(RectTextTest, RoundTrip)
{
    expectRoundTrip();
}

TEST(RectTextTest, RoundTripUnderDecimalCommaLocale)
{
    DecimalCommaLocale locale;
    if (!locale.cSwitched())
        std::printf("note: no decimal-comma C locale installed; only Qt's default locale switched\n");
    expectRoundTrip();
    EXPECT_EQ(RectFromText("1,5,2,3").x(), 1.0); // commas separate, never decimals
}

TEST(RectTextTest, LenientReading)
{
    struct Case
    {
        const char *text;
        QRectF rect;
    };
    // Each field is read as far as it makes a number: "7.5abc" gives 7.5 and "0x10" gives 16.
    // Missing, unreadable, infinite and overflowing fields give 0.
    const Case cases[] = {
        {"  7.5abc,\t-3,1e2,4", QRectF(7.5, -3, 100, 4)},
        {"x,y,w,h", QRectF(0, 0, 0, 0)},
        {"", QRectF(0, 0, 0, 0)},
        {"10", QRectF(10, 0, 0, 0)},
        {"1,2", QRectF(1, 2, 0, 0)},
        {"1,2,3", QRectF(1, 2, 3, 0)},
        {"1,2,3,4,5", QRectF(1, 2, 3, 4)}, // the rest after the third comma is the height
        {"1,,3,", QRectF(1, 0, 3, 0)},
        {"inf,nan,-inf,1e999", QRectF(0, 0, 0, 0)},
        {"+2.,.5,-.25e1,0x10", QRectF(2, 0.5, -2.5, 16)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RectFromText(QString::fromLatin1(c.text)), c.rect);
    }
}

TEST(RectTextTest, PhotoRectHasMinimumSizeTen)
{
    // Width and height are raised separately: 5 becomes 10 while 50 stays. Negative and missing
    // sizes also become 10.
    EXPECT_EQ(PhotoRectFromText("0,0,5,50"), QRectF(0, 0, 10, 50));
    EXPECT_EQ(PhotoRectFromText("3,4,-20,9.5"), QRectF(3, 4, 10, 10));
    EXPECT_EQ(PhotoRectFromText("3,4"), QRectF(3, 4, 10, 10));
    EXPECT_EQ(PhotoRectFromText("0,0,11,12"), QRectF(0, 0, 11, 12));
}

} // namespace
