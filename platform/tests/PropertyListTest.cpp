/*
 * Holds the XML property list reader and writer to exact types, bytes, limits and error texts.
 * Many documents go through readChecked, which reads them with the byte reader, the token reader,
 * the typed dictionary entry and the key-keeping entry and demands that the results agree. Helpers
 * ahead of the tests build documents and compare values without letting 1 pass for 1.0. Later
 * tests cover files, skipped keys, record columns and chunked reading, with a simpler way of
 * reading as the reference. Chunk settings outlive a single call, so tests that change them put
 * them back through a scope object.
 */
#include "PropertyList.h"
#include "PropertyListRules.h"
#include "PropertyListTokenReader.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPoint>
#include <QSet>
#include <QStringEncoder>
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
    // The path grows with the recursion, so a mismatch deep in a document is reported with traces
    // such as "root/inner/deeper[0]" and not just with two unequal values.
    SCOPED_TRACE(where);
    // The type comes first because the value comparison at the end would let an integer 1 pass for
    // a real 1.0. A failed ASSERT leaves only this call: the caller goes on with the siblings, so
    // one run can show several differences.
    ASSERT_EQ(expected.typeId(), actual.typeId()) << expected.typeName() << " vs " << actual.typeName();
    if (expected.typeId() == QMetaType::QVariantMap) {
        const QVariantMap e = expected.toMap(), a = actual.toMap();
        // Comparing the key lists first means the lookup in the loop cannot meet a missing key,
        // which would come back as an invalid variant and be reported as a wrong type.
        ASSERT_EQ(e.keys(), a.keys());
        for (auto it = e.cbegin(); it != e.cend(); ++it)
            expectSameTyped(it.value(), a.value(it.key()), where + "/" + it.key().toStdString());
    } else if (expected.typeId() == QMetaType::QVariantList) {
        const QVariantList e = expected.toList(), a = actual.toList();
        // Equal sizes are needed before the loop, which indexes the actual list with positions of
        // the expected one.
        ASSERT_EQ(e.size(), a.size());
        for (qsizetype i = 0; i < e.size(); ++i)
            expectSameTyped(e.at(i), a.at(i), where + "[" + std::to_string(i) + "]");
    } else if (expected.typeId() == QMetaType::Double && std::isnan(expected.toDouble())) {
        // NaN is unequal to itself, so a correctly read nan would fail the plain comparison below.
        // The type check above already guarantees that the actual value is a double.
        EXPECT_TRUE(std::isnan(actual.toDouble()));
    } else {
        EXPECT_EQ(expected, actual);
    }
}

// The typed dictionary as the plain map fromXml gives; each key must sit in one part only.
QVariantMap flattened(const PropertyListDictionary &typed)
{
    QVariantMap map = typed.values;
    for (auto it = typed.reals.cbegin(); it != typed.reals.cend(); ++it) {
        // The insert below would silently replace an entry of the same name, so a key that the
        // reader put into two parts is caught here, before the evidence is gone.
        EXPECT_FALSE(map.contains(it.key())) << it.key().toStdString();
        QVariantList list;
        for (const double value : it.value())
            list.append(value);
        map.insert(it.key(), list);
    }
    for (auto it = typed.integers.cbegin(); it != typed.integers.cend(); ++it) {
        EXPECT_FALSE(map.contains(it.key())) << it.key().toStdString();
        QVariantList list;
        // Each number is boxed as a qint64, the type fromXml gives an integer within the signed
        // range. With a narrower type the typed comparison in readChecked would fail although the
        // numbers are equal.
        for (const qint64 value : it.value())
            list.append(value);
        map.insert(it.key(), list);
    }
    for (auto it = typed.records.cbegin(); it != typed.records.cend(); ++it) {
        EXPECT_FALSE(map.contains(it.key())) << it.key().toStdString();
        // Records are kept by column, so they are turned back into one dictionary per entry before
        // they can be compared with what the token reader gives.
        map.insert(it.key(), it.value().toVariants());
    }
    return map;
}

// Reads with the byte reader the application uses and checks it against the token reader: the
// same value, or both refuse with a reason. The typed dictionary entry must agree as well.
std::optional<QVariant> readChecked(const QByteArray &xml, QString *errorText = nullptr,
                                    const PropertyListLimits &limits = {})
{
    // Only the first 300 bytes go into the trace, because some callers pass documents of many
    // thousand bytes and each failure would print them whole.
    SCOPED_TRACE("document: " + xml.left(300).toStdString());
    QString error, judgeError, typedError;
    auto result = PropertyList::fromXml(xml, &error, limits);
    const auto judged = PropertyListTokenReader::fromXml(xml, &judgeError, limits);
    // Neither reader may accept what the other refuses. The two error texts are not compared, only
    // shown, since the readers word their reasons differently where they like.
    EXPECT_EQ(result.has_value(), judged.has_value())
        << "byte reader: " << error.toStdString() << "\ntoken reader: " << judgeError.toStdString();
    if (result && judged)
        expectSameTyped(*judged, *result);
    if (!result) {
        // A refusal says on which line it happened, or speaks of bytes when the size of the whole
        // document is the reason and no line can be given.
        EXPECT_TRUE(error.startsWith(QLatin1String("line ")) || error.contains(QLatin1String("bytes")))
            << error.toStdString();
    }
    const auto typed = PropertyList::dictionaryFromXml(xml, &typedError, limits);
    const bool isMap = judged && judged->typeId() == QMetaType::QVariantMap;
    // The typed entry succeeds exactly for a dictionary at the root. An array root is a valid
    // document for fromXml but not here, and then the check further down wants an error text.
    EXPECT_EQ(typed.has_value(), isMap) << typedError.toStdString();
    if (typed && isMap)
        expectSameTyped(*judged, flattened(*typed), "typed");
    if (!typed) {
        EXPECT_FALSE(typedError.isEmpty());
    }
    // Keeping every other key (and one the document lacks) gives those keys as the judge read them.
    if (isMap) {
        const QVariantMap whole = judged->toMap();
        QSet<QString> keep{QStringLiteral("not in the document")};
        QVariantMap kept;
        for (auto it = whole.cbegin(); it != whole.cend(); ++it) {
            // The set starts with one foreign key, so its odd size keeps the first key. That makes
            // it two, so the second key only adds a name with " other" appended, and the size is
            // odd again. For the keys a, b, c the kept ones are a and c, with "b other" as a near
            // miss.
            if (keep.size() % 2) {
                keep.insert(it.key());
                kept.insert(it.key(), it.value());
            } else {
                keep.insert(it.key() + QStringLiteral(" other"));
            }
        }
        QString keptError;
        const auto partial = PropertyList::dictionaryFromXmlKeeping(xml, keep, &keptError, limits);
        EXPECT_TRUE(partial.has_value()) << keptError.toStdString();
        // The kept map is built from the token reader's values, so this checks both that the
        // unwanted keys are absent and that skipping them did not disturb the ones after them.
        if (partial)
            expectSameTyped(kept, *partial, "kept");
    }
    if (errorText)
        *errorText = error;
    return result;
}

// Writes a value and reads it back through readChecked. An empty result is the writer's sign of
// failure. If reading fails, an invalid variant is returned, so the caller's comparison fails and
// nothing empty is dereferenced.
QVariant roundTrip(const QVariant &value)
{
    QString error;
    const QByteArray xml = PropertyList::toXml(value, &error);
    EXPECT_FALSE(xml.isEmpty()) << error.toStdString();
    const auto back = readChecked(xml, &error);
    EXPECT_TRUE(back.has_value()) << error.toStdString() << "\n" << xml.toStdString();
    return back.value_or(QVariant());
}

QByteArray wrap(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// Builds as many arrays inside each other as asked, the innermost one empty. A depth of 512 is the
// deepest that the default limits take, and 600 is used as a document that is too deep.
QByteArray nested(int depth)
{
    return wrap(QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth));
}

// Makes a folder unwritable for the lifetime of the object: by its mode bits, and for root (whom
// the mode bits do not stop) by the immutable attribute where the file system has one.
class ReadOnlyFolder
{
public:
    // An ordinary user only needs the write bit taken away. For root the folder is opened and
    // marked immutable instead, which takes privileges and a file system with that attribute.
    // Neither way is certain to work, so nothing is reported here and the caller must ask
    // active().
    explicit ReadOnlyFolder(const QString &path) : m_path(QFile::encodeName(path))
    {
        if (geteuid() != 0) {
            m_mode = chmod(m_path.constData(), 0500) == 0;
            return;
        }
        // The descriptor stays open for the life of the object, because the destructor clears the
        // attribute through it.
        m_fd = open(m_path.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (m_fd >= 0 && ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // The bit is added to the flags just read, so other attributes the folder has are
            // kept.
            flags |= FS_IMMUTABLE_FL;
            m_immutable = ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    // Undoes only what the constructor managed to do. It must run before the temporary folder is
    // removed, as entries cannot be deleted from a folder that is still read-only, so the object
    // belongs in a scope inside that of the QTemporaryDir.
    ~ReadOnlyFolder()
    {
        if (m_mode)
            chmod(m_path.constData(), 0700);
        if (m_immutable) {
            int flags = 0;
            // The flags are read again, so an attribute changed in the meantime is not put back to
            // an old state.
            if (ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
            }
        }
        if (m_fd >= 0)
            close(m_fd);
    }
    // False means the folder can still be written to, and a test that expects a write to fail
    // would then prove nothing.
    bool active() const { return m_mode || m_immutable; }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_mode = false;
    bool m_immutable = false;
};

// Fixing the zone to UTC keeps the expected texts and second counts independent of the zone of the
// machine that runs the tests.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

} // namespace

TEST(PropertyListTest, RoundTripKeepsEveryTypeNested)
{
    QByteArray binary;
    // Multiplying by 7, an odd number, makes the low byte run through all 256 values before it
    // repeats, for example 37 * 7 = 259 gives byte 3. The 300 bytes thus hold every byte value at
    // least once, zero included.
    for (int i = 0; i < 300; ++i)
        binary.append(char(i * 7));
    const QVariantMap inner{
        {QStringLiteral("empty dict"), QVariantMap()},
        {QStringLiteral("empty array"), QVariantList()},
        {QStringLiteral("deeper"),
         QVariantList{QVariantList{QVariantMap{{QStringLiteral("x"), qint64(-1)}}}}},
    };
    // The CR LF in the first string survives only if the writer spells the carriage return as a
    // reference, because a parser turns a literal CR LF into one line feed. The reals take in the
    // smallest positive double, 5e-324, and the largest negative one. The last list puts 1, 1.0,
    // "1", true and the byte "1" side by side, so losing a type shows at once.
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
    // The element is the text the writer must produce. The last two fields describe what reading
    // it gives, which can differ from the value written, because narrower types widen.
    struct Case
    {
        const char *name;
        QVariant value;
        const char *element;
        int readType;
        QVariant readValue;
    };
    // Integers come back as qint64 and only those beyond it as quint64: 18446744073709551615 is
    // the one such case here. The float 0.1f must be written as 0.1, with the digits a float needs
    // and not those of its widened value, and so reads back as the double 0.1.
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
        // The line feeds on both sides make sure that the element fills its line. A root value has
        // no indentation, so nothing stands between the line feed and the tag.
        EXPECT_TRUE(xml.contains(QByteArray("\n") + c.element + "\n")) << xml.toStdString();
        const auto back = PropertyList::fromXml(xml);
        ASSERT_TRUE(back.has_value());
        // Checked apart from the value, because comparing the variants alone would accept a real
        // 1.0 where an integer 1 is expected.
        EXPECT_EQ(back->typeId(), c.readType);
        EXPECT_EQ(*back, c.readValue);
    }
}

TEST(PropertyListTest, OtherContainersAreWrittenAsArraysAndDictionaries)
{
    // The second record is an empty map and must stay as an empty dictionary, not vanish from the
    // list.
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
    // What comes back is made of the reader's own types only: string lists and number lists become
    // variant lists, both kinds of hash become maps, and int becomes qint64. Maps are sorted by
    // key, so the order in which a hash gives its entries does not matter.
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
    // The keys are given out of order on purpose, as the map sorts them and the text below lists
    // them from blank to when. The byte array needs its explicit length because its first byte is
    // zero, which would end a plain C string at once.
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
    // Each nesting level adds one tab, and the value of the root starts without any. Base64 text
    // stands on lines of its own at the same depth as its data tag, here AAEC/w== for the bytes 00
    // 01 02 ff. Empty containers shrink to a single tag, but an empty string keeps both of its
    // tags.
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
    // Berlin is two hours ahead of UTC in June, so 14:30:05 there must be written as 12:30:05Z.
    const QDateTime berlin(QDate(2020, 6, 1), QTime(14, 30, 5), QTimeZone("Europe/Berlin"));
    const QByteArray xml = PropertyList::toXml(berlin);
    EXPECT_TRUE(xml.contains("<date>2020-06-01T12:30:05Z</date>")) << xml.toStdString();
    const auto back = PropertyList::fromXml(xml);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toDateTime(), berlin);
    // Date comparison goes by the moment in time, so the line above would also accept a result in
    // Berlin time. The time spec is what shows that the reader gives UTC.
    EXPECT_EQ(back->toDateTime().timeSpec(), Qt::UTC);
}

