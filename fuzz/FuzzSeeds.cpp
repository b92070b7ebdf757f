// Writes the seed corpora of the fuzz harnesses with the program's own writers:
//   fuzz_seeds <corpus folder>   makes <corpus folder>/<harness>/seed-* for every harness.
// Files already there (inputs the fuzzer found) are kept.
#include "CAFWriter.h"
#include "CalendarStore.h"
#include "CharacterStamps.h"
#include "DBusWire.h"
#include "FuzzSupport.h"
#include "IMA4Codec.h"
#include "KVQNote.h"
#include "MovieWriter.h"
#include "NoteAudio.h"
#include "PaneRecord.h"
#include "PdfHelperProtocol.h"
#include "PropertyList.h"
#include "RTFCodec.h"
#include "ScreenCastStandIn.h"
#include "SessionState.h"
#include "SingleInstance.h"
#include "TabHistory.h"
#include "TabRecord.h"
#include "TarLibrary.h"
#include "UniversalAddress.h"
#include "WAVEWriter.h"
#include "WebHistory.h"

#include <QBuffer>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include <zlib.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

QString g_corpus;
int g_failures = 0;

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_seeds: could not make %s\n", what);
    ++g_failures;
}

QString folderFor(const QString &harness)
{
    const QString folder = g_corpus + '/' + harness;
    QDir().mkpath(folder);
    return folder;
}

void writeSeed(const QString &harness, const QString &name, const QByteArray &bytes)
{
    QFile file(folderFor(harness) + "/seed-" + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail(qPrintable(harness + '/' + name));
}

void copySeed(const QString &harness, const QString &name, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(qPrintable(harness + '/' + name));
        return;
    }
    writeSeed(harness, name, file.readAll());
}

QString scratchPath(const QString &name)
{
    return fuzz::scratch() + '/' + name;
}

// A short take: a rising tone, IMA4 (or 16-bit PCM), finished or cut off as by a crash.
bool writeTake(const QString &path, const CAStreamBasicDescription &format, int packets, bool finish)
{
    CAFWriter writer;
    if (!writer.create(path, format))
        return false;
    IMA4Encoder encoders[2];
    const uint32_t channels = format.mChannelsPerFrame;
    double phase = 0;
    for (int p = 0; p < packets; ++p) {
        int16_t samples[kIMA4FramesPerPacket];
        for (int16_t &s : samples) {
            phase += 0.05 + 0.001 * p;
            s = int16_t(12000 * std::sin(phase));
        }
        QByteArray packet;
        if (format.mFormatID == kAudioFormatIMA4) {
            packet.resize(kIMA4PacketBytes * channels);
            for (uint32_t c = 0; c < channels; ++c)
                encoders[c].encodePacket(samples,
                                         reinterpret_cast<uint8_t *>(packet.data()) + c * kIMA4PacketBytes);
            if (!writer.writePackets(packet.constData(), 1))
                return false;
        } else {
            for (int16_t s : samples) {
                for (uint32_t c = 0; c < channels; ++c)
                    packet.append(reinterpret_cast<const char *>(&s), sizeof s);
            }
            if (!writer.writePackets(packet.constData(), kIMA4FramesPerPacket))
                return false;
        }
    }
    return !finish || writer.finish();
}

void takes()
{
    struct Take
    {
        const char *name;
        CAStreamBasicDescription format;
        int packets;
        bool finish;
    } takes[] = {
        {"ima4-mono.caf", CAStreamBasicDescription::ima4(16000, 1), 40, true},
        {"ima4-stereo.caf", CAStreamBasicDescription::ima4(44100, 2), 20, true},
        {"ima4-cut-off.caf", CAStreamBasicDescription::ima4(22050, 1), 12, false},
        {"pcm.caf", CAStreamBasicDescription::pcm16(8000, 1), 4, true},
    };
    for (const Take &take : takes) {
        const QString path = scratchPath(take.name);
        if (!writeTake(path, take.format, take.packets, take.finish))
            fail(take.name);
        else
            copySeed("caf", take.name, path);
    }
}

