#include "EpubPdfJoiner.h"

#include "EpubLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <exception>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <vector>

namespace {

int fail(QString *errorText, const QString &reason)
{
    qCWarning(lcEpub) << "cannot join the pages of a book:" << reason;
    if (errorText)
        *errorText = reason;
    return -1;
}

} // namespace

int EpubPdfJoiner::join(const QStringList &pdfs, const QString &destination, QString *errorText)
{
    const QFileInfo target(destination);
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                             QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return fail(errorText, QCoreApplication::translate("EpubPdfJoiner", "%1 could not be written: %2")
                                   .arg(destination, temporary.errorString()));
    temporary.close();

    int pages = 0;
    try {
        QPDF joined;
        joined.setSuppressWarnings(true);
        joined.emptyPDF();
        QPDFPageDocumentHelper joinedPages(joined);
        // Pages copied from a file keep reading it until the joined file is written.
        std::vector<std::unique_ptr<QPDF>> sources;
        for (const QString &pdf : pdfs) {
            auto source = std::make_unique<QPDF>();
            source->setSuppressWarnings(true);
            source->processFile(QFile::encodeName(pdf).constData());
            for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(*source).getAllPages()) {
                joinedPages.addPage(page, false);
                ++pages;
            }
            sources.push_back(std::move(source));
        }
        // The writer keeps the name's pointer until it has written: the bytes must outlive it.
        const QByteArray outputName = QFile::encodeName(temporary.fileName());
        QPDFWriter writer(joined, outputName.constData());
        writer.write();
    } catch (const std::exception &e) {
        return fail(errorText,
                    QCoreApplication::translate("EpubPdfJoiner", "The pages could not be joined (%1).")
                        .arg(QString::fromLocal8Bit(e.what())));
    }
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                             QFileDevice::ReadOther);
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
                    QFile::encodeName(destination).constData()) != 0)
        return fail(
            errorText,
            QCoreApplication::translate("EpubPdfJoiner", "%1 could not be written.").arg(destination));
    temporary.setAutoRemove(false);
    return pages;
}
