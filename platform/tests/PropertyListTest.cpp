#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPoint>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// QVariant's operator== treats 1 and 1.0 as equal; property lists must not.
void expectSameTyped(const QVariant &expected, const QVariant &actual, const std::string &where = "root")
{
    SCOPED_TRACE(where);
    ASSERT_EQ(expected.typeId(), actual.typeId()) << expected.typeName() << " vs " << actual.typeName();
    if (expected.typeId() == QMetaType::QVariantMap) {
        const QVariantMap e = expected.toMap(), a = actual.toMap();
        ASSERT_EQ(e.keys(), a.keys());
        for (auto it = e.cbegin(); it != e.cend(); ++it)
            expectSameTyped(it.value(), a.value(it.key()), where + "/" + it.key().toStdString());
    } else if (expected.typeId() == QMetaType::QVariantList) {
        const QVariantList e = expected.toList(), a = actual.toList();
        ASSERT_EQ(e.size(), a.size());
        for (qsizetype i = 0; i < e.size(); ++i)
            expectSameTyped(e.at(i), a.at(i), where + "[" + std::to_string(i) + "]");
    } else if (expected.typeId() == QMetaType::Double && std::isnan(expected.toDouble())) {
        EXPECT_TRUE(std::isnan(actual.toDouble()));
    } else {
        EXPECT_EQ(expected, actual);
    }
}

QVariant roundTrip(const QVariant &value)
{
    QString error;
    const QByteArray xml = PropertyList::toXml(value, &error);
    EXPECT_FALSE(xml.isEmpty()) << error.toStdString();
    const auto back = PropertyList::fromXml(xml, &error);
    EXPECT_TRUE(back.has_value()) << error.toStdString() << "\n" << xml.toStdString();
    return back.value_or(QVariant());
}

QByteArray wrap(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

QByteArray nested(int depth)
{
    return wrap(QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth));
}

// Makes a folder unwritable for the lifetime of the object: by its mode bits, and for root (whom
// the mode bits do not stop) by the immutable attribute where the file system has one.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path) : m_path(QFile::encodeName(path))
    {
        if (geteuid() != 0) {
            m_mode = chmod(m_path.constData(), 0500) == 0;
            return;
        }
        m_fd = open(m_path.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (m_fd >= 0 && ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_immutable = ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_mode)
            chmod(m_path.constData(), 0700);
        if (m_immutable) {
            int flags = 0;
            if (ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
            }
        }
        if (m_fd >= 0)
            close(m_fd);
    }
    bool active() const { return m_mode || m_immutable; }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_mode = false;
    bool m_immutable = false;
};

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

} // namespace