void propertyLists()
{
    QVariantMap dict;
    dict.insert("fulltext", QStringLiteral("Hello <world> & \u00e9\u4e2d"));
    dict.insert("count", qint64(-42));
    dict.insert("ratio", 0.25);
    dict.insert("flag", true);
    dict.insert("off", false);
    dict.insert("data", QByteArray("\x00\x01\xfe\xff binary", 12));
    dict.insert("date", QDateTime(QDate(2026, 3, 4), QTime(9, 30, 5), Qt::UTC));
    dict.insert("list", QVariantList{1, 2.5, QStringLiteral("three"), QVariantMap{{"nested", true}}});
    dict.insert("empty", QVariantMap());
    writeSeed("plist", "dictionary.xml", PropertyList::toXml(dict));
    writeSeed("plist", "array.xml", PropertyList::toXml(QVariantList{QString(), 0, -0.0, 1e300}));
    // A note's per-character records, which the typed reader takes by column.
    const QVariantMap blank{{"urlIndex", qint64(-1)}, {"timecode", -1.0}, {"audiotimecode", -1.0}};
    writeSeed(
        "plist", "records.xml",
        PropertyList::toXml(QVariantMap{
            {"universalTCs", QVariantList{blank, QVariantMap(), QVariantMap{{"urlIndex", qint64(2)}}, blank}},
            {"charTimecodes", QVariantList{1.5, -1.0, 2.0, 3.0}}}));
}

void richText()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat styled;
    styled.setFontItalic(true);
    styled.setFontUnderline(true);
    styled.setForeground(QColor(200, 30, 40));
    styled.setBackground(QColor(255, 240, 0));
    styled.setFontFamilies({QStringLiteral("Helvetica")});
    styled.setFontPointSize(18);
    cursor.insertText("Week 3 ", bold);
    cursor.insertText("{braces} \\ back\u00e9 \u4e2d\u6587 \U0001F600", styled);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.insertBlock(centred);
    cursor.insertText("centred line");
    cursor.insertList(QTextListFormat::ListDisc);
    cursor.insertText("first point");
    cursor.insertBlock();
    cursor.insertText("second point");
    writeSeed("rtf", "styled.rtf", RTFCodec::write(document));
    QTextDocument plain;
    plain.setPlainText("one line\ttab");
    writeSeed("rtf", "plain.rtf", RTFCodec::write(plain));
}

void webHistory()
{
    WebHistory history;
    const QDateTime base(QDate(2026, 9, 14), QTime(10, 0), Qt::UTC);
    history.visitURLTitle("https://example.org/lecture?week=3", "Lecture \u00e9", base);
    history.visitURLTitle("https://example.org/", QString(), base.addDays(-1));
    history.visitURLTitle("file:///tmp/notes.pdf", "Notes & slides", base.addSecs(90));
    const QString path = scratchPath("WebHistory.xml");
    if (!history.saveToFile(path))
        fail("web history");
    else
        copySeed("webhistory", "history.xml", path);
}

void webPane()
{
    const QVariantMap item{
        {"url", "https://example.org/lecture"}, {"title", "Lecture"}, {"lastVisit", 780000000.5}};
    const QVariantMap tab{
        {"backForwardsList",
         QVariantList{item,
                      QVariantMap{{"url", "https://example.org/b"}, {"title", ""}, {"lastVisit", 0.0}}}},
        {"listIndex", qint64(1)}};
    const QVariantMap newerTab{
        {"backList", QVariantList{QVariantMap{{"URL", "https://m.example.org/"}, {"title", "M"}}}},
        {"current", QVariantMap{{"URL", "localfile://x/book.pdf"}, {"title", "Book"}}}};
    const QVariantList pages{
        QVariantMap{{"url", "https://example.org/lecture"}, {"title", "Lecture"}},
        QVariantMap{{"url", "https://example.org/b"}, {"title", "B"}, {"icon", QByteArray("png")}}};
    const QVariantMap record{
        {"tabs", QVariantList{tab, newerTab}},
        {"currentTab", qint64(0)},
        {"history", pages},
        {"urlList", pages},
        {"bookmarks",
         QVariantList{QVariantMap{{"url", "https://example.org/"}, {"title", "Home"}, {"folder", "x"}}}},
        {"stamps", QVariantList{QVariantMap{{"urlIndex", qint64(1)},
                                            {"timecode", 0.25},
                                            {"audiotimecode", -1.0},
                                            {"embeddedVideoTimecode", 75.0}}}}};
    const QByteArray xml = PropertyList::toXml(record);
    if (xml.isEmpty())
        fail("web pane record");
    else
        writeSeed("webpane", "pane.plist", xml);
}