TEST(PropertyListTest, RealsUseAPointUnderADecimalCommaLocale)
{
    // A default-constructed QLocale takes on the default locale in force, so this has to come
    // before setDefault.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because the pointer setlocale returns may be overwritten by the next
    // call, which follows at once.
    const std::string previousNumeric = std::setlocale(LC_NUMERIC, nullptr);
    // Qt's default locale and the C library's numeric locale are separate settings, and number
    // formatting could follow either. If the German C locale is not installed, setlocale returns
    // null and changes nothing, so the test goes on with the Qt half.
    const bool haveCLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (!haveCLocale)
        std::cerr << "de_DE.UTF-8 is not installed; only the Qt default locale is German\n";

    const QVariantList values{0.5, 1234567.25, -3.75e-7, 1.5f};
    const QByteArray xml = PropertyList::toXml(values);
    const auto back =
        PropertyList::fromXml("<plist><array><real>0.5</real><real>1234567.25</real></array></plist>");

    // Both locales are put back before the first check. A failed ASSERT returns from the test
    // early and would otherwise leave German number formats to the tests that run after it.
    std::setlocale(LC_NUMERIC, previousNumeric.c_str());
    QLocale::setDefault(previous);

    EXPECT_TRUE(xml.contains("<real>0.5</real>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<real>1234567.25</real>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<real>-3.75e-07</real>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<real>1.5</real>")) << xml.toStdString();
    // No text in this list contains a comma, so a single one in the output can only be a decimal
    // comma or a group separator.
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
    // Each entry breaks one rule, so a failure names the rule. The entity cases declare their own
    // entities: &b; would stand for four copies of a ten-letter text and &x; for a file on disk,
    // and both must be refused instead of expanded. The nesting of 600 arrays lies beyond the 512
    // that the default limits allow.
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
        const auto result = readChecked(c.xml, &error);
        // Agreement of the readers was checked inside readChecked, where both accepting the
        // document would pass. This is the line that demands a refusal.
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
    const auto result = readChecked(xml, &error);
    ASSERT_TRUE(result.has_value()) << error.toStdString();
    // Surrounding blanks are dropped from the number and the base64 text, while &#13; still gives
    // a carriage return, because references are not subject to line end conversion.
    expectSameTyped(QVariantMap{{QStringLiteral("empty"), QString()},
                                {QStringLiteral("data"), QByteArray("\x00\x01\x02\xff", 4)},
                                {QStringLiteral("spaced"), qint64(42)},
                                {QStringLiteral("cdata"), QStringLiteral("a<b")},
                                {QStringLiteral("escaped"), QStringLiteral("&<>\"'\r")}},
                    *result);

    // The deepest document the reader takes; the writer refuses anything deeper.
    EXPECT_TRUE(readChecked(nested(512)).has_value());
    QVariant deep = QVariantList();
    // The innermost list is one level and the loop wraps it 512 times, which makes 513 levels, one
    // more than the reader takes.
    for (int i = 0; i < 512; ++i)
        deep = QVariantList{deep};
    EXPECT_TRUE(PropertyList::toXml(deep).isEmpty());
}

// Each limit takes what lies at it and refuses what lies beyond, with the reason, in the plain layout
// and with markup (a comment) that leaves the plain path.
TEST(PropertyListTest, RefusesWhatExceedsItsLimits)
{
    // Small limits let each case cross one of them with a short document. The 400 bytes leave room
    // for the declaration and the plist tags, so the other cases fail or pass for the reason they
    // name and not for their size.
    PropertyListLimits limits;
    limits.maxDepth = 4;
    limits.maxValues = 6;
    limits.maxStringLength = 8;
    limits.maxBytes = 400;
    struct Case
    {
        // Containers and keys count as values too: an array with five elements makes six, and a
        // dictionary with three pairs makes 1 + 3 + 3 = 7. String length is counted after
        // decoding, so nine references are nine characters. Data is measured in decoded bytes:
        // both base64 texts are twelve characters long, but they hold eight and nine bytes.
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
            SCOPED_TRACE(std::string(c.name) + (general ? ", with a comment" : ", plain"));
            // The comment stands between the plist tag and the value, so the second round tests
            // the same limit on the general path of the reader.
            const QByteArray xml = wrap((general ? "<!-- c -->" : "") + c.body);
            QString error;
            const auto result = readChecked(xml, &error, limits);
            if (!c.refusal) {
                EXPECT_TRUE(result.has_value()) << error.toStdString();
                continue;
            }
            EXPECT_FALSE(result.has_value());
            // The expected fragment names the limit, which keeps a case from passing because some
            // other limit was hit first. The document of 400 spaces shows the order: its string is
            // also too long, yet the size in bytes must be the reason given.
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
    // Proves that the file is readable before it grows, so the later refusal comes from the growth
    // alone.
    ASSERT_TRUE(PropertyList::readDictionary(path).has_value());
    {
        // Sparse: takes no room on the disk.
        QFile file(path);
        // The size goes exactly one byte past the limit. The added part reads as zero bytes, which
        // would be bad XML, so the wording of the error below tells whether the size was checked
        // before the content.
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
    // A carriage return written as &#13; stays one, while raw CR LF and a lone raw CR each become
    // one line feed. The emoji is built with fromUcs4 because it takes two UTF-16 units in a
    // QString.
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
        // The key carries an entity as well, so every case also checks that keys are decoded like
        // other text.
        const auto result = readChecked(wrap("<dict><key>k&amp;</key>" + c.body + "</dict>"), &error);
        ASSERT_TRUE(result.has_value()) << error.toStdString();
        expectSameTyped(QVariantMap{{QStringLiteral("k&"), c.expected}}, *result);
    }

    // Plain runs are told from the rest sixteen bytes at a time: whatever needs more than a byte
    // per character, at any place in and around a block, is still read as XML defines it.
    struct Inside
    {
        // Bytes to place inside a run of plain letters, and the characters that must come out
        // there.
        QByteArray bytes;
        std::optional<QString> expected; // nullopt: the document is refused
    };
    // Some entries differ only slightly from an allowed one: a lone ] is ordinary text but ]]> is
    // not, and 0x7f is a legal character in XML while 0x01 is not.
    const Inside insides[] = {
        {"&amp;", QStringLiteral("&")}, {"\xc3\xa9", QStringLiteral("\u00e9")},
        {"\r\n", QStringLiteral("\n")}, {"\x7f", QStringLiteral("\u007f")},
        {"]", QStringLiteral("]")},     {"\t", QStringLiteral("\t")},
        {"\x01", std::nullopt},         {"]]>", std::nullopt},
    };
    for (const Inside &inside : insides) {
        for (int at = 0; at <= 40; ++at) {
            SCOPED_TRACE(inside.bytes.toStdString() + " at " + std::to_string(at));
            const QByteArray before(at, 'x');
            const QByteArray after(40 - at, 'y');
            const auto result = readChecked(
                wrap("<dict><key>k</key><string>" + before + inside.bytes + after + "</string></dict>"));
            ASSERT_EQ(result.has_value(), inside.expected.has_value());
            if (result) {
                EXPECT_EQ(result->toMap().value(QStringLiteral("k")).toString(),
                          QString::fromLatin1(before) + *inside.expected + QString::fromLatin1(after));
            }
        }
    }
}

// A note's per-character arrays: hundreds of thousands of values, read back exactly and in the
// same layout whichever way the document is laid out.
TEST(PropertyListTest, LargeNoteArraysRoundTrip)
{
    QVariantList reals, integers, universal;
    // The factors give reals with long and varied digits instead of round ones, so a writer that
    // drops digits is noticed. Every third integer is negated, for example 3 becomes -3 while 4
    // stays 4.
    for (int i = 0; i < 20000; ++i) {
        reals.append(i * 0.173 + (i % 97) * 1e-4);
        integers.append(qint64(i % 3 == 0 ? -i : i));
        universal.append(QVariantMap{{QStringLiteral("urlIndex"), qint64(-1)},
                                     {QStringLiteral("timecode"), -1.0},
                                     {QStringLiteral("audiotimecode"), 12.5}});
    }
    // The extremes are added at the end, where a long uniform array could tempt a reader to rely
    // on what came before.
    reals.append(std::numeric_limits<double>::infinity());
    integers.append(std::numeric_limits<qint64>::min());
    integers.append(std::numeric_limits<qint64>::max());
    const QVariantMap note{{QStringLiteral("charTimecodes"), reals},
                           {QStringLiteral("highlighting"), integers},
                           {QStringLiteral("universalTCs"), universal}};
    const QByteArray xml = PropertyList::toXml(note);
    ASSERT_FALSE(xml.isEmpty());
    // Entries of an array inside the root dictionary are indented by two tabs and their keys by
    // three, with the keys sorted, so audiotimecode comes first although it was listed last above.
    EXPECT_TRUE(xml.contains("\t\t<dict>\n\t\t\t<key>audiotimecode</key>\n\t\t\t<real>12.5</real>\n"));

    // The same document with a comment and CR LF line ends reads the same.
    QByteArray unusual = xml;
    unusual.replace("\n", "\r\n").replace("<plist version=\"1.0\">", "<plist version=\"1.0\"><!-- c -->");
    for (const QByteArray &document : {xml, unusual}) {
        QString error;
        const auto back = readChecked(document, &error);
        ASSERT_TRUE(back.has_value()) << error.toStdString();
        expectSameTyped(note, *back);
        // Writing the value again must give the first bytes, also for the document with CR LF and
        // a comment: nothing of the layout it was read from may stick to the value.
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
    // The name sorts after the other three keys, so the long arrays have already been written out
    // when the control character is met. A key that sorts first would fail before any output and
    // leave the cleanup untested.
    broken.insert(QStringLiteral("zzz"), QStringLiteral("bell\x07"));
    EXPECT_FALSE(PropertyList::writeFile(path, broken, &error));
    EXPECT_TRUE(error.contains(QLatin1String("/zzz"))) << error.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), xml);
    // Hidden files are listed too, because a temporary file left behind could have a name that
    // begins with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("note.xml")});
}

