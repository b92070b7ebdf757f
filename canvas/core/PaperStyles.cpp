/*
 * Translates between paper styles and control segments through one table, keeps the default style
 * in the user defaults, and prepares a PDF as paper: its copy, blank lines and window width.
 */
#include "PaperStyles.h"

#include "CanvasLog.h"
#include "PhotoPlacement.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace PaperStyles {

namespace {
const QString DefaultKey = QStringLiteral("defaultBackgroundStyle");
constexpr int Segments[] = {2, 1, 3, 0}; // by style
} // namespace

int segmentForStyle(int style)
{
    return style >= 0 && style <= 3 ? Segments[style] : -1;
}

int styleForSegment(int segment)
{
    // Reads the same table backwards: segment 3 is found at style 2, and segment 4 in no entry.
    for (int style = 0; style <= 3; ++style) {
        if (Segments[style] == segment)
            return style;
    }
    return -1;
}

int defaultStyle(const UserDefaults &defaults)
{
    if (!defaults.contains(DefaultKey))
        return 1;
    const qint64 style = defaults.integerForKey(DefaultKey);
    // Checked as 64 bits before narrowing, so a huge stored number cannot wrap into a valid style.
    return style >= 0 && style <= 3 ? int(style) : 1;
}

void setDefaultBackgroundStyle(UserDefaults &defaults, int style)
{
    defaults.setIntegerForKey(style, DefaultKey);
    defaults.synchronize();
}

QString copyPDFPaper(const QString &sourcePath, const QString &workingFolder, QString *errorText)
{
    const auto fail = [&](const QString &why) {
        qCWarning(lcCanvas) << "PDF paper not copied" << sourcePath << why;
        if (errorText)
            *errorText = why;
        return QString();
    };
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return fail(source.errorString());
    // The marker may stand anywhere in the first 1024 bytes, so a file with other bytes before its
    // header passes.
    if (!source.read(1024).contains("%PDF-"))
        return fail(QStringLiteral("The file is not a PDF document."));
    source.close();
    // The UUID keeps copies of the same file apart, as QFile::copy does not overwrite an existing
    // file.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         PhotoPlacement::shortenedPhotoName(QFileInfo(sourcePath).fileName());
    if (!source.copy(QDir(workingFolder).filePath(name)))
        return fail(source.errorString());
    return name;
}

int blankLinesForPDFPaper(double adjustedHeight, double pageViewHeight)
{
    // A PDF 100 points taller than the view gives 4 lines (100 / 22 = 4.5, cut).
    const int n = int((adjustedHeight - pageViewHeight) / 22);
    return n > 0 ? n : 0;
}

int windowWidthForPDFPaper(int width)
{
    return width < 768 ? 794 : width;
}

} // namespace PaperStyles