void calendars()
{
    CalendarStore store(scratchPath("calendars"));
    const QList<CalendarSource> sources = store.sources();
    if (sources.isEmpty())
        return fail("calendar source");
    const std::optional<CalendarInfo> calendar = store.saveCalendar("Biology", sources.first().identifier);
    if (!calendar)
        return fail("calendar");
    CalendarEvent lecture;
    lecture.calendarIdentifier = calendar->identifier;
    lecture.title = QStringLiteral("Lecture \u00e9 week 3");
    lecture.startDate = 811000000;
    lecture.endDate = 811005400;
    lecture.alarms = {810999100, 810999700};
    CalendarEvent instant = lecture;
    instant.title = QStringLiteral("Hand-in");
    instant.endDate = instant.startDate;
    instant.alarms.clear();
    if (store.saveEvent(lecture).isEmpty() || store.saveEvent(instant).isEmpty())
        return fail("calendar events");
    const QDir folder(scratchPath("calendars") + '/' + sources.first().identifier);
    for (const QString &file : folder.entryList({"*.ics"}, QDir::Files))
        copySeed("calendar", file, folder.filePath(file));
}

// What drags carry, as the program itself puts addresses on a drag (an item button's file or web
// address): a file URL with a space and accents, a web address, a list of both.
void drops()
{
    const QUrl file =
        QUrl::fromLocalFile(QStringLiteral("/home/student/Documents/Lecture notes \u00e9 3.pdf"));
    const QUrl web(QStringLiteral("https://example.org/biology/syllabus?week=3#labs"));
    writeSeed("drop", "file-url.txt", file.toString(QUrl::FullyEncoded).toUtf8());
    writeSeed("drop", "web-address.txt", web.toString(QUrl::FullyEncoded).toUtf8());
    QMimeData list;
    list.setUrls({file, web, QUrl(QStringLiteral("mailto:teacher@example.org"))});
    writeSeed("drop", "uri-list.txt", list.data(QStringLiteral("text/uri-list")));
}

// Zip files of stored and deflated entries. Nothing in the program writes zip, so this is the one
// writer here: the local headers, data and central directory of the common single-disk form.
QByteArray zipFile(const QList<std::pair<QByteArray, QByteArray>> &entries, bool compress)
{
    QByteArray out;
    QByteArray directory;
    auto le16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    auto le32 = [&](QByteArray &b, quint32 v) {
        le16(b, quint16(v & 0xffff));
        le16(b, quint16(v >> 16));
    };
    for (const auto &entry : entries) {
        const QByteArray &name = entry.first;
        const QByteArray &data = entry.second;
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        QByteArray stored = data;
        if (compress) {
            z_stream z{};
            deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            stored.resize(qsizetype(deflateBound(&z, uLong(data.size()))));
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
            z.avail_in = uInt(data.size());
            z.next_out = reinterpret_cast<Bytef *>(stored.data());
            z.avail_out = uInt(stored.size());
            deflate(&z, Z_FINISH);
            stored.resize(qsizetype(z.total_out));
            deflateEnd(&z);
        }
        const quint32 offset = quint32(out.size());
        auto common = [&](QByteArray &b) {
            le16(b, 20);               // version needed
            le16(b, 0x0800);           // UTF-8 names
            le16(b, compress ? 8 : 0); // method
            le16(b, 0x4800);           // time
            le16(b, 0x5b2e);           // date
            le32(b, crc);
            le32(b, quint32(stored.size()));
            le32(b, quint32(data.size()));
            le16(b, quint16(name.size()));
            le16(b, 0); // extra
        };
        le32(out, 0x04034b50);
        common(out);
        out.append(name).append(stored);
        le32(directory, 0x02014b50);
        le16(directory, 0x031e); // made by
        common(directory);
        le16(directory, 0); // comment
        le16(directory, 0); // disk
        le16(directory, 0); // internal attributes
        le32(directory, 0100644u << 16);
        le32(directory, offset);
        directory.append(name);
    }
    const quint32 directoryOffset = quint32(out.size());
    out.append(directory);
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    le16(out, quint16(entries.size()));
    le16(out, quint16(entries.size()));
    le32(out, quint32(directory.size()));
    le32(out, directoryOffset);
    le16(out, 0);
    return out;
}