TEST(PropertyListTest, WriteErrorsNameWhereTheValueSits)
{
    // The bad title sits in the second element of the list. Indices count from zero, which gives
    // the path /notes[1]/title, and the NUL character is what makes it unwritable.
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
    // The strings hold characters that XML 1.0 does not allow even as references. The URL is
    // refused and not turned into text, although a variant could convert it to a string, since
    // reading it back would then give another type.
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
        // The writer has no separate success flag here: an empty array stands for failure, and the
        // error text has to say why.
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
    // The bytes on disk are the yardstick for each failed write below. They are compared whole, so
    // even a rewrite with the same values in another layout would show.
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
    // The error was cleared first, so the text checked next must come from this call and not from
    // the one before.
    EXPECT_FALSE(PropertyList::writeFile(dir.filePath(QStringLiteral("missing/note.xml")), original, &error));
    EXPECT_FALSE(error.isEmpty());

    // A folder that cannot be written to.
    {
        // The block ends the lock on the folder before the checks that follow and before the
        // temporary folder is removed.
        ReadOnlyFolder readOnly(dir.path());
        // Where neither the mode bits nor the attribute take hold, writing would succeed, so the
        // case is skipped with a message and not counted as a failure.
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

// What a reader under given limits would refuse is never written: the file keeps its old content,
// and what is written reads back under the same limits. Each value is written once at a limit and
// once just beyond it, in each of the forms the writer has (variants, plain number lists, records).
TEST(PropertyListTest, WriteFileRefusesWhatItsReaderWouldRefuse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("note.xml"));
    PropertyListLimits limits;
    limits.maxDepth = 4;
    limits.maxValues = 8;
    limits.maxStringLength = 8;
    // Eight values, no string beyond its limit, and the largest document of all the cases.
    const QVariantList largest(7, QStringLiteral("12345678"));
    // The limit is the exact size of that document, so it must still be accepted while a document
    // a few bytes longer must not.
    limits.maxBytes = PropertyList::toXml(largest).size();
    auto records = [](int entries) {
        PropertyListRecords r;
        // Passing false asks for a column of reals. It is the first column, so its bit in the
        // present mask is 1, the value set below.
        const int k = r.columnOf(QStringLiteral("t"), false);
        for (int i = 0; i < entries; ++i) {
            // The entry has to be appended first: it lengthens the columns and the mask, and only
            // then is there a place i to fill.
            r.appendEntry();
            r.columns[k].reals[i] = i;
            r.present[i] = 1;
        }
        return QVariant::fromValue(r);
    };
    auto nested = [](int levels) {
        QVariant v = QVariantList();
        // Starting at 1 accounts for the empty list made before the loop, so four levels take
        // three wraps.
        for (int i = 1; i < levels; ++i)
            v = QVariantList{v};
        return v;
    };
    const QString s = QStringLiteral("s");
    struct Case
    {
        const char *name;
        QVariant root;
        bool fits;
    } cases[] = {
        {"eight values", QVariantList(7, true), true},
        {"nine values", QVariantList(8, true), false},
        {"number list at the limit", QVariant::fromValue(QList<double>(7, 1.5)), true},
        {"number list beyond", QVariant::fromValue(QList<qint64>(8, 7)), false},
        {"records at the limit", QVariantMap{{s, records(1)}}, true},
        {"records beyond", QVariantMap{{s, records(2)}}, false},
        {"four levels", nested(4), true},
        {"five levels", nested(5), false},
        {"string at the limit", QStringLiteral("12345678"), true},
        {"string beyond", QStringLiteral("123456789"), false},
        {"escaped string beyond", QStringLiteral("<<<<<<<<<"), false},
        {"key beyond", QVariantMap{{QStringLiteral("123456789"), true}}, false},
        {"data at the limit", QByteArray("12345678"), true},
        {"data beyond", QByteArray("123456789"), false},
        {"document at the limit", largest, true},
        {"document beyond",
         QVariantList(6, QStringLiteral("12345678")) + QVariantList{QStringLiteral("1234567&")}, false},
    };
    // This document fits the tight limits itself, so the read further down can succeed after a
    // refused write as well.
    const QByteArray before = "<?xml version=\"1.0\"?><plist version=\"1.0\"><true/></plist>";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(path, before));
        QString error;
        // Starts out true, so the check for a value that fits passes only if writeFile sets the
        // flag to false itself.
        bool beyond = true;
        const bool written = PropertyList::writeFile(path, c.root, &error, limits, &beyond);
        EXPECT_EQ(written, c.fits) << error.toStdString();
        EXPECT_EQ(beyond, !c.fits);
        QString readError;
        const auto read = PropertyList::readFile(path, &readError, limits);
        // Holds whichever way the write went: the file has either the new content, within the
        // limits, or the old one.
        ASSERT_TRUE(read.has_value()) << "a file its reader refuses: " << readError.toStdString();
        if (c.fits) {
            EXPECT_NE(readBytes(path), before);
        } else {
            EXPECT_EQ(readBytes(path), before) << "the old file was replaced";
            EXPECT_FALSE(error.isEmpty());
            // Beyond these limits, but within the usual ones.
            EXPECT_TRUE(PropertyList::writeFile(path, c.root, &error)) << error.toStdString();
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("note.xml")});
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
    // An array is a valid root for readFile, so the refusal by readDictionary next is about the
    // kind of the root and not about the file.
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
    // Someone who gets this message may have many such files, so it has to say which one could not
    // be read.
    EXPECT_TRUE(error.contains(brokenPath)) << error.toStdString();
}

TEST(PropertyListTest, ReferenceDateHelpers)
{
    // Seconds count from the start of 2001 in UTC. Earlier dates are negative, so the last second
    // of 2000 is -1, and a day later is 86400.
    EXPECT_EQ(PropertyList::secondsSinceReferenceDate(utc(2001, 1, 1, 0, 0, 0)), 0.0);
    EXPECT_EQ(PropertyList::secondsSinceReferenceDate(utc(2001, 1, 2, 0, 0, 0)), 86400.0);
    EXPECT_EQ(PropertyList::secondsSinceReferenceDate(utc(2000, 12, 31, 23, 59, 59)), -1.0);
    // The half second must survive as 500 milliseconds and not be cut to a whole second.
    EXPECT_EQ(PropertyList::dateFromSecondsSinceReferenceDate(86400.5),
              utc(2001, 1, 2, 0, 0, 0).addMSecs(500));
    EXPECT_EQ(PropertyList::dateFromSecondsSinceReferenceDate(-1.0).timeSpec(), Qt::UTC);
    // An invalid date and NaN stand for each other in both directions, so a missing date does not
    // turn into the reference date by accident.
    EXPECT_FALSE(PropertyList::dateFromSecondsSinceReferenceDate(std::nan("")).isValid());
    EXPECT_TRUE(std::isnan(PropertyList::secondsSinceReferenceDate(QDateTime())));

    const double before = PropertyList::secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
    const double now = PropertyList::nowSinceReferenceDate();
    EXPECT_GE(now, before);
    // The bound only shows that both use the same clock and origin. Five seconds leave room for a
    // slow machine.
    EXPECT_LT(now - before, 5.0);
}

// The byte reader against the token reader on what a hostile or careless writer produces: every
// document either reads the same in both or is refused by both, with a reason.
TEST(PropertyListTest, ByteReaderAgreesWithTokenReaderOnHostileInput)
{
    const QByteArray utf16 =
        QByteArray("\xFF\xFE", 2) +
        QByteArray(reinterpret_cast<const char *>(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                                                                 "<plist><string>caf\u00e9</string></plist>")
                                                      .utf16()),
                   2 * 65);
    struct Case
    {
        const char *name;
        QByteArray xml;
    };
    // No case says whether it should be accepted. readChecked only demands that the readers agree,
    // so a new case needs nothing but its bytes. Where a definite answer matters, another test
    // states it.
    const Case cases[] = {
        // Wrong types and forms.
        {"string where a dict is", wrap("<string>a</string>")},
        {"integer with plus", wrap("<integer>+7</integer>")},
        {"integer with leading zeros", wrap("<integer>-007</integer>")},
        {"integer at the unsigned top", wrap("<integer>18446744073709551615</integer>")},
        {"integer beyond", wrap("<integer>18446744073709551616</integer>")},
        {"nineteen digits", wrap("<integer>9223372036854775807</integer>")},
        {"integer with a space inside", wrap("<integer>1 2</integer>")},
        {"integer in hex", wrap("<integer>0x10</integer>")},
        {"real forms", wrap("<array><real>1e5</real><real>-.5</real><real>+2.</real><real>INF</real>"
                            "<real>-Infinity</real><real>NaN</real><real>1E-400</real></array>")},
        {"real with no digits", wrap("<real>.</real>")},
        {"real spelled with a reference", wrap("<real>1&#46;5</real>")},
        {"integer with a non-breaking space", wrap("<integer>\xc2\xa0"
                                                   "5</integer>")},
        {"true with spaces", wrap("<true> \n </true>")},
        {"false with a comment", wrap("<false><!-- no --></false>")},
        {"date without zone", wrap("<date>2020-01-02T03:04:05</date>")},
        {"date with offset", wrap("<date>2020-01-02T03:04:05+02:00</date>")},
        {"data with odd spacing", wrap("<data> AA\r\nEC /w = = </data>")},
        {"data with a reference", wrap("<data>AAEC&#x2F;w==</data>")},
        {"data not padded", wrap("<data>AAE</data>")},
        {"empty key", wrap("<dict><key/><true/></dict>")},
        {"duplicate keys", wrap("<dict><key>a</key><true/><key>a</key><integer>2</integer></dict>")},
        {"attributes on values",
         wrap("<dict a='1' b=\"2\"><key x=\"y\">k</key><string z='&amp;'>v</string></dict>")},
        {"backslash in an attribute name", "<plist ve\\sion=\"1.0\"><true/></plist>"},
        {"attribute twice", wrap("<string a='1' a='2'>v</string>")},
        {"attribute without quotes", wrap("<string a=1>v</string>")},
        {"attribute with <", wrap("<string a='<'>v</string>")},
        {"attribute with an unknown entity", wrap("<string a='&x;'>v</string>")},
        {"namespace prefix", wrap("<x:string xmlns:x=\"urn:x\">v</x:string>")},
        {"default namespace", "<plist xmlns=\"urn:x\"><true/></plist>"},
        {"upper-case element", wrap("<String>a</String>")},
        // Entities and references.
        {"all predefined entities", wrap("<string>&lt;&gt;&amp;&quot;&apos;</string>")},
        {"reference without semicolon", wrap("<string>&amp</string>")},
        {"empty reference", wrap("<string>&;</string>")},
        {"decimal reference", wrap("<string>&#65;&#0065;</string>")},
        {"upper-case X reference", wrap("<string>&#X41;</string>")},
        {"reference beyond Unicode", wrap("<string>&#x110000;</string>")},
        {"reference to FFFE", wrap("<string>&#xFFFE;</string>")},
        {"reference with sign", wrap("<string>&#+65;</string>")},
        {"internal subset", "<?xml version=\"1.0\"?><!DOCTYPE plist []><plist><true/></plist>"},
        {"plain doctype", "<!DOCTYPE plist><plist><true/></plist>"},
        {"doctype with a bad name", "<!DOCTYPE }plist><plist><true/></plist>"},
        {"system doctype", "<!DOCTYPE plist SYSTEM \"x.dtd\"><plist><true/></plist>"},
        {"doctype with a bracket in its system id",
         "<!DOCTYPE plist SYSTEM \"x[.dtd\"><plist><true/></plist>"},
        {"doctype with a bad public id", "<!DOCTYPE plist PUBLIC \"{}\" \"x\"><plist><true/></plist>"},
        {"two doctypes", "<!DOCTYPE plist><!DOCTYPE plist><plist><true/></plist>"},
        {"doctype after the root", "<plist><true/></plist><!DOCTYPE plist>"},
        {"doctype between values", wrap("<array><!DOCTYPE plist><true/></array>")},
        {"NUL inside a tag", QByteArray("<plist \0ersion=\"1\"><true/></plist>", 33)},
        {"control character in a document type", "<!DOCTYPE pl\x0eist><plist><true/></plist>"},
        // CDATA, comments and processing instructions.
        {"CDATA", wrap("<string>a<![CDATA[<&>]]>b</string>")},
        {"CDATA with CR LF", wrap("<string><![CDATA[a\r\nb\rc]]></string>")},
        {"CDATA in a number", wrap("<integer><![CDATA[12]]></integer>")},
        {"CDATA between values", wrap("<array><![CDATA[ ]]><true/></array>")},
        {"unterminated CDATA", wrap("<string><![CDATA[abc</string>")},
        {"comment between values", wrap("<array><!-- a --><true/><!----></array>")},
        {"comment with double dash", wrap("<array><!-- a -- b --><true/></array>")},
        {"comment ending in three dashes", wrap("<array><!-- a ---><true/></array>")},
        {"comment splitting a number", wrap("<integer>1<!--x-->2</integer>")},
        {"comment before the declaration", "<!-- c --><?xml version=\"1.0\"?><plist><true/></plist>"},
        {"comments after the end", wrap("<true/>") + "<!-- done --><?pi x?>\n"},
        {"processing instruction", wrap("<array><?app data?><true/></array>")},
        {"processing instruction named xml", wrap("<array><?xml version=\"1.0\"?><true/></array>")},
        {"processing instruction inside text", wrap("<string>a<?pi?>b</string>")},
        {"unterminated comment", wrap("<array><!-- a <true/></array>")},
        // White space and layout.
        {"no declaration", "<plist><true/></plist>"},
        {"declaration with standalone",
         "<?xml version='1.0' encoding='utf-8' standalone='yes'?><plist><true/></plist>"},
        {"declaration out of order", "<?xml encoding=\"UTF-8\" version=\"1.0\"?><plist><true/></plist>"},
        {"declaration version 2", "<?xml version=\"2.0\"?><plist><true/></plist>"},
        {"declaration version 1.1", "<?xml version=\"1.1\"?><plist><true/></plist>"},
        {"space before the declaration", " <?xml version=\"1.0\"?><plist><true/></plist>"},
        {"spaces inside tags", "<plist ><dict ><key >a</key ><string\n>b</string\t></dict ></plist >"},
        {"space before a tag name", wrap("< true/>")},
        {"space inside an empty tag", wrap("<true />")},
        {"CR only line ends", "<?xml version=\"1.0\"?>\r<plist>\r<string>a\rb</string>\r</plist>\r"},
        {"form feed between values", wrap("<array>\f<true/></array>")},
        {"vertical tab in text", wrap("<string>a\vb</string>")},
        {"non-breaking space between values", wrap("<array>\xc2\xa0<true/></array>")},
        {"text after the end", wrap("<true/>") + "x"},
        {"empty plist tag", "<plist/>"},
        {"plist end only", "</plist>"},
        // UTF-8 and encodings.
        {"byte order mark", "\xEF\xBB\xBF" + wrap("<string>\xEF\xBB\xBF</string>")},
        {"overlong encoding", wrap("<string>\xC0\xAF</string>")},
        {"encoded surrogate", wrap("<string>\xED\xA0\x80</string>")},
        {"four-byte character", wrap("<string>\xF0\x9F\x8E\xB5</string>")},
        {"beyond U+10FFFF", wrap("<string>\xF4\x90\x80\x80</string>")},
        {"truncated sequence at the end of text", wrap("<string>\xE4\xB8</string>")},
        {"stray continuation byte", wrap("<string>\x80</string>")},
        {"U+FFFE", wrap("<string>\xEF\xBF\xBE</string>")},
        {"invalid UTF-8 in a comment", wrap("<array><!-- \xFF --><true/></array>")},
        {"invalid UTF-8 in an attribute", wrap("<string a='\xFF'>v</string>")},
        {"non-ASCII key", wrap("<dict><key>\xC3\xA9t\xC3\xA9</key><true/></dict>")},
        {"Latin-1 declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>caf\xe9</string></plist>"},
        {"UTF-7, which only ICU decodes", "<?xml version=\"1.0\" encoding=\"UTF-7\"?><plist><string>a\x99"
                                          "b+AGE-</string></plist>"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-nothing\"?><plist><true/></plist>"},
        {"UTF-16 with byte order mark", utf16},
        {"UTF-16 cut in half", utf16.left(41)},
        // Depth and counts.
        {"depth at the limit in a dict", wrap(QByteArray("<dict><key>k</key>").repeated(511) + "<true/>" +
                                              QByteArray("</dict>").repeated(511))},
        {"depth beyond in a dict", wrap(QByteArray("<dict><key>k</key>").repeated(512) + "<true/>" +
                                        QByteArray("</dict>").repeated(512))},
        {"unclosed depth", wrap(QByteArray("<array>").repeated(100000))},
        {"many empty values", wrap("<array>" + QByteArray("<string/>").repeated(100000) + "</array>")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The result is dropped on purpose, since the checks sit inside the call.
        readChecked(c.xml);
    }

    PropertyListLimits tight;
    tight.maxValues = 1000;
    // The array and its 1000 integers make 1001 values, so the limit is passed by the very last
    // element.
    readChecked(wrap("<array>" + QByteArray("<integer>1</integer>").repeated(1000) + "</array>"), nullptr,
                tight);
    // Here the dictionary, the key and the array add three to the 999 reals, which gives 1002. The
    // limit is reached inside an array that the typed entry would hand over as a plain number
    // list.
    readChecked(
        wrap("<dict><key>a</key><array>" + QByteArray("<real>1</real>").repeated(999) + "</array></dict>"),
        nullptr, tight);

    // Every prefix of a document that uses most of the syntax, and every byte of it replaced by
    // one that matters to a parser.
    const QByteArray sample =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "\t<key>a&amp;b</key>\n\t<string>x &lt; y<![CDATA[<z>]]>\xC3\xA9</string>\n"
        "\t<key>n</key>\n\t<array><real>1.5</real><real>-2e3</real><integer>7</integer></array>\n"
        "\t<!-- c -->\n\t<key>d</key><data>AAEC/w==</data><key>t</key><date>2001-01-01T00:00:00Z</date>\n"
        "\t<key>b</key><true/><key>i</key><array><integer>-1</integer><integer>2</integer></array>\n"
        "</dict>\n</plist>\n";
    // The whole sample must be readable first. Otherwise the refusal of its prefixes would say
    // nothing.
    ASSERT_TRUE(readChecked(sample).has_value());
    // (Without its last line feed the document is still whole.)
    for (qsizetype size = 0; size < sample.size() - 1; ++size) {
        SCOPED_TRACE("prefix of " + std::to_string(size) + " bytes");
        // Every shorter prefix lacks at least the last character of the closing plist tag, so
        // unlike the changed documents below these have a known answer.
        EXPECT_FALSE(readChecked(sample.left(size)).has_value());
    }
    // Mostly characters with a meaning in markup. The last two are the lead byte of a two-byte
    // UTF-8 sequence and a continuation byte, each of which is invalid where it stands alone.
    const char replacements[] = {'<', '>', '&', '/', ' ', '\r', '\0',   ']',
                                 '-', '"', '?', '!', 'x', '1',  '\xC3', '\x80'};
    for (qsizetype at = 0; at < sample.size(); ++at) {
        for (const char c : replacements) {
            QByteArray mutated = sample;
            mutated[at] = c;
            SCOPED_TRACE("byte " + std::to_string(at) + " replaced by " + std::to_string(int(c)));
            // Nothing is expected of the outcome itself, because some replacements leave a valid
            // document, such as another letter inside a key.
            readChecked(mutated);
        }
    }
}

