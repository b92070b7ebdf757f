// The text of a note's error report, which the user sends to the maker by mail.
#include "KVQNote.h"

#include "NoteAudio.h"
#include "NoteBookPane.h"
#include "NoteKindFlags.h"
#include "NotePageInterface.h"
#include "NotePageModel.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteVideoPane.h"
#include "NoteWebPane.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// How the report has always written an absent value.
QString orNull(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("(null)") : text;
}

} // namespace

// Builds the report from top to bottom, with the caller's block first and unchanged. Absent paths
// are still printed as (null), while an absent page or pane drops its whole section.
QString KVQNote::errorReportText(const QString &systemBlock)
{
    QString text = systemBlock;
    text += QStringLiteral("\n\n------------Active Document Information------------\nSavePath: %1\n")
                .arg(orNull(savePath()));
    text += QStringLiteral("AutoSavePath: %1\n").arg(orNull(autoSavePath()));
    text += QStringLiteral("originalURL: %1\n").arg(orNull(originalURL().toString()));
    // An empty path must be skipped, because QDir takes it as the current directory and would list
    // unrelated files.
    if (!autoSavePath().isEmpty()) {
        // Hidden and system entries are included, sorted by name. The listing does not descend, so
        // a subfolder gets one line with the size of its own entry, not of its contents.
        const QFileInfoList files =
            QDir(autoSavePath())
                .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
        for (int i = 0; i < files.size(); ++i)
            text += QStringLiteral("File %1 = %2 - %3\n")
                        .arg(i)
                        .arg(files.at(i).fileName())
                        .arg(files.at(i).size());
    }
    if (page()) {
        const NotePageModel &paper = pageModel();
        text += QStringLiteral("background type = %1\n").arg(paper.backgroundStyle());
        if (const QString pdf = paper.pdfBackgroundPath(); !pdf.isEmpty())
            text += QStringLiteral("PDFBackground=%1\n").arg(pdf);
    }
    // %f prints six decimals whatever the user's locale, so 12.5 is written as 12.500000.
    if (kind().audioMode())
        text += QString::asprintf("%f seconds of audio\n", double(audio().totalDuration()));
    text += QString::asprintf("Timecode:%f\n", timecode());

    // The pane checks are independent of each other, so a note holding several panes gets a
    // section for each.
    if (const NoteWebPane *w = paneRole<NoteWebPane>(m_panes.swv))
        text += QStringLiteral("\n------------WebView------------\n") + w->description();
    if (const NoteWebPane *u = paneRole<NoteWebPane>(m_panes.suv))
        text += QStringLiteral("\n------------UniversalView------------\n") + u->description();
    if (const NoteBookPane *b = paneRole<NoteBookPane>(m_panes.spv)) {
        text += QStringLiteral("\n\n------------Bookview------------\n");
        text += QStringLiteral("sourceURL=%1\n")
                    .arg(orNull(b->filePath().isEmpty() ? QString()
                                                        : QUrl::fromLocalFile(b->filePath()).toString()));
        text += QStringLiteral("number of pages=%1\n").arg(b->pageCount());
    }
    if (const NoteVideoPane *v = paneRole<NoteVideoPane>(m_panes.svv)) {
        text += QStringLiteral("\n\n------------Videoview------------\n");
        // value(0) gives a default entry when the play list is empty, so the line reads (null)
        // instead of indexing out of range.
        text += QStringLiteral("source=%1\n").arg(orNull(v->playList().value(0).toString()));
        text += QString::asprintf("duration=%f\n", v->duration());
    }
    return text;
}