void zips()
{
    const QList<std::pair<QByteArray, QByteArray>> entries = {
        {"Info.xml", PropertyList::toXml(QVariantMap{{"name", "Week 3"}})},
        {"folder/notes.txt", QByteArray("Cells divide. ").repeated(20)},
        {"empty", QByteArray()},
    };
    writeSeed("zip", "stored.zip", zipFile(entries, false));
    writeSeed("zip", "deflated.zip", zipFile(entries, true));
    // An ePub book: its container and package files and a page, inside folders.
    const QList<std::pair<QByteArray, QByteArray>> book = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
         "full-path=\"OEBPS/content.opf\"/></rootfiles></container>"},
        {"OEBPS/", QByteArray()},
        {"OEBPS/content.opf", "<package><manifest><item id=\"p\" href=\"text/one.xhtml\"/></manifest>"
                              "<spine><itemref idref=\"p\"/></spine></package>"},
        {"OEBPS/text/one.xhtml", "<html><body><p>Cells divide.</p></body></html>"},
    };
    writeSeed("epubunpack", "stored.epub", zipFile(book, false));
    writeSeed("epubunpack", "deflated.epub", zipFile(book, true));
}

// The container and package files of an ePub book as the readers meet them: a container naming
// two package files, and a package with items, a prefixed item, a repeated and a dangling itemref.
void epubPackages()
{
    writeSeed("epubpackage", "container.xml",
              "<?xml version=\"1.0\"?>\n"
              "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
              "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
              "media-type=\"application/oebps-package+xml\"/>\n"
              "<rootfile full-path=\"extra/more.opf\"/></rootfiles></container>\n");
    writeSeed(
        "epubpackage", "package.opf",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" xmlns:opf=\"http://www.idpf.org/2007/opf\" "
        "version=\"2.0\"><metadata><dc:title xmlns:dc=\"http://purl.org/dc/elements/1.1/\">Week 3</dc:title>"
        "</metadata><manifest>\n"
        "<item id=\"c1\" href=\"text/one.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
        "<item id=\"c2\" href=\"../text/two%20b.xhtml#top\" media-type=\"application/xhtml+xml\"/>\n"
        "<opf:item id=\"c3\" href=\"three.xhtml\"/>\n"
        "</manifest><spine toc=\"ncx\"><itemref idref=\"c2\"/><itemref idref=\"c1\"/>"
        "<itemref idref=\"c1\"/><itemref idref=\"missing\"/></spine></package>\n");
}