// The typed entry hands a note's per-character arrays over as plain lists; everything else comes as
// fromXml gives it (readChecked compares the two).
TEST(PropertyListTest, NumberArraysComeAsPlainLists)
{
    const QByteArray xml =
        wrap("<dict>"
             "<key>charTimecodes</key><array><real>1.5</real><real>-1</real><real>nan</real></array>"
             "<key>highlighting</key><array><integer>0</integer><integer>-3</integer></array>"
             "<key>mixed</key><array><real>1</real><integer>2</integer></array>"
             "<key>unsigned</key><array><integer>1</integer><integer>18446744073709551615</integer></array>"
             "<key>empty</key><array/>"
             "<key>emptyPair</key><array></array>"
             "<key>strings</key><array><string>a</string></array>"
             "<key>nested</key><dict><key>inner</key><array><real>2</real></array></dict>"
             "<key>replaced</key><array><real>1</real></array>"
             "<key>replaced</key><string>later wins</string>"
             "</dict>");
    QString error;
    const auto typed = PropertyList::dictionaryFromXml(xml, &error);
    ASSERT_TRUE(typed.has_value()) << error.toStdString();
    // Only an array made of reals throughout comes as a plain list of doubles. The array inside
    // the nested dictionary is not listed, since only arrays directly under the root are taken out
    // this way.
    ASSERT_EQ(typed->reals.keys(), QStringList{QStringLiteral("charTimecodes")});
    const QList<double> times = typed->reals.value(QStringLiteral("charTimecodes"));
    ASSERT_EQ(times.size(), 3);
    EXPECT_EQ(times[0], 1.5);
    EXPECT_EQ(times[1], -1.0);
    EXPECT_TRUE(std::isnan(times[2]));
    EXPECT_EQ(typed->integers.keys(), QStringList{QStringLiteral("highlighting")});
    EXPECT_EQ(typed->integers.value(QStringLiteral("highlighting")), (QList<qint64>{0, -3}));
    // These stay variants, each for a reason: an empty array does not tell its kind, mixed has two
    // kinds, and the second number in unsigned is beyond qint64. The key given twice ends up here
    // because its later value is a string, and its earlier list must be gone from the reals.
    EXPECT_EQ(typed->values.keys(),
              (QStringList{QStringLiteral("empty"), QStringLiteral("emptyPair"), QStringLiteral("mixed"),
                           QStringLiteral("nested"), QStringLiteral("replaced"), QStringLiteral("strings"),
                           QStringLiteral("unsigned")}));
    EXPECT_EQ(typed->values.value(QStringLiteral("replaced")), QStringLiteral("later wins"));
    readChecked(xml);

    // Errors inside a typed array and roots that are no dictionary are refused with the reason.
    for (const QByteArray &bad :
         {wrap("<dict><key>a</key><array><real>1</real><real>x</real></array></dict>"),
          wrap("<dict><key>a</key><array><integer>1</integer><real>x</real></array></dict>"),
          wrap("<dict><key>a</key><array><real>1</real></dict>"), wrap("<array><real>1</real></array>")}) {
        SCOPED_TRACE(bad.toStdString());
        error.clear();
        EXPECT_FALSE(PropertyList::dictionaryFromXml(bad, &error).has_value());
        // The body that wrap builds starts on the second line, and none of these documents
        // contains a further line feed.
        EXPECT_TRUE(error.startsWith(QLatin1String("line 2: "))) << error.toStdString();
        readChecked(bad);
    }

    // The file entry, with its limits: a long note's arrays count as values like any other.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note.xml"));
    QVariantList stamps;
    for (int i = 0; i < 1000; ++i)
        stamps.append(i * 0.25);
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("charTimecodes"), stamps}}));
    const auto read = PropertyList::readDictionaryWithNumberLists(path, &error);
    ASSERT_TRUE(read.has_value()) << error.toStdString();
    EXPECT_EQ(read->reals.value(QStringLiteral("charTimecodes")).size(), 1000);
    // The last of the thousand entries is 999 * 0.25 = 249.75, which shows that none was lost or
    // doubled on the way.
    EXPECT_EQ(read->reals.value(QStringLiteral("charTimecodes")).at(999), 249.75);
    PropertyListLimits limits;
    limits.maxValues = 1000;
    // The thousand reals alone would fit, but the dictionary, the key and the array bring the
    // count to 1003.
    EXPECT_FALSE(PropertyList::readDictionaryWithNumberLists(path, &error, limits).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("more than 1000 values"))) << error.toStdString();
    // The file entry puts the path in front of the reason, where the entry for bytes begins with
    // the line.
    EXPECT_TRUE(error.startsWith(path)) << error.toStdString();
}

