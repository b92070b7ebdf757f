#pragma once
#include <QString>
#include <QStringList>

// Joins PDF files, every page of each in order, into one PDF. The destination is written to a
// temporary file in its folder and renamed over it only when complete. Main thread or any one thread.
class EpubPdfJoiner
{
public:
    // The number of pages written, or -1 with errorText when a file cannot be read or the
    // destination cannot be written (the destination is then left as it was).
    static int join(const QStringList &pdfs, const QString &destination, QString *errorText = nullptr);
};
