// The companion files of a full save ("TXT.rtf", "Note.txt", the read-me). Part of MyDocument;
// main thread.
#include "MyDocument.h"

#include "NoteAudio.h"
#include "NoteFileState.h"
#include "NoteLog.h"
#include "RTFCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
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
    if (info.isFile() && !info.isSymLink() && info.size() == data.size() &&
        current.open(QIODevice::ReadOnly) && current.readAll() == data)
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

} // namespace

void MyDocument::makeRTFFile(bool syncToDisk)
{
    const QString folder = autoSavePath();
    QString rtf = headerTemplate();
    rtf.replace(QStringLiteral("METADATA_DESCRIPTION"), rtfText(label("_METADATA_LABEL")));
    rtf.replace(QStringLiteral("XML_FILE_NAME"), rtfText(QFileInfo(m_file.xmlFilePath).fileName()));
    rtf += QStringLiteral("\\\n");

    // Each name is put into its own copy of the template, so that text inside a name or label is
    // never taken for a placeholder.
    const qsizetype takes = m_audio->audioFullPaths().size();
    for (qsizetype i = 0; i < takes; ++i) {
        rtf += rtfText(
            takes == 1 ? label("_AUDIO_FILE_LABEL")
                       : label("_AUDIO_NUMBER_LABEL").replace(QStringLiteral("%1"), QString::number(i + 1)));
        const QString name = QFileInfo(m_audio->audioFullPaths()[i]).fileName();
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