// A file many times the reader's step through its pages reads exactly as its bytes do in memory:
// the values, the records, an error far into it (with its line, counted over pages given back),
// and a UTF-16 file, which is read from a converted copy instead.
TEST(PropertyListTest, LongFileReadsAsItsBytes)
{
    // The title is given here and again at the very end of the good document, so the reader has to
    // let the later one win over a distance of many megabytes.
    QByteArray body = "<dict>\n<key>title</key><string>Lecture</string>\n<key>charTimecodes</key><array>\n";
    for (int i = 0; i < 700000; ++i)
        body += "\t<real>" + QByteArray::number(i * 0.25) + "</real>\n";
    body += "</array>\n<key>universalTCs</key><array>\n";
    for (int i = 0; i < 40000; ++i)
        body += "\t<dict><key>timecode</key><real>-1</real><key>urlIndex</key><integer>" +
                QByteArray::number(i % 7) + "</integer></dict>\n";
    body += "</array>\n";
    // Megabytes of plain text, as a note's wall-clock stamps are, become their characters.
    QByteArray stamps;
    // Each stamp is nine digits and one separator, which makes three million bytes. Every
    // thousandth separator is a line feed instead of a comma, so the string adds 300 lines to the
    // count that the error must report.
    for (int i = 0; i < 300000; ++i)
        stamps += QByteArray::number(789000000 + i % 13) + (i % 1000 == 999 ? "\n" : ",");
    body += "<key>systemTimecodes</key><string>" + stamps + "</string>\n";
    const QByteArray good = wrap(body + "<key>title</key><string>Lecture 2</string>\n</dict>");
    const QByteArray bad = wrap(body + "<key>last</key><real>x</real>\n</dict>");
    // Guards the purpose of the test: if the content were ever made smaller, the file might no
    // longer span many reading steps.
    ASSERT_GT(good.size(), 16 * 1024 * 1024);
    QTemporaryDir dir;
    auto fileOf = [&](const char *name, const QByteArray &bytes) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile file(path);
        // The file is closed when the function returns, so the reader finds the complete content.
        // The size is compared because a short write would leave a different document.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    };

    QString error;
    const auto inMemory = PropertyList::dictionaryFromXml(good, &error);
    ASSERT_TRUE(inMemory.has_value()) << error.toStdString();
    const auto read = PropertyList::readDictionaryWithNumberLists(fileOf("good.xml", good), &error);
    ASSERT_TRUE(read.has_value()) << error.toStdString();
    EXPECT_EQ(read->values, inMemory->values);
    EXPECT_EQ(read->values.value(QStringLiteral("title")), QStringLiteral("Lecture 2"));
    EXPECT_EQ(read->values.value(QStringLiteral("systemTimecodes")), QString::fromLatin1(stamps));
    EXPECT_EQ(read->reals, inMemory->reals);
    EXPECT_EQ(read->reals.value(QStringLiteral("charTimecodes")).size(), 700000);
    const PropertyListRecords records = read->records.value(QStringLiteral("universalTCs"));
    // Records are compared as the dictionaries they stand for, so the check does not depend on how
    // the columns hold them.
    EXPECT_EQ(records.toVariants(), inMemory->records.value(QStringLiteral("universalTCs")).toVariants());
    EXPECT_EQ(records.size(), 40000);

    QString memoryError;
    EXPECT_FALSE(PropertyList::dictionaryFromXml(bad, &memoryError).has_value());
    const QString badPath = fileOf("bad.xml", bad);
    EXPECT_FALSE(PropertyList::readDictionaryWithNumberLists(badPath, &error).has_value());
    EXPECT_TRUE(memoryError.startsWith(QLatin1String("line 740309: "))) << memoryError.toStdString();
    // Equal texts after the path mean that the line count was kept over the whole file, not just
    // over the part held last.
    EXPECT_EQ(error, badPath + QLatin1String(": ") + memoryError);

    const QString small = QString::fromUtf8(wrap("<dict><key>a</key><array><real>1.5</real><real>2</real></"
                                                 "array><key>b</key><string>\xc3\xa9</string></dict>"));
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    // The name in the declaration has to change along with the bytes, as a UTF-16 document that
    // declares UTF-8 is refused.
    const QByteArray wide =
        utf16.encode(QString(small).replace(QLatin1String("UTF-8"), QLatin1String("UTF-16")));
    const auto wideRead = PropertyList::readDictionaryWithNumberLists(fileOf("wide.xml", wide), &error);
    ASSERT_TRUE(wideRead.has_value()) << error.toStdString();
    EXPECT_EQ(wideRead->reals.value(QStringLiteral("a")), (QList<double>{1.5, 2}));
    EXPECT_EQ(wideRead->values.value(QStringLiteral("b")), QString(QChar(0xe9)));
}

// A declared encoding is read only when the bytes do not already tell it; where a byte order mark
// or a UTF-16/32 first character tells it, the declaration must agree, and a name no decoder knows
// is refused either way (a UTF-16 document declaring "UPF-8" was read by the byte reader alone).
TEST(PropertyListTest, EncodingDeclarationMustFitTheBytes)
{
    using E = QStringConverter::Encoding;
    struct Form
    {
        const char *name;
        E encoding;
        bool bom;
    };
    // Some forms come without a mark, so that the encoding has to be told from the first character
    // alone, and others with one.
    const Form forms[] = {{"UTF-8 with mark", E::Utf8, true},       {"UTF-16LE", E::Utf16LE, false},
                          {"UTF-16LE with mark", E::Utf16LE, true}, {"UTF-16BE", E::Utf16BE, false},
                          {"UTF-16BE with mark", E::Utf16BE, true}, {"UTF-32LE", E::Utf32LE, false},
                          {"UTF-32BE with mark", E::Utf32BE, true}};
    for (const Form &form : forms) {
        // Each of the seven forms is tried with each of the ten names, so the rule below is
        // checked for the pairs that must be refused as well as for those that fit.
        for (const char *declared : {"UTF-8", "UTF-16", "UTF-16LE", "UTF-16BE", "UTF-32", "UTF-32LE",
                                     "UTF-32BE", "ISO-8859-1", "UPF-8", "Shift_JIS"}) {
            SCOPED_TRACE(std::string(form.name) + " declaring " + declared);
            QStringEncoder encoder(form.encoding, form.bom ? QStringConverter::Flag::WriteBom
                                                           : QStringConverter::Flag::Default);
            const QByteArray xml = encoder.encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>"
                                                                 "<plist><string>caf\u00e9</string></plist>")
                                                      .arg(QLatin1String(declared)));
            QString error;
            const auto value = readChecked(xml, &error);
            // UTF-16 and UTF-32 without an order fit either order when a mark gives it, and the
            // little-endian order without one.
            const QLatin1String name(declared);
            // UTF-16LE text without a mark may declare UTF-16LE or UTF-16. The same text in
            // big-endian order may declare only UTF-16BE, and gains UTF-16 once it has a mark. The
            // 32-bit forms follow the same pattern.
            const bool fits = QStringConverter::nameForEncoding(form.encoding) == name ||
                              (name == QLatin1String("UTF-16") &&
                               (form.encoding == E::Utf16BE ? form.bom : form.encoding == E::Utf16LE)) ||
                              (name == QLatin1String("UTF-32") &&
                               (form.encoding == E::Utf32BE ? form.bom : form.encoding == E::Utf32LE));
            EXPECT_EQ(value.has_value(), fits) << error.toStdString();
            if (value) {
                // The accented letter is the part that a wrong decoder would get wrong, as the
                // rest of the text is ASCII.
                EXPECT_EQ(value->toString(), QStringLiteral("caf\u00e9"));
            }
            if (QLatin1String(declared) == QLatin1String("UPF-8")) {
                // The unknown name has to be reported as such, even for bytes whose encoding was
                // already clear from a mark.
                EXPECT_TRUE(error.contains(QLatin1String("encoding UPF-8 is not supported")))
                    << error.toStdString();
            }
        }
    }
}

// QXmlStreamReader refuses some non-ASCII processing instruction targets and takes others (by the
// letters of an old edition of XML); both readers refuse them all (the first case was read by the
// byte reader alone).
TEST(PropertyListTest, ProcessingInstructionTargetsAreAscii)
{
    // U+FB6D has 0x6D, the letter m, as its low byte. A reader that looked at only the low byte of
    // each UTF-16 unit would see "<?xml" here and take the instruction for a declaration.
    const QString declarationLike = QStringLiteral("<?x\ufb6dl version=\"1.0\"?><plist><true/></plist>");
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray refused[] = {
        utf16.encode(declarationLike),
        declarationLike.toUtf8(),
        wrap("<array><?\xC3\xA9t\xC3\xA9 data?><true/></array>"),
        "<?caf\xC3\xA9?><plist><true/></plist>",
    };
    for (const QByteArray &xml : refused) {
        QString error;
        EXPECT_FALSE(readChecked(xml, &error).has_value());
        EXPECT_TRUE(error.contains(QLatin1String("other than ASCII"))) << error.toStdString();
    }
    // Digits, hyphens, underscores and dots are ordinary name characters, so the rule must not go
    // beyond refusing what is not ASCII.
    EXPECT_TRUE(readChecked(wrap("<array><?app-data_1.x more?><true/></array>")).has_value());
}

// The scan of a subject reads a few keys of each note: the others are passed over, up to the tag
// that closes them.
TEST(PropertyListTest, KeepingReaderSkipsTheOtherKeys)
{
    const QSet<QString> keep{QStringLiteral("title"), QStringLiteral("myCreationDate")};
    // The values to be skipped contain closing tags that do not count: one in a comment, one in a
    // CDATA section and one in a processing instruction. Taking any of them for the end would make
    // the keys after it unreadable or lost. The wanted keys stand between the skipped ones, so
    // reading has to start again after each.
    const QByteArray xml =
        wrap("<dict>"
             "<key>charTimecodes</key><array><real>1.5</real><!-- </array> --><real>2</real></array>"
             "<key>title</key><string>Cells &amp; tissues</string>"
             "<key>RTFData</key><data>e1xydGYx</data>"
             "<key>drawing</key><dict><key>a</key><array><array/><dict><key>b</key><string><![CDATA[</"
             "dict>]]></string>"
             "</dict></array><?pi </dict> ?></dict>"
             "<key>myCreationDate</key><real>789000000.5</real>"
             "<key>highlighting</key><array><integer>0</integer><integer>3</integer></array>"
             "<key>empty</key><array/>"
             "</dict>");
    QString error;
    const auto kept = PropertyList::dictionaryFromXmlKeeping(xml, keep, &error);
    ASSERT_TRUE(kept.has_value()) << error.toStdString();
    expectSameTyped(QVariantMap{{QStringLiteral("title"), QStringLiteral("Cells & tissues")},
                                {QStringLiteral("myCreationDate"), 789000000.5}},
                    *kept);
    readChecked(xml);

    // A skipped value that never closes, or markup after it that closes the wrong element, is
    // refused; so is a root that is no dictionary.
    for (const QByteArray &bad :
         {wrap("<dict><key>a</key><array><real>1</real></dict>"),
          wrap("<dict><key>a</key><array><real>1</array></real></dict>"),
          wrap("<dict><key>a</key><array><!-- open</array></dict>"),
          wrap("<dict><key>a</key><array><![CDATA[ </array></dict>"),
          wrap("<dict><key>a</key><array><!DOCTYPE x></array></dict>"),
          wrap("<array><string>title</string></array>"),
          QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key><array><real>1</real>")}) {
        SCOPED_TRACE(bad.toStdString());
        // Without clearing, the text of the previous document would satisfy the check when this
        // refusal gave no reason.
        error.clear();
        EXPECT_FALSE(PropertyList::dictionaryFromXmlKeeping(bad, keep, &error).has_value());
        EXPECT_TRUE(error.startsWith(QLatin1String("line "))) << error.toStdString();
    }
    // A skipped value counts as one value at its own depth, whatever it holds; the values that are
    // read count as always.
    const QByteArray deep =
        wrap("<dict><key>a</key>" + QByteArray("<array><real>1</real>").repeated(50) +
             QByteArray("</array>").repeated(50) + "<key>title</key><string>t</string></dict>");
    PropertyListLimits limits;
    // The five are the dictionary, its two keys, the skipped array and the title. The other 49
    // arrays and the 50 reals inside the skipped value are not counted.
    limits.maxValues = 5;
    // One level for the dictionary and one for its members is enough, although the skipped value
    // is nested fifty arrays deep.
    limits.maxDepth = 2;
    EXPECT_TRUE(PropertyList::dictionaryFromXmlKeeping(deep, keep, &error, limits).has_value())
        << error.toStdString();
    limits.maxValues = 4;
    EXPECT_FALSE(PropertyList::dictionaryFromXmlKeeping(deep, keep, &error, limits).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("more than 4 values"))) << error.toStdString();
    limits = {};
    limits.maxDepth = 1;
    // Even a skipped value is checked at its own level: the array sits at depth 2, one too deep
    // now.
    EXPECT_FALSE(PropertyList::dictionaryFromXmlKeeping(deep, keep, &error, limits).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("deeper than 1"))) << error.toStdString();
}

