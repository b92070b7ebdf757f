#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class HttpsFetcher;
struct FetchResult;

// Fetches the maker's notice text and hands it to a delegate, at most 64 KiB of UTF-8 over
// https, answered only with status 200. Installations younger than 30 days (by the creation of
// the temporary-files folder) are not asked. Nothing in the program starts a check yet. Main thread.
class SaleChecker : public QObject
{
    Q_OBJECT
public:
    using Delegate = std::function<void(const QString &message)>;

    // Starts a check; null when the installation is too young. The checker deletes itself when
    // the fetch has ended. fetcher is not owned and must outlive the check.
    static SaleChecker *checkForSaleWithDelegate(Delegate delegate, HttpsFetcher &fetcher, const QUrl &notice,
                                                 const QDateTime &installedAt,
                                                 const QDateTime &now = QDateTime::currentDateTimeUtc());
    // The creation time of the temporary-files folder; invalid when it cannot be read.
    static QDateTime installationDate();
    // The notice as text: valid UTF-8 with control characters other than line breaks and tabs
    // removed; empty when the data is not text.
    static QString noticeText(const QByteArray &data);

    Delegate delegate() const { return m_delegate; }
    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

private:
    explicit SaleChecker(Delegate delegate);
    void finished(const FetchResult &result);

    Delegate m_delegate;
};