TEST(PropertyListTest, RoundTripKeepsEveryTypeNested)
{
    QByteArray binary;
    for (int i = 0; i < 300; ++i)
        binary.append(char(i * 7));
    const QVariantMap inner{
        {QStringLiteral("empty dict"), QVariantMap()},
        {QStringLiteral("empty array"), QVariantList()},
        {QStringLiteral("deeper"),
         QVariantList{QVariantList{QVariantMap{{QStringLiteral("x"), qint64(-1)}}}}},
    };
    const QVariantMap root{
        {QStringLiteral("string"),
         QStringLiteral("a & b < c > d \"quoted\" 'single'\r\nline\ttab \u00e9\u4e2d")},
        {QStringLiteral("emoji \U0001F600"), QStringLiteral("\U0001F3B5")},
        {QStringLiteral("empty string"), QString()},
        {QString(), QStringLiteral("empty key")},
        {QStringLiteral("key/with<odd>&chars"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("int max"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("int min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("real"), 0.1},
        {QStringLiteral("real tiny"), 5e-324},
        {QStringLiteral("real huge"), -1.7976931348623157e308},
        {QStringLiteral("real nan"), std::numeric_limits<double>::quiet_NaN()},
        {QStringLiteral("real inf"), -std::numeric_limits<double>::infinity()},
        {QStringLiteral("date"), utc(2024, 2, 29, 23, 59, 58)},
        {QStringLiteral("data"), binary},
        {QStringLiteral("empty data"), QByteArray()},
        {QStringLiteral("inner"), inner},
        {QStringLiteral("mixed"), QVariantList{qint64(1), 1.0, QStringLiteral("1"), true, QByteArray("1")}},
    };
    expectSameTyped(root, roundTrip(root));
}

TEST(PropertyListTest, IntegerAndRealStayApart)
{
    struct Case
    {
        const char *name;
        QVariant value;
        const char *element;
        int readType;
        QVariant readValue;
    };
    const Case cases[] = {
        {"int", QVariant(1), "<integer>1</integer>", QMetaType::LongLong, QVariant(qint64(1))},
        {"negative long long", QVariant(qint64(-42)), "<integer>-42</integer>", QMetaType::LongLong,
         QVariant(qint64(-42))},
        {"unsigned char", QVariant::fromValue(quint8(200)), "<integer>200</integer>", QMetaType::LongLong,
         QVariant(qint64(200))},
        {"uint64 max", QVariant::fromValue(std::numeric_limits<quint64>::max()),
         "<integer>18446744073709551615</integer>", QMetaType::ULongLong,
         QVariant::fromValue(std::numeric_limits<quint64>::max())},
        {"double one", QVariant(1.0), "<real>1</real>", QMetaType::Double, QVariant(1.0)},
        {"double fraction", QVariant(2.5), "<real>2.5</real>", QMetaType::Double, QVariant(2.5)},
        {"float", QVariant(0.1f), "<real>0.1</real>", QMetaType::Double, QVariant(0.1)},
        {"double large", QVariant(1e20), "<real>1e+20</real>", QMetaType::Double, QVariant(1e20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray xml = PropertyList::toXml(c.value);
        EXPECT_TRUE(xml.contains(QByteArray("\n") + c.element + "\n")) << xml.toStdString();
        const auto back = PropertyList::fromXml(xml);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->typeId(), c.readType);
        EXPECT_EQ(*back, c.readValue);
    }
}

TEST(PropertyListTest, OtherContainersAreWrittenAsArraysAndDictionaries)
{
    const QList<QVariantMap> records{{{QStringLiteral("title"), QStringLiteral("a")}}, {}};
    QHash<QString, int> counts;
    counts.insert(QStringLiteral("b"), 2);
    counts.insert(QStringLiteral("a"), 1);
    const QVariantMap root{
        {QStringLiteral("records"), QVariant::fromValue(records)},
        {QStringLiteral("numbers"), QVariant::fromValue(QList<int>{3, 4})},
        {QStringLiteral("names"), QStringList{QStringLiteral("x"), QStringLiteral("y")}},
        {QStringLiteral("hash"), QVariantHash{{QStringLiteral("z"), 1.5}, {QStringLiteral("y"), false}}},
        {QStringLiteral("counts"), QVariant::fromValue(counts)},
    };
    expectSameTyped(
        QVariantMap{
            {QStringLiteral("records"),
             QVariantList{QVariantMap{{QStringLiteral("title"), QStringLiteral("a")}}, QVariantMap()}},
            {QStringLiteral("numbers"), QVariantList{qint64(3), qint64(4)}},
            {QStringLiteral("names"), QVariantList{QStringLiteral("x"), QStringLiteral("y")}},
            {QStringLiteral("hash"), QVariantMap{{QStringLiteral("y"), false}, {QStringLiteral("z"), 1.5}}},
            {QStringLiteral("counts"),
             QVariantMap{{QStringLiteral("a"), qint64(1)}, {QStringLiteral("b"), qint64(2)}}},
        },
        roundTrip(root));
}

TEST(PropertyListTest, WritesTheUsualLayoutByteForByte)
{
    const QVariantMap root{
        {QStringLiteral("title"), QStringLiteral("Tom & Jerry <3>")},
        {QStringLiteral("count"), 3},
        {QStringLiteral("ratio"), 0.25},
        {QStringLiteral("flags"), QVariantList{true, false}},
        {QStringLiteral("empty"), QVariantMap()},
        {QStringLiteral("none"), QVariantList()},
        {QStringLiteral("bytes"), QByteArray("\x00\x01\x02\xff", 4)},
        {QStringLiteral("when"), utc(2001, 1, 1, 0, 0, 0)},
        {QStringLiteral("blank"), QString()},
    };
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                "<plist version=\"1.0\">\n"
                                "<dict>\n"
                                "\t<key>blank</key>\n"
                                "\t<string></string>\n"
                                "\t<key>bytes</key>\n"
                                "\t<data>\n"
                                "\tAAEC/w==\n"
                                "\t</data>\n"
                                "\t<key>count</key>\n"
                                "\t<integer>3</integer>\n"
                                "\t<key>empty</key>\n"
                                "\t<dict/>\n"
                                "\t<key>flags</key>\n"
                                "\t<array>\n"
                                "\t\t<true/>\n"
                                "\t\t<false/>\n"
                                "\t</array>\n"
                                "\t<key>none</key>\n"
                                "\t<array/>\n"
                                "\t<key>ratio</key>\n"
                                "\t<real>0.25</real>\n"
                                "\t<key>title</key>\n"
                                "\t<string>Tom &amp; Jerry &lt;3&gt;</string>\n"
                                "\t<key>when</key>\n"
                                "\t<date>2001-01-01T00:00:00Z</date>\n"
                                "</dict>\n"
                                "</plist>\n";
    EXPECT_EQ(PropertyList::toXml(root).toStdString(), expected.toStdString());
}

TEST(PropertyListTest, DatesAreWrittenInUtc)
{
    const QDateTime berlin(QDate(2020, 6, 1), QTime(14, 30, 5), QTimeZone("Europe/Berlin"));
    const QByteArray xml = PropertyList::toXml(berlin);
    EXPECT_TRUE(xml.contains("<date>2020-06-01T12:30:05Z</date>")) << xml.toStdString();
    const auto back = PropertyList::fromXml(xml);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toDateTime(), berlin);
    EXPECT_EQ(back->toDateTime().timeSpec(), Qt::UTC);
}

TEST(PropertyListTest, RealsUseAPointUnderADecimalCommaLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string previousNumeric = std::setlocale(LC_NUMERIC, nullptr);
    const bool haveCLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (!haveCLocale)
        std::cerr << "de_DE.UTF-8 is not installed; only the Qt default locale is German\n";

    const QVariantList values{0.5, 1234567.25, -3.75e-7, 1.5f};
    const QByteArray xml = PropertyList::toXml(values);
    const auto back =
        PropertyList::fromXml("<plist><array><real>0.5</real><real>1234567.25</real></array></plist>");

    std::setlocale(LC_NUMERIC, previousNumeric.c_str());
    QLocale::setDefault(previous);

    EXPECT_TRUE(xml.contains("<real>0.5</real>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<real>1234567.25</real>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<real>-3.75e-07</real>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<real>1.5</real>")) << xml.toStdString();
    EXPECT_FALSE(xml.contains(',')) << xml.toStdString();
    ASSERT_TRUE(back.has_value());
    expectSameTyped(QVariantList{0.5, 1234567.25}, *back);
}

TEST(PropertyListTest, RejectsMalformedAndHostileInput)
{
    struct Case
    {
        const char *name;
        QByteArray xml;
    };
    const Case cases[] = {
        {"empty input", ""},
        {"not xml", "this is plain text, not a property list"},
        {"wrong root", "<?xml version=\"1.0\"?><html><body/></html>"},
        {"bare value without plist", "<dict><key>a</key><string>b</string></dict>"},
        {"empty plist", wrap("")},
        {"two values", wrap("<string>a</string><string>b</string>")},
        {"entity declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
         "<plist version=\"1.0\"><string>&b;</string></plist>"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<plist version=\"1.0\"><string>&x;</string></plist>"},
        {"undeclared entity", wrap("<string>&nbsp;</string>")},
        {"integer not a number", wrap("<integer>abc</integer>")},
        {"integer with fraction", wrap("<integer>1.5</integer>")},
        {"integer empty", wrap("<integer/>")},
        {"integer too large", wrap("<integer>99999999999999999999999</integer>")},
        {"real with comma", wrap("<real>1,5</real>")},
        {"real empty", wrap("<real></real>")},
        {"bad date", wrap("<date>yesterday</date>")},
        {"bad base64", wrap("<data>@@@@</data>")},
        {"unterminated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b"},
        {"unterminated dict", wrap("<dict><key>a</key><string>b</string>")},
        {"mismatched tags", wrap("<array><string>a</array></string>")},
        {"dict key without value", wrap("<dict><key>a</key></dict>")},
        {"dict key followed by key", wrap("<dict><key>a</key><key>b</key><true/></dict>")},
        {"dict value without key", wrap("<dict><string>a</string></dict>")},
        {"key outside dict", wrap("<array><key>a</key></array>")},
        {"unknown element", wrap("<array><float>1</float></array>")},
        {"element inside string", wrap("<string>a<b/>c</string>")},
        {"text between values", wrap("<array>loose<true/></array>")},
        {"true with content", wrap("<true>yes</true>")},
        {"content after plist", wrap("<true/>") + "<plist><true/></plist>"},
        {"too deep", nested(600)},
        {"invalid UTF-8 in string", wrap("<string>caf\xc3</string>")},
        {"control character in string", wrap("<string>bell\x07</string>")},
        {"reference to NUL", wrap("<string>&#0;</string>")},
        {"reference to a surrogate", wrap("<string>&#xD800;</string>")},
        {"CDATA end in text", wrap("<string>a]]>b</string>")},
        {"number closed by another tag", wrap("<array><integer>1</real></array>")},
        {"plist not closed", QByteArray(wrap("<true/>")).replace("</plist>", "</plst>")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto result = PropertyList::fromXml(c.xml, &error);
        EXPECT_FALSE(result.has_value());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(PropertyListTest, AcceptsLenientForms)
{
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!-- written by hand -->\n"
                           "<plist version=\"1.0\"><dict>\n"
                           "  <key>empty</key><string/>\n"
                           "  <key>data</key><data>\n\t\tAAEC\n\t\t/w==  \n\t</data>\n"
                           "  <key>spaced</key><integer> 42 </integer>\n"
                           "  <key>cdata</key><string><![CDATA[a<b]]></string>\n"
                           "  <key>escaped</key><string>&amp;&lt;&gt;&quot;&apos;&#13;</string>\n"
                           "</dict></plist>";
    QString error;
    const auto result = PropertyList::fromXml(xml, &error);
    ASSERT_TRUE(result.has_value()) << error.toStdString();
    expectSameTyped(QVariantMap{{QStringLiteral("empty"), QString()},
                                {QStringLiteral("data"), QByteArray("\x00\x01\x02\xff", 4)},
                                {QStringLiteral("spaced"), qint64(42)},
                                {QStringLiteral("cdata"), QStringLiteral("a<b")},
                                {QStringLiteral("escaped"), QStringLiteral("&<>\"'\r")}},
                    *result);

    // The deepest document the reader takes; the writer refuses anything deeper.
    EXPECT_TRUE(PropertyList::fromXml(nested(512)).has_value());
    QVariant deep = QVariantList();
    for (int i = 0; i < 512; ++i)
        deep = QVariantList{deep};
    EXPECT_TRUE(PropertyList::toXml(deep).isEmpty());
}

// Each limit takes what lies at it and refuses what lies beyond, with the reason, whether the document
// goes through the fast reader or (with a comment) through the general one.
TEST(PropertyListTest, RefusesWhatExceedsItsLimits)
{
    PropertyListLimits limits;
    limits.maxDepth = 4;
    limits.maxValues = 6;
    limits.maxStringLength = 8;
    limits.maxBytes = 400;
    struct Case
    {
        const char *name;
        QByteArray body;
        const char *refusal; // part of the reason; nullptr: read
    } cases[] = {
        {"six values", "<array><true/><true/><true/><true/><true/></array>", nullptr},
        {"seven values", "<array><true/><true/><true/><true/><true/><true/></array>", "more than 6 values"},
        {"keys count too", "<dict><key>a</key><true/><key>b</key><true/><key>c</key><true/></dict>",
         "more than 6 values"},
        {"four levels", "<array><array><array><array/></array></array></array>", nullptr},
        {"five levels", "<array><array><array><array><array/></array></array></array></array>", "nesting"},
        {"string at the limit", "<string>12345678</string>", nullptr},
        {"string beyond", "<string>123456789</string>", "longer than 8"},
        {"string beyond by references",
         "<string>&#x41;&#x41;&#x41;&#x41;&#x41;&#x41;&#x41;&#x41;&#x41;</string>", "longer than 8"},
        {"key beyond", "<dict><key>123456789</key><true/></dict>", "longer than 8"},
        {"data at the limit", "<data>MTIzNDU2Nzg=</data>", nullptr},
        {"data beyond", "<data>MTIzNDU2Nzg5</data>", "longer than 8"},
        {"document beyond", "<string>" + QByteArray(400, ' ') + "</string>", "400 bytes"},
    };
    for (const Case &c : cases) {
        for (const bool general : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (general ? ", general reader" : ", fast reader"));
            const QByteArray xml = wrap((general ? "<!-- c -->" : "") + c.body);
            QString error;
            const auto result = PropertyList::fromXml(xml, &error, limits);
            if (!c.refusal) {
                EXPECT_TRUE(result.has_value()) << error.toStdString();
                continue;
            }
            EXPECT_FALSE(result.has_value());
            EXPECT_TRUE(error.contains(QLatin1String(c.refusal))) << error.toStdString();
        }
    }
}

// A file beyond the size limit is refused before it is read: the reader never holds it.
TEST(PropertyListTest, FileBeyondTheSizeLimitIsNotRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.xml"));
    const QVariantMap small{{QStringLiteral("title"), QStringLiteral("Week 3")}};
    ASSERT_TRUE(PropertyList::writeFile(path, small));
    ASSERT_TRUE(PropertyList::readDictionary(path).has_value());
    {
        // Sparse: takes no room on the disk.
        QFile file(path);
        ASSERT_TRUE(file.resize(PropertyListLimits().maxBytes + 1));
    }
    QString error;
    EXPECT_FALSE(PropertyList::readDictionary(path, &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("bytes a property list may have"))) << error.toStdString();
}

// Text is read as any XML parser reads it, whether the document is plain or uses comments, CDATA
// or CR LF line ends.
TEST(PropertyListTest, ReadsTextAsXmlDefinesIt)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        QString expected;
    };
    const Case cases[] = {
        {"plain", "<string>plain text</string>", QStringLiteral("plain text")},
        {"predefined entities", "<string>a &amp; b &lt;c&gt; &quot;&apos;</string>",
         QStringLiteral("a & b <c> \"'")},
        {"raw greater-than", "<string>a > b</string>", QStringLiteral("a > b")},
        {"character references", "<string>&#13;&#x41;&#x1F600;</string>",
         QStringLiteral("\rA") + QString::fromUcs4(U"\U0001F600", 1)},
        {"raw UTF-8", "<string>caf\xc3\xa9 \xf0\x9f\x98\x80</string>",
         QStringLiteral("caf\u00e9 ") + QString::fromUcs4(U"\U0001F600", 1)},
        {"CR LF becomes LF", "<string>one\r\ntwo\rthree</string>", QStringLiteral("one\ntwo\nthree")},
        {"comment inside", "<string>a<!-- note -->b</string>", QStringLiteral("ab")},
        {"tabs and newlines kept", "<string>\ta\n</string>", QStringLiteral("\ta\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto result =
            PropertyList::fromXml(wrap("<dict><key>k&amp;</key>" + c.body + "</dict>"), &error);
        ASSERT_TRUE(result.has_value()) << error.toStdString();
        expectSameTyped(QVariantMap{{QStringLiteral("k&"), c.expected}}, *result);
    }
}

// A note's per-character arrays: hundreds of thousands of values, read back exactly and in the
// same layout whichever way the document is laid out.
TEST(PropertyListTest, LargeNoteArraysRoundTrip)
{
    QVariantList reals, integers, universal;
    for (int i = 0; i < 20000; ++i) {
        reals.append(i * 0.173 + (i % 97) * 1e-4);
        integers.append(qint64(i % 3 == 0 ? -i : i));
        universal.append(QVariantMap{{QStringLiteral("urlIndex"), qint64(-1)},
                                     {QStringLiteral("timecode"), -1.0},
                                     {QStringLiteral("audiotimecode"), 12.5}});
    }
    reals.append(std::numeric_limits<double>::infinity());
    integers.append(std::numeric_limits<qint64>::min());
    integers.append(std::numeric_limits<qint64>::max());
    const QVariantMap note{{QStringLiteral("charTimecodes"), reals},
                           {QStringLiteral("highlighting"), integers},
                           {QStringLiteral("universalTCs"), universal}};
    const QByteArray xml = PropertyList::toXml(note);
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_TRUE(xml.contains("\t\t<dict>\n\t\t\t<key>audiotimecode</key>\n\t\t\t<real>12.5</real>\n"));

    // The same document with a comment and CR LF line ends goes through the general reader.
    QByteArray unusual = xml;
    unusual.replace("\n", "\r\n").replace("<plist version=\"1.0\">", "<plist version=\"1.0\"><!-- c -->");
    for (const QByteArray &document : {xml, unusual}) {
        QString error;
        const auto back = PropertyList::fromXml(document, &error);
        ASSERT_TRUE(back.has_value()) << error.toStdString();
        expectSameTyped(note, *back);
        EXPECT_EQ(PropertyList::toXml(*back), xml);
    }

    // Files are written in pieces: the bytes match, and a value that fails after several pieces
    // have gone out still leaves the old file alone and no temporary file behind.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("note.xml"));
    QString error;
    ASSERT_TRUE(PropertyList::writeFile(path, note, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), xml);
    file.close();
    QVariantMap broken = note;
    broken.insert(QStringLiteral("zzz"), QStringLiteral("bell\x07"));
    EXPECT_FALSE(PropertyList::writeFile(path, broken, &error));
    EXPECT_TRUE(error.contains(QLatin1String("/zzz"))) << error.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), xml);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("note.xml")});
}

TEST(PropertyListTest, WriteErrorsNameWhereTheValueSits)
{
    const QVariantMap root{{QStringLiteral("notes"),
                            QVariantList{1, QVariantMap{{QStringLiteral("title"), QString(QChar(0))}}}}};
    QString error;
    EXPECT_TRUE(PropertyList::toXml(root, &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("/notes[1]/title"))) << error.toStdString();
}

TEST(PropertyListTest, RefusesValuesWithoutAPropertyListForm)
{
    struct Case
    {
        const char *name;
        QVariant value;
    };
    const Case cases[] = {
        {"control character in string", QVariantList{QStringLiteral("bell\x07")}},
        {"NUL in string", QString(QChar(0))},
        {"control character in key", QVariantMap{{QStringLiteral("esc\x1b"), 1}}},
        {"lone surrogate", QString(QChar(0xD800))},
        {"non-character U+FFFF", QString(QChar(0xFFFF))},
        {"invalid variant", QVariant()},
        {"nested invalid variant", QVariantMap{{QStringLiteral("a"), QVariantList{1, QVariant()}}}},
        {"url", QUrl(QStringLiteral("https://example.org"))},
        {"point", QPoint(1, 2)},
        {"invalid date", QDateTime()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_TRUE(PropertyList::toXml(c.value, &error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(PropertyListTest, WriteFileLeavesTheOldFileWhenItFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("note.xml"));
    const QVariantMap original{{QStringLiteral("title"), QStringLiteral("first")}};
    QString error;
    ASSERT_TRUE(PropertyList::writeFile(path, original, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // A value that cannot be written leaves the file as it was.
    EXPECT_FALSE(
        PropertyList::writeFile(path, QVariantMap{{QStringLiteral("bad"), QStringLiteral("\x01")}}, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    // A missing folder is an error, not a success.
    error.clear();
    EXPECT_FALSE(PropertyList::writeFile(dir.filePath(QStringLiteral("missing/note.xml")), original, &error));
    EXPECT_FALSE(error.isEmpty());

    // A folder that cannot be written to.
    {
        ReadOnlyFolder readOnly(dir.path());
        if (readOnly.active()) {
            EXPECT_FALSE(PropertyList::writeFile(
                path, QVariantMap{{QStringLiteral("title"), QStringLiteral("second")}}));
        } else {
            std::cerr << "cannot make a folder read-only here; that case is not checked\n";
        }
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("note.xml")});

    const auto map = PropertyList::readDictionary(path, &error);
    ASSERT_TRUE(map.has_value()) << error.toStdString();
    expectSameTyped(original, *map);
}

TEST(PropertyListTest, ReadingFilesReportsWhatIsWrong)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    EXPECT_FALSE(PropertyList::readFile(dir.filePath(QStringLiteral("absent.xml")), &error).has_value());
    EXPECT_FALSE(error.isEmpty());

    const QString arrayPath = dir.filePath(QStringLiteral("array.xml"));
    ASSERT_TRUE(PropertyList::writeFile(arrayPath, QVariantList{1, 2}));
    EXPECT_TRUE(PropertyList::readFile(arrayPath).has_value());
    error.clear();
    EXPECT_FALSE(PropertyList::readDictionary(arrayPath, &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("dictionary"))) << error.toStdString();

    const QString brokenPath = dir.filePath(QStringLiteral("broken.xml"));
    QFile broken(brokenPath);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(PropertyList::toXml(QVariantMap{{QStringLiteral("a"), 1}}).left(120));
    broken.close();
    error.clear();
    EXPECT_FALSE(PropertyList::readDictionary(brokenPath, &error).has_value());
    EXPECT_TRUE(error.contains(brokenPath)) << error.toStdString();
}

TEST(PropertyListTest, ReferenceDateHelpers)
{
    EXPECT_EQ(PropertyList::secondsSinceReferenceDate(utc(2001, 1, 1, 0, 0, 0)), 0.0);
    EXPECT_EQ(PropertyList::secondsSinceReferenceDate(utc(2001, 1, 2, 0, 0, 0)), 86400.0);
    EXPECT_EQ(PropertyList::secondsSinceReferenceDate(utc(2000, 12, 31, 23, 59, 59)), -1.0);
    EXPECT_EQ(PropertyList::dateFromSecondsSinceReferenceDate(86400.5),
              utc(2001, 1, 2, 0, 0, 0).addMSecs(500));
    EXPECT_EQ(PropertyList::dateFromSecondsSinceReferenceDate(-1.0).timeSpec(), Qt::UTC);
    EXPECT_FALSE(PropertyList::dateFromSecondsSinceReferenceDate(std::nan("")).isValid());
    EXPECT_TRUE(std::isnan(PropertyList::secondsSinceReferenceDate(QDateTime())));

    const double before = PropertyList::secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
    const double now = PropertyList::nowSinceReferenceDate();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 5.0);
}
