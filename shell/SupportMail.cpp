#include "SupportMail.h"

#include <QCoreApplication>
#include <QSysInfo>

QUrl SupportMail::mailURL(const QString &address, const QString &subject, const QString &body)
{
    if (address.isEmpty())
        return {};
    QByteArray text = "mailto:" + QUrl::toPercentEncoding(address, "@");
    text += "?subject=" + QUrl::toPercentEncoding(subject);
    if (!body.isEmpty())
        text += "&body=" + QUrl::toPercentEncoding(body);
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QString SupportMail::systemInformationBody(const QString &osVersion, const QString &appVersion)
{
    return QStringLiteral(
               "\n\n\n\n------------System Information------------\nOS Version: %1\nApp Version: %2\n")
        .arg(osVersion, appVersion);
}

QString SupportMail::osVersionText()
{
    return QStringLiteral("%1 (%2 %3)")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion());
}

QString SupportMail::appVersionText()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

QUrl SupportMail::reportBugURL(const QString &address)
{
    return mailURL(address, QStringLiteral("Mac-Error-Report"),
                   systemInformationBody(osVersionText(), appVersionText()));
}

QUrl SupportMail::emailSupportURL(const QString &address)
{
    return mailURL(address, QStringLiteral("Mac-Support"),
                   systemInformationBody(osVersionText(), appVersionText()));
}