// Universal tabs and panes as the note writes them: a web tab with its history, a PDF tab with its
// markups, and the pane that holds them with the markups of a closed tab.
void universalRecords()
{
    TabHistory history;
    history.visit("https://example.org/lecture", "Lecture \u00e9", 780000000.5);
    history.visit("https://example.org/slides?week=3", QString(), 780000100.0);
    history.visit("https://example.org/reading", "Reading", 780000200.0);
    (void)history.goToIndex(1);
    TabRecord web;
    web.webHistory = history.representation();
    TabRecord pdf;
    pdf.packageFileURL = UniversalAddress::localFilePrefix() + "Week%203.pdf";
    pdf.markup.bookHighlights =
        QVariantList{QVariantMap{{"page", qint64(0)}, {"rect", "{{10, 20}, {30, 40}}"}}};
    pdf.markup.bookDrawings = QVariantList{QVariantMap()};
    writeSeed("tabrecord", "web.plist", PropertyList::toXml(web.representation()));
    writeSeed("tabrecord", "pdf.plist", PropertyList::toXml(pdf.representation()));
    writeSeed(
        "tabrecord", "newer.plist",
        PropertyList::toXml(QVariantMap{
            {"backList", QVariantList{QVariantMap{{"URL", "https://m.example.org/"}, {"title", "M"}}}},
            {"forwardList", QVariantList{QVariantMap{{"URL", "https://example.org/n"}, {"title", "N"}}}},
            {"current", QVariantMap{{"URL", "https://example.org/c"}, {"title", "C"}}}}));

    PaneRecord pane;
    pane.tabs = {web, pdf};
    pane.currentTab = 1;
    QVariantMap visited{
        {"urlList", QVariantList{QVariantMap{{"url", "https://example.org/lecture"}, {"title", "Lecture"}},
                                 QVariantMap{{"url", pdf.packageFileURL}, {"title", "Week 3"}}}}};
    pane.positions.readFrom(visited);
    pane.pdfMarkups.insert(UniversalAddress::localFilePrefix() + "Old.pdf", pdf.markup);
    writeSeed("panerecord", "pane.plist", PropertyList::toXml(pane.representation()));
}

// A short take as the exporter writes movies: a few frames of picture, with and without sound.
void movies()
{
    for (const bool sound : {false, true}) {
        const QString path = scratchPath(sound ? "take-sound.mov" : "take.mov");
        MovieWriter writer;
        MovieWriter::Settings settings;
        settings.width = 32;
        settings.height = 24;
        settings.framesPerSecond = 10;
        settings.sound = sound;
        settings.preset = QStringLiteral("ultrafast");
        if (!writer.open(path, settings))
            return fail("movie");
        AVFrame *frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = 32;
        frame->height = 24;
        bool ok = av_frame_get_buffer(frame, 0) >= 0;
        for (int i = 0; ok && i < 5; ++i) {
            for (int plane = 0; plane < 3; ++plane) {
                const int rows = plane == 0 ? 24 : 12;
                for (int y = 0; y < rows; ++y)
                    std::fill_n(frame->data[plane] + y * frame->linesize[plane], frame->linesize[plane],
                                uint8_t(40 * i + 30 * plane));
            }
            ok = writer.writeVideo(frame, 0.1 * i);
        }
        av_frame_free(&frame);
        if (!ok || (sound && !writer.padAudioTo(0.5)) || !writer.finish())
            return fail("movie");
        copySeed("videoprobe", QFileInfo(path).fileName(), path);
        // A movie's sound can be brought into a note as audio.
        if (sound)
            copySeed("audioimport", QFileInfo(path).fileName(), path);
    }
}

