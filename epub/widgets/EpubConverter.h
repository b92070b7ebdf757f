#pragma once
#include <QObject>
#include <QString>

class QWidget;

// Hears how a book conversion ended. Main thread.
class EPubConverterDelegate
{
public:
    virtual ~EPubConverterDelegate() = default;
    // The joined PDF is complete at pdfPath.
    virtual void conversionComplete(const QString &pdfPath) = 0;
    // The conversion ended without a PDF; reason is for the user, empty when the user cancelled.
    virtual void conversionFailed(const QString &reason) = 0;
};

// Turns an ePub (or ".ibooks") book into one PDF: the book is unpacked into a private folder,
// each page of its reading order is printed by the web engine and the pages are joined in reading
// order at the destination. Runs on the main thread, driven by page loads and timers; make it a
// child of the owner's object so that it goes (and stops) with the owner. Tells its owner once.
class EpubConverter : public QObject
{
    Q_OBJECT
public:
    explicit EpubConverter(QObject *parent = nullptr);
    ~EpubConverter() override;

    // Starts converting bookPath. The private work folder is made inside temporaryFolder and
    // removed when the conversion ends; destination is written only when the joined PDF is
    // complete. False with errorText when the book cannot be read (the owner is then not told).
    bool convertEpub(const QString &bookPath, const QString &temporaryFolder, const QString &destination,
                     EPubConverterDelegate *owner, QString *errorText = nullptr);
    // Ends a running conversion: nothing is written and the owner hears conversionFailed("").
    void cancel();
    // A progress window with Cancel over parent while the book converts.
    void showProgress(QWidget *parent);

signals:
    void progressChanged(int pagesDone, int pagesTotal);
};
