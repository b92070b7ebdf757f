#include "SaleChecker.h"

#include "HttpsFetcher.h"
#include "ShellLog.h"
#include "UserFolders.h"

#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

namespace {
constexpr qint64 kYoungInstallationSeconds = 30LL * 24 * 3600;
constexpr qint64 kMaxNoticeBytes = 64 * 1024;
} // namespace

SaleChecker::SaleChecker(Delegate delegate) : m_delegate(std::move(delegate)) {}

QDateTime SaleChecker::installationDate()
{
    const QString folder = UserFolders::temporaryFilesFolder();
    if (folder.isEmpty())
        return {};
    return QFileInfo(folder).birthTime();
}

SaleChecker *SaleChecker::checkForSaleWithDelegate(Delegate delegate, HttpsFetcher &fetcher,
                                                   const QUrl &notice, const QDateTime &installedAt,
                                                   const QDateTime &now)
{
    if (installedAt.isValid() && installedAt.secsTo(now) < kYoungInstallationSeconds)
        return nullptr;
    auto *checker = new SaleChecker(std::move(delegate));
    QPointer<SaleChecker> guard(checker);
    fetcher.fetch(
        notice,
        [guard](const FetchResult &result) {
            if (guard)
                guard->finished(result);
        },
        kMaxNoticeBytes, 30000);
    return checker;
}

QString SaleChecker::noticeText(const QByteArray &data)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return {};
    text.removeIf([](QChar c) {
        return c.category() == QChar::Other_Control && c != QLatin1Char('\n') && c != QLatin1Char('\t');
    });
    return text.trimmed();
}

void SaleChecker::finished(const FetchResult &result)
{
    deleteLater();
    if (!result.error.isEmpty()) {
        qCWarning(lcShell) << "Connection failed! Error -" << result.error;
        return;
    }
    if (result.status != 200) {
        qCInfo(lcShell) << "no notice: status" << result.status;
        return;
    }
    const QString text = noticeText(result.body);
    if (text.isEmpty()) {
        qCInfo(lcShell) << "notice is empty or not UTF-8 text, ignored";
        return;
    }
    if (m_delegate)
        m_delegate(text);
}