// Syncthing's configuration and the answers of its REST interface, as Syncthing writes them.
void syncthing()
{
    writeSeed(
        "syncthingconfig", "config.xml",
        "<configuration version=\"37\">\n"
        "  <folder id=\"notes\" label=\"Notes\" path=\"~/Shared\" type=\"sendreceive\">\n"
        "    <device id=\"MFZWI3D-BONSGYC-CCCCCCC-DDDDDDD-EEEEEEE-FFFFFFF-GGGGGGG-HHHHHHH\"></device>\n"
        "  </folder>\n"
        "  <folder id=\"inner\" path=\"/tmp/Shared/Biology\"></folder>\n"
        "  <device id=\"AAAAAAA-BBBBBBB-CCCCCCC-DDDDDDD-EEEEEEE-FFFFFFF-GGGGGGG-HHHHHHH\" name=\"Desk\">"
        "<address>dynamic</address></device>\n"
        "  <gui enabled=\"true\" tls=\"true\">\n    <address>127.0.0.1:8384</address>\n"
        "    <apikey>key</apikey>\n    <theme>default</theme>\n  </gui>\n"
        "  <options><listenAddress>default</listenAddress></options>\n"
        "</configuration>\n");
    auto answer = [](const QJsonDocument &json) {
        const QByteArray body = json.toJson(QJsonDocument::Compact);
        return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    const QJsonObject file{{"name", "Biology/Week 3.tonequill"}, {"size", 1024}};
    writeSeed(
        "syncthingrest", "need.http",
        answer(QJsonDocument(QJsonObject{{"progress", QJsonArray{file}},
                                         {"queued", QJsonArray{}},
                                         {"rest", QJsonArray{QJsonObject{{"name", "Week 4.tonequill"}}}},
                                         {"page", 1},
                                         {"perpage", 1000000}})));
    // A full page of a list asked a page at a time, with a name twice.
    writeSeed("syncthingrest", "need-page.http",
              answer(QJsonDocument(QJsonObject{{"progress", QJsonArray{}},
                                               {"queued", QJsonArray{file, file}},
                                               {"rest", QJsonArray{}},
                                               {"page", 2},
                                               {"perpage", 2}})));
    writeSeed("syncthingrest", "devices.http",
              answer(QJsonDocument(QJsonArray{
                  QJsonObject{{"deviceID", "ABCDEF7-BONSGYC-CCCCCCC-DDDDDDD-EEEEEEE-FFFFFFF-GGGGGGG-HHHHHHH"},
                              {"name", "Laptop"}}})));
    writeSeed("syncthingrest", "file.http",
              answer(QJsonDocument(QJsonObject{
                  {"global",
                   QJsonObject{{"name", "Week 3.tonequill"}, {"modifiedBy", "ABCDEF7"}, {"size", 1048576}}},
                  {"local", QJsonObject{{"name", "Week 3.tonequill"}}}})));
    writeSeed("syncthingrest", "refused.http", "HTTP/1.0 403 Forbidden\r\n\r\nCSRF Error\n");
}

// A saved note (text, stamps and one take) through the note's own save, as a note file and as the
// note archive inside it; and the saved state that lists it beside an untitled note.
void notes()
{
    const QString file = scratchPath("Biology;Week 3.tonequill");
    auto note = std::make_unique<KVQNote>();
    QTextCursor cursor(note->textDocument());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText("Mitosis", bold);
    cursor.insertText(" has four phases \u00e9\u4e2d");
    cursor.insertBlock();
    cursor.insertText("prophase first");
    const qsizetype n = note->plainText().size();
    note->stamps().seed(n, 789000000.5);
    for (qsizetype i = 0; i < n; ++i)
        note->stamps().charTimecodes.set(i, 0.5 * double(i));
    const QString take = note->autoSavePath() + "/2B7C1E0A-6F5D-4E4B-9B7A-3C1D2E3F4A5B.caf";
    if (writeTake(take, CAStreamBasicDescription::ima4(16000, 1), 8, true))
        note->audio().audioFullPaths().append(take);
    QString error;
    if (!note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs, &error))
        return fail("note");
    copySeed("note", "note.tonequill", file);
    copySeed("tar", "note.tar", file);

    auto untitled = std::make_unique<KVQNote>();
    QTextCursor(untitled->textDocument()).insertText("draft");
    const QString state = scratchPath("SavedState.xml");
    if (!SessionState(state).writeDocuments({note.get(), untitled.get()}))
        fail("saved state");
    else
        copySeed("sessionstate", "state.xml", state);
    note->close();
    untitled->close();

    // A subject archive: folders inside folders, written in full.
    const QString subject = scratchPath("subject");
    QDir().mkpath(subject + "/Biology/Week 3");
    QFile info(subject + "/Biology/Week 3/Info.xml");
    if (info.open(QIODevice::WriteOnly))
        info.write(PropertyList::toXml(QVariantMap{{"title", "Week 3"}}));
    info.close();
    if (!TarLibrary::tarMultiLevelFolderTo(subject, scratchPath("subject.tar")))
        fail("subject archive");
    else
        copySeed("tar", "subject.tar", scratchPath("subject.tar"));
}