// A skipped value is passed by a search for the tag that closes it: only tags of its own name
// count, and nothing inside comments, CDATA sections, processing instructions or quoted attribute
// values does; the tags of other elements are not checked. Whatever sits in a long skipped value
// (among runs long enough for the search to go many bytes at a time) and wherever the document
// ends, the answer is the value of the key after it or a worded refusal.
TEST(PropertyListTest, KeepingReaderSkipsToTheClosingTag)
{
    const QSet<QString> keep{QStringLiteral("title")};
    // One entry is 98 bytes, so forty make a run of nearly four thousand bytes on each side of the
    // tested piece. The element named empty is no property list element. It is passed over here
    // because the search does not look at other names, and for the same reason these documents are
    // not given to readChecked.
    const QByteArray plain =
        QByteArray("\n\t\t<dict><key>urlIndex</key><integer>-1</integer><key>timecode</key>"
                   "<real>-1</real><empty/></dict>")
            .repeated(40);
    struct Case
    {
        const char *name;
        QByteArray middle; // inside the skipped array, between two long runs of plain entries
        bool accepted;
    };
    // The refused cases shift where the array ends or break the markup. With one close too many
    // the array ends early and a dict stands where a key should be. With one open too many the
    // real close only ends the inner array, and the search runs on to the end of the document.
    const Case cases[] = {
        {"plain entries only", "", true},
        {"nested arrays", "<array><real>1</real><array/><array ><integer>2</integer></array></array>", true},
        {"arrays nested deep", QByteArray("<array>").repeated(40) + QByteArray("</array>").repeated(40),
         true},
        {"a comment holding a close", "<!-- </array> -->", true},
        {"a comment holding an open", "<!-- <array> -->", true},
        {"CDATA holding a close", "<string><![CDATA[</array></dict>]]></string>", true},
        {"CDATA holding an open", "<string><![CDATA[<array>]]></string>", true},
        {"a processing instruction holding a close", "<?app </array> ?>", true},
        {"quoted '>' and \"/>\" in a nested array's tag",
         "<array kind=\"a>b\" note='/>'><real>1</real></array>", true},
        {"an empty nested array with an attribute", "<array kind=\"x\" />", true},
        {"space before the '>' of a close", "<array><real>1</real></array\n>", true},
        {"names that begin with the skipped one", "<arrays>1</arrays><array-x/><arrayx><arrayy/></arrayx>",
         true},
        {"a close of another element", "<real>1</integer>", true},
        {"crossed elements of other names", "<dict><real>1</dict></real>", true},
        {"a close too many", "</array>", false},
        {"an open that is never closed", "<array>", false},
        {"an unterminated comment", "<!-- </array>", false},
        {"\"--\" inside a comment", "<!-- a -- b -->", false},
        {"an unterminated CDATA section", "<![CDATA[ </array>", false},
        {"a document type declaration", "<!DOCTYPE x>", false},
        {"an entity declaration", "<!ENTITY x \"y\">", false},
        {"an unterminated quote in a nested array's tag", "<array kind=\"x>", false},
        {"a '<' inside a nested array's tag", "<array <real>", false},
        {"a malformed close of the skipped name", "</array x>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The title comes after the long skipped array, so reading it correctly proves that the
        // search stopped at the right tag.
        const QByteArray xml = wrap("<dict><key>big</key><array>" + plain + c.middle + plain +
                                    "</array><key>title</key><string>Week 3</string></dict>");
        QString error;
        const auto kept = PropertyList::dictionaryFromXmlKeeping(xml, keep, &error);
        EXPECT_EQ(kept.has_value(), c.accepted) << error.toStdString();
        if (kept)
            EXPECT_EQ(*kept, (QVariantMap{{QStringLiteral("title"), QStringLiteral("Week 3")}}));
        else
            EXPECT_TRUE(error.startsWith(QLatin1String("line "))) << error.toStdString();
    }

    // A document cut anywhere before its last '>' is refused, never read past its end.
    const QByteArray xml = wrap("<dict><key>big</key><array>" + plain.left(700) +
                                "<!-- </array> --><![CDATA[</array>]]><?app </array> ?><array a=\">\"/>" +
                                plain.left(700) + "</array><key>title</key><string>Week 3</string></dict>");
    // Cutting plain at 700 bytes ends it just after an opening key tag, so two entries in this
    // document are left open. It is still accepted, since the tags of other elements are not
    // checked in a skipped value, and the cut versions below can then fail only because of the
    // cut.
    ASSERT_TRUE(PropertyList::dictionaryFromXmlKeeping(xml, keep).has_value());
    // The cut is a length, so even the longest piece lacks the final closing bracket of the plist
    // tag.
    for (qsizetype cut = 0; cut <= xml.lastIndexOf('>'); ++cut) {
        // A copy of its own, so that a read past the cut lands outside the buffer.
        const QByteArray part(xml.constData(), cut);
        QString error;
        if (PropertyList::dictionaryFromXmlKeeping(part, keep, &error)) {
            ADD_FAILURE() << "a document cut at " << cut << " was read";
            // One failing position is enough to look into. Going on would report thousands of
            // similar ones.
            break;
        }
        if (!error.startsWith(QLatin1String("line ")) && !error.isEmpty()) {
            ADD_FAILURE() << "cut at " << cut << ": " << error.toStdString();
            break;
        }
    }
}

// A dictionary written with its small values first names the keys that follow in a comment: every
// reader reads the same values as from the sorted file, and one after some of the small keys reads
// only up to the comment, unless it wants a key named there. A comment in any other form, or a
// file without one, is read to its end.
TEST(PropertyListTest, SmallValuesFirstLetsAKeepingReaderStopAtTheComment)
{
    QVariantList stamps;
    for (int i = 0; i < 5000; ++i)
        stamps.append(i * 0.25);
    // Three values are meant to go below the comment: the long array, the drawing, which is tiny
    // but a dictionary, and the text of 300 characters. The other four are short single values.
    const QVariantMap note{{QStringLiteral("title"), QStringLiteral("Week 3")},
                           {QStringLiteral("myCreationDate"), 789000000.5},
                           {QStringLiteral("textOnlyNote"), true},
                           {QStringLiteral("charTimecodes"), stamps},
                           {QStringLiteral("drawing"), QVariantMap{{QStringLiteral("a"), qint64(1)}}},
                           {QStringLiteral("fulltext"), QString(300, QLatin1Char('x'))},
                           {QStringLiteral("location"), QStringLiteral("Room 1")}};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note.xml"));
    ASSERT_TRUE(PropertyList::writeFile(path, note, nullptr, {}, nullptr, true,
                                        PropertyList::KeyOrder::SmallValuesFirst));
    const QByteArray xml = readBytes(path);
    const auto back = readChecked(xml);
    ASSERT_TRUE(back.has_value());
    expectSameTyped(note, *back);

    const QByteArray comment = "\t<!-- keys below: charTimecodes drawing fulltext -->\n";
    const qsizetype at = xml.indexOf(comment);
    ASSERT_GT(at, 0) << xml.left(400).toStdString();
    // Short values stand above the comment whether or not their names sort after those of the long
    // ones, as title does after charTimecodes.
    EXPECT_LT(xml.indexOf("<key>title</key>"), at);
    EXPECT_LT(xml.indexOf("<key>location</key>"), at);
    EXPECT_GT(xml.indexOf("<key>charTimecodes</key>"), at);
    // Everything up to and including the comment line, which is all that a reader of the small
    // keys needs to have in hand.
    const QByteArray head = xml.left(at + comment.size());

    // The last key is not in the note at all. Reading only the head can still give a full answer,
    // because the comment names each key that follows and this one is not among them.
    const QSet<QString> keys{QStringLiteral("title"), QStringLiteral("myCreationDate"),
                             QStringLiteral("textOnlyNote"), QStringLiteral("isAssignment")};
    const QVariantMap small{{QStringLiteral("title"), QStringLiteral("Week 3")},
                            {QStringLiteral("myCreationDate"), 789000000.5},
                            {QStringLiteral("textOnlyNote"), true}};
    EXPECT_EQ(PropertyList::dictionaryHeadKeeping(head, keys), small);
    EXPECT_EQ(PropertyList::dictionaryFromXmlKeeping(xml, keys), small);
    // Stops short of the head without its line feed, as the comment is already complete there. In
    // every shorter piece the end of the comment is missing, so it is not yet known which keys
    // follow and no answer may be given.
    for (qsizetype cut = 0; cut < head.size() - 1; ++cut) {
        // A copy of its own, so that a read past the cut lands outside the buffer.
        if (PropertyList::dictionaryHeadKeeping(QByteArray(xml.constData(), cut), keys)) {
            ADD_FAILURE() << "a head cut at " << cut << " was read";
            break;
        }
    }
    QSet<QString> withText = keys;
    withText.insert(QStringLiteral("fulltext"));
    // The comment names fulltext as a later key, so the head alone must decline. An answer without
    // it would look as if the note had no text.
    EXPECT_FALSE(PropertyList::dictionaryHeadKeeping(head, withText).has_value());
    QVariantMap smallWithText = small;
    smallWithText.insert(QStringLiteral("fulltext"), note.value(QStringLiteral("fulltext")));
    EXPECT_EQ(PropertyList::dictionaryFromXmlKeeping(xml, withText), smallWithText);

    const QByteArray sorted = PropertyList::toXml(note);
    EXPECT_FALSE(sorted.contains("<!--"));
    // Sorted output has no such comment, so a part of it never tells which keys are still to come,
    // even when the part is four times as long as the head.
    EXPECT_FALSE(PropertyList::dictionaryHeadKeeping(sorted.left(head.size() * 4), keys).has_value());
    EXPECT_EQ(PropertyList::dictionaryFromXmlKeeping(sorted, keys), small);

    // A later key that a comment cannot name leaves the file sorted.
    QVariantMap unnamed = note;
    // The names in the comment are separated by single spaces, so a key with a space in it could
    // not be told from two keys.
    unnamed.insert(QStringLiteral("two words"), stamps);
    ASSERT_TRUE(PropertyList::writeFile(path, unnamed, nullptr, {}, nullptr, true,
                                        PropertyList::KeyOrder::SmallValuesFirst));
    EXPECT_EQ(readBytes(path), PropertyList::toXml(unnamed));

    // Placed before the title, a comment the writer would not make must not hide it.
    const QByteArray others[] = {"<!-- keys below:charTimecodes -->", "<!-- keys below: char-Timecodes -->",
                                 "<!-- keys below: charTimecodes  drawing -->",
                                 "<!-- Keys below: drawing -->", "<!-- keys below: title -->"};
    for (const QByteArray &other : others) {
        SCOPED_TRACE(other.toStdString());
        // The writer's comment is taken out and the variant is put before the first key, so a
        // reader that trusted it would stop before it has seen the title.
        QByteArray moved = xml;
        moved.remove(at, comment.size());
        moved.insert(moved.indexOf("<key>"), other);
        EXPECT_FALSE(PropertyList::dictionaryHeadKeeping(moved.left(head.size() + 40), keys).has_value());
        // The complete document still gives the wanted values, so a comment of the wrong form is
        // passed over like an ordinary one.
        EXPECT_EQ(PropertyList::dictionaryFromXmlKeeping(moved, keys), small);
    }
}

// Arrays of small dictionaries of numbers (a note's universal records) come by column, and are
// written back byte for byte as the dictionaries they stand for; anything else in such an array
// turns it into the variants fromXml gives (readChecked compares every document with the judge).
TEST(PropertyListTest, RecordArraysComeByColumn)
{
    // Four records: one with two keys, two empty ones in both spellings, and one that brings a new
    // key and repeats urlIndex with a comment in between.
    const QByteArray records =
        "<dict><key>urlIndex</key><integer>-1</integer><key>timecode</key><real>-1</real></dict>\n"
        "<dict/><dict></dict>\n"
        "<dict><key>audiotimecode</key><real>12.5</real><key>urlIndex</key><integer>3</integer>"
        "<!-- c --><key>urlIndex</key><integer>4</integer></dict>\n";
    const QByteArray xml = wrap("<dict><key>u</key><array>" + records + "</array><key>t</key><true/></dict>");
    QString error;
    const auto typed = PropertyList::dictionaryFromXml(xml, &error);
    ASSERT_TRUE(typed.has_value()) << error.toStdString();
    ASSERT_EQ(typed->records.keys(), QStringList{QStringLiteral("u")});
    const PropertyListRecords u = typed->records.value(QStringLiteral("u"));
    // Columns are made in the order in which keys first appear, so urlIndex is column 0, timecode
    // column 1 and audiotimecode column 2.
    ASSERT_EQ(u.columns.size(), 3);
    EXPECT_EQ(u.columns[0].key, QStringLiteral("urlIndex"));
    EXPECT_TRUE(u.columns[0].integer);
    // The list has one place per record. The two empty records hold 0 there, which only the
    // present mask tells from a zero that was read.
    EXPECT_EQ(u.columns[0].integers, (QList<qint64>{-1, 0, 0, 4})) << "the later of a repeated key wins";
    // Bit n says that the record has column n. The first record has columns 0 and 1, which gives 1
    // + 2 = 3, and the last has 0 and 2, which gives 1 + 4 = 5.
    EXPECT_EQ(u.present, (QList<quint8>{3, 0, 0, 5}));
    readChecked(xml);

    // Not records after all: each array is read as variants, whatever was read before.
    QByteArray nineKeys = "<dict>";
    // The letters a to i make nine keys, one more than the eight bits of a record's present mask
    // can mark.
    for (char k = 'a'; k < 'j'; ++k)
        nineKeys += QByteArray("<key>") + k + "</key><integer>1</integer>";
    nineKeys += "</dict>";
    struct Case
    {
        const char *name;
        QByteArray array;
    };
    const Case fallbacks[] = {
        {"one key as both kinds",
         "<dict><key>a</key><integer>1</integer></dict><dict><key>a</key><real>1</real></dict>"},
        {"both kinds in one record",
         "<dict><key>a</key><integer>1</integer><key>a</key><real>2</real></dict>"},
        {"text in the middle of a record", "<dict/><dict><key>a</key><real>1</real><key>s</key><string>x</"
                                           "string><key>b</key><real>2</real></dict><dict/>"},
        {"a nested value", "<dict><key>a</key><dict><key>b</key><real>1</real></dict></dict>"},
        {"an integer beyond qint64", "<dict><key>a</key><integer>18446744073709551615</integer></dict>"},
        {"nine keys", "<dict/>" + nineKeys},
        {"a number after records", "<dict><key>a</key><real>1</real></dict><real>1</real><dict/>"},
    };
    for (const Case &c : fallbacks) {
        SCOPED_TRACE(c.name);
        const QByteArray document = wrap("<dict><key>r</key><array>" + c.array + "</array></dict>");
        const auto read = PropertyList::dictionaryFromXml(document, &error);
        ASSERT_TRUE(read.has_value()) << error.toStdString();
        // One entry that does not fit is enough to move the whole array into the variants. The key
        // must not stay behind among the records, where flattened would find it twice.
        EXPECT_TRUE(read->records.isEmpty());
        EXPECT_TRUE(read->values.contains(QStringLiteral("r")));
        readChecked(document);
    }

    // Hostile forms: refused alike by both readers, here cut short anywhere and changed at any byte.
    for (const QByteArray &bad :
         {wrap("<dict><key>r</key><array><dict><key>a</key><real>x</real></dict></array></dict>"),
          wrap("<dict><key>r</key><array><dict><key>a</key></dict></array></dict>"),
          wrap("<dict><key>r</key><array><dict><real>1</real></dict></array></dict>"),
          wrap("<dict><key>r</key><array><dict><key>a</key><real>1</real></array></dict>")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(PropertyList::dictionaryFromXml(bad, &error).has_value());
        readChecked(bad);
    }
    for (qsizetype size = 0; size < xml.size() - 1; ++size) {
        SCOPED_TRACE("prefix of " + std::to_string(size) + " bytes");
        // Cut inside a record, the document must fail as a whole and not give the records read so
        // far.
        EXPECT_FALSE(readChecked(xml.left(size)).has_value());
    }
    for (qsizetype at = 0; at < xml.size(); ++at) {
        for (const char c : {'<', '>', '/', ' ', 'x', '1', '-', '\0'}) {
            QByteArray mutated = xml;
            mutated[at] = c;
            SCOPED_TRACE("byte " + std::to_string(at) + " replaced by " + std::to_string(int(c)));
            readChecked(mutated);
        }
    }
    // Huge counts: the records' keys and values count against the limit like any others.
    PropertyListLimits limits;
    // The document has 19 values when containers and keys are counted. The twelfth is the first
    // key of the last record, so the limit strikes in the middle of a record.
    limits.maxValues = 12;
    EXPECT_FALSE(PropertyList::dictionaryFromXml(xml, &error, limits).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("more than 12 values"))) << error.toStdString();
    readChecked(xml, nullptr, limits);

    // Written: the same bytes as the variants they stand for, odd reals and keys that need escaping
    // included; plain number lists likewise.
    PropertyListRecords written = u;
    // A key the records do not have yet gets a new column, here the fourth, with index 3. Its
    // ampersand needs escaping when it is written.
    const int odd = written.columnOf(QStringLiteral("a&b"), false);
    ASSERT_GE(odd, 0);
    written.columns[odd].reals = {std::numeric_limits<double>::infinity(), -0.0, 0.1, 1e300};
    // Only the second and the fourth record are marked as having the new key: the masks go from 0
    // to 8 and from 5 to 13. The values put into the other two places, infinity and 0.1, must
    // therefore not be written.
    written.present[1] |= quint8(1u << odd);
    written.present[3] |= quint8(1u << odd);
    written.appendEntry();
    // The key exists as an integer column, so asking for it as a real gives -1 instead of a second
    // column of the same name.
    EXPECT_EQ(written.columnOf(QStringLiteral("urlIndex"), false), -1) << "one kind per key";
    const QList<double> reals{1.5, -0.0, std::nan(""), 1e-300};
    const QList<qint64> integers{std::numeric_limits<qint64>::min(), 0, 7};
    const QVariantMap compact{{QStringLiteral("u"), QVariant::fromValue(written)},
                              {QStringLiteral("r"), QVariant::fromValue(reals)},
                              {QStringLiteral("i"), QVariant::fromValue(integers)},
                              {QStringLiteral("none"), QVariant::fromValue(PropertyListRecords())}};
    QVariantList realVariants, integerVariants;
    for (const double r : reals)
        realVariants.append(r);
    for (const qint64 i : integers)
        integerVariants.append(i);
    // The same content in plain variants. Its output is the reference, so the compact forms are
    // held to the bytes of the ordinary path and not to a text kept by hand.
    const QVariantMap variants{{QStringLiteral("u"), written.toVariants()},
                               {QStringLiteral("r"), realVariants},
                               {QStringLiteral("i"), integerVariants},
                               {QStringLiteral("none"), QVariantList()}};
    const QByteArray expected = PropertyList::toXml(variants, &error);
    ASSERT_FALSE(expected.isEmpty()) << error.toStdString();
    EXPECT_EQ(PropertyList::toXml(compact, &error), expected);
    // The second record was empty before, so this pair is its only content, and the minus sign of
    // the zero has to be kept.
    EXPECT_TRUE(expected.contains("\t\t\t<key>a&amp;b</key>\n\t\t\t<real>-0</real>\n"))
        << expected.toStdString();

    PropertyListRecords broken = written;
    // The column is now one entry shorter than the mask. The writer has to refuse such records,
    // with the key in the message, instead of reading past the end of the list.
    broken.columns[0].integers.removeLast();
    EXPECT_TRUE(PropertyList::toXml(QVariantMap{{QStringLiteral("u"), QVariant::fromValue(broken)}}, &error)
                    .isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("/u"))) << error.toStdString();
}

