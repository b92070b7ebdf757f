// The companion files of a full save ("TXT.rtf", "Note.txt", the read-me) and the timed-text copy
// of a note. Part of MyDocument; main thread.
#include "MyDocument.h"

#include "CharacterStamps.h"
#include "NoteAppServices.h"
#include "NoteLog.h"
#include "NotePageInterface.h"
#include "PropertyList.h"
#include "RTFCodec.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/xattr.h>

namespace {

// English texts of the labels; a translation, when the application has one, comes first.
struct Label
{
    const char *key;
    const char *english;
};
constexpr Label kLabels[] = {
    {"_METADATA_LABEL", "Note data (property list):"},
    {"_AUDIO_FILE_LABEL", "Recording:"},
    {"_AUDIO_NUMBER_LABEL", "Recording %1:"},
    {"_TXT_LABEL", "Text of the note:"},
    {"_README_TEXT",
     "This folder is an unpacked Tonequill note. TXT.rtf lists its files: the property list that "
     "holds the note, its recordings and Note.txt, the plain text of the note.\n"},
    {"_README_FILE_NAME", "ReadMe.txt"},
};

QString label(const char *key)
{
    const QString translated = QCoreApplication::translate("MyDocument", key);
    if (!translated.isEmpty() && translated != QLatin1String(key))
        return translated;
    for (const Label &l : kLabels)
        if (qstrcmp(l.key, key) == 0)
            return QString::fromUtf8(l.english);
    return QString::fromLatin1(key);
}

const QString kParagraph = QStringLiteral(
    "\\pard\\tx720\\tx1440\\tx2160\\tx2880\\tx3600\\tx4320\\tx5040\\tx5760\\tx6480\\tx7200\\tx7920\\tx8640"
    "\\ql\\qnatural\\pardirnatural\n");

QString headerTemplate()
{
    return QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\cocoartf1038\\cocoasubrtf290\n"
                          "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
                          "{\\colortbl;\\red255\\green255\\blue255;}\n"
                          "\\margl1440\\margr1440\\vieww9000\\viewh8400\\viewkind0\n") +
           kParagraph +
           QStringLiteral(
               "\n"
               "\\f0\\fs24 \\cf0 METADATA_DESCRIPTION {{\\NeXTGraphic XML_FILE_NAME \\width640 \\height640\n"
               "}\u00A8}") +
           kParagraph + QStringLiteral("\\cf0 \\\n");
}

QString attachmentTemplate()
{
    return kParagraph +
           QStringLiteral("\\cf0 {{\\NeXTGraphic AUDIO_FILE_NAME \\width3200 \\height320\n}\u00A8}") +
           kParagraph + QStringLiteral("\\cf0 \\\n\\\n");
}

QString rtfText(const QString &text)
{
    return QString::fromLatin1(RTFCodec::escapeText(text));
}

// Without syncToDisk the file is still replaced whole, through a hidden file beside it, but not
// synced: for the working folder's copy when the save packs that folder into a note it syncs.
bool writeAtomically(const QString &path, const QByteArray &data, bool syncToDisk)
{
    // A companion that already holds these bytes is left alone: rewriting it would cost a sync
    // for nothing on every save.
    const QFileInfo info(path);
    QFile current(path);
    if (info.isFile() && !info.isSymLink() && info.size() == data.size() && current.open(QIODevice::ReadOnly) && current.readAll() == data)
        return true;
    current.close();
    if (!syncToDisk) {
        QTemporaryFile scratch(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                               QStringLiteral(".XXXXXX"));
        if (!scratch.open() || scratch.write(data) != data.size() || !scratch.flush()) {
            qCWarning(lcNote) << "companion file not written" << path << scratch.errorString();
            return false;
        }
        scratch.close();
        if (::rename(QFile::encodeName(scratch.fileName()).constData(),
                     QFile::encodeName(path).constData()) != 0) {
            qCWarning(lcNote) << "companion file not written" << path << strerror(errno);
            return false;
        }
        scratch.setAutoRemove(false);
        return true;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        qCWarning(lcNote) << "companion file not written" << path << file.errorString();
        return false;
    }
    return true;
}

// Every kind of space removed ("9:41 AM" -> "9:41AM").
QString withoutSpaces(QString text)
{
    text.remove(QChar(' '));
    text.remove(QChar(0x00A0));
    text.remove(QChar(0x202F));
    return text;
}

} // namespace