// The helper's answers: an open answer with two page sizes, a rendered 4 x 3 page, a page that
// could not be rendered and a page left in shared memory, one after the other as they come down
// the pipe.
void pdfHelperAnswers()
{
    PdfHelperProtocol::OpenAnswer opened;
    opened.status = PdfHelperProtocol::OpenStatus::Opened;
    opened.pageSizes = {QSizeF(612, 792), QSizeF(595, 842)};
    opened.pages = 2;
    QImage page(4, 3, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    QByteArray stream = PdfHelperProtocol::openAnswer(opened);
    stream += PdfHelperProtocol::renderAnswerHead(1, 0, page);
    stream += QByteArray(reinterpret_cast<const char *>(page.constBits()), page.sizeInBytes());
    stream += PdfHelperProtocol::renderAnswerHead(2, 1, QImage());
    stream += PdfHelperProtocol::sharedRenderAnswer(3, 0, page, 4096);
    writeSeed("pdfhelper", "answers.bin", stream);
    PdfHelperProtocol::OpenAnswer refused;
    refused.status = PdfHelperProtocol::OpenStatus::NeedsPassword;
    writeSeed("pdfhelper", "refused.bin", PdfHelperProtocol::openAnswer(refused));
    // The print mode's reports: a book of three pages laid over and written, and one refused.
    writeSeed("bookprintreports", "printed.bin", QByteArray("\x03page 1\npage 2\npage 3\ndone 3\n"));
    writeSeed("bookprintreports", "refused.bin", QByteArray("\x02page 1\nerror pages\n"));
    // A search asked, its match with the bounds of two lines, and a search that found nothing.
    PdfHelperProtocol::FindAsk ask;
    ask.id = 3;
    ask.text = QStringLiteral("alpha");
    ask.page = 1;
    ask.from = 4;
    PdfHelperProtocol::FindAnswer match;
    match.id = 3;
    match.page = 1;
    match.start = 7;
    match.end = 12;
    match.text = QStringLiteral("alpha");
    match.bounds = {QPolygonF(QRectF(72, 80, 40, 18)), QPolygonF(QRectF(72, 100, 20, 18))};
    match.boundingRect = QRectF(72, 80, 40, 38);
    PdfHelperProtocol::FindAnswer none;
    none.id = 4;
    writeSeed("pdfhelper", "search.bin",
              PdfHelperProtocol::findRequest(ask) + PdfHelperProtocol::findAnswer(match) +
                  PdfHelperProtocol::findAnswer(none));
    // A drag from one page into the next and its selection of both pages.
    PdfHelperProtocol::SelectAsk drag;
    drag.id = 5;
    drag.fromPage = 0;
    drag.from = QPointF(80, 90);
    drag.toPage = 1;
    drag.to = QPointF(120, 95);
    PdfHelperProtocol::SelectAnswer selected;
    selected.id = 5;
    selected.ranges = {match, match};
    selected.ranges[0].page = 0;
    writeSeed("pdfhelper", "selection.bin",
              PdfHelperProtocol::selectRequest(drag) + PdfHelperProtocol::selectAnswer(selected));
    // The bounds of two stored highlights asked, one in its page's text and one beyond it.
    const PdfHelperProtocol::BoundsAsk bounds{6, {{0, 7, 5}, {1, 900, 4}}};
    const PdfHelperProtocol::BoundsAnswer placed{6, {{true, match.bounds}, {false, {}}}};
    writeSeed("pdfhelper", "bounds.bin",
              PdfHelperProtocol::boundsRequest(bounds) + PdfHelperProtocol::boundsAnswer(placed));
}

// What a later launch hands to the running instance: a note of its own, a link, nothing at all,
// and more files than open without asking.
void handOvers()
{
    const QString note = fuzz::scratch() + "/Lecture 3.tonequill";
    QFile file(note);
    if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
        fail("a file to hand over");
    file.close();
    writeSeed("singleinstance", "file-and-link.txt",
              SingleInstance::encode({note, "https://example.org/syllabus?week=3#reading"}));
    writeSeed("singleinstance", "nothing.txt", SingleInstance::encode({}));
    QStringList many;
    for (int i = 0; i < SingleInstance::MaximumOpenedWithoutAsking + 2; ++i)
        many << (i % 2 ? note : fuzz::scratch() + QStringLiteral("/gone %1.tonequill").arg(i));
    writeSeed("singleinstance", "more-than-open-unasked.txt", SingleInstance::encode(many));
}

void writeDBusSeed(const QString &harness, const QString &name, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createSignal("/", "org.tonequill.Seed", "Seed");
    message.setArguments(arguments);
    const QByteArray input = DBusWire::encode(message);
    if (input.isEmpty())
        fail(qPrintable(harness + '/' + name));
    else
        writeSeed(harness, name, input);
}

// The portal's Responses to each step, as the stand-in portal of the tests sends them.
void portalAnswers()
{
    ScreenCastStandIn::registerTypes();
    writeDBusSeed(
        "screencastportal", "session.bin",
        {0u, QVariantMap{{"session_handle", "/org/freedesktop/portal/desktop/session/1_42/tonequill"}}});
    writeDBusSeed("screencastportal", "cancelled.bin", {1u, QVariantMap()});
    writeDBusSeed(
        "screencastportal", "started.bin",
        {0u, QVariantMap{{"streams", ScreenCastStandIn::streams(42, QSize(1920, 1080), QPoint(-1920, 0), 1)},
                         {"restore_token", "5b0c2a1e-token"}}});
}

// The notification service's answers: Notify's id, a click and a close.
void notificationAnswers()
{
    writeDBusSeed("notification", "notify-reply.bin", {42u});
    writeDBusSeed("notification", "action-invoked.bin", {42u, QStringLiteral("default")});
    writeDBusSeed("notification", "closed.bin", {42u, 2u});
}

// Audio other than CAF brought into a note: a WAVE file and a list of parts, which is read as
// itself only.
void broughtInAudio()
{
    const QString path = scratchPath("brought-in.wav");
    WAVEWriter writer;
    std::vector<int16_t> samples(1600);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(8000 * std::sin(double(i) * 0.1));
    if (!writer.create(path, 16000, 1) || !writer.writeSamples(samples.data(), int64_t(samples.size())) ||
        !writer.finish())
        return fail("audioimport/wave");
    copySeed("audioimport", "brought-in.wav", path);
    writeSeed("audioimport", "parts.ffconcat", "ffconcat version 1.0\nfile brought-in.wav\n");
}

// Photos brought into a note, as the program writes pictures.
void photos()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(6 * x, 8 * y, 120, 200));
    for (const char *format : {"png", "jpg", "bmp", "gif", "tiff"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format)) {
            if (QByteArray(format) != "gif" && QByteArray(format) != "tiff") // plug-ins that may be missing
                fail(qPrintable(QStringLiteral("photoimport/%1").arg(QLatin1String(format))));
            continue;
        }
        writeSeed("photoimport", QStringLiteral("photo.%1").arg(QLatin1String(format)), bytes);
    }
}