// Records all alike (a note's universal records mostly are) are held once with their count, read
// in one piece or in chunks; any entry that differs (another value, -0 for 0, a key more or less)
// spreads them out. Either way they read, and are written, as the dictionaries they stand for.
TEST(PropertyListTest, RecordsAllAlikeAreHeldOnce)
{
    // The setting is saved when the object is made and restored when the test is left, also when a
    // failed ASSERT returns early.
    struct ChunkingScope
    {
        const PropertyListRules::Chunking saved = PropertyListRules::chunking();
        ~ChunkingScope() { PropertyListRules::setChunking(saved); }
    } scope;
    const QByteArray entry = "<dict>\n\t<key>timecode</key>\n\t<real>-1</real>\n\t<key>urlIndex</key>"
                             "<integer>-1</integer>\n</dict>\n";
    const auto array = [&](int count, int oddAt, const QByteArray &odd) {
        QByteArray xml;
        // A position of -1 matches no index, so the array then holds only the common entry.
        for (int i = 0; i < count; ++i)
            xml += i == oddAt ? odd : entry;
        return wrap("<dict><key>u</key><array>" + xml + "</array><key>z</key><true/></dict>");
    };
    const int count = 300;
    struct Case
    {
        const char *what;
        int oddAt;
        QByteArray odd;
        bool heldOnce;
    };
    // What counts is the resulting value of a record, not its text: another key order, -1.0 for
    // -1, or an earlier value that a repeated key replaces still leave all the records alike. The
    // odd entry stands first, last or in the middle, as spreading out begins at a different point
    // each time.
    const Case cases[] = {
        {"all alike", -1, {}, true},
        {"a repeated key, the later alike", 7,
         "<dict><key>timecode</key><real>5</real><key>urlIndex</key><integer>-1</integer>"
         "<key>timecode</key><real>-1</real></dict>",
         true},
        {"the same values written otherwise", 150,
         "<dict><key>urlIndex</key><integer>-1</integer><key>timecode</key><real>-1.0</real></dict>", true},
        {"the last differs", count - 1,
         "<dict><key>timecode</key><real>2</real><key>urlIndex</key><integer>-1</integer></dict>", false},
        {"the first differs", 0,
         "<dict><key>timecode</key><real>-1</real><key>urlIndex</key><integer>0</integer></dict>", false},
        {"-0 for 0", 150,
         "<dict><key>timecode</key><real>-0</real><key>urlIndex</key><integer>-1</integer></dict>", false},
        {"a key less", 150, "<dict><key>timecode</key><real>-1</real></dict>", false},
        {"a key more", 150,
         "<dict><key>timecode</key><real>-1</real><key>urlIndex</key><integer>-1</integer>"
         "<key>audiotimecode</key><real>0</real></dict>",
         false},
        {"an empty entry", 150, "<dict/>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray xml = array(count, c.oddAt, c.odd);
        QString error;
        const auto judged = PropertyList::fromXml(xml, &error);
        ASSERT_TRUE(judged.has_value()) << error.toStdString();
        const QVariantList expected = judged->toMap().value(QStringLiteral("u")).toList();
        ASSERT_EQ(expected.size(), count);
        // Each document is read with the default chunking and then with small chunks, so that
        // deciding whether records are alike also has to work across the joins.
        for (const PropertyListRules::Chunking chunking :
             {PropertyListRules::Chunking{}, PropertyListRules::Chunking{200, 3, 0}}) {
            SCOPED_TRACE(chunking.chunks);
            PropertyListRules::setChunking(chunking);
            const auto typed = PropertyList::dictionaryFromXml(xml, &error);
            ASSERT_TRUE(typed.has_value()) << error.toStdString();
            const PropertyListRecords u = typed->records.value(QStringLiteral("u"));
            EXPECT_EQ(u.size(), count);
            // A count other than zero means that one record stands for that many. Spread-out
            // records have zero here and one present mask per entry instead.
            EXPECT_EQ(u.alike, c.heldOnce ? count : 0);
            EXPECT_EQ(u.present.isEmpty(), c.heldOnce);
            expectSameTyped(QVariant(expected), QVariant(u.toVariants()));
            // Written back: the bytes of the dictionaries, held once or not.
            const QByteArray written =
                PropertyList::toXml(QVariantMap{{"u", QVariant::fromValue(u)}}, &error);
            // The variants serve as the reference again, so a record held once must be written out
            // as often as it is counted.
            EXPECT_EQ(written, PropertyList::toXml(QVariantMap{{"u", expected}}, &error));
        }
        // The small chunks of the last round are still set, so the comparison with the token
        // reader covers them too.
        readChecked(xml);
    }

    // Spread out (a general entry, a key added), the entries stay what they were.
    PropertyListRules::setChunking({});
    QString error;
    PropertyListRecords u = PropertyList::dictionaryFromXml(array(count, -1, {}), &error)->records.value("u");
    ASSERT_EQ(u.alike, count);
    // Adding a column does not spread the records out by itself. The key is unknown to the held
    // record, so the size check below still finds two keys.
    const int added = u.columnOf(QStringLiteral("added"), false);
    ASSERT_GE(added, 0);
    EXPECT_EQ(u.toVariants().constFirst().toMap().size(), 2) << "held entries lack a key added later";
    // An empty entry differs from the held one, so the 300 records are now stored one by one and
    // the new one follows as number 301.
    u.appendEntry();
    EXPECT_EQ(u.alike, 0);
    ASSERT_EQ(u.size(), count + 1);
    ASSERT_EQ(u.present.size(), count + 1);
    // The added column has to grow with the others, or its list would be shorter than the number
    // of records, which the writer refuses.
    EXPECT_EQ(u.columns[added].reals.size(), count + 1);
    EXPECT_EQ(u.toVariants().constFirst(),
              QVariant(QVariantMap{{"timecode", -1.0}, {"urlIndex", qint64(-1)}}));
    EXPECT_EQ(u.toVariants().constLast(), QVariant(QVariantMap()));
}

// Long arrays are read entry by entry straight from their bytes while each entry has the usual
// form; every other form, wherever it turns up in the array, must read (or be refused) exactly as
// the general reading does, and so must every limit reached in the middle of such an array.
TEST(PropertyListTest, LongArraysReadLikeShortOnesWhateverTheirEntries)
{
    // The same value as the token reader gives, and the same failure, line included, as the
    // reading that builds variants.
    const auto check = [](const QByteArray &xml, const PropertyListLimits &limits = {}) {
        // Settles whether the document is valid and what its value is, before the error texts are
        // compared.
        readChecked(xml, nullptr, limits);
        QString general, typed;
        const bool read = PropertyList::fromXml(xml, &general, limits).has_value();
        // The texts are compared only for a refusal. The documents given to this helper have a
        // dictionary at the root, so the typed entry has no reason to refuse that the general
        // reading lacks.
        if (!PropertyList::dictionaryFromXml(xml, &typed, limits)) {
            EXPECT_FALSE(read);
            EXPECT_EQ(typed, general);
        }
    };
    // Each is close to the usual form but needs another rule: blanks around a number, a reference,
    // a comment inside it, a sign, or a bare exponent. The nineteen digits still fit qint64, while
    // 18446744073709551616 is one beyond even the unsigned range.
    const QByteArray odd[] = {
        "<real> 1.5</real>",
        "<real>1.5\t</real>",
        "<real>&#49;</real>",
        "<real>inf</real>",
        "<real>+1</real>",
        "<real>1e400</real>",
        "<real>1e</real>",
        "<real></real>",
        "<real/>",
        "<real>1</real >",
        "<real>1</reals>",
        "<real>1<!-- c --></real>",
        "<real>1</real>\r\n<real>2</real>",
        "<integer>+5</integer>",
        "<integer>-</integer>",
        "<integer>0x10</integer>",
        "<integer>123456789012345678</integer>",
        "<integer>1234567890123456789</integer>",
        "<integer>18446744073709551616</integer>",
        "<integer>1.5</integer>",
        "<!-- c -->",
        "<?pi x?>",
        "<string>s</string>",
        "<dict/>",
        "x",
    };
    // Four ordinary reals come first, so the quick reading is under way when it meets the odd
    // entry, and one more follows to show that reading goes on correctly after it.
    const auto numbers = [](const QByteArray &entry) {
        QByteArray array;
        for (int i = 0; i < 4; ++i)
            array += "\n\t\t<real>" + QByteArray::number(i) + ".25</real>";
        return array + "\n\t\t" + entry + "\n\t\t<real>-1</real>";
    };
    // The odd entry takes the place of a value twice, once in the middle of a record and once as
    // its last value. The final record then brings a key that the earlier ones lack.
    const auto records = [](const QByteArray &entry) {
        QByteArray array;
        for (int i = 0; i < 4; ++i)
            array += "\n\t\t<dict>\n\t\t\t<key>audiotimecode</key>\n\t\t\t<real>" + QByteArray::number(i) +
                     ".5</real>\n\t\t\t<key>urlIndex</key>\n\t\t\t<integer>-1</integer>\n\t\t</dict>";
        return array + "\n\t\t<dict><key>audiotimecode</key>" + entry +
               "<key>urlIndex</key><integer>2</integer></dict>\n\t\t<dict><key>urlIndex</key>" + entry +
               "</dict>\n\t\t<dict><key>new</key><real>1</real></dict>";
    };
    for (const QByteArray &entry : odd) {
        SCOPED_TRACE(entry.toStdString());
        for (const QByteArray &array : {numbers(entry), records(entry)})
            check(wrap("<dict>\n\t<key>a</key>\n\t<array>" + array + "\n\t</array>\n</dict>"));
    }

    // Each limit reached at each entry of both kinds of array.
    const QByteArray document =
        wrap("<dict><key>n</key><array>" + numbers("<real>7</real>") + "</array><key>r</key><array>" +
             records("<real>7</real>") + "</array></dict>");
    // The document has 42 values: 9 up to the end of the numbers, 2 for the second key and its
    // array, and 31 in the records. The limits thus stop the reading at each of them in turn, and
    // the higher ones let it through.
    for (int values = 1; values < 60; ++values) {
        SCOPED_TRACE("values " + std::to_string(values));
        PropertyListLimits limits;
        limits.maxValues = values;
        check(document, limits);
    }
    // The deepest values lie in a record, inside an array, inside the root dictionary, so four
    // levels cover them.
    for (int depth = 1; depth < 5; ++depth) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        PropertyListLimits limits;
        limits.maxDepth = depth;
        check(document, limits);
    }
    // The longest key, audiotimecode, has 13 characters, so the last round accepts each key and
    // the earlier ones stop at different keys.
    for (int length = 1; length < 14; ++length) {
        SCOPED_TRACE("string length " + std::to_string(length));
        PropertyListLimits limits;
        limits.maxStringLength = length;
        check(document, limits);
    }
}