void MyDocument::makeRTFFile(bool syncToDisk)
{
    const QString folder = autoSavePath();
    QString rtf = headerTemplate();
    rtf.replace(QStringLiteral("METADATA_DESCRIPTION"), rtfText(label("_METADATA_LABEL")));
    rtf.replace(QStringLiteral("XML_FILE_NAME"), rtfText(QFileInfo(m_xmlFilePath).fileName()));
    rtf += QStringLiteral("\\\n");

    // Each name is put into its own copy of the template, so that text inside a name or label is
    // never taken for a placeholder.
    const qsizetype takes = m_audioFullPaths.size();
    for (qsizetype i = 0; i < takes; ++i) {
        rtf += rtfText(
            takes == 1 ? label("_AUDIO_FILE_LABEL")
                       : label("_AUDIO_NUMBER_LABEL").replace(QStringLiteral("%1"), QString::number(i + 1)));
        const QString name = QFileInfo(m_audioFullPaths[i]).fileName();
        qCDebug(lcNote) << "Replacing with audioname =" << name;
        rtf += attachmentTemplate().replace(QStringLiteral("AUDIO_FILE_NAME"), rtfText(name));
    }

    if (dict().contains("fulltext"))
        writeAtomically(folder + QStringLiteral("/Note.txt"), dict().value("fulltext").toString().toUtf8(),
                        syncToDisk);

    rtf += rtfText(label("_TXT_LABEL"));
    rtf += attachmentTemplate().replace(QStringLiteral("AUDIO_FILE_NAME"), QStringLiteral("Note.txt"));
    rtf += QStringLiteral("\\\n}");
    const QString rtfPath = folder + QStringLiteral("/TXT.rtf");
    writeAtomically(rtfPath, rtf.toUtf8(), syncToDisk);

    // The creator code as an extended attribute, where the file system takes one.
    qCDebug(lcNote) << "Starting attempt to set creator code";
    const quint32 creator = (quint32('K') << 24) | (quint32('W') << 16) | (quint32('P') << 8) | quint32('Z');
    const QByteArray nativePath = QFile::encodeName(rtfPath);
    if (setxattr(nativePath.constData(), "user.creator", &creator, sizeof creator, 0) != 0)
        qCDebug(lcNote) << "Error was" << errno << "setting the creator code of" << rtfPath;

    QString readmeName = label("_README_FILE_NAME");
    if (readmeName.contains('/') || readmeName.startsWith('.') || readmeName.isEmpty())
        readmeName = QStringLiteral("_README_FILE_NAME");
    writeAtomically(folder + '/' + readmeName, label("_README_TEXT").toUtf8(), syncToDisk);
}

MyDocument::TimedText MyDocument::timedText() const
{
    std::unique_ptr<QTextDocument> out(m_text->clone());
    const bool bookMode = m_fileExtension == QLatin1String("folianne");
    const bool systemTime = m_page ? m_page->showSystemTime() : dict().value("showSystemTime").toBool();
    const QLocale locale;

    // Labels of the paragraphs, by the position of their first character.
    QList<QPair<int, QString>> labels;
    QString previousDate;
    bool firstLabel = true;
    for (QTextBlock block = m_text->begin(); block.isValid(); block = block.next()) {
        if (block.length() <= 1)
            continue; // an empty paragraph has no first character
        const int i = block.position();
        const double t = m_stamps.charTimecodes.value(i, -1.0);
        if (!(t > 0))
            continue;
        QString text;
        if (!systemTime) {
            if (bookMode) {
                text = QString::asprintf("pg %.0f\t", t);
            } else {
                const auto minutes = qint64(std::floor(t / 60.0));
                const auto seconds = qint64(std::floor(t - double(minutes) * 60.0));
                text = QString::asprintf("%lld:%02lld\t", minutes, seconds);
            }
        } else {
            const double s = m_stamps.systemTimecodes.value(i, -1.0);
            if (s > 0) {
                const QDateTime when = PropertyList::dateFromSecondsSinceReferenceDate(s).toLocalTime();
                const QString date = locale.toString(when.date(), QLocale::ShortFormat);
                const QString datePart = (firstLabel || date != previousDate) ? date : QString();
                previousDate = date;
                firstLabel = false;
                text = datePart + (datePart.isEmpty() ? QString() : QStringLiteral(" ")) +
                       withoutSpaces(locale.toString(when.time(), QLocale::ShortFormat)) + '\t';
            } else {
                text = QStringLiteral("\t");
            }
        }
        labels.append({i, text});
    }

    // Inserted from the end so that earlier positions stay valid.
    QTextCursor cursor(out.get());
    for (auto it = labels.crbegin(); it != labels.crend(); ++it) {
        cursor.setPosition(it->first);
        cursor.insertText(it->second, QTextCharFormat());
    }

    TimedText result;
    result.rtf = RTFCodec::write(*out);
    for (QTextBlock block = out->begin(); block.isValid(); block = block.next()) {
        if (block != out->begin())
            result.plain += '\n';
        result.plain += block.text();
    }
    return result;
}

void MyDocument::exportTextWithTimecodes()
{
    const TimedText timed = timedText();
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        auto *data = new QMimeData;
        data->setData(QStringLiteral("text/rtf"), timed.rtf);
        data->setData(QStringLiteral("application/rtf"), timed.rtf);
        data->setText(timed.plain);
        QGuiApplication::clipboard()->setMimeData(data);
    } else {
        qCWarning(lcNote) << "no clipboard to copy the timed text to";
    }
    if (m_app)
        m_app->showAlert(tr("The text and timecodes have been copied to the pasteboard"), tr("OK"));
}