// Outside files the universal pane previews as text: HTML, RTF as the notes write it, plain text
// in UTF-8 and with a byte-order mark.
void previewTexts()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertHtml(
        "<h1>Week 3</h1><p>Reading: <b>chapter 4</b>, <i>pages 80&ndash;95</i></p>"
        "<ul><li>photosynthesis</li><li>respiration</li></ul><table><tr><td>1</td><td>2</td></tr></table>");
    writeSeed("previewtext", "page.html", document.toHtml().toUtf8());
    writeSeed("previewtext", "notes.rtf", RTFCodec::write(document));
    writeSeed("previewtext", "plain.txt", QStringLiteral("Größe — 大きさ\nline two\n").toUtf8());
    writeSeed("previewtext", "utf16.txt",
              QByteArray("\xff\xfe", 2) +
                  QByteArray::fromRawData(reinterpret_cast<const char *>(u"mark"), 8));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    g_corpus = QString::fromLocal8Bit(argv[1]);
    fuzz::initialise(&argc, &argv);
    takes();
    propertyLists();
    richText();
    webHistory();
    webPane();
    calendars();
    zips();
    epubPackages();
    drops();
    universalRecords();
    movies();
    syncthing();
    notes();
    pdfHelperAnswers();
    handOvers();
    portalAnswers();
    notificationAnswers();
    broughtInAudio();
    photos();
    previewTexts();
    return g_failures == 0 ? 0 : 1;
}