// Long arrays are read in chunks side by side; whatever the chunks, the result is the serial
// reading's: the same values, and the same failure with the same line. The chunks here are a few
// entries long, and every cut is tried: entries straddling a chunk's end, an odd entry or an error
// in the first, a middle or the last chunk, a limit reached inside a chunk.
TEST(PropertyListTest, ChunkedReadingReadsAsSerialWhereverTheChunksEnd)
{
    struct ChunkingScope
    {
        const PropertyListRules::Chunking saved = PropertyListRules::chunking();
        ~ChunkingScope() { PropertyListRules::setChunking(saved); }
    } scope;
    // The first letter of the kind chooses the form: entry 4 is 28.25 as a real and 12 as an
    // integer.
    const auto numbers = [](int count, int oddAt, const QByteArray &odd, const char *kind) {
        QByteArray array;
        for (int i = 0; i < count; ++i) {
            array += i == oddAt
                         ? odd
                         : "<" + QByteArray(kind) + ">" + QByteArray::number(i * (kind[0] == 'r' ? 7 : 3)) +
                               (kind[0] == 'r' ? ".25" : "") + "</" + kind + ">";
            // The space between entries varies between one and three characters, so entries do not
            // fall into a regular pattern that chunk ends could happen to match.
            array += i % 3 ? "\n\t\t" : " ";
        }
        return array;
    };
    const auto records = [](int count, int oddAt, const QByteArray &odd) {
        QByteArray array;
        for (int i = 0; i < count; ++i) {
            if (i == oddAt) {
                array += odd;
            } else {
                array += "<dict>\n\t\t\t<key>audiotimecode</key>\n\t\t\t<real>" + QByteArray::number(i) +
                         ".5</real>\n\t\t\t<key>urlIndex</key><integer>" + QByteArray::number(i % 4 - 1) +
                         "</integer>\n\t\t</dict>";
                // After every fifth record comes one with only the integer key, so the records
                // differ in which columns they have, and a chunk may begin with such a record.
                if (i % 5 == 0)
                    array += "<dict><key>urlIndex</key><integer>7</integer></dict>";
            }
            array += "\n\t\t";
        }
        return array;
    };
    // Entries all alike (held once while they are), but for the odd one.
    const auto alikeRecords = [](int count, int oddAt, const QByteArray &odd) {
        QByteArray array;
        for (int i = 0; i < count; ++i) {
            // Without an odd entry the records can be held once over every chunk. With one, the
            // chunks must be spread out when they are joined.
            array += i == oddAt
                         ? odd
                         : QByteArray("<dict>\n\t\t\t<key>audiotimecode</key>\n\t\t\t<real>-1</real>\n\t\t\t"
                                      "<key>urlIndex</key><integer>-1</integer>\n\t\t</dict>");
            array += "\n\t\t";
        }
        return array;
    };
    const QByteArray oddNumbers[] = {
        "<real>1</real>",                          // the first entry's kind differs
        "<integer>12345678901234567890</integer>", // beyond qint64: the array becomes variants
        "<!-- <real>1</real> -->",                 // a start tag the chunk search finds in a comment
        "<real>x</real>",                          // an error
        "<string>s</string>",
        "</array><key>b</key><array><real>2</real>", // the array ends early; the next starts alike
    };
    // In order: a key of its own, a known key with the other kind of number, a number without its
    // exponent, a start tag hidden in CDATA, and a number where a record is expected.
    const QByteArray oddRecords[] = {
        "<dict><key>new</key><real>1</real></dict>",
        "<dict><key>urlIndex</key><real>1</real></dict>",
        "<dict><key>audiotimecode</key><real>1e</real></dict>",
        "<dict><![CDATA[<dict>]]></dict>",
        "<real>5</real>",
    };
    const int count = 40;
    QList<QByteArray> documents;
    // No odd entry at all, then one at the start, just after it, in the middle, and at the last
    // two places, since the first and last chunk have ends the others do not have.
    for (const int at : {-1, 0, 1, 17, count - 2, count - 1}) {
        for (const QByteArray &odd : oddNumbers) {
            documents.append(wrap("<dict>\n\t<key>a</key>\n\t<array>\n\t\t" +
                                  numbers(count, at, odd, "integer") + "</array>\n</dict>"));
            documents.append(wrap("<dict>\n\t<key>a</key>\n\t<array>\n\t\t" +
                                  numbers(count, at, odd, "real") +
                                  "</array><key>z</key><string>last</string>\n</dict>"));
        }
        for (const QByteArray &odd : oddRecords) {
            documents.append(wrap("<dict>\n\t<key>r</key>\n\t<array>\n\t\t" + records(count, at, odd) +
                                  "</array>\n</dict>"));
            documents.append(wrap("<dict>\n\t<key>r</key>\n\t<array>\n\t\t" + alikeRecords(count, at, odd) +
                                  "</array>\n</dict>"));
        }
    }
    // Cut off inside the array: no "</array>" at all.
    documents.append(wrap("<dict><key>a</key><array>" + numbers(count, -1, {}, "real")).chopped(9));

    const auto read = [](const QByteArray &xml, const PropertyListLimits &limits, QString *error) {
        return PropertyList::dictionaryFromXml(xml, error, limits);
    };
    const auto expectSame =
        [](const std::optional<PropertyListDictionary> &serial, const QString &serialError,
           const std::optional<PropertyListDictionary> &chunked, const QString &chunkedError) {
            ASSERT_EQ(serial.has_value(), chunked.has_value()) << chunkedError.toStdString();
            // Compared whole, so the line number must match as well, although a chunk does not
            // begin at the first line.
            EXPECT_EQ(chunkedError, serialError);
            if (!serial)
                return;
            // Plain comparison is enough for the reals, because none of these documents contains a
            // nan.
            EXPECT_EQ(chunked->reals, serial->reals);
            EXPECT_EQ(chunked->integers, serial->integers);
            expectSameTyped(serial->values, chunked->values);
            EXPECT_EQ(chunked->records.keys(), serial->records.keys());
            for (auto it = serial->records.cbegin(); it != serial->records.cend(); ++it)
                expectSameTyped(it->toVariants(), chunked->records.value(it.key()).toVariants());
        };
    PropertyListLimits tight;
    // Forty records of five values each need 200, so this limit is passed within the record
    // arrays, while the arrays of forty numbers stay below it.
    tight.maxValues = 150;
    for (const QByteArray &xml : documents) {
        SCOPED_TRACE("document: " + xml.toStdString());
        for (const PropertyListLimits &limits : {PropertyListLimits{}, tight}) {
            // The reference reading: no chunks, and a segment of 2 to the power of 40 bytes, far
            // longer than any document here.
            PropertyListRules::setChunking({qsizetype(1) << 40, 0, qsizetype(1) << 40});
            QString serialError;
            const auto serial = read(xml, limits, &serialError);
            for (const int chunks : {2, 3, 7}) {
                // The segments start at 8 bytes, shorter than a single entry, and grow to 698. The
                // step of 23 makes 31 sizes whose ends fall inside tags, numbers and the space
                // between entries.
                for (qsizetype segment = 8; segment < 700; segment += 23) {
                    SCOPED_TRACE("chunks " + std::to_string(chunks) + ", segment " + std::to_string(segment));
                    PropertyListRules::setChunking({segment, chunks, 0});
                    QString chunkedError;
                    const auto chunked = read(xml, limits, &chunkedError);
                    expectSame(serial, serialError, chunked, chunkedError);
                }
            }
        }
    }
}
