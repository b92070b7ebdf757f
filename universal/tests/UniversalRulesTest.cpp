/*
 * Pins down the rules of the universal pane's value code: address kinds, import names, the tab
 * chosen for a position, margin labels and stored records. Several tests run a table of cases
 * through one function, with the case's text in the trace so that a failing row can be told from
 * the others. The copy test works on real files inside a temporary folder that goes when the test
 * ends. The tests share no state but the constant UUID text.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "PaneRecord.h"
#include "TabRecord.h"
#include "UniversalAddress.h"
#include "UniversalFileNames.h"
#include "UniversalMarginLabel.h"
#include "UniversalSeekPlan.h"
#include "UniversalTimecode.h"

namespace {

// A fixed text in place of newUUIDString, so that expected names can be written out in full. Its
// length has to stay 36, as the limits of 90 and 91 characters below are built on it.
const QString kUuid = QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123"); // 36 characters

using IK = UniversalAddress::ImportKind;

} // namespace

TEST(UniversalRulesTest, PseudoAddressesCountOnlyAtTheStart)
{
    struct Case
    {
        const char *address;
        UniversalAddress::Kind kind;
        const char *fileName;
    };
    const Case cases[] = {
        {"localfile://ABC.pdf", UniversalAddress::Kind::LocalFile, "ABC.pdf"},
        {"previewItem://ABCnotes.txt", UniversalAddress::Kind::PreviewItem, "ABCnotes.txt"},
        {"video://https://example.org/v.mp4", UniversalAddress::Kind::Video, ""},
        {"https://example.org/?next=localfile://x.pdf", UniversalAddress::Kind::Web, ""},
        {"https://example.org/video://clip", UniversalAddress::Kind::Web, ""},
        {"localfile://../../etc/passwd", UniversalAddress::Kind::LocalFile, "passwd"},
        {"localfile://..", UniversalAddress::Kind::LocalFile, ""},
        {"", UniversalAddress::Kind::Web, ""},
        // A "video://" address that holds no web video names a file of the working folder, by
        // name only, as the other pseudo-addresses do.
        {"video://file:///etc/passwd", UniversalAddress::Kind::Video, "passwd"},
        {"video://../../home/u/lecture.mov", UniversalAddress::Kind::Video, "lecture.mov"},
        {"video://lecture.mov", UniversalAddress::Kind::Video, "lecture.mov"},
        {"video://javascript:alert(1)", UniversalAddress::Kind::Video, "javascript:alert(1)"},
        {"video://file:///tmp/..", UniversalAddress::Kind::Video, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(UniversalAddress::kindOf(QString::fromUtf8(c.address)), c.kind);
        EXPECT_EQ(UniversalAddress::fileNameOf(QString::fromUtf8(c.address)), QString::fromUtf8(c.fileName));
    }
}

// A "video://" address plays from the web only when the address field would load what it holds.
TEST(UniversalRulesTest, AVideoAddressHoldsAWebVideoOnlyAsATypedAddressWould)
{
    struct Case
    {
        const char *address;
        const char *link;
    } cases[] = {
        {"video://https://example.org/v.mp4", "https://example.org/v.mp4"},
        {"video://http://127.0.0.1:8080/clip?t=3", "http://127.0.0.1:8080/clip?t=3"},
        {"video://file:///etc/passwd", ""},
        {"video://javascript:document.location='http://127.0.0.1/x'", ""},
        {"video://data:video/mp4;base64,AAAA", ""},
        {"video://ftp://example.org/v.mp4", ""},
        {"video://https://", ""},
        {"video://lecture.mov", ""},
        {"localfile://https://example.org/v.mp4", ""},
        {"https://example.org/v.mp4", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(UniversalAddress::videoLinkOf(QString::fromUtf8(c.address)), QString::fromUtf8(c.link));
    }
}

TEST(UniversalRulesTest, ImportKindAndMenuMaskFollowTheFile)
{
    EXPECT_EQ(UniversalAddress::importKindFor(QStringLiteral("/b/Book.EPUB")), IK::Epub);
    EXPECT_EQ(UniversalAddress::importKindFor(QStringLiteral("/b/Book.ibooks")), IK::Epub);
    EXPECT_EQ(UniversalAddress::importKindFor(QStringLiteral("/b/paper.pdf")), IK::PDF);
    EXPECT_EQ(UniversalAddress::importKindFor(QStringLiteral("/b/talk.mov")), IK::Media);
    EXPECT_EQ(UniversalAddress::importKindFor(QStringLiteral("/b/talk.m4a")), IK::Media);
    EXPECT_EQ(UniversalAddress::importKindFor(QStringLiteral("/b/photo.png")), IK::Preview);
    EXPECT_EQ(UniversalAddress::menuMaskFor(QStringLiteral("localfile://A.pdf")), 9);
    EXPECT_EQ(UniversalAddress::menuMaskFor(QStringLiteral("localfile://A.mov")), 1);
    EXPECT_EQ(UniversalAddress::menuMaskFor(QStringLiteral("previewItem://A.png")), 1);
    EXPECT_EQ(UniversalAddress::menuMaskFor(QStringLiteral("https://example.org/")), 5);
    // A blank tab has an empty address, which matches no prefix and so gets the web page's mask.
    EXPECT_EQ(UniversalAddress::menuMaskFor(QString()), 5);
}

TEST(UniversalRulesTest, ImportedNamesKeepTheirLimits)
{
    struct Case
    {
        const char *label;
        IK kind;
        QString source;
        QString expected;
    };
    const QString pdf54 = QString(50, QLatin1Char('p')) + QStringLiteral(".pdf"); // 36 + 54 = 90
    const QString pdf55 = QString(51, QLatin1Char('p')) + QStringLiteral(".pdf"); // 36 + 55 = 91
    // Both limits are met from both sides: 16 characters stay and 17 are cut, 90 stay and 91 are
    // cut. The 17-character preview comes out unchanged, because its first 13 characters, the dot
    // and "png" make up the same name. The PDF of 91 has a stem of 87, which loses two characters,
    // so the result has 89.
    const Case cases[] = {
        {"video of 16 characters kept", IK::Media, QStringLiteral("abcdefghijkl.mov"),
         kUuid + QStringLiteral("abcdefghijkl.mov")},
        {"video of 21 characters cut to 13", IK::Media, QStringLiteral("abcdefghijklmnopq.mov"),
         kUuid + QStringLiteral("abcdefghijklm.mov")},
        {"preview of 17 characters cut", IK::Preview, QStringLiteral("abcdefghijklm.png"),
         kUuid + QStringLiteral("abcdefghijklm.png")},
        {"PDF of 90 kept", IK::PDF, pdf54, kUuid + pdf54},
        {"PDF of 91 cut to 85", IK::PDF, pdf55, (kUuid + pdf55).left(85) + QStringLiteral(".pdf")},
        {"ePub becomes the PDF", IK::Epub, QStringLiteral("Book.epub"), kUuid + QStringLiteral(".pdf")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(UniversalFileNames::importedName(kUuid, c.source, c.kind), c.expected);
    }
}

TEST(UniversalRulesTest, NamesFitTheArchiveInBytes)
{
    // 85 characters of which 49 take three bytes each: far beyond 99 bytes.
    const QString wide = QString(60, QChar(0x65E5)) + QStringLiteral(".pdf");
    // The joined name has 100 characters, so legelLengthName first cuts its stem from 96 to 85.
    // That leaves 36 + 49 * 3 + 4 = 187 bytes, and cutToBytes then drops characters until 19 wide
    // ones remain: 36 + 57 + 4 = 97 bytes.
    const QString name = UniversalFileNames::importedName(kUuid, wide, IK::PDF);
    EXPECT_LE(name.toUtf8().size(), UniversalFileNames::kMaxNameBytes);
    EXPECT_TRUE(name.startsWith(kUuid));
    EXPECT_TRUE(name.endsWith(QStringLiteral(".pdf")));
    // A surrogate pair is never split.
    const QString emoji = kUuid + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(30) + QStringLiteral(".png");
    // Each emoji is two UTF-16 units and four bytes. Of the 30, 14 fit beside the UUID and ".png":
    // 36 + 56 + 4 = 96 bytes.
    const QString cut = UniversalFileNames::cutToBytes(emoji);
    EXPECT_LE(cut.toUtf8().size(), 99);
    // Half a surrogate pair has no UTF-8 form and would come back as a replacement character, so
    // the round trip would differ.
    EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut);
}

TEST(UniversalRulesTest, CopyIntoJoinsTheFolderAndNeverOverwrites)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.pdf"));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4 test");
    // Closed before copying, so that the buffered bytes are written out when copyInto reads the
    // file by its path.
    f.close();
    const QString folder = dir.filePath(QStringLiteral("work/nested"));
    QString why;
    const QString a = UniversalFileNames::copyInto(source, folder, IK::PDF, &why);
    const QString b = UniversalFileNames::copyInto(source, folder, IK::PDF, &why);
    ASSERT_FALSE(a.isEmpty()) << why.toStdString();
    ASSERT_FALSE(b.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(a)));
    EXPECT_TRUE(a.endsWith(QStringLiteral("source.pdf")));
    // Nothing lands beside the folder under a name glued to it.
    EXPECT_FALSE(QFileInfo::exists(folder + a));

    // Failures are reported, not passed on as a copy.
    EXPECT_TRUE(
        UniversalFileNames::copyInto(dir.filePath(QStringLiteral("missing.pdf")), folder, IK::PDF, &why)
            .isEmpty());
    EXPECT_FALSE(why.isEmpty());
    // Cleared before each further failure, or the text of the last one would satisfy the check.
    why.clear();
    // A folder exists but is no regular file, so importProblem refuses it.
    EXPECT_TRUE(UniversalFileNames::copyInto(dir.path(), folder, IK::Preview, &why).isEmpty());
    EXPECT_FALSE(why.isEmpty());
    // A plain file where a parent folder is needed makes mkpath fail. The source itself can be
    // imported, so the refusal comes from the folder.
    QFile blocker(dir.filePath(QStringLiteral("plainfile")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    why.clear();
    EXPECT_TRUE(
        UniversalFileNames::copyInto(source, blocker.fileName() + QStringLiteral("/sub"), IK::PDF, &why)
            .isEmpty());
    EXPECT_FALSE(why.isEmpty());
}

TEST(UniversalRulesTest, TheTabChosenForATimeCode)
{
    using A = UniversalSeekPlan::Action;
    struct Case
    {
        const char *label;
        QString target;
        QStringList tabs;
        int current;
        bool currentIsWeb;
        A action;
        int tab;
    };
    const QString pdf = QStringLiteral("localfile://A.pdf");
    const QString web = QStringLiteral("https://example.org/");
    const QString other = QStringLiteral("https://example.com/");
    // An empty address in the tab list is a blank tab. A tab that already shows the target wins
    // before the current tab is looked at; in {other, web, web} that is index 1. A file target
    // then depends on whether the current tab has an address, a web target on currentIsWeb. A new
    // tab is reported as -1, since it has no index yet.
    const Case cases[] = {
        {"source open in another tab", pdf, {web, pdf}, 0, true, A::SwitchToTab, 1},
        {"first tab showing it wins", web, {other, web, web}, 0, true, A::SwitchToTab, 1},
        {"PDF into the blank current tab", pdf, {web, QString()}, 1, true, A::LoadInCurrent, 1},
        {"PDF while a file is shown",
         pdf,
         {QStringLiteral("previewItem://B.png")},
         0,
         false,
         A::LoadInNewTab,
         -1},
        {"PDF while a web page is shown", pdf, {web}, 0, true, A::LoadInNewTab, -1},
        {"web page over a web page", other, {web}, 0, true, A::LoadInCurrent, 0},
        {"web page into a blank tab", other, {QString()}, 0, true, A::LoadInCurrent, 0},
        {"web page while a PDF is shown", other, {pdf}, 0, false, A::LoadInNewTab, -1},
        {"no source", QString(), {web}, 0, true, A::Nothing, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const UniversalSeekPlan plan =
            UniversalSeekPlan::forTarget(c.target, c.tabs, c.current, c.currentIsWeb);
        EXPECT_EQ(plan.action, c.action);
        EXPECT_EQ(plan.tab, c.tab);
    }
}

TEST(UniversalRulesTest, MarginLabels)
{
    using L = WebMarginLabel::Layout;
    // Builds a record with a recording time and a position. An audio of -1 is above -2 and is
    // still passed to the setter; the cases that use it expect no recording time in the label.
    auto record = [](double audio, double timecode) {
        UniversalTimecode r;
        r.setUrlIndex(0);
        if (audio > -2)
            r.setAudiotimecode(audio);
        r.setTimecode(timecode);
        // No case expects 42 seconds, so a label that took this field for the position would fail.
        r.setEmbeddedVideoTimecode(42);
        return r;
    };
    struct Case
    {
        const char *label;
        UniversalTimecode record;
        QString url;
        L layout;
        QString first;
        QString second;
    };
    // Times are in seconds: 125 gives "02:05" and 600 gives "10:00". For a PDF the position is a
    // page index from zero with a fraction: 4.7 is cut to 4 and shown as "Pg 5". When there is no
    // recording time the position moves up to the first line and the second stays empty.
    const Case cases[] = {
        {"recording time only", record(125.0, 0), QString(), L::Text, QStringLiteral("02:05"), QString()},
        {"nothing without a source or time", record(-1, 0), QString(), L::Nothing, QString(), QString()},
        {"PDF page under the time", record(61, 0), QStringLiteral("localfile://A.pdf"), L::Text,
         QStringLiteral("01:01"), QStringLiteral("Pg 1")},
        {"PDF page alone", record(-1, 4.7), QStringLiteral("localfile://A.pdf"), L::Text,
         QStringLiteral("Pg 5"), QString()},
        {"audio file time", record(-1, 75), QStringLiteral("localfile://A.m4a"), L::Text,
         QStringLiteral("01:15"), QString()},
        {"web video", record(3, 600), QStringLiteral("video://https://example.org/v"), L::Text,
         QStringLiteral("00:03"), QStringLiteral("10:00")},
        {"web page: icon and recording time", record(5, 0.5), QStringLiteral("https://example.org/"), L::Icon,
         QStringLiteral("00:05"), QString()},
        {"preview: icon", record(-1, 0.5), QStringLiteral("previewItem://A.png"), L::Icon, QString(),
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const WebMarginLabel label = UniversalMarginLabel::forRecord(c.record, c.url);
        EXPECT_EQ(label.layout, c.layout);
        EXPECT_EQ(label.first, c.first);
        EXPECT_EQ(label.second, c.second);
    }
    EXPECT_TRUE(
        UniversalMarginLabel::forRecord(record(1, 0), QStringLiteral("https://example.org/")).toolTip);
    EXPECT_EQ(UniversalMarginLabel::forRecord(MakeEmptyUniversalTimecode(), QString()).layout, L::Nothing);
}

TEST(UniversalRulesTest, PaneRecordRoundTripKeepsTabsAndMarkups)
{
    QVariantMap highlight{{QStringLiteral("page"), 2}, {QStringLiteral("text"), QStringLiteral("x")}};
    TabRecord pdfTab;
    pdfTab.packageFileURL = QStringLiteral("localfile://A.pdf");
    pdfTab.markup.bookHighlights = QVariantList{highlight};
    pdfTab.markup.bookDrawings = QVariantList{QVariantMap{{QStringLiteral("page"), 0}}};
    TabRecord webTab;
    webTab.webHistory = {
        {QStringLiteral("listIndex"), 0},
        {QStringLiteral("backForwardsList"),
         QVariantList{QVariantMap{{QStringLiteral("url"), QStringLiteral("https://example.org/")},
                                  {QStringLiteral("title"), QStringLiteral("Example")},
                                  {QStringLiteral("lastVisit"), 10.0}}}}};
    PaneRecord record;
    record.tabs = {pdfTab, webTab};
    record.currentTab = 1;
    record.positions.addURLToListTitle(QStringLiteral("localfile://A.pdf"), QStringLiteral("A"));
    record.positions.addURLToListTitle(QStringLiteral("https://example.org/"), QStringLiteral("Example"));
    // Markups of a PDF that no tab shows, filed under its address. Its drawings are left unset, so
    // the last comparison also covers an absent list staying absent.
    PdfMarkup closed;
    closed.bookHighlights = QVariantList{highlight};
    record.pdfMarkups.insert(QStringLiteral("localfile://B.pdf"), closed);

    const QVariantMap map = record.representation();
    for (const char *key :
         {"tabs", "currentTab", "history", "urlList", "bookmarks", "pdfMarkups", "iconDictionary"})
        EXPECT_TRUE(map.contains(QLatin1String(key))) << key;
    PaneRecord read;
    ASSERT_TRUE(read.initWithRepresentation(map));
    ASSERT_EQ(read.tabs.size(), 2);
    // TabRecord declares no comparison of its own, so the dictionaries are compared. This covers
    // the web keys, the file address and both markup lists at once.
    EXPECT_EQ(read.tabs.at(0).representation(), pdfTab.representation());
    EXPECT_EQ(read.tabs.at(1).representation(), webTab.representation());
    EXPECT_EQ(read.currentTab, 1);
    EXPECT_EQ(read.positions.urlList(), record.positions.urlList());
    ASSERT_TRUE(read.pdfMarkups.contains(QStringLiteral("localfile://B.pdf")));
    EXPECT_EQ(read.pdfMarkups.value(QStringLiteral("localfile://B.pdf")).representation(),
              closed.representation());
}

TEST(UniversalRulesTest, BadTabRecordsAreRefused)
{
    TabRecord r;
    EXPECT_FALSE(r.initWithRepresentation({{QStringLiteral("packageFileURL"), 5}}));
    EXPECT_FALSE(
        r.initWithRepresentation({{QStringLiteral("packageFileURL"), QStringLiteral("https://x.org/")}}));
    // The address is good here; the text in place of the highlight array alone refuses the record.
    EXPECT_FALSE(
        r.initWithRepresentation({{QStringLiteral("packageFileURL"), QStringLiteral("localfile://A.pdf")},
                                  {QStringLiteral("BookHighlights"), QStringLiteral("no")}}));
    PaneRecord pane;
    EXPECT_FALSE(pane.initWithRepresentation(QStringLiteral("not a record")));
    // A pane record is more lenient than a tab record: the number and the bad dictionary are
    // dropped from the list, and the pane itself is still read.
    ASSERT_TRUE(pane.initWithRepresentation(QVariantMap{
        {QStringLiteral("tabs"), QVariantList{5, QVariantMap{{QStringLiteral("packageFileURL"), 1}}}}}));
    EXPECT_TRUE(pane.tabs.isEmpty());
}
